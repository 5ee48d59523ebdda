#include "sandbox/floor_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace sandbox {
namespace {

TEST(SandboxFloorPipeline, DoesEveryRecordAndLeavesNothing)
{
    orv::test::TempDir temp;
    const std::filesystem::path dir = temp.fs() / "floor";
    const FloorResult result = RunFloorPipeline(dir, 25, 512, 3);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.records, 25);
    EXPECT_GT(result.seconds, 0);
    EXPECT_FALSE(std::filesystem::exists(dir)) << "the pipeline left its files behind";
}

TEST(SandboxFloorPipeline, SaysWhyWhenItCannotWrite)
{
    orv::test::TempDir temp;
    // A file where the directory should be.
    const std::filesystem::path dir = temp.fs() / "floor";
    orv::test::WriteFileBytes(dir, "x");
    const FloorResult result = RunFloorPipeline(dir, 5, 512, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.records, 0);
    EXPECT_NE(result.error.find(kFloorCountFile), std::string::npos) << result.error;
}

}  // namespace
}  // namespace sandbox
