// Wide (UTF-16) text and the code-page conversions. Every narrow text says its code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One narrow text under shared ownership; copies share it, the count is atomic.
// Layout: object pointer, then control-block pointer.
using SharedText = std::shared_ptr<const std::string>;

// Sets `field` to a new shared copy of `text`; a null text leaves the field unchanged.
void SetSharedText(SharedText& field, const char* text);

constexpr uint32_t kCpAcp = 0;  // CP_ACP, the system ANSI code page
constexpr uint32_t kCpThreadAcp = 3;  // CP_THREAD_ACP
constexpr uint32_t kCpGbk = 936;
constexpr uint32_t kCpUtf8 = 65001;

// Narrow text in the system ANSI code page, up to its first NUL, to wide text. Null or a failed
// conversion gives empty text. Throws std::bad_alloc only.
std::u16string AnsiToWide(const char* text);
std::u16string AnsiToWide(const std::string& text);

// Wide text (up to its first NUL) to narrow text in `codePage`; unmappable characters become the code
// page's default character. A failed conversion gives empty text.
std::string WideToCodePage(const std::u16string& text, uint32_t codePage);
std::string WideToGbk(const std::u16string& text);
std::string WideToUtf8(const std::u16string& text);

// NUL-terminated narrow text in the thread's ANSI code page to NUL-terminated wide text that lives as
// long as the converter. Texts up to 127 bytes use the inline buffer. Throws CAnsiToWideError.
class CAnsiToWideBuffer {
public:
    explicit CAnsiToWideBuffer(const char* text);
    ~CAnsiToWideBuffer();
    CAnsiToWideBuffer(const CAnsiToWideBuffer&) = delete;
    CAnsiToWideBuffer& operator=(const CAnsiToWideBuffer&) = delete;

    // Null for a null input text.
    const char16_t* Get() const { return _text; }
    operator const char16_t*() const { return _text; }
    bool UsesHeap() const { return _heap != nullptr; }

private:
    char16_t _inlineBuffer[128];
    char16_t* _heap = nullptr;
    char16_t* _text = nullptr;
};

// HRESULT_FROM_WIN32: a Windows error code above 0 becomes 0x80070000 | (code & 0xFFFF); 0 and values
// that are negative as an HRESULT pass unchanged.
int32_t HresultFromWin32(uint32_t code);

// Carries the HRESULT (E_INVALIDARG, E_OUTOFMEMORY or 0x8007xxxx from a Windows error code).
class CAnsiToWideError {
public:
    explicit CAnsiToWideError(int32_t hr) : _hr(hr) { }
    int32_t Hresult() const { return _hr; }

private:
    int32_t _hr;
};

// A-Z folded to a-z, every other code unit compared exactly.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);
