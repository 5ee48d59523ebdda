// A recording engine service: answers QueryService from a table the test fills and records every
// final-release notification. Thread-safe, since notifications may come from several threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_services.h"

namespace orv::test {

class FakeEngineService : public IEngService {
public:
    struct Released {
        void* contextArea;
        IEngUnknown2* object;
    };

    // What QueryService does for one id: write `service` through the out-parameter (or leave it
    // untouched), then return `result`.
    struct Answer {
        void* service = nullptr;
        bool writes = true;
        bool result = true;
    };

    FakeEngineService() = default;
    virtual ~FakeEngineService() = default;
    FakeEngineService(const FakeEngineService&) = delete;
    FakeEngineService& operator=(const FakeEngineService&) = delete;

    // An id without an answer leaves the out-parameter untouched and gives false.
    void SetAnswer(const std::u16string& iid, const Answer& answer);
    void Provide(const std::u16string& iid, void* service) { SetAnswer(iid, Answer{service, true, true}); }

    std::vector<std::u16string> Queries() const;
    std::vector<Released> Releases() const;
    // Calls of the operations the module must never call.
    int ReservedCalls() const { return _reservedCalls.load(); }

    bool OnObjectReleasedResult = true;

    bool Reserved1() override { return Reserved(); }
    bool QueryService(const char16_t* iid, void** out) override;
    bool Reserved3() override { return Reserved(); }
    bool Reserved4() override { return Reserved(); }
    bool Reserved5() override { return Reserved(); }
    bool OnObjectReleased(void* contextArea, IEngUnknown2* object) override;

private:
    bool Reserved()
    {
        ++_reservedCalls;
        return false;
    }

    mutable std::mutex _mutex;
    std::map<std::u16string, Answer> _answers;
    std::vector<std::u16string> _queries;
    std::vector<Released> _releases;
    std::atomic<int> _reservedCalls{0};
};

}  // namespace orv::test
