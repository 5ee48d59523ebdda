// Included by exactly one source file of a test module. `sign-module.sh --tamper` changes the first byte
// of this text after signing; nothing reads it, so a tampered module still loads and only its signature
// is broken.
#pragma once

[[gnu::used]] static const char kOrvTamperMark[] = "ORV-TAMPER-MARK";
