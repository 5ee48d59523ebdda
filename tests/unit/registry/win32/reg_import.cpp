// The system's registry editor imports the texts into the real registry: `regedit /S` with every file.
#include "tests/unit/registry/reg_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/windows_include.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_registry.h"

namespace orv::test {

const bool kImportedByRegistryEditor = true;

struct RegTextImport::State {
    TempDir dir;
};

RegTextImport::RegTextImport(const std::vector<std::string>& texts) : _state(new State)
{
    RemoveKey(kRegTextKey);
    std::wstring command = L"regedit.exe /S";
    for (size_t i = 0; i < texts.size(); ++i) {
        std::filesystem::path file = _state->dir.fs() / ("text" + std::to_string(i) + ".reg");
        WriteFileBytes(file, texts[i]);
        command += L" \"" + file.wstring() + L"\"";
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "starting regedit: error " << GetLastError();
        return;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(0u, status) << "regedit /S exit status";
}

RegTextImport::~RegTextImport()
{
    RemoveKey(kRegTextKey);
}

void RegTextImport::Use(size_t /*index: every text is in the one registry*/) { }

}  // namespace orv::test
