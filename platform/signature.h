// The maker's module signature. Which signature a file must carry depends on the backend:
//   POSIX:  a detached Ed25519 signature of the whole file in "<file>.sig" (64 bytes), made with the
//           maker's key; the public key is the build setting ORV_MAKER_PUBLIC_KEY.
//   Win32:  an embedded Authenticode signature that WinVerifyTrust accepts, whose signer certificate has
//           the maker's SHA-1 thumbprint, the build setting ORV_MAKER_CERT_SHA1.
#pragma once

#include <string>

namespace orv::platform {

// True only when the file can be read and carries the maker's valid signature. Never throws.
bool VerifyMakerSignature(const std::u16string& path);

}  // namespace orv::platform
