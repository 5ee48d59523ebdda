// The settings actions DoOtherthing dispatches to: a policy for the tgRBD service and the once key for
// the manager. Neither keeps anything after the request.
#include "ability/ability.h"

#include <string>

#include "ability/data_file_rules.h"
#include "support/json.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

constexpr const char16_t* kUpdatePolicyFn = u"OrvCollectInfoAblility::_updatePolicy";
constexpr const char16_t* kSetOnceKeyFn = u"OrvCollectInfoAblility::_SetOnceKey";

// The one policy type acted on, and the tgRBD item it sets.
constexpr const char* kPointFrequencyPolicy = "r_mon_point_freq";
constexpr const char* kPointFrequencyItem = "D_S15";
constexpr const char* kOnceKeyContextKey = "ONCEKEY";

}  // namespace

bool OrvCollectInfoAblility::_updatePolicy(const Json::Value& context)
{
    ORV_LOG(kLogProgress, kUpdatePolicyFn, u"%s", kUpdatePolicyFn);
    // A member that is not a text reads as missing; so does every member of a context that is not an
    // object.
    if (GetNarrowMember(context, "info_type") != kPointFrequencyPolicy) return false;

    void* service = nullptr;
    if (_host != nullptr) _host->QueryService(kSidTgRBDService, &service);
    ITgRBDService* tgRBDService = static_cast<ITgRBDService*>(service);
    if (tgRBDService == nullptr) {
        ORV_LOG(kLogFailure, kUpdatePolicyFn, u"%s Get _tgRBDService failed  ", kUpdatePolicyFn);
        return false;
    }

    int32_t value = orv::ability::LeadingDecimal(GetNarrowMember(context, "open"));
    ORV_LOG(kLogProgress, kUpdatePolicyFn, u" %s update polity for r_mon_point_freq %d", kUpdatePolicyFn,
            value);
    tgRBDService->SetPolicyItem(kPointFrequencyItem, &value);
    return true;
}

void OrvCollectInfoAblility::_SetOnceKey(Json::Value context)
{
    // The key's bytes as the reader delivered them, embedded NULs included; a null context, and one
    // that is not a text, is the empty key.
    std::string key;
    if (context.isString()) key = context.asString();
    // The key is a secret of the manager's: the log only says that one arrived.
    ORV_LOG(kLogProgress, kSetOnceKeyFn, u"%s once key arrived", kSetOnceKeyFn);
    if (_manager == nullptr) return;
    try {
        const CAnsiToWideBuffer contextKey(kOnceKeyContextKey);
        _manager->SetContext(contextKey, key.c_str(), static_cast<int32_t>(key.size()));
    } catch (const CAnsiToWideError&) {
        // The constant key always converts; should it not, the once key is dropped.
    }
}
