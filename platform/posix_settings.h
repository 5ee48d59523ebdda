// The POSIX build's settings: the environment variables that take the place of the machine's Windows
// state, with their defaults. Header only and free of system headers, so that the programs around the
// module (the sample collection manager, the sandbox, orv-pending-delete) read a setting exactly as the
// module's POSIX backend does. The Windows build reads none of them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace orv::platform {

// The registry: a read-only view of a .reg file (see platform/registry.h).
inline constexpr char kRegistryFileVariable[] = "ORV_REGISTRY_FILE";
inline constexpr char kDefaultRegistryFile[] = "/etc/orv/registry.reg";

// The system and thread ANSI code page (see platform/codepage.h).
inline constexpr char kAnsiCodePageVariable[] = "ORV_ANSI_CODEPAGE";
inline constexpr uint32_t kDefaultAnsiCodePage = 936;

// The list of deletions at the next start of the machine (see ScheduleDeletionAtRestart in
// platform/fs.h), which orv-pending-delete carries out.
inline constexpr char kPendingDeletionsVariable[] = "ORV_PENDING_DELETIONS";
inline constexpr char kDefaultPendingDeletionList[] = "/var/lib/orv/pending-deletions";

// The variable's value, or `fallback` when it is unset or empty. The text is the environment's own:
// valid until the variable is next changed.
inline const char* SettingOr(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

inline const char* RegistryFileSetting()
{
    return SettingOr(kRegistryFileVariable, kDefaultRegistryFile);
}

inline const char* PendingDeletionListSetting()
{
    return SettingOr(kPendingDeletionsVariable, kDefaultPendingDeletionList);
}

// The code page ORV_ANSI_CODEPAGE names, read afresh: its decimal number, or 936 when it is unset, empty,
// negative, beyond 32 bits or followed by anything.
inline uint32_t AnsiCodePageSetting()
{
    const char* value = std::getenv(kAnsiCodePageVariable);
    if (value == nullptr || *value == '\0' || *value == '-') return kDefaultAnsiCodePage;
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || number > UINT32_MAX) return kDefaultAnsiCodePage;
    return static_cast<uint32_t>(number);
}

}  // namespace orv::platform
