#include "platform/signature.h"

#include "platform/win32/windows_include.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

#ifndef ORV_MAKER_CERT_SHA1
#error                                                                                                       \
    "ORV_MAKER_CERT_SHA1 (the SHA-1 thumbprint of the maker's signing certificate, 40 hex digits) is a build setting"
#endif

namespace orv::platform {

namespace {

constexpr size_t kThumbprintBytes = 20;

constexpr int HexDigit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

struct Thumbprint {
    unsigned char bytes[kThumbprintBytes];
};

constexpr Thumbprint ParseThumbprint(const char (&hex)[2 * kThumbprintBytes + 1])
{
    Thumbprint out{};
    for (size_t i = 0; i < kThumbprintBytes; ++i) {
        int hi = HexDigit(hex[2 * i]);
        int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) throw "ORV_MAKER_CERT_SHA1 holds a character that is not a hex digit";
        out.bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return out;
}

static_assert(sizeof(ORV_MAKER_CERT_SHA1) == 2 * kThumbprintBytes + 1,
              "ORV_MAKER_CERT_SHA1 must be 40 hex digits");
constexpr Thumbprint kMakerThumbprint = ParseThumbprint(ORV_MAKER_CERT_SHA1);

// The signer certificate of a verified state: the first element of the primary signer's chain.
bool SignerIsMaker(HANDLE state)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    if (provider == nullptr) return false;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return false;
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    if (cert == nullptr) return false;
    unsigned char hash[kThumbprintBytes];
    DWORD size = sizeof(hash);
    if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return false;
    return size == kThumbprintBytes && std::memcmp(hash, kMakerThumbprint.bytes, kThumbprintBytes) == 0;
}

}  // namespace

bool VerifyMakerSignature(const std::u16string& path)
{
    if (path.empty()) return false;

    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = reinterpret_cast<const wchar_t*>(path.c_str());

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
    LONG status = WinVerifyTrust(noUser, &action, &data);
    bool valid = status == ERROR_SUCCESS && SignerIsMaker(data.hWVTStateData);

    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noUser, &action, &data);
    return valid;
}

}  // namespace orv::platform
