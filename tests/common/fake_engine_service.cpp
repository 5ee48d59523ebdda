#include "tests/common/fake_engine_service.h"

namespace orv::test {

void FakeEngineService::SetAnswer(const std::u16string& iid, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _answers[iid] = answer;
}

std::vector<std::u16string> FakeEngineService::Queries() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queries;
}

std::vector<FakeEngineService::Released> FakeEngineService::Releases() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _releases;
}

bool FakeEngineService::QueryService(const char16_t* iid, void** out)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const std::u16string id = iid != nullptr ? std::u16string(iid) : std::u16string();
    _queries.push_back(id);
    const auto it = _answers.find(id);
    if (it == _answers.end())
        return false;
    if (it->second.writes && out != nullptr)
        *out = it->second.service;
    return it->second.result;
}

bool FakeEngineService::OnObjectReleased(void* contextArea, IEngUnknown2* object)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _releases.push_back(Released{contextArea, object});
    return OnObjectReleasedResult;
}

}  // namespace orv::test

