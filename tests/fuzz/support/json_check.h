// A JSON text checked against the grammar of RFC 8259, independently of jsoncpp (whose reader takes raw
// control characters in strings, among other things). Bytes of 0x80 and above are taken as they are:
// the module's texts are code page 936 by design, not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace orv::fuzz {

// True when `text` is one JSON value with white space around it; with `comments`, also "//" comments to
// the end of a line and "/* */" comments wherever white space may stand. On false, `error` (when given)
// says what is wrong where.
bool IsStrictJson(std::string_view text, bool comments, std::string* error = nullptr);

}  // namespace orv::fuzz
