// .reg texts put into this build's registry, so that a test can read back what importing them gave.
//
// POSIX: the registry is one .reg file, so each text becomes a file of its own and Use(i) names text i
// in ORV_REGISTRY_FILE (the earlier setting comes back when the object goes). Windows: the system's
// registry editor imports every text into the real registry at construction (`regedit /S`, all files
// in one run); Use does nothing there. The texts should write below HKEY_LOCAL_MACHINE\kRegTextKey
// only, which is removed before the import and again at the end; a test that writes elsewhere cleans
// up after itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// Below HKEY_LOCAL_MACHINE.
constexpr char16_t kRegTextKey[] = u"SOFTWARE\\OrvTests\\RegText";

// True where the registry editor imports the texts (Windows); false where this project's .reg reader
// is the registry (POSIX).
extern const bool kImportedByRegistryEditor;

class RegTextImport {
public:
    // `texts` are whole files, bytes as they lie on disk. Failures to write or import are test failures.
    explicit RegTextImport(const std::vector<std::string>& texts);
    ~RegTextImport();
    RegTextImport(const RegTextImport&) = delete;
    RegTextImport& operator=(const RegTextImport&) = delete;

    // Makes text `index` the registry the build's registry functions read.
    void Use(size_t index);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace orv::test
