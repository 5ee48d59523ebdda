#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/eng_unknown_impl.h"
#include "engine/engine_services.h"
#include "sandbox/host_stand_ins.h"

namespace {

using sandbox::EngineService;

constexpr const char16_t* kTestIid = u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5a5a5a5a));

// A derived object that answers one interface of its own and reports its destruction.
class TestObject : public CEngDynamicUnknown2Impl {
public:
    explicit TestObject(bool* destroyed = nullptr) : _destroyed(destroyed) { }
    ~TestObject() override
    {
        if (_destroyed != nullptr) *_destroyed = true;
    }

    bool OnQueryInterface(const char16_t* iid, void** out) override
    {
        if (std::u16string(iid) != kTestIid) return CEngDynamicUnknown2Impl::OnQueryInterface(iid, out);
        *out = &ownFace;
        return true;
    }

    void* Area() { return ContextArea(); }
    IEngUnknown2* Unknown2() { return this; }

    int ownFace = 0;

private:
    bool* _destroyed;
};

// The smallest complete object on the first implementation class.
class PlainObject : public CEngUnknownImpl {
public:
    bool OnQueryInterface(const char16_t*, void**) override { return false; }
};

TEST(EngUnknown, QueryInterfaceContract)
{
    TestObject object;
    IEngUnknown* unknown = object.Unknown2();
    const struct {
        const char* name;
        const char16_t* iid;
        bool nullOut;
        bool expected;
        void* expectedOut;
    } cases[] = {
        {"IEngUnknown id", kIidEngUnknown, false, true, object.Unknown2()},
        {"id answered by the derived class", kTestIid, false, true, &object.ownFace},
        {"lower-case letters in upper case", u"AA981B9E-8F33-44AA-8A9C-72AB28F2FEF9", false, false,
         kUntouched},
        {"all lower case", u"aa981b9e-8f33-44aa-8a9c-72ab28f2fef9", false, false, kUntouched},
        {"braces", u"{AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9}", false, false, kUntouched},
        {"leading blank", u" AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9", false, false, kUntouched},
        {"trailing blank", u"AA981B9E-8F33-44aa-8A9C-72AB28F2FEF9 ", false, false, kUntouched},
        {"prefix of the id", u"AA981B9E-8F33-44aa-8A9C-72AB28F2FEF", false, false, kUntouched},
        {"empty id", u"", false, false, kUntouched},
        {"unknown id", u"3BFA3559-532E-4629-B3A4-D56AADF8177C", false, false, kUntouched},
        {"null id", nullptr, false, false, kUntouched},
        {"null out", kIidEngUnknown, true, false, nullptr},
    };
    for (const auto& c : cases) {
        void* out = kUntouched;
        EXPECT_EQ(unknown->QueryInterface(c.iid, c.nullOut ? nullptr : &out), c.expected) << c.name;
        if (!c.nullOut) {
            EXPECT_EQ(out, c.expectedOut) << c.name;
        }
    }
    // The IEngUnknown2 pointer handed out is also the object's IEngUnknown pointer.
    void* out = nullptr;
    ASSERT_TRUE(unknown->QueryInterface(kIidEngUnknown, &out));
    EXPECT_EQ(static_cast<IEngUnknown*>(static_cast<IEngUnknown2*>(out)), unknown);
    // No query touched the count.
    EXPECT_EQ(unknown->AddRef(), 1);
}

TEST(EngUnknown, DynamicObjectAnswersOnlyTheIEngUnknownId)
{
    CEngDynamicUnknown2Impl object;
    IEngUnknown* unknown = &object;
    void* out = kUntouched;
    EXPECT_FALSE(unknown->QueryInterface(kTestIid, &out));
    EXPECT_EQ(out, kUntouched);
    EXPECT_TRUE(unknown->QueryInterface(kIidEngUnknown, &out));
    EXPECT_EQ(out, static_cast<IEngUnknown2*>(&object));
}

TEST(EngUnknown, DefaultAnswers)
{
    PlainObject plain;
    TestObject dynamic;
    IEngUnknown2* objects[] = {&plain, dynamic.Unknown2()};
    for (IEngUnknown2* object : objects) {
        SCOPED_TRACE(object == &plain ? "CEngUnknownImpl" : "CEngDynamicUnknown2Impl");
        EXPECT_EQ(object->GetInterfaceId(), nullptr);
        int32_t version = 77;
        EXPECT_FALSE(object->GetVersion(&version));
        EXPECT_EQ(version, 77);
        EXPECT_TRUE(object->Init());
        EXPECT_TRUE(object->Uninit());
        EXPECT_EQ(object->Reserved9(nullptr), 1);
        EXPECT_EQ(object->Reserved10(&version), 1);
        EXPECT_TRUE(object->Reserved12(nullptr, nullptr, nullptr));
        EXPECT_TRUE(object->Reserved13(&version, nullptr));
        EngineService service;
        EXPECT_FALSE(object->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&service)));
    }
}

TEST(EngUnknown, CountSequenceOnAFreshObject)
{
    TestObject object;
    IEngUnknown* unknown = object.Unknown2();
    EXPECT_EQ(unknown->AddRef(), 1);
    EXPECT_EQ(unknown->AddRef(), 2);
    EXPECT_EQ(unknown->Release(), 1);
    EXPECT_EQ(unknown->Release(), 0);
    // Reaching 0 destroyed nothing: the object still answers.
    void* out = nullptr;
    EXPECT_TRUE(unknown->QueryInterface(kTestIid, &out));
    EXPECT_EQ(unknown->AddRef(), 1);

    TestObject fresh;
    EXPECT_EQ(fresh.Unknown2()->Release(), -1);
    EXPECT_EQ(fresh.Unknown2()->Release(), -2);
    EXPECT_EQ(fresh.Unknown2()->AddRef(), -1);
}

TEST(EngUnknown, FinalReleaseTellsTheContextServiceOnlyOnLandingAtZero)
{
    EngineService service;
    service.OnObjectReleasedResult = false;  // ignored by the object
    TestObject object;
    IEngUnknown2* unknown = object.Unknown2();
    EXPECT_FALSE(unknown->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&service)));

    EXPECT_EQ(unknown->Release(), -1);
    EXPECT_EQ(unknown->AddRef(), 0);  // an increment landing on 0 is no release
    EXPECT_TRUE(service.Releases().empty());

    EXPECT_EQ(unknown->AddRef(), 1);
    EXPECT_EQ(unknown->AddRef(), 2);
    EXPECT_EQ(unknown->Release(), 1);
    EXPECT_TRUE(service.Releases().empty());
    EXPECT_EQ(unknown->Release(), 0);
    auto releases = service.Releases();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].contextArea, object.Area());
    EXPECT_EQ(releases[0].object, unknown);
    // The context area is the object's own 2048 bytes.
    const auto* begin = reinterpret_cast<const uint8_t*>(&object);
    const auto* area = static_cast<const uint8_t*>(object.Area());
    EXPECT_GE(area, begin);
    EXPECT_LE(area + 2048, begin + sizeof(TestObject));

    EXPECT_EQ(unknown->Release(), -1);
    EXPECT_EQ(service.Releases().size(), 1u);
    EXPECT_EQ(unknown->AddRef(), 0);
    EXPECT_EQ(unknown->AddRef(), 1);
    EXPECT_EQ(unknown->Release(), 0);
    EXPECT_EQ(service.Releases().size(), 2u);
    EXPECT_EQ(service.ReservedCalls(), 0);
    EXPECT_TRUE(service.Queries().empty());
}

TEST(EngUnknown, NoServiceNoNotification)
{
    TestObject object;
    IEngUnknown2* unknown = object.Unknown2();
    EXPECT_EQ(unknown->AddRef(), 1);
    EXPECT_EQ(unknown->Release(), 0);  // must not touch any service
    EXPECT_EQ(unknown->Release(), -1);
}

TEST(EngUnknown, ContextServiceKey)
{
    const struct {
        const char* name;
        const char16_t* key;
        bool stores;
    } cases[] = {
        {"exact key", u"EngSerivcePointer", true},
        {"all lower case", u"engserivcepointer", true},
        {"all upper case", u"ENGSERIVCEPOINTER", true},
        {"correctly spelt word", u"EngServicePointer", false},
        {"trailing blank", u"EngSerivcePointer ", false},
        {"prefix", u"EngSerivcePointe", false},
        {"empty key", u"", false},
        {"other key", u"set_product", false},
    };
    for (const auto& c : cases) {
        EngineService service;
        TestObject object;
        IEngUnknown2* unknown = object.Unknown2();
        EXPECT_FALSE(unknown->SetEngContext(c.key, static_cast<IEngService*>(&service))) << c.name;
        unknown->AddRef();
        unknown->Release();
        EXPECT_EQ(service.Releases().size(), c.stores ? 1u : 0u) << c.name;
    }
}

TEST(EngUnknown, ContextServiceNullArgumentsAndReplacement)
{
    EngineService first;
    EngineService second;
    TestObject object;
    IEngUnknown2* unknown = object.Unknown2();
    EXPECT_FALSE(unknown->SetEngContext(nullptr, static_cast<IEngService*>(&first)));
    unknown->AddRef();
    unknown->Release();
    EXPECT_TRUE(first.Releases().empty());

    EXPECT_FALSE(unknown->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&first)));
    // A null value stores nothing: the first service stays.
    EXPECT_FALSE(unknown->SetEngContext(u"EngSerivcePointer", nullptr));
    unknown->AddRef();
    unknown->Release();
    EXPECT_EQ(first.Releases().size(), 1u);

    EXPECT_FALSE(unknown->SetEngContext(u"engSerivcePointer", static_cast<IEngService*>(&second)));
    unknown->AddRef();
    unknown->Release();
    EXPECT_EQ(first.Releases().size(), 1u);
    EXPECT_EQ(second.Releases().size(), 1u);
}

// Each call returns the count it produced: with every increment before every decrement, the results
// of all threads together are exactly 1..N and then N-1..0, and only the last decrement notifies.
TEST(EngUnknown, ConcurrentCountChanges)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    EngineService service;
    TestObject object;
    IEngUnknown2* unknown = object.Unknown2();
    unknown->SetEngContext(u"EngSerivcePointer", static_cast<IEngService*>(&service));

    auto runAll = [&](bool increment) {
        std::vector<std::vector<int32_t>> results(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                results[t].reserve(kPerThread);
                for (int i = 0; i < kPerThread; ++i)
                    results[t].push_back(increment ? unknown->AddRef() : unknown->Release());
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        std::multiset<int32_t> all;
        for (const auto& r : results)
            all.insert(r.begin(), r.end());
        return all;
    };

    constexpr int kTotal = kThreads * kPerThread;
    const std::multiset<int32_t> up = runAll(true);
    std::multiset<int32_t> expectedUp;
    for (int i = 1; i <= kTotal; ++i)
        expectedUp.insert(i);
    EXPECT_TRUE(up == expectedUp);

    const std::multiset<int32_t> down = runAll(false);
    std::multiset<int32_t> expectedDown;
    for (int i = 0; i < kTotal; ++i)
        expectedDown.insert(i);
    EXPECT_TRUE(down == expectedDown);

    EXPECT_EQ(service.Releases().size(), 1u);
    EXPECT_EQ(unknown->AddRef(), 1);
}

TEST(EngUnknown, DestroyingThroughTheInterfaceFreesTheWholeObject)
{
    bool destroyed = false;
    IEngUnknown* unknown = (new TestObject(&destroyed))->Unknown2();
    delete unknown;
    EXPECT_TRUE(destroyed);
}

}  // namespace
