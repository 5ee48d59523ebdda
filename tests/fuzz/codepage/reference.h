// What the code-page target compares the platform's conversions with, per build: glibc's GBK for code
// page 936 (native build only), and what the platform does with a short buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::fuzz {

// True where a UTF-8 conversion into a buffer that ends inside a surrogate pair writes the high
// surrogate and reports success with the buffer full (Wine 8's MultiByteToWideChar), instead of failing
// with ERROR_INSUFFICIENT_BUFFER.
bool ShortBufferSplitsUtf8Pairs();

// False where there is no GBK reference (Windows); every lookup then gives nothing.
bool HasGbkReference();
// The one UTF-16 unit glibc reads `lead` `trail` as; nothing when it rejects the pair.
std::optional<char16_t> GbkReferenceDecode(uint8_t lead, uint8_t trail);
// The bytes glibc writes `unit` as; nothing when it has no mapping.
std::optional<std::string> GbkReferenceEncode(char16_t unit);

}  // namespace orv::fuzz
