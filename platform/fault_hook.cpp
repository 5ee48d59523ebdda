#include "platform/fault_hook.h"

#include <atomic>

namespace orv::platform {
namespace {

std::atomic<FileOpHook> g_hook{nullptr};

}  // namespace

void SetFileOpHook(FileOpHook hook)
{
    g_hook.store(hook, std::memory_order_release);
}

uint32_t FileOpFault(FileOp op, const std::u16string& path)
{
    const FileOpHook hook = g_hook.load(std::memory_order_acquire);
    return hook != nullptr ? hook(op, path) : 0;
}

}  // namespace orv::platform
