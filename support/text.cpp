#include "support/text.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/codepage.h"

namespace {

using orv::platform::Conversion;

constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kEOutOfMemory = static_cast<int32_t>(0x8007000Eu);

}  // namespace

int32_t HresultFromWin32(uint32_t code)
{
    const auto value = static_cast<int32_t>(code);
    return value <= 0 ? value : static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
}

static_assert(sizeof(SharedText) == 2 * sizeof(void*),
              "SharedText must be an object pointer and a control-block pointer");

void SetSharedText(SharedText& field, const char* text)
{
    if (text == nullptr) return;
    field = std::make_shared<const std::string>(text);
}

std::u16string AnsiToWide(const char* text)
{
    if (text == nullptr) return {};
    const Conversion needed =
        orv::platform::MultiByteToWide(kCpAcp, text, orv::platform::kNulTerminated, nullptr, 0);
    if (needed.count == 0) return {};
    std::u16string wide(static_cast<size_t>(needed.count), u'\0');
    const Conversion done =
        orv::platform::MultiByteToWide(kCpAcp, text, orv::platform::kNulTerminated, &wide[0], needed.count);
    if (done.count == 0) return {};
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

std::u16string AnsiToWide(const std::string& text)
{
    return AnsiToWide(text.c_str());
}

std::string WideToCodePage(const std::u16string& text, uint32_t codePage)
{
    const Conversion needed =
        orv::platform::WideToMultiByte(codePage, text.c_str(), orv::platform::kNulTerminated, nullptr, 0);
    if (needed.count == 0) return {};
    std::string narrow(static_cast<size_t>(needed.count), '\0');
    const Conversion done = orv::platform::WideToMultiByte(
        codePage, text.c_str(), orv::platform::kNulTerminated, &narrow[0], needed.count);
    if (done.count == 0) return {};
    narrow.resize(std::strlen(narrow.c_str()));
    return narrow;
}

std::string WideToGbk(const std::u16string& text)
{
    return WideToCodePage(text, kCpGbk);
}
std::string WideToUtf8(const std::u16string& text)
{
    return WideToCodePage(text, kCpUtf8);
}

namespace {

// A buffer of `units` wide characters: the inline one when it is large enough, else a new heap block
// that replaces (and frees) the previous one.
char16_t* TakeBuffer(int64_t units, char16_t* inlineBuffer, size_t inlineUnits, char16_t*& heap)
{
    if (units < 0) throw CAnsiToWideError(kEInvalidArg);
    if (static_cast<uint64_t>(units) <= inlineUnits) return inlineBuffer;
    delete[] heap;
    heap = new (std::nothrow) char16_t[static_cast<size_t>(units)];
    if (heap == nullptr) throw CAnsiToWideError(kEOutOfMemory);
    return heap;
}

}  // namespace

CAnsiToWideBuffer::CAnsiToWideBuffer(const char* text)
{
    if (text == nullptr) return;
    const int64_t bytes = static_cast<int64_t>(std::strlen(text)) + 1;
    // The platform takes sizes as 32-bit counts; a longer text is a request of a size it cannot express.
    if (bytes > INT32_MAX) throw CAnsiToWideError(kEInvalidArg);
    const auto length = static_cast<int32_t>(bytes);
    const size_t inlineUnits = sizeof _inlineBuffer / sizeof _inlineBuffer[0];
    try {
        int32_t size = length;
        char16_t* buffer = TakeBuffer(size, _inlineBuffer, inlineUnits, _heap);
        Conversion done = orv::platform::MultiByteToWide(kCpThreadAcp, text, length, buffer, size);
        if (done.count == 0 && done.error == orv::platform::kErrorInsufficientBuffer) {
            const Conversion needed = orv::platform::MultiByteToWide(kCpThreadAcp, text, length, nullptr, 0);
            if (needed.count == 0) throw CAnsiToWideError(HresultFromWin32(needed.error));
            size = needed.count;
            buffer = TakeBuffer(size, _inlineBuffer, inlineUnits, _heap);
            done = orv::platform::MultiByteToWide(kCpThreadAcp, text, length, buffer, size);
        }
        if (done.count == 0) throw CAnsiToWideError(HresultFromWin32(done.error));
        // The terminator was converted with the text, except where a code page swallows it into a
        // truncated sequence (UTF-8 under Wine); the result must end within the buffer all the same.
        if (done.count < size) buffer[done.count] = u'\0';
        _text = buffer;
    } catch (...) {
        delete[] _heap;
        _heap = nullptr;
        throw;
    }
}

CAnsiToWideBuffer::~CAnsiToWideBuffer()
{
    delete[] _heap;
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) return false;
    const auto fold = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}
