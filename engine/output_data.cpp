#include "engine/output_data.h"

#include <cstring>

COutputDataImpl::~COutputDataImpl()
{
    _release();
}

size_t COutputDataImpl::BlockSize(int32_t length)
{
    // In size_t: near INT32_MAX the sum no longer fits a 32-bit signed integer.
    const size_t n = static_cast<size_t>(length);
    return n - n % 8 + 16;
}

void COutputDataImpl::SetData(const void* data, int32_t length)
{
    if (data == nullptr || length <= 0) return;
    const size_t block = BlockSize(length);
    uint8_t* fresh = nullptr;
    try {
        fresh = new uint8_t[block];
    } catch (...) {
        _release();
        throw;
    }
    std::memset(fresh, 0, block);
    // Copied before the old block goes, so that data taken from this buffer itself stays valid.
    std::memcpy(fresh, data, static_cast<size_t>(length));
    _release();
    _buffer = fresh;
    _size = length;
}

const uint8_t* COutputDataImpl::GetData(int32_t* outLength)
{
    *outLength = _size;
    return _buffer;
}

int32_t COutputDataImpl::Reserved3()
{
    return 1;
}

void COutputDataImpl::_release()
{
    delete[] _buffer;
    _buffer = nullptr;
    _size = 0;
}
