#include "ability/ability.h"

#include <string>

#include "countstore/count_store.h"
#include "ability/data_file_rules.h"
#include "engine/output_data.h"
#include "support/files.h"
#include "support/install.h"
#include "support/json.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

constexpr const char16_t* kManagerModulePath = u"\\RVEng\\CollectInfo\\CollectInfoManager.dll";
constexpr const char16_t* kDataDirPath = u"\\RVEng\\CollectInfo\\data";
// The manager's "CreateObject" kind argument.
constexpr int32_t kManagerKind = 1;

constexpr int32_t kFuncNone = 0;
constexpr int32_t kFuncStart = 1;
constexpr int32_t kFuncStop = 2;
constexpr int32_t kFuncOtherthing = 4;

constexpr const char* kActionUpdatePolicy = "updatepolicy";
constexpr const char* kActionUnrefFile = "unrefile";
constexpr const char* kActionOnceKey = "ONCEKEY";
// Stands in the log for the context of a once-key request, which carries the key itself.
constexpr const char* kHiddenContext = "***";

// A null request is an empty text.
std::string RequestText(const char* request)
{
    return request != nullptr ? std::string(request) : std::string();
}

// The request as the log line of DoOtherthing shows it: as received, except that the context of a
// once-key request is replaced by a mark.
std::u16string RequestForLog(const std::string& text, const Json::Value& root, const std::string& action)
{
    if (action != kActionOnceKey) return AnsiToWide(text);
    Json::Value shown = root;
    Json::Value& param = shown["param"];
    if (param.isMember("context")) param["context"] = kHiddenContext;
    std::string styled = WriteStyledJson(shown);
    if (!styled.empty() && styled.back() == '\n') styled.pop_back();
    return AnsiToWide(styled);
}

}  // namespace

bool OrvCollectInfoAblility::Init()
{
    if (_loaded) return true;

    CModuleLoader loader;
    void* entry = loader.LoadAndGetProc(GetInstallDir() + kManagerModulePath, kCollectManagerCreateExport);
    if (entry == nullptr) return false;
    // The loader is short-lived; the module stays loaded for the life of the process.
    const auto createObject = reinterpret_cast<CollectManagerCreateObjectFn>(entry);
    createObject(&_manager, kManagerKind);
    if (_manager == nullptr) return false;

    _dataDir = GetInstallDir() + kDataDirPath;
    CreateDirTree(_dataDir);
    _counts = orv::countstore::CountStore::ForFile(_dataDir + u"\\" + orv::countstore::kRefCountFileName);
    // A store that cannot load now tries again at every change, which fails until it can.
    if (_counts != nullptr && _counts->Load()) {
        _finishPendingDeletions();
        _removeUncountedFiles();
    } else
        ORV_LOG(kLogFailure, u"OrvCollectInfoAblility::Init", u"%s count file of %s not readable%s",
                u"OrvCollectInfoAblility::Init", _dataDir, _countFailureCause());
    _loaded = true;
    return true;
}

int32_t OrvCollectInfoAblility::GetFuncType(const char* request)
{
    Json::Value root;
    if (!ParseJsonText(RequestText(request), root)) return kFuncNone;
    const std::u16string funcName = GetWideMember(root, u"funcName", u"");
    if (funcName == u"Start") return kFuncStart;
    if (funcName == u"Stop") return kFuncStop;
    if (funcName == u"DoOtherthing") return kFuncOtherthing;
    return kFuncNone;
}

bool OrvCollectInfoAblility::DoStart(const char* request, COutputData* reply)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoAblility::DoStart";
    ORV_LOG(kLogProgress, kFn, u"%s", kFn);

    if (_started) return _replyResult(reply, 1);
    if (_manager == nullptr) return false;

    // A request that does not parse starts the manager with empty texts.
    Json::Value root;
    ParseJsonText(RequestText(request), root);
    std::string product;
    std::string combo;
    if (const Json::Value* param = JsonMember(root, "param")) {
        product = GetNarrowMember(*param, "product");
        combo = GetNarrowMember(*param, "combo");
    }
    const std::u16string wideProduct = AnsiToWide(product);
    const std::u16string wideCombo = AnsiToWide(combo);

    _manager->SetCollectParam(wideProduct.c_str(), wideCombo.c_str());
    _manager->StartCollect(_managerCallback());
    _replyResult(reply, 1);
    _started = true;
    return true;
}

bool OrvCollectInfoAblility::DoStop(const char*, COutputData*)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoAblility::DoStop";
    ORV_LOG(kLogProgress, kFn, u"%s start: %d", kFn, _started ? 1 : 0);

    if (!_started) return false;
    if (_manager != nullptr) _manager->StopCollect();
    _started = false;
    return true;
}

bool OrvCollectInfoAblility::DoOtherthing(const char* request, COutputData* reply)
{
    static constexpr const char16_t* kFn = u"OrvCollectInfoAblility::DoOtherthing";
    const std::string text = RequestText(request);

    // A failed parse may leave a partly filled value, which is dispatched all the same.
    Json::Value root;
    ParseJsonText(text, root);
    std::string action;
    Json::Value context;
    if (const Json::Value* param = JsonMember(root, "param")) {
        action = GetNarrowMember(*param, "action");
        if (const Json::Value* found = JsonMember(*param, "context")) context = *found;
    }

    ORV_LOG(kLogProgress, kFn, u"%s json data %s", kFn, RequestForLog(text, root, action));

    if (action == kActionUpdatePolicy) _updatePolicy(context);
    if (action == kActionUnrefFile) _completedFile(context);
    if (action == kActionOnceKey) _SetOnceKey(context);

    _replyResult(reply, 1);
    return true;
}

bool OrvCollectInfoAblility::_replyResult(COutputData* reply, int32_t n)
{
    if (reply == nullptr) return false;
    Json::Value result(Json::objectValue);
    result["nRet"] = n;
    const std::string text = WriteStyledJson(result);
    reply->SetData(text.data(), static_cast<int32_t>(text.size()));
    return true;
}
