// The output buffer in which the hosts, the IPC service and the module hand replies to each other.
#pragma once

#include <cstddef>
#include <cstdint>

class COutputData {
public:
    virtual ~COutputData() = default;  // slot 0
    // Null data or a length of 0 or less changes nothing.
    virtual void SetData(const void* data, int32_t length) = 0;  // slot 1
    // The content in place, valid until the next successful SetData or destruction; null and a
    // length of 0 while empty. `outLength` must not be null.
    virtual const uint8_t* GetData(int32_t* outLength) = 0;  // slot 2
    virtual int32_t Reserved3() = 0;  // slot 3, unnamed by the hosts
};

// Owns one zero-filled block at least 9 bytes longer than its content, so that the content can always
// be read as NUL-terminated narrow or wide text.
class COutputDataImpl : public COutputData {
public:
    COutputDataImpl() = default;
    ~COutputDataImpl() override;
    COutputDataImpl(const COutputDataImpl&) = delete;
    COutputDataImpl& operator=(const COutputDataImpl&) = delete;

    // Throws std::bad_alloc when the new block cannot be had; the buffer is then empty, the earlier
    // content gone.
    void SetData(const void* data, int32_t length) override;
    const uint8_t* GetData(int32_t* outLength) override;
    int32_t Reserved3() override;  // 1

    // The block for `length` (> 0) data bytes: `length` rounded down to a multiple of 8, plus 16.
    static size_t BlockSize(int32_t length);

private:
    void _release();

    uint8_t* _buffer = nullptr;
    int32_t _size = 0;
};
