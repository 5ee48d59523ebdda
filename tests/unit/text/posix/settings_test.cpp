// The POSIX build's settings as the module, the sample manager, the sandbox and orv-pending-delete all
// read them: how a variable's text becomes a setting, and the defaults an unset or empty one gives. The
// variables are named here as the README documents them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/posix_settings.h"

namespace {

// Sets (or, with nullopt, unsets) one variable and puts back what it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : _name(name)
    {
        if (const char* old = getenv(name)) _old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (_old) {
            setenv(_name, _old->c_str(), 1);
        } else {
            unsetenv(_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* _name;
    std::optional<std::string> _old;
};

TEST(PosixSettings, AnsiCodePageIsTheDecimalNumberElse936)
{
    const struct {
        std::optional<std::string> text;
        uint32_t expected;
    } cases[] = {
        {std::nullopt, 936},
        {"", 936},
        {"1252", 1252},
        {"65001", 65001},
        {"936", 936},
        {"0", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 936},
        {"99999999999999999999999", 936},
        {"-1", 936},
        {"-18446744073709551615", 936},  // strtoul would wrap it round to 1
        {"1252x", 936},
        {"1252 ", 936},
        {"utf-8", 936},
    };
    for (const auto& c : cases) {
        const ScopedVariable set("ORV_ANSI_CODEPAGE", c.text);
        EXPECT_EQ(orv::platform::AnsiCodePageSetting(), c.expected)
            << "[" << c.text.value_or("(unset)") << "]";
    }
}

TEST(PosixSettings, PathsAreTheVariableElseTheirDefault)
{
    const struct {
        const char* variable;
        const char* (*read)();
        const char* fallback;
    } settings[] = {
        {"ORV_REGISTRY_FILE", orv::platform::RegistryFileSetting, "/etc/orv/registry.reg"},
        {"ORV_PENDING_DELETIONS", orv::platform::PendingDeletionListSetting,
         "/var/lib/orv/pending-deletions"},
    };
    for (const auto& s : settings) {
        {
            const ScopedVariable set(s.variable, std::nullopt);
            EXPECT_STREQ(s.read(), s.fallback) << s.variable << " unset";
        }
        {
            const ScopedVariable set(s.variable, std::string());
            EXPECT_STREQ(s.read(), s.fallback) << s.variable << " empty";
        }
        {
            const ScopedVariable set(s.variable, std::string("/tmp/a b/\xE6\x96\x87"));
            EXPECT_STREQ(s.read(), "/tmp/a b/\xE6\x96\x87") << s.variable << " set";
        }
    }
}

}  // namespace
