# Module signatures.
#
# The module loads another module only when the file carries the maker's signature (or, for the log
# module, when the safe-check module vouches for the process). What "the maker's signature" is, is fixed
# at build time:
#
#   POSIX build   ORV_MAKER_PUBLIC_KEY  the maker's Ed25519 public key, 64 hex digits. Modules carry a
#                                       detached signature of the whole file in "<file>.sig".
#                 ORV_SIGNING_KEY       PEM Ed25519 private key the build signs its own modules with.
#   Windows build ORV_MAKER_CERT_SHA1   SHA-1 thumbprint (40 hex digits) of the maker's code-signing
#                                       certificate. Modules carry an embedded Authenticode signature.
#                 ORV_SIGNING_CERT, ORV_SIGNING_CERT_KEY  PEM certificate and key the build signs with.
#
# Left empty, the signing key (certificate) is a development one made in <build>/signing at configure
# time (ORV_DEVELOPMENT_KEY is then ON: the package names say "-dev"), and the maker's public key
# (thumbprint) is taken from the signing key (certificate). A foreign
# key (certificate) is always made there as well, for test modules that must be refused.
#
# orv_sign_module(<target> [FOREIGN] [TAMPER]) signs a module after every link of <target>; FOREIGN
# signs with the foreign key, TAMPER changes one byte after signing. scripts/sign-module.sh does the
# same for any file, with the keys of a given build tree.

set(ORV_MAKER_PUBLIC_KEY "" CACHE STRING "POSIX: the maker's Ed25519 public key (64 hex digits); empty: from ORV_SIGNING_KEY")
set(ORV_SIGNING_KEY "" CACHE FILEPATH "POSIX: PEM Ed25519 private key the build signs with; empty: a development key")
set(ORV_MAKER_CERT_SHA1 "" CACHE STRING "Windows: SHA-1 thumbprint of the maker's signing certificate; empty: from ORV_SIGNING_CERT")
set(ORV_SIGNING_CERT "" CACHE FILEPATH "Windows: PEM code-signing certificate the build signs with; empty: a development one")
set(ORV_SIGNING_CERT_KEY "" CACHE FILEPATH "Windows: PEM private key of ORV_SIGNING_CERT")
# Windows: the RFC 3161 time-stamp server every signature of the install step gets its time-stamp from
# (scripts/sign-module.sh; the environment variable of the same name at install time wins). Empty: no
# time-stamp, which only development builds do (scripts/release.sh refuses a release without one).
set(ORV_TIMESTAMP_URL "" CACHE STRING "Windows: RFC 3161 time-stamp server URL for the install step's signatures")

set(ORV_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing")
set(ORV_SIGN_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/sign-module.sh")
file(MAKE_DIRECTORY "${ORV_SIGNING_DIR}")
find_program(ORV_OPENSSL openssl REQUIRED)

function(_orv_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Signing set-up failed: ${ARGN}\n${_err}")
  endif()
endfunction()

function(_orv_make_ed25519_key file)
  if(NOT EXISTS "${file}")
    _orv_run("${ORV_OPENSSL}" genpkey -algorithm ed25519 -out "${file}")
  endif()
endfunction()

function(_orv_make_signing_cert cert key subject)
  if(NOT EXISTS "${cert}" OR NOT EXISTS "${key}")
    _orv_run("${ORV_OPENSSL}" req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
             -keyout "${key}" -out "${cert}" -subj "${subject}"
             -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning")
  endif()
endfunction()

if(WIN32)
  find_program(ORV_OSSLSIGNCODE osslsigncode REQUIRED)
  set(_cert "${ORV_SIGNING_CERT}")
  set(_key "${ORV_SIGNING_CERT_KEY}")
  set(ORV_DEVELOPMENT_KEY OFF)
  if(_cert STREQUAL "")
    set(ORV_DEVELOPMENT_KEY ON)
    set(_cert "${ORV_SIGNING_DIR}/maker-cert.pem")
    set(_key "${ORV_SIGNING_DIR}/maker-cert-key.pem")
    _orv_make_signing_cert("${_cert}" "${_key}" "/CN=OrvCollectInfo development signing")
  elseif(_key STREQUAL "")
    message(FATAL_ERROR "ORV_SIGNING_CERT is set but ORV_SIGNING_CERT_KEY is not")
  endif()
  _orv_make_signing_cert("${ORV_SIGNING_DIR}/foreign-cert.pem" "${ORV_SIGNING_DIR}/foreign-cert-key.pem"
                         "/CN=Someone else's signing")
  set(_thumbprint "${ORV_MAKER_CERT_SHA1}")
  if(_thumbprint STREQUAL "")
    # The thumbprint is the SHA-1 of the certificate's DER encoding.
    _orv_run("${ORV_OPENSSL}" x509 -in "${_cert}" -outform DER -out "${ORV_SIGNING_DIR}/maker-cert.der")
    file(SHA1 "${ORV_SIGNING_DIR}/maker-cert.der" _thumbprint)
  endif()
  string(TOLOWER "${_thumbprint}" _thumbprint)
  string(REPLACE ":" "" _thumbprint "${_thumbprint}")
  if(NOT _thumbprint MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "ORV_MAKER_CERT_SHA1 must be hex digits: '${ORV_MAKER_CERT_SHA1}'")
  endif()
  string(LENGTH "${_thumbprint}" _len)
  if(NOT _len EQUAL 40)
    message(FATAL_ERROR "ORV_MAKER_CERT_SHA1 must be 40 hex digits: '${ORV_MAKER_CERT_SHA1}'")
  endif()
  set(ORV_MAKER_SIGNATURE_DEFINITION "ORV_MAKER_CERT_SHA1=\"${_thumbprint}\"")
  file(WRITE "${ORV_SIGNING_DIR}/signing.env"
    "ORV_SIGNING_MODE=authenticode\n"
    "ORV_OPENSSL='${ORV_OPENSSL}'\n"
    "ORV_OSSLSIGNCODE='${ORV_OSSLSIGNCODE}'\n"
    "ORV_SIGNING_CERT='${_cert}'\n"
    "ORV_SIGNING_CERT_KEY='${_key}'\n"
    "ORV_FOREIGN_CERT='${ORV_SIGNING_DIR}/foreign-cert.pem'\n"
    "ORV_FOREIGN_CERT_KEY='${ORV_SIGNING_DIR}/foreign-cert-key.pem'\n"
    "ORV_DEVELOPMENT_KEY='${ORV_DEVELOPMENT_KEY}'\n"
    "ORV_CONFIGURED_TIMESTAMP_URL='${ORV_TIMESTAMP_URL}'\n")
else()
  set(_key "${ORV_SIGNING_KEY}")
  set(ORV_DEVELOPMENT_KEY OFF)
  if(_key STREQUAL "")
    set(ORV_DEVELOPMENT_KEY ON)
    set(_key "${ORV_SIGNING_DIR}/maker-ed25519.pem")
    _orv_make_ed25519_key("${_key}")
  endif()
  _orv_make_ed25519_key("${ORV_SIGNING_DIR}/foreign-ed25519.pem")
  set(_public "${ORV_MAKER_PUBLIC_KEY}")
  if(_public STREQUAL "")
    # The DER form of an Ed25519 public key is a fixed 12-byte header and then the 32 raw key bytes.
    _orv_run("${ORV_OPENSSL}" pkey -in "${_key}" -pubout -outform DER -out "${ORV_SIGNING_DIR}/maker-public.der")
    file(READ "${ORV_SIGNING_DIR}/maker-public.der" _der HEX)
    if(NOT _der MATCHES "^302a300506032b6570032100([0-9a-f]+)$")
      message(FATAL_ERROR "${_key} is not an Ed25519 key")
    endif()
    set(_public "${CMAKE_MATCH_1}")
  endif()
  string(TOLOWER "${_public}" _public)
  string(LENGTH "${_public}" _len)
  if(NOT _public MATCHES "^[0-9a-f]+$" OR NOT _len EQUAL 64)
    message(FATAL_ERROR "ORV_MAKER_PUBLIC_KEY must be 64 hex digits: '${ORV_MAKER_PUBLIC_KEY}'")
  endif()
  set(ORV_MAKER_SIGNATURE_DEFINITION "ORV_MAKER_PUBLIC_KEY=\"${_public}\"")
  file(WRITE "${ORV_SIGNING_DIR}/signing.env"
    "ORV_SIGNING_MODE=ed25519\n"
    "ORV_OPENSSL='${ORV_OPENSSL}'\n"
    "ORV_SIGNING_KEY='${_key}'\n"
    "ORV_FOREIGN_KEY='${ORV_SIGNING_DIR}/foreign-ed25519.pem'\n"
    "ORV_DEVELOPMENT_KEY='${ORV_DEVELOPMENT_KEY}'\n")
endif()

# The maker's key reaches only the backend file that checks signatures. platform/ is added after this
# file is included, so the definition is attached once the whole tree has been read.
function(_orv_attach_maker_key)
  set_property(SOURCE "${PROJECT_SOURCE_DIR}/platform/${ORV_PLATFORM}/signature.cpp"
               DIRECTORY "${PROJECT_SOURCE_DIR}/platform"
               APPEND PROPERTY COMPILE_DEFINITIONS "${ORV_MAKER_SIGNATURE_DEFINITION}")
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _orv_attach_maker_key)

# orv_sign_module(<target> [FOREIGN] [TAMPER])
function(orv_sign_module target)
  cmake_parse_arguments(ARG "FOREIGN;TAMPER" "" "" ${ARGN})
  set(_flags "")
  if(ARG_FOREIGN)
    list(APPEND _flags --foreign)
  endif()
  if(ARG_TAMPER)
    list(APPEND _flags --tamper)
  endif()
  # Test modules are signed at every link: no time-stamp server is asked each time.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh "${ORV_SIGN_SCRIPT}" -B "${CMAKE_BINARY_DIR}" --no-timestamp ${_flags} "$<TARGET_FILE:${target}>"
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
