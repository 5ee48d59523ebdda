#include "support/logger.h"

#include <memory>
#include <new>
#include <string>

#include "platform/callconv.h"

namespace {

using CreateObjectEntry = int32_t(ORV_WINAPI*)(IEngLogObject** out, int32_t one);

// The product's file name on both builds (a 64-bit build of the product would use "/EngLog.dll").
constexpr const char16_t* kLogModuleFile = u"/EngLog32.dll";

constexpr const char16_t* kNoFunctionNameNotice = u"lpszFunName param is invalid";
constexpr const char16_t* kInvalidParamNotice = u"param is invalid";
constexpr const char16_t* kOverflowNotice = u"输出本地日志可能超出了本地日志单条最大长度";
constexpr const char16_t* kFaultNoticeFormat =
    u"[%s]输出本地日志异常，可能是以下原因导致：\n"
    u"1）超出了本地日志单条最大长度；2）日志格式和参数不匹配；3）括号位置不对";

constexpr size_t kNoticeBufferLength = 128;
constexpr size_t kFaultBufferLength = 1024;

// Set once, under g_moduleLocker; never cleared.
std::atomic<CEngLogger*> g_logger{nullptr};

// Copies a fixed notice into a fixed buffer, cut to fit.
void CopyNotice(char16_t (&buffer)[kNoticeBufferLength], const char16_t* notice)
{
    size_t length = std::char_traits<char16_t>::length(notice);
    if (length >= kNoticeBufferLength) length = kNoticeBufferLength - 1;
    std::char_traits<char16_t>::copy(buffer, notice, length);
    buffer[length] = 0;
}

}  // namespace

CEngLogger::CEngLogger()
{
    _open.exchange(0);
}

CEngLogger* CEngLogger::GetInstance()
{
    CEngLogger* logger = g_logger.load(std::memory_order_acquire);
    if (logger != nullptr) return logger;
    CAutoLocker guard(&g_moduleLocker);
    logger = g_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        logger = new CEngLogger();
        g_logger.store(logger, std::memory_order_release);
    }
    return logger;
}

bool CEngLogger::Open(const std::u16string& dir)
{
    CAutoLocker guard(&_lock);
    if (!_loaded) {
        const std::u16string path = dir + kLogModuleFile;
        if (_loader.Load(path)) {
            void* create = _loader.GetProc("CreateObject");
            void* release = _loader.GetProc("ReleaseObject");
            if (create != nullptr && release != nullptr) {
                _createEntry = create;
                _releaseEntry = release;
                const auto entry = reinterpret_cast<CreateObjectEntry>(create);
                _loaded = entry(&_logObject, 1) != 0 && _logObject != nullptr;
            }
        }
        if (!_loaded) {
            // The next Open starts over; nothing of this attempt may be taken for a usable object.
            _logObject = nullptr;
            _createEntry = nullptr;
            _releaseEntry = nullptr;
        }
    }
    if (_loaded) {
        int32_t expected = 0;
        if (_open.compare_exchange_strong(expected, 0)) {
            // Full barrier: a thread that reads 1 also sees _logObject.
            _open.exchange(1);
        }
    }
    return _open.load() != 0;
}

void CEngLogger::PrintArgs(int32_t level, const char16_t* functionName, const char16_t* moduleName,
                           const char16_t* format, orv::FormatArgs args) noexcept
{
    if (functionName == nullptr) {
        try {
            char16_t notice[kNoticeBufferLength];
            CopyNotice(notice, kNoFunctionNameNotice);
            Write(level, moduleName, notice);
        } catch (...) { }
        return;
    }
    try {
        FormatLine(format, functionName, level, moduleName, args);
        return;
    } catch (...) {
        // Falls through to the fault notice: a bad argument, a failed allocation, or the log object.
    }
    try {
        char16_t notice[kFaultBufferLength];
        const int written =
            orv::WriteWide(notice, kFaultBufferLength - 1, kFaultNoticeFormat, {functionName});
        if (written < 0 || static_cast<size_t>(written) >= kFaultBufferLength - 1) {
            notice[kFaultBufferLength - 1] = 0;
        }
        Write(level, moduleName, notice);
    } catch (...) {
        // The notice itself failed to reach the log object: the line is lost, the caller goes on.
    }
}

void CEngLogger::FormatLine(const char16_t* format, const char16_t* functionName, int32_t level,
                            const char16_t* moduleName, orv::FormatArgs args)
{
    if (format == nullptr || functionName == nullptr || moduleName == nullptr) {
        char16_t notice[kNoticeBufferLength];
        CopyNotice(notice, kInvalidParamNotice);
        Write(level, moduleName, notice);
        return;
    }
    const size_t messageLength = orv::MeasureWide(format, args);
    if (messageLength == 0) return;

    const size_t nameLength = std::char_traits<char16_t>::length(functionName);
    const size_t prefixLength = nameLength + 2;
    if (messageLength > static_cast<size_t>(INT32_MAX) - prefixLength - 1) throw std::bad_alloc();
    const size_t bufferLength = messageLength + prefixLength + 1;
    std::unique_ptr<char16_t[]> buffer(new char16_t[bufferLength]);
    buffer[0] = u'[';
    std::char_traits<char16_t>::copy(buffer.get() + 1, functionName, nameLength);
    buffer[nameLength + 1] = u']';
    buffer[bufferLength - 1] = 0;

    const int written = orv::WriteWide(buffer.get() + prefixLength, messageLength, format, args);
    if (written == -1) {
        char16_t notice[kNoticeBufferLength];
        CopyNotice(notice, kOverflowNotice);
        Write(level, moduleName, notice);
    }
    Write(level, moduleName, buffer.get());
}

bool CEngLogger::Write(int32_t level, const char16_t* moduleName, const char16_t* text)
{
    int32_t expected = 1;
    if (!_open.compare_exchange_strong(expected, 1)) return false;
    const int32_t mapped = MapLevel(level);
    if (_logObject->IsLevelEnabled(mapped) == 0) return false;
    return _logObject->WriteLog(mapped, moduleName, text) != 0;
}

int32_t CEngLogger::MapLevel(int32_t level)
{
    switch (level) {
        case 2: return 3;
        case 3: return 4;
        case 4: return 5;
        case 5: return 6;
        default: return 2;  // 0, 1 and anything outside 0..5
    }
}
