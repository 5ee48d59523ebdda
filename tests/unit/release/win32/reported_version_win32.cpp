#include "tests/unit/release/reported_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/win32/windows_include.h"

namespace orv::test {
namespace {

std::string FourParts(DWORD high, DWORD low)
{
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
           std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

std::string Utf8(const wchar_t* text, UINT length)
{
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadReportedVersion(const std::u16string& module)
{
    const auto* path = reinterpret_cast<const wchar_t*>(module.c_str());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        ADD_FAILURE() << "no version resource (GetFileVersionInfoSizeW error " << GetLastError() << ")";
        return {};
    }
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) {
        ADD_FAILURE() << "GetFileVersionInfoW error " << GetLastError();
        return {};
    }

    std::vector<std::pair<std::string, std::string>> fields;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        ADD_FAILURE() << "no fixed file information";
        return {};
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != 0xFEEF04BD) {
        ADD_FAILURE() << "fixed file information with the signature " << std::hex << fixed->dwSignature;
        return {};
    }
    fields.emplace_back("file version", FourParts(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    fields.emplace_back("product version", FourParts(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    fields.emplace_back("file type", fixed->dwFileType == VFT_DLL   ? "DLL"
                                     : fixed->dwFileType == VFT_APP ? "APP"
                                                                    : std::to_string(fixed->dwFileType));

    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
        ADD_FAILURE() << "no translation";
        return fields;
    }
    const auto* translation = static_cast<const WORD*>(value);
    wchar_t prefix[64];
    swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
          L"OriginalFilename", L"ProductName", L"ProductVersion", L"SourceRevision"}) {
        const std::wstring key = std::wstring(prefix) + name;
        std::string text = "(missing)";
        if (VerQueryValueW(block.data(), key.c_str(), &value, &length)) {
            text = Utf8(static_cast<const wchar_t*>(value), length);
        }
        fields.emplace_back(Utf8(name, static_cast<UINT>(wcslen(name))), text);
    }
    return fields;
}

}  // namespace orv::test
