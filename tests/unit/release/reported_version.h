// The version an installed module reports, read the way an inventory tool or a host reads it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// Named fields, in the order read. Windows (the version resource, GetFileVersionInfoW): "file version"
// and "product version" from the fixed part as "a.b.c.d", "file type" ("DLL", "APP" or the number),
// then the strings CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
// OriginalFilename, ProductName, ProductVersion and SourceRevision of the first translation
// ("(missing)" for one that is not there). POSIX (the export OrvCollectInfoVersion, through dlsym):
// "OrvCollectInfoVersion". A module that cannot be read gives no fields and fails the current test.
std::vector<std::pair<std::string, std::string>> ReadReportedVersion(const std::u16string& module);

}  // namespace orv::test
