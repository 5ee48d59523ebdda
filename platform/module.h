// Loading shared modules and looking up their exports. Paths are Windows-style wide text; the POSIX
// backend maps them to the file system as the rest of the platform layer does (UTF-8, `\` becomes `/`).
// Nothing here unloads a module: a handle stays valid for the life of the process.
#pragma once

#include <string>

#include "platform/os_error.h"

namespace orv::platform {

// Loads the module (LoadLibraryW / dlopen). Null when the system refuses, and `error` says why
// (os_error.h). dlopen gives no code of its own: POSIX reports the code of the file's status when it
// cannot be had (ENOENT for a missing file), EISDIR for a directory, else ENOEXEC (not a loadable module,
// a dependency missing, its initialisation failed).
void* LoadModule(const std::u16string& path, OsError* error = nullptr);

// The module already loaded in this process under this path (GetModuleHandleW / dlopen with
// RTLD_NOLOAD), without loading anything. Null when there is none.
void* FindLoadedModule(const std::u16string& path);

// The export called `name` (GetProcAddress / dlsym). Null when missing or when either argument is null.
void* ModuleExport(void* module, const char* name);

}  // namespace orv::platform
