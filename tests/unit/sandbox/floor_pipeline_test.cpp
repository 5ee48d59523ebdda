#include "sandbox/floor_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace sandbox {
namespace {

using Floor = FloorResult (*)(const std::filesystem::path&, int32_t, int32_t, int32_t);

const struct {
    const char* name;
    Floor run;
} kFloors[] = {
    {"one thread", RunFloorPipeline},
    {"one thread, 4 files kept",
     [](const std::filesystem::path& dir, int32_t records, int32_t size, int32_t sessions) {
         return RunFloorPipelineWithBacklog(dir, records, size, sessions, 4);
     }},
    {"two threads", RunTwoThreadFloor},
};

TEST(SandboxFloorPipeline, DoesEveryRecordAndLeavesNothing)
{
    for (const auto& floor : kFloors) {
        orv::test::TempDir temp;
        const std::filesystem::path dir = temp.fs() / "floor";
        const FloorResult result = floor.run(dir, 25, 512, 3);
        EXPECT_TRUE(result.ok) << floor.name << ": " << result.error;
        EXPECT_EQ(result.records, 25) << floor.name;
        EXPECT_GT(result.seconds, 0) << floor.name;
        EXPECT_FALSE(std::filesystem::exists(dir)) << floor.name << " left its files behind";
    }
}

TEST(SandboxFloorPipeline, SaysWhyWhenItCannotWrite)
{
    for (const auto& floor : kFloors) {
        orv::test::TempDir temp;
        // A file where the directory should be.
        const std::filesystem::path dir = temp.fs() / "floor";
        orv::test::WriteFileBytes(dir, "x");
        const FloorResult result = floor.run(dir, 5, 512, 1);
        EXPECT_FALSE(result.ok) << floor.name;
        EXPECT_EQ(result.records, 0) << floor.name;
        EXPECT_NE(result.error.find(kFloorCountFile), std::string::npos)
            << floor.name << ": " << result.error;
    }
}

TEST(SandboxFloorPipeline, StopsAtARecordThatCannotBeWritten)
{
    for (const auto& floor : kFloors) {
        orv::test::TempDir temp;
        const std::filesystem::path dir = temp.fs() / "floor";
        // A directory in the place of the fourth record's file.
        std::filesystem::create_directories(dir / "floor_3.dat");
        const FloorResult result = floor.run(dir, 10, 512, 2);
        EXPECT_FALSE(result.ok) << floor.name;
        EXPECT_EQ(result.records, 3) << floor.name;
        EXPECT_NE(result.error.find("floor_3.dat"), std::string::npos) << floor.name << ": " << result.error;
    }
}

}  // namespace
}  // namespace sandbox
