// The collection manager keeps the callback it was started with and is never told when the host
// deletes the ability (a start without a stop). A record it delivers afterwards must not reach the
// deleted object.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/ability/ability_fixture.h"

namespace orv::test {
namespace {

TEST_F(AbilityTest, ARecordAfterTheAbilityWasDeletedIsRefusedSafely)
{
    ManagerModule manager = PlaceManager();
    AbilityPtr ability = CreateReady();
    ASSERT_TRUE(Callback()->DoStart("{\"param\":{\"product\":\"P\",\"combo\":\"C\"}}", nullptr));
    ASSERT_NE(manager.Callback(), nullptr);

    // A record that names nothing to deliver: SendInfo answers 1 while the ability lives.
    int32_t result = -1;
    ASSERT_TRUE(manager.Deliver(u"abc", "{}", &result));
    EXPECT_EQ(result, 1);

    ability.reset();
    result = -1;
    ASSERT_TRUE(manager.Deliver(u"abc", "{\"collect_info\":{\"report_type\":1}}", &result));
    EXPECT_EQ(result, 0) << "the callback outlives the ability and refuses the record";

    // A new ability started on the same manager gets a live callback of its own.
    AbilityPtr next = Create();
    ASSERT_TRUE(next->Init());
    ASSERT_TRUE(next->InitFinished(&services.host));
    ASSERT_TRUE(Callback()->DoStart("{}", nullptr));
    result = -1;
    ASSERT_TRUE(manager.Deliver(u"abc", "{}", &result));
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace orv::test
