// The one owner of an operating-system handle in the backends: it closes the handle once (on
// destruction, on Close, or before taking another), is moved and never copied. The backends give it
// their handle kinds in platform/posix/scoped_handle.h and platform/win32/scoped_handle.h. Header only
// and free of system headers.
#pragma once

#include <utility>

namespace orv::platform {

// `Traits` names the handle and how it ends:
//   using Handle = ...;                 the handle type
//   static Handle Invalid();            the value that holds nothing
//   static bool Close(Handle handle);   closes a valid handle; false when the system reports an error
template <typename Traits> class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : _handle(handle) { }
    ~ScopedHandle() { Close(); }
    ScopedHandle(ScopedHandle&& other) noexcept : _handle(other.Release()) { }
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            _handle = other.Release();
        }
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Handle get() const { return _handle; }
    bool valid() const { return _handle != Traits::Invalid(); }

    // For a call that writes a new handle through a pointer (RegOpenKeyExW): the handle held so far is
    // closed first.
    Handle* receive()
    {
        Close();
        return &_handle;
    }

    // Holds nothing afterwards. False when closing reported an error (for a written file: the data may
    // not have reached it); true when nothing was held.
    bool Close()
    {
        if (!valid()) return true;
        const bool ok = Traits::Close(_handle);
        _handle = Traits::Invalid();
        return ok;
    }

    // Gives the handle up without closing it; holds nothing afterwards.
    Handle Release() { return std::exchange(_handle, Traits::Invalid()); }

private:
    Handle _handle = Traits::Invalid();
};

}  // namespace orv::platform
