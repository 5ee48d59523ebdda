// orv-pending-delete: carries out the restart-time deletions that the module's POSIX build records.
// Run it once while the machine starts, before the module can run.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "orv_revision.h"
#include "orv_version.h"
#include "platform/posix_settings.h"

namespace {

void Usage(std::ostream& out)
{
    out << "usage: orv-pending-delete [--list FILE]\n"
           "\n"
           "Deletes every path of the pending-deletion list, one absolute path per line (UTF-8): a file,\n"
           "a symbolic link or an empty directory. A path that no longer exists is skipped; a directory\n"
           "that is not empty stays. Then the list is truncated, whatever could not be deleted included,\n"
           "as Windows forgets its restart-time deletions once it has tried them.\n"
           "\n"
           "  --list FILE   the list to carry out; default $ORV_PENDING_DELETIONS, else\n"
           "                "
        << orv::platform::kDefaultPendingDeletionList
        << "\n"
           "  --help        this text\n"
           "  --version     the version and the source revision it was built from\n"
           "\n"
           "Exit status: 0 when every listed path is gone (or there is no list), 1 when some path stayed,\n"
           "2 when the arguments are wrong, the list cannot be read (nothing is deleted then) or it cannot\n"
           "be truncated.\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string list;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(std::cout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "orv-pending-delete " ORV_VERSION_TEXT "+" ORV_SOURCE_REVISION "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
            list = argv[++i];
            continue;
        }
        std::cerr << "orv-pending-delete: unexpected argument '" << argv[i] << "'\n";
        Usage(std::cerr);
        return 2;
    }
    if (list.empty()) list = orv::platform::PendingDeletionListSetting();

    std::error_code ec;
    if (!std::filesystem::exists(list, ec)) {
        if (!ec) return 0;
        std::cerr << "orv-pending-delete: cannot read " << list << ": " << ec.message() << "\n";
        return 2;
    }
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        std::cerr << "orv-pending-delete: cannot read " << list << "\n";
        return 2;
    }
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) paths.push_back(line);
    }
    if (in.bad()) {
        std::cerr << "orv-pending-delete: cannot read " << list << "\n";
        return 2;
    }
    in.close();

    int status = 0;
    for (const std::string& path : paths) {
        std::filesystem::remove(path, ec);  // a missing path is not an error
        if (ec) {
            std::cerr << "orv-pending-delete: cannot delete " << path << ": " << ec.message() << "\n";
            status = 1;
        }
    }

    std::ofstream truncate(list, std::ios::binary | std::ios::trunc);
    if (!truncate) {
        std::cerr << "orv-pending-delete: cannot truncate " << list << "\n";
        return 2;
    }
    return status;
}
