// The install directory, the paths derived from it, and the path-text operations used to build them.
#pragma once

#include <initializer_list>
#include <string>

#include "support/format.h"

// Read afresh from the registry on every call; empty when it cannot be read.
std::u16string GetInstallDir();
// NormalizePath(install dir) + "EngLog".
std::u16string GetEngLogDir();
// NormalizePath(install dir) + "FrameFile/OrvSafeCheck32.dll", then every "/" a backslash.
std::u16string GetSafeCheckModulePath();
// Install dir + "\RVEng\CollectInfo\CollectInfoManager.dll", a plain concatenation.
std::u16string GetCollectionManagerPath();
// Install dir + "\RVEng\CollectInfo\data", a plain concatenation.
std::u16string GetCollectionDataDir();

void NormalizePath(std::u16string& text);
// Replaces every occurrence; the search continues after the inserted text, so it always terminates.
// An empty `from` changes nothing.
void ReplaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to);
void EnsureTrailingSlash(std::u16string& text);
bool Contains(const std::u16string& text, const std::u16string& part);
// Formats into at most 2047 characters and appends; appends nothing when the text does not fit or the
// arguments do not fit the format (FormatError is not passed on).
void AppendFormat(std::u16string& text, const char16_t* format, orv::FormatArgs args = {});
// As PathFindFileNameW.
std::u16string GetFileNamePart(const std::u16string& path);
