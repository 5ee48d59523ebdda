// The POSIX backend's handles, each owned by a ScopedHandle (platform/scoped_handle.h).
#pragma once

#include <iconv.h>
#include <unistd.h>

#include <cstdio>

#include "platform/scoped_handle.h"

namespace orv::platform::posix {

struct FdTraits {
    using Handle = int;
    static Handle Invalid() { return -1; }
    static bool Close(Handle fd) { return close(fd) == 0; }
};
// A file descriptor.
using ScopedFd = ScopedHandle<FdTraits>;

struct StreamTraits {
    using Handle = std::FILE*;
    static Handle Invalid() { return nullptr; }
    static bool Close(Handle stream) { return std::fclose(stream) == 0; }
};
// A C stream of fopen.
using ScopedStream = ScopedHandle<StreamTraits>;

struct IconvTraits {
    using Handle = iconv_t;
    static Handle Invalid() { return reinterpret_cast<iconv_t>(-1); }
    static bool Close(Handle cd) { return iconv_close(cd) == 0; }
};
// A conversion descriptor of iconv_open, which answers (iconv_t)-1 when it has none.
using ScopedIconv = ScopedHandle<IconvTraits>;

}  // namespace orv::platform::posix
