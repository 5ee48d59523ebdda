// The collection proxy: the engine-side object that the export CreateObject hands out. It turns the
// engine's calls into JSON requests to the collection ability over the IPC service and hands the
// ability's file announcements to the engine's notify callback.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "engine/eng_unknown_impl.h"
#include "engine/engine_services.h"
#include "engine/output_data.h"
#include "proxy/collect_info_proxy.h"

// Three faces of one object. AddRef and Release on every face are those of the CEngDynamicUnknown2Impl
// part, so all faces share one count. Destroying through any face frees the whole object. The proxy
// owns none of the host objects it is given and never adds or drops references on them.
class OrvCollectInfoProxy : public IOrvCollectInfoProxy, public IIPCCallBack, public CEngDynamicUnknown2Impl {
public:
    // Opens the logger on the install tree's log directory; writes no log line.
    OrvCollectInfoProxy();
    // Sends nothing and unregisters nothing: the engine calls Stop first if it wants that.
    ~OrvCollectInfoProxy() override;
    OrvCollectInfoProxy(const OrvCollectInfoProxy&) = delete;
    OrvCollectInfoProxy& operator=(const OrvCollectInfoProxy&) = delete;

    // IEngUnknown, on both IEngUnknown faces
    int32_t AddRef() override;
    int32_t Release() override;
    // The proxy's id yields the primary face, the IEngUnknown id the CEngDynamicUnknown2Impl part; any
    // other id: false, `*out` untouched.
    bool QueryInterface(const char16_t* iid, void** out) override;
    const char16_t* GetInterfaceId() override;
    // Null `out`: false. Otherwise 1.
    bool GetVersion(int32_t* out) override;
    bool Init() override;
    bool Uninit() override;

    // IOrvCollectInfoProxy
    bool Start() override;
    bool Stop() override;
    bool SetNotifyCallBack(IFileNotifyCallBack* callback) override;
    bool UpdatePolicy(const char16_t* infoType, const char* data) override;
    bool CompleteProcessFile(void* arg, const char16_t* file) override;

    // IIPCCallBack. `text` is the IPC service's message for the proxy's actor; always 0.
    int32_t IPCHandle(const char* text, void* arg2, void* arg3) override;
    bool Reserved3(void* arg1, void* arg2, void* arg3) override;  // false

    // IEngUnknown2. Keys compared exactly: "EngSerivcePointer" (an IEngService*, kept in _engService and
    // opening the IPC channel), "set_product", "set_combo", "set_mid" (NUL-terminated wide texts,
    // copied). Null key or value, or another key: false, nothing changes.
    bool SetEngContext(const char16_t* key, void* value) override;
    bool Reserved13(void* arg1, void* arg2) override;  // false

private:
    // Looks the IPC client up through _engService and registers the IIPCCallBack face for the proxy's
    // actor. A lookup that leaves the out-parameter untouched keeps the earlier client.
    void _createIPC();
    // True only when the ability's reply holds a non-zero integer "nRet".
    bool _callRPC(const Json::Value& request);
    // The request text to the ability's actor; the result of Send, false without a client.
    bool _send2Ablity(const std::string& text, COutputData* reply);

    std::u16string _product;
    std::u16string _combo;
    std::u16string _mid;
    IFileNotifyCallBack* _notifyCallBack = nullptr;
    IEngService* _engService = nullptr;
    IIPCClient* _ipcClient = nullptr;
};
