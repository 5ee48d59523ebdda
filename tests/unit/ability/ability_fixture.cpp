#include "tests/unit/ability/ability_fixture.h"

#include "platform/module.h"

namespace orv::test {

namespace {

template <typename Fn> void Resolve(void* module, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(orv::platform::ModuleExport(module, name));
    if (fn == nullptr) ADD_FAILURE() << "the test manager lacks " << name;
}

}  // namespace

ManagerModule::ManagerModule(const std::u16string& path)
{
    void* module = orv::platform::LoadModule(path);
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load the test manager";
        return;
    }
    Resolve(module, "TestManagerSetLeaveNull", _setLeaveNull);
    Resolve(module, "TestManagerJournal", _journal);
    Resolve(module, "TestManagerCallback", _callback);
    Resolve(module, "TestManagerDeliver", _deliver);
}

std::string ManagerModule::Journal() const
{
    if (_journal == nullptr) return "(no manager)";
    std::string text(static_cast<size_t>(_journal(nullptr, 0)), '\0');
    _journal(text.data(), static_cast<int32_t>(text.size()));
    return text;
}

void ManagerModule::SetLeaveNull(bool leaveNull) const
{
    if (_setLeaveNull != nullptr) _setLeaveNull(leaveNull ? 1 : 0);
}

ISendCallback* ManagerModule::Callback() const
{
    return _callback != nullptr ? _callback() : nullptr;
}

bool ManagerModule::Deliver(const char16_t* typeName, const std::string& data, int32_t* result) const
{
    if (_deliver == nullptr) return false;
    return _deliver(typeName, reinterpret_cast<const uint8_t*>(data.data()),
                    static_cast<int32_t>(data.size()), result);
}

std::u16string ManagerModulePath()
{
    return TestModulePath("manager_test/manager_test.dll");
}

std::u16string UnsignedManagerModulePath()
{
    return TestModulePath("manager_test/manager_unsigned.dll");
}

std::string Narrow(const char16_t* ascii)
{
    std::string text;
    for (const char16_t* p = ascii; *p != 0; ++p)
        text += static_cast<char>(*p);
    return text;
}

std::string Content(COutputData& buffer)
{
    int32_t length = -1;
    const uint8_t* data = buffer.GetData(&length);
    if (data == nullptr || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

void AbilityTest::SetUp()
{
    for (int32_t level = 0; level < 16; ++level)
        log.module().SetEnabled(level, true);
    log.Clear();
}

AbilityPtr AbilityTest::Create()
{
    ITgEngClient* client = nullptr;
    EXPECT_TRUE(CreatePluginClientObject(&client));
    EXPECT_NE(client, nullptr);
    return AbilityPtr(client);
}

ManagerModule AbilityTest::PlaceManager()
{
    return ManagerModule(tree.Place(ProductModule::CollectionManager, ManagerModulePath()));
}

AbilityPtr AbilityTest::CreateReady()
{
    AbilityPtr ability = Create();
    EXPECT_TRUE(ability->Init());
    EXPECT_TRUE(ability->InitFinished(&services.host));
    EXPECT_NE(Callback(), nullptr);
    log.Clear();
    return ability;
}

LogEvent Progress(const std::u16string& line)
{
    return Written(2, u"TavCollectInfo", line);
}

LogEvent Failure(const std::u16string& line)
{
    return Written(5, u"TavCollectInfo", line);
}

}  // namespace orv::test
