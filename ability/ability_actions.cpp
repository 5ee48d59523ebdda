// The actions DoOtherthing dispatches to and the delivery of collected records. Until the policy,
// once-key and data-file work lands here, each of them leaves everything as it was.
#include "ability/ability.h"

bool OrvCollectInfoAblility::_updatePolicy(const Json::Value&)
{
    return false;
}

bool OrvCollectInfoAblility::_completedFile(const Json::Value&)
{
    return false;
}

void OrvCollectInfoAblility::_SetOnceKey(Json::Value)
{
}

// A record that names nothing to deliver answers 1, which is what every record gets for now.
int32_t OrvCollectInfoAblility::SendInfo(const char16_t*, const uint8_t*, int32_t)
{
    return 1;
}
