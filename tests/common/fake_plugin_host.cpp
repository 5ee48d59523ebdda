#include "tests/common/fake_plugin_host.h"

#include "engine/output_data.h"
#include "host/notify_message.h"
#include "tests/common/recorded_text.h"

namespace orv::test {

bool FakeNotifySender::Send(NotifyMessage* message, COutputData* out)
{
    SentNotification sent;
    if (message != nullptr) {
        sent.sourceActor = TextOf(message->sourceActor);
        sent.targetActor = TextOf(message->targetActor);
        sent.auxText = TextOf(message->auxText);
        sent.payload = TextOf(message->payload);
        sent.auxValue = message->auxValue;
        sent.auxMode = message->auxMode;
    }
    sent.hadOutBuffer = out != nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back("Send");
    _sent.push_back(std::move(sent));
    return true;
}

bool FakeNotifySender::RegisterCallBack(IAbilityInfo* callback, const char* actor)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back("RegisterCallBack " + OrNull(actor));
    _registered = callback;
    return _registerResult;
}

bool FakeNotifySender::UnRegisterCallBack(const char* actor)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back("UnRegisterCallBack " + OrNull(actor));
    return true;
}

void FakeNotifySender::SetRegisterResult(bool result)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _registerResult = result;
}

std::vector<std::string> FakeNotifySender::Calls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

std::vector<SentNotification> FakeNotifySender::Sent() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _sent;
}

IAbilityInfo* FakeNotifySender::Registered() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _registered;
}

void FakeEncClient::SetAnswer(const std::string& answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _answer = answer;
}

bool FakeEncClient::CallFunction(const char* name, COutputData* out)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(OrNull(name));
    if (out != nullptr && !_answer.empty())
        out->SetData(_answer.data(), static_cast<int32_t>(_answer.size()));
    return true;
}

std::vector<std::string> FakeEncClient::Calls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

FakeHostServices::FakeHostServices(bool withNotifySender, bool withEncClient, bool withTgRBD)
{
    if (withNotifySender) host.AddService(kSidNotifySender, static_cast<INotifySender*>(&notifySender));
    if (withEncClient) host.AddService(kSidEncClient, static_cast<IEncClient*>(&encClient));
    if (withTgRBD) host.AddService(kSidTgRBDService, static_cast<ITgRBDService*>(&tgRBD));
}

}  // namespace orv::test
