#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/posix/reg_file.h"
#include "platform/posix_settings.h"

namespace orv::platform {
namespace {

// The registry file's bytes; `error` says why there are none (a missing file is a missing key).
bool ReadRegistryFile(std::string& bytes, int32_t& error)
{
    const char* name = RegistryFileSetting();
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        error = (errno == EACCES || errno == EPERM) ? kRegAccessDenied : kRegNotFound;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = kRegNotFound;
        return false;
    }
    return true;
}

}  // namespace

RegistryQuery QueryRegistryValue(uint32_t root, const std::u16string& subKey, const std::u16string& valueName,
                                 uint32_t /*viewFlag: one view*/, void* buffer, uint32_t capacity)
{
    RegistryQuery result;
    try {
        std::u16string rootName = posix::RootKeyName(root);
        if (rootName.empty()) {
            result.error = kRegInvalidHandle;
            return result;
        }
        std::string bytes;
        if (!ReadRegistryFile(bytes, result.error)) return result;
        posix::RegFile file = posix::RegFile::Parse(bytes);

        std::u16string keyPath = subKey.empty() ? rootName : rootName + u'\\' + subKey;
        if (!file.HasKey(keyPath)) {
            result.error = kRegNotFound;
            return result;
        }
        const posix::RegValue* value = file.FindValue(keyPath, valueName);
        if (value == nullptr) {
            result.error = kRegNotFound;
            return result;
        }
        uint32_t size = static_cast<uint32_t>(value->data.size());
        if (size > capacity || (size > 0 && buffer == nullptr)) {
            result.error = kRegMoreData;
            result.size = size;
            return result;
        }
        if (size > 0) std::memcpy(buffer, value->data.data(), size);
        result.error = kRegSuccess;
        result.type = value->type;
        result.size = size;
    } catch (const std::bad_alloc&) {
        result = RegistryQuery();
        result.error = 14;  // ERROR_OUTOFMEMORY
    }
    return result;
}

}  // namespace orv::platform
