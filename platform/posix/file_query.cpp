#include "platform/file_query.h"

#include <cerrno>
#include <new>

#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_io.h"
#include "platform/posix/native_path.h"
#include "platform/posix/scoped_handle.h"

namespace orv::platform {
namespace {

constexpr uint64_t kMaxReadable = 0x7FFFFFFF;

ReadOutcome Unreadable(OsError* error, uint32_t code)
{
    Failed(error, code);
    return ReadOutcome::kUnreadable;
}

int64_t MillisecondsOf(const struct timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

using posix::ScopedFd;

bool ParentIsDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return posix::Stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FactsOf(const struct stat& st, FileFacts& facts)
{
    facts.directory = S_ISDIR(st.st_mode);
    facts.size = facts.directory ? 0 : static_cast<uint64_t>(st.st_size);
    facts.modifiedMs = MillisecondsOf(st.st_mtim);
}

// The code point of the valid UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing above
// U+10FFFF) and its length in `length`; `length` is 0 when no valid sequence starts there.
uint32_t Utf8SequenceAt(const std::string& text, size_t at, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        length = 0;
        return 0;
    }
    if (text.size() - at < length) {
        length = 0;
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            length = 0;
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) length = 0;
    return code;
}

// A name's bytes as UTF-16; a byte outside a valid sequence becomes U+DC80 to U+DCFF. `valid` says
// whether there was none.
std::u16string NameText(const std::string& bytes, bool& valid)
{
    std::u16string text;
    valid = true;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = 0;
        const uint32_t code = Utf8SequenceAt(bytes, at, length);
        if (length == 0) {
            text += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at]));
            valid = false;
            ++at;
        } else if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            at += length;
        } else {
            text += static_cast<char16_t>(code);
            at += length;
        }
    }
    return text;
}

}  // namespace

bool ListEntryFacts(const std::u16string& dir, std::vector<EntryFacts>& entries, OsError* error)
{
    entries.clear();
    try {
        ScopedFd fd(posix::Open(posix::NativePath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) return Failed(error, errno);
        DIR* handle = fdopendir(fd.get());
        if (handle == nullptr) return Failed(error, errno);
        fd.Release();
        bool ok = true;
        try {
            errno = 0;
            while (const dirent* entry = readdir(handle)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                struct stat st;
                // Following links, as QueryFileFacts does; an entry deleted meanwhile is left out.
                if (posix::StatAt(dirfd(handle), entry->d_name, &st, 0) != 0) continue;
                EntryFacts facts;
                bool valid = true;
                facts.name = NameText(name, valid);
                if (!valid) facts.undecodedName = name;
                FactsOf(st, facts.facts);
                entries.push_back(std::move(facts));
                errno = 0;
            }
            if (errno != 0) ok = Failed(error, errno);
        } catch (const std::bad_alloc&) {
            ok = Failed(error, ENOMEM);
        }
        closedir(handle);
        return ok;
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool ResolvePath(const std::u16string& path, std::u16string& resolved, OsError* error)
{
    try {
        const std::string native = posix::NativePath(path);
        if (native.empty()) return Failed(error, ENOENT);
        char* real = realpath(native.c_str(), nullptr);
        if (real == nullptr) return Failed(error, errno);
        const std::string text = real;
        std::free(real);
        bool valid = true;
        resolved = NameText(text, valid);
        return true;
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

bool QueryFileFacts(const std::u16string& path, FileFacts& facts, OsError* error)
{
    try {
        struct stat st;
        if (posix::Stat(posix::NativePath(path).c_str(), &st) != 0) return Failed(error, errno);
        FactsOf(st, facts);
        return true;
    } catch (const std::bad_alloc&) {
        return Failed(error, ENOMEM);
    }
}

ReadOutcome ReadSharedFile(const std::u16string& path, std::string& bytes, OsError* error)
{
    try {
        const std::string native = posix::NativePath(path);
        if (native.empty()) return Unreadable(error, ENOENT);
        // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
        ScopedFd fd(posix::Open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            const uint32_t code = errno;
            Failed(error, code);
            const bool missing = code == ENOENT && ParentIsDirectory(native);
            return missing ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
        }
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return Unreadable(error, errno);
        if (S_ISDIR(st.st_mode)) return Unreadable(error, EISDIR);
        if (!S_ISREG(st.st_mode)) return Unreadable(error, EINVAL);
        if ((st.st_mode & S_IRUSR) == 0) return Unreadable(error, EACCES);
        if (static_cast<uint64_t>(st.st_size) >= kMaxReadable) return Unreadable(error, EFBIG);
        bytes.clear();
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Unreadable(error, errno);
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            if (bytes.size() >= kMaxReadable) return Unreadable(error, EFBIG);
        }
        return ReadOutcome::kRead;
    } catch (const std::bad_alloc&) {
        return Unreadable(error, ENOMEM);
    }
}

}  // namespace orv::platform
