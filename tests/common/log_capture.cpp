#include "tests/common/log_capture.h"

#include "platform/module.h"
#include "support/install.h"
#include "support/logger.h"
#include "support/text.h"
#include "tests/common/install_tree.h"

namespace orv::test {

namespace {

constexpr int32_t kEventQuery = 0;  // as the test log module reports them

template <typename Fn> void Resolve(void* module, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(platform::ModuleExport(module, name));
    if (slot == nullptr) ADD_FAILURE() << "the test log module lacks the export " << name;
}

void Collect(void* context, int32_t kind, int32_t level, const char16_t* module, const char16_t* line)
{
    auto* out = static_cast<std::vector<LogEvent>*>(context);
    LogEvent e{kind == kEventQuery ? LogEvent::Kind::Query : LogEvent::Kind::Write, level, std::nullopt,
               std::nullopt};
    if (module != nullptr) e.module = std::u16string(module);
    if (line != nullptr) e.line = std::u16string(line);
    out->push_back(std::move(e));
}

void PrintText(const std::optional<std::u16string>& text, std::ostream* out)
{
    if (!text) {
        *out << "null";
        return;
    }
    const std::string utf8 = WideToUtf8(*text);
    if (utf8.size() > 300) {
        *out << '"' << utf8.substr(0, 300) << "\"... (" << text->size() << " characters)";
    } else {
        *out << '"' << utf8 << '"';
    }
}

}  // namespace

void PrintTo(const LogEvent& event, std::ostream* out)
{
    if (event.kind == LogEvent::Kind::Query) {
        *out << "IsLevelEnabled(" << event.level << ")";
        return;
    }
    *out << "WriteLog(" << event.level << ", ";
    PrintText(event.module, out);
    *out << ", ";
    PrintText(event.line, out);
    *out << ")";
}

LogEvent Query(int32_t level)
{
    return LogEvent{LogEvent::Kind::Query, level, std::nullopt, std::nullopt};
}

LogEvent Written(int32_t level, const std::u16string& module, const std::u16string& line)
{
    return LogEvent{LogEvent::Kind::Write, level, module, line};
}

TestLogModule TestLogModule::Load(const std::u16string& path)
{
    TestLogModule m;
    void* module = platform::LoadModule(path);
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load the test log module " << WideToUtf8(path);
        return m;
    }
    Resolve(module, "EngLogTest_Events", m._events);
    Resolve(module, "EngLogTest_Clear", m._clear);
    Resolve(module, "EngLogTest_SetEnabled", m._setEnabled);
    Resolve(module, "EngLogTest_SetRecording", m._setRecording);
    Resolve(module, "EngLogTest_ThrowOnNextWrites", m._throwOnNextWrites);
    Resolve(module, "EngLogTest_SetCreateMode", m._setCreateMode);
    Resolve(module, "EngLogTest_CreateCalls", m._createCalls);
    Resolve(module, "EngLogTest_WriteCalls", m._writeCalls);
    if (!m._clear || !m._setEnabled || !m._setRecording || !m._throwOnNextWrites || !m._setCreateMode ||
        !m._createCalls || !m._writeCalls) {
        m._events = nullptr;
    }
    return m;
}

std::vector<LogEvent> TestLogModule::Events() const
{
    std::vector<LogEvent> events;
    if (valid()) _events(&Collect, &events);
    return events;
}

std::vector<LogEvent> TestLogModule::Writes() const
{
    std::vector<LogEvent> writes;
    for (LogEvent& e : Events()) {
        if (e.kind == LogEvent::Kind::Write) writes.push_back(std::move(e));
    }
    return writes;
}

void TestLogModule::Clear() const
{
    if (valid()) _clear();
}

void TestLogModule::SetEnabled(int32_t level, bool enabled) const
{
    if (valid()) _setEnabled(level, enabled ? 1 : 0);
}

void TestLogModule::SetRecording(bool on) const
{
    if (valid()) _setRecording(on ? 1 : 0);
}

void TestLogModule::ThrowOnNextWrites(int32_t count, LogThrow kind) const
{
    if (valid()) _throwOnNextWrites(count, static_cast<int32_t>(kind));
}

void TestLogModule::SetCreateMode(LogCreate mode) const
{
    if (valid()) _setCreateMode(static_cast<int32_t>(mode));
}

int32_t TestLogModule::CreateCalls() const
{
    return valid() ? _createCalls() : -1;
}

int32_t TestLogModule::WriteCalls() const
{
    return valid() ? _writeCalls() : -1;
}

std::u16string TestLogModulePath()
{
    return TestModulePath("englog_test/englog_test.dll");
}

std::u16string NoReleaseLogModulePath()
{
    return TestModulePath("englog_test/englog_norelease.dll");
}

std::u16string LogModuleIn(const std::u16string& engLogDir)
{
    return engLogDir + u"/EngLog32.dll";
}

LogCapture& LogCapture::Get()
{
    // Never destroyed, like the logger it watches.
    static LogCapture* capture = [] {
        auto* c = new LogCapture();
        static InstallTree tree;
        tree.Place(ProductModule::LogModule, TestLogModulePath());
        c->_engLogDir = GetEngLogDir();
        if (!CEngLogger::GetInstance()->Open(c->_engLogDir)) {
            ADD_FAILURE() << "the logger did not open on the test log module in "
                          << WideToUtf8(c->_engLogDir);
        }
        c->_module = TestLogModule::Load(LogModuleIn(c->_engLogDir));
        return c;
    }();
    return *capture;
}

::testing::AssertionResult LogCapture::Has(int32_t level, const std::u16string& line) const
{
    const LogEvent wanted = Written(level, u"TavCollectInfo", line);
    const std::vector<LogEvent> lines = Lines();
    for (const LogEvent& e : lines) {
        if (e == wanted) return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    failure << "no " << ::testing::PrintToString(wanted) << " among " << lines.size() << " lines:";
    for (const LogEvent& e : lines)
        failure << "\n  " << ::testing::PrintToString(e);
    return failure;
}

}  // namespace orv::test
