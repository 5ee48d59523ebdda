#include "sandbox/host_stand_ins.h"

#include "host/plugin_client.h"

namespace sandbox {
namespace {

constexpr int32_t kFuncStart = 1;
constexpr int32_t kFuncStop = 2;
constexpr int32_t kFuncOtherthing = 4;

std::string OrNull(const char* text)
{
    return text != nullptr ? std::string(text) : std::string("(null)");
}

}  // namespace

void HostOutputData::SetData(const void* data, int32_t length)
{
    if (data == nullptr || length <= 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    _bytes.assign(bytes, bytes + length);
    _bytes.resize(static_cast<size_t>(length) + 16, 0);
    _size = length;
}

const uint8_t* HostOutputData::GetData(int32_t* outLength)
{
    *outLength = _size;
    return _size > 0 ? _bytes.data() : nullptr;
}

void PluginHost::AddService(const std::string& serviceId, void* service)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _services[serviceId] = service;
}

bool PluginHost::QueryService(const char* serviceId, void** out)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _queries.push_back(OrNull(serviceId));
    if (serviceId == nullptr || out == nullptr) return false;
    const auto found = _services.find(serviceId);
    if (found == _services.end()) return false;
    *out = found->second;
    return true;
}

std::vector<std::string> PluginHost::Queries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queries;
}

bool TgRBDService::SetPolicyItem(const char* item, int32_t* value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _items.push_back(Item{OrNull(item), value != nullptr ? *value : 0});
    return true;
}

std::vector<TgRBDService::Item> TgRBDService::Items() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _items;
}

void EngineService::SetAnswer(const std::u16string& iid, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _answers[iid] = answer;
}

std::vector<std::u16string> EngineService::Queries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queries;
}

std::vector<EngineService::Released> EngineService::Releases() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _releases;
}

bool EngineService::QueryService(const char16_t* iid, void** out)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const std::u16string id = iid != nullptr ? std::u16string(iid) : std::u16string();
    _queries.push_back(id);
    const auto it = _answers.find(id);
    if (it == _answers.end()) return false;
    if (it->second.writes && out != nullptr) *out = it->second.service;
    return it->second.result;
}

bool EngineService::OnObjectReleased(void* contextArea, IEngUnknown2* object)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _releases.push_back(Released{contextArea, object});
    return OnObjectReleasedResult;
}

bool HandToAbility(IAbilityInfo& ability, const std::string& payload, std::string& reply)
{
    HostOutputData buffer;
    const char* request = payload.c_str();
    switch (ability.GetFuncType(request)) {
        case kFuncStart: ability.DoStart(request, &buffer); break;
        case kFuncStop: ability.DoStop(request, &buffer); break;
        case kFuncOtherthing: ability.DoOtherthing(request, &buffer); break;
        default: reply.clear(); return false;
    }
    reply = buffer.Text();
    return true;
}

}  // namespace sandbox
