#include "support/install.h"

#include "support/registry.h"

std::u16string GetInstallDir()
{
    CRegistryValue value(u"HKEY_LOCAL_MACHINE",
                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe",
                         u"Path", false);
    std::u16string dir;
    if (!value.ReadString(dir)) return std::u16string();
    return dir;
}

std::u16string GetEngLogDir()
{
    std::u16string dir = GetInstallDir();
    NormalizePath(dir);
    dir += u"EngLog";
    return dir;
}

std::u16string GetSafeCheckModulePath()
{
    std::u16string path = GetInstallDir();
    NormalizePath(path);
    AppendFormat(path, u"FrameFile/OrvSafeCheck32.dll");
    ReplaceAll(path, u"/", u"\\");
    return path;
}

std::u16string GetCollectionManagerPath()
{
    return GetInstallDir() + u"\\RVEng\\CollectInfo\\CollectInfoManager.dll";
}

std::u16string GetCollectionDataDir()
{
    return GetInstallDir() + u"\\RVEng\\CollectInfo\\data";
}

void NormalizePath(std::u16string& text)
{
    ReplaceAll(text, u"\\", u"/");
    while (Contains(text, u"//"))
        ReplaceAll(text, u"//", u"/");
    EnsureTrailingSlash(text);
}

void ReplaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to)
{
    if (from.empty()) return;
    for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos)) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

void EnsureTrailingSlash(std::u16string& text)
{
    if (!text.empty() && text.back() != u'/') text += u'/';
}

bool Contains(const std::u16string& text, const std::u16string& part)
{
    return text.find(part) != std::u16string::npos;
}

void AppendFormat(std::u16string& text, const char16_t* format, orv::FormatArgs args)
{
    if (format == nullptr) return;
    // The C run-time contract: 2048 zeroed characters, at most 2047 written, so that even an exact fit
    // (no terminator written) ends in a NUL.
    char16_t buffer[2048] = {};
    int written = -1;
    try {
        written = orv::WriteWide(buffer, 2047, format, args);
    } catch (const orv::FormatError&) {
        return;
    }
    if (written < 0) return;
    text.append(buffer);
}

std::u16string GetFileNamePart(const std::u16string& path)
{
    // The Win32 functions see the text up to its first NUL.
    size_t end = path.find(u'\0');
    if (end == std::u16string::npos) end = path.size();
    auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/' || c == u':'; };
    // The name starts after the last separator that is followed by something other than a separator,
    // so a trailing separator belongs to the name ("C:\d\" gives "d\").
    size_t start = 0;
    for (size_t i = 0; i + 1 < end; ++i) {
        if (isSeparator(path[i]) && path[i + 1] != u'\\' && path[i + 1] != u'/') start = i + 1;
    }
    return path.substr(start, end - start);
}
