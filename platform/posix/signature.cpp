#include "platform/signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/posix/native_path.h"
#include "platform/posix/scoped_handle.h"

#ifndef ORV_MAKER_PUBLIC_KEY
#error "ORV_MAKER_PUBLIC_KEY (the maker's Ed25519 public key, 64 hex digits) is a build setting"
#endif

namespace orv::platform {

namespace {

constexpr int HexDigit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

template <size_t N> constexpr std::array<unsigned char, N> ParseHex(const char (&hex)[2 * N + 1])
{
    std::array<unsigned char, N> out{};
    for (size_t i = 0; i < N; ++i) {
        int hi = HexDigit(hex[2 * i]);
        int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw "ORV_MAKER_PUBLIC_KEY holds a character that is not a hex digit";
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return out;
}

static_assert(sizeof(ORV_MAKER_PUBLIC_KEY) == 2 * crypto_sign_PUBLICKEYBYTES + 1,
              "ORV_MAKER_PUBLIC_KEY must be 64 hex digits");
constexpr std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> kMakerPublicKey =
    ParseHex<crypto_sign_PUBLICKEYBYTES>(ORV_MAKER_PUBLIC_KEY);

// Reads at most `limit` bytes; false when the file cannot be opened or a read fails.
bool ReadFile(const std::string& file, std::vector<unsigned char>& out, size_t limit)
{
    const posix::ScopedStream f(std::fopen(file.c_str(), "rb"));
    if (!f.valid()) return false;
    out.clear();
    unsigned char chunk[64 * 1024];
    while (out.size() < limit) {
        size_t want = std::min(sizeof(chunk), limit - out.size());
        size_t got = std::fread(chunk, 1, want, f.get());
        out.insert(out.end(), chunk, chunk + got);
        if (got < want) return !std::ferror(f.get());
    }
    return true;
}

}  // namespace

bool VerifyMakerSignature(const std::u16string& path)
{
    try {
        if (sodium_init() < 0) return false;
        std::string file = posix::NativePath(path);
        if (file.empty()) return false;

        // One byte more than a signature, so that an oversized signature file is told from a good one.
        std::vector<unsigned char> signature;
        if (!ReadFile(file + ".sig", signature, crypto_sign_BYTES + 1)) return false;
        if (signature.size() != crypto_sign_BYTES) return false;

        std::vector<unsigned char> content;
        if (!ReadFile(file, content, SIZE_MAX)) return false;
        return crypto_sign_verify_detached(signature.data(), content.data(), content.size(),
                                           kMakerPublicKey.data()) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace orv::platform
