// Why a locked file could not be opened or changed: the system's code, and exactly the code of a fault
// the hook injects.
#include "platform/locked_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/fault_hook.h"
#include "tests/common/temp_dir.h"
#include "tests/common/os_codes.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using orv::platform::FileOp;
using orv::platform::LockedFile;
using orv::platform::LockedFileOpen;
using orv::platform::OsError;

// Whether a read-only file refuses a writer here. POSIX: always, the backend reads the mode bits itself;
// Windows under Wine as root lets the writer in.
bool ReadOnlyIsEnforced(const fs::path& path)
{
#if defined(_WIN32)
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
#else
    (void)path;
    return true;
#endif
}

// Opening shares the file; the lock is what writers exclude each other with, waited for up to a bound. Two
// handles of one process conflict as two processes' do (flock: two open files; LockFileEx: two handles).
TEST(LockedFileErrors, ALockHeldElsewhereIsWaitedForUpToItsBound)
{
    TempDir dir;
    WriteFileBytes(dir.fs() / "file", "x");
    const std::unique_ptr<LockedFile> holder = LockedFile::Open(dir.wide(u"file"), false);
    const std::unique_ptr<LockedFile> other = LockedFile::Open(dir.wide(u"file"), false);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr) << "opening takes no lock";
    ASSERT_TRUE(holder->Lock(LockedFile::LockKind::kExclusive, 0));
    for (const LockedFile::LockKind kind :
         {LockedFile::LockKind::kExclusive, LockedFile::LockKind::kShared}) {
        OsError error;
        EXPECT_FALSE(other->Lock(kind, 20, &error));
        EXPECT_EQ(error.code, kLockHeld);
        EXPECT_FALSE(other->locked());
    }
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder->Unlock();
    });
    EXPECT_TRUE(other->Lock(LockedFile::LockKind::kExclusive, 5000)) << "taken once the holder lets go";
    release.join();
    EXPECT_TRUE(other->locked());
    other->Unlock();
    // Shared locks go together and keep an exclusive one out.
    ASSERT_TRUE(holder->Lock(LockedFile::LockKind::kShared, 0));
    EXPECT_TRUE(other->Lock(LockedFile::LockKind::kShared, 0));
    other->Unlock();
    EXPECT_FALSE(other->Lock(LockedFile::LockKind::kExclusive, 0));
    holder->Unlock();

    // A reader's open: read-only, its shared lock kept out by a writer's and keeping a writer's out.
    fs::permissions(dir.fs() / "file",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::unique_ptr<LockedFile> reader = LockedFile::OpenForReading(dir.wide(u"file"));
    ASSERT_NE(reader, nullptr) << "a read-only file can be read";
    ASSERT_TRUE(other->Lock(LockedFile::LockKind::kExclusive, 0));
    EXPECT_FALSE(reader->Lock(LockedFile::LockKind::kShared, 20));
    other->Unlock();
    ASSERT_TRUE(reader->Lock(LockedFile::LockKind::kShared, 0));
    EXPECT_FALSE(other->Lock(LockedFile::LockKind::kExclusive, 0));
    std::string bytes;
    EXPECT_TRUE(reader->ReadAll(bytes));
    EXPECT_EQ(bytes, "x");
    EXPECT_FALSE(reader->WriteAt(0, "y"));
    fs::permissions(dir.fs() / "file", fs::perms::owner_write, fs::perm_options::add);
}

TEST(LockedFileErrors, AnOpenThatFailsSaysWhy)
{
    TempDir dir;
    fs::create_directory(dir.fs() / "directory");
    WriteFileBytes(dir.fs() / "read-only", "r");
    fs::permissions(dir.fs() / "read-only",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    struct Row {
        const char* what;
        std::u16string path;
        bool create;
        LockedFileOpen result;
        uint32_t code;
    };
    std::vector<Row> rows = {
        {"a missing file", dir.wide(u"missing"), false, LockedFileOpen::kMissing, kFileNotFound},
        {"a missing directory", dir.wide() + u"\\missing\\file", true, LockedFileOpen::kFailed,
         kPathNotFound},
        {"a directory in place of the file", dir.wide(u"directory"), true, LockedFileOpen::kFailed,
         kIsDirectory},
    };
    if (ReadOnlyIsEnforced(dir.fs() / "read-only")) {
        rows.push_back(
            {"a read-only file", dir.wide(u"read-only"), false, LockedFileOpen::kFailed, kAccessDenied});
    }
    for (const Row& row : rows) {
        LockedFileOpen result = LockedFileOpen::kOpened;
        OsError error;
        EXPECT_EQ(LockedFile::Open(row.path, row.create, &result, &error), nullptr) << row.what;
        EXPECT_EQ(result, row.result) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
    }
    fs::permissions(dir.fs() / "read-only", fs::perms::owner_write, fs::perm_options::add);
}

// Fails the chosen operation on the test's file with the chosen code; the rest run.
struct Fault {
    static inline FileOp op = FileOp::kOpen;
    static inline uint32_t code = 0;
    static inline int times = -1;  // how many more times the operation fails; -1: every time
    static uint32_t Hook(FileOp seen, const std::u16string& path)
    {
        const std::u16string name = u"locked.dat";
        const bool ours =
            path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
        if (!ours || seen != op || times == 0) return 0;
        if (times > 0) --times;
        return code;
    }
};

class LockedFileFaults : public ::testing::Test {
protected:
    void SetUp() override { orv::platform::SetFileOpHook(&Fault::Hook); }
    void TearDown() override
    {
        Fault::code = 0;
        Fault::times = -1;
        orv::platform::SetFileOpHook(nullptr);
    }

    TempDir _dir;
};

TEST_F(LockedFileFaults, AFaultedOperationReportsExactlyTheInjectedCode)
{
    const std::u16string path = _dir.wide(u"locked.dat");
    const struct {
        const char* what;
        FileOp op;
        std::function<bool(LockedFile&, OsError*)> run;
    } rows[] = {
        {"a write", FileOp::kWrite, [](LockedFile& f, OsError* e) { return f.WriteAt(0, "new", e); }},
        {"a truncation", FileOp::kTruncate, [](LockedFile& f, OsError* e) { return f.Truncate(1, e); }},
        {"a flush", FileOp::kFlush, [](LockedFile& f, OsError* e) { return f.Flush(e); }},
        {"a replacement's new file", FileOp::kOpen,
         [](LockedFile& f, OsError* e) { return f.Replace("new", e); }},
        {"a replacement's write", FileOp::kWrite,
         [](LockedFile& f, OsError* e) { return f.Replace("new", e); }},
        {"a replacement's flush", FileOp::kFlush,
         [](LockedFile& f, OsError* e) { return f.Replace("new", e); }},
        {"a replacement's rename", FileOp::kRename,
         [](LockedFile& f, OsError* e) { return f.Replace("new", e); }},
    };
    for (const uint32_t code : {kDiskFull, kIoError}) {
        SCOPED_TRACE(code == kDiskFull ? "disk full" : "I/O error");
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            WriteFileBytes(_dir.fs() / "locked.dat", "old");
            std::unique_ptr<LockedFile> file = LockedFile::Open(path, false);
            ASSERT_NE(file, nullptr);
            Fault::op = row.op;
            Fault::code = code;
            OsError error;
            EXPECT_FALSE(row.run(*file, &error));
            EXPECT_EQ(error.code, code);
            Fault::code = 0;
            EXPECT_TRUE(file->held());
            file.reset();
            EXPECT_EQ(ReadFileBytes(_dir.fs() / "locked.dat"), "old");
        }

        Fault::op = FileOp::kOpen;
        Fault::code = code;
        for (const bool create : {false, true}) {
            LockedFileOpen result = LockedFileOpen::kOpened;
            OsError error;
            EXPECT_EQ(LockedFile::Open(path, create, &result, &error), nullptr)
                << "opening, create " << create;
            EXPECT_EQ(result, LockedFileOpen::kFailed) << "opening, create " << create;
            EXPECT_EQ(error.code, code) << "opening, create " << create;
        }
        Fault::code = 0;
    }
}

#ifdef _WIN32
// Another program's byte-range lock over what a write touches (the profile functions of Windows lock around
// theirs) lasts for its one call: the write is tried again, up to the bound, then fails with the lock's code.
TEST_F(LockedFileFaults, AWriteIntoARangeLockedElsewhereIsTriedAgainUpToTheBound)
{
    WriteFileBytes(_dir.fs() / "locked.dat", "old");
    std::unique_ptr<LockedFile> file = LockedFile::Open(_dir.wide(u"locked.dat"), false);
    ASSERT_NE(file, nullptr);
    Fault::op = FileOp::kWrite;
    Fault::code = ERROR_LOCK_VIOLATION;
    Fault::times = 3;
    OsError error;
    EXPECT_TRUE(file->WriteAt(0, "new", &error));
    EXPECT_EQ(Fault::times, 0) << "every refusal was met and tried again";
    Fault::times = -1;
    EXPECT_FALSE(file->WriteAt(0, "bad", &error));
    EXPECT_EQ(error.code, static_cast<uint32_t>(ERROR_LOCK_VIOLATION));
    file.reset();
    EXPECT_EQ(ReadFileBytes(_dir.fs() / "locked.dat"), "new");
}
#endif

}  // namespace
}  // namespace orv::test
