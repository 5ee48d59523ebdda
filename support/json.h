// JSON reading through jsoncpp and writing through the module's own styled writer, whose layout is
// Json::StyledWriter's but which writes bytes of 0x80 and above as they are (code-page-936 text).
#pragma once

#include <string>

#include <json/json.h>

// Empty text: false, `value` untouched. Otherwise `value` is reset and parsed (comments allowed, any
// root); the result is the reader's success flag. Never throws.
bool ParseJsonText(const std::string& text, Json::Value& value);

// Styled text of `value` with a final newline.
std::string WriteStyledJson(const Json::Value& value);

// The member `name` of an object value, which may itself be null; null for a missing member, a null
// `name` and a value that is not an object (where jsoncpp's own lookup throws). Never throws.
const Json::Value* JsonMember(const Json::Value& value, const char* name);

// The string member `name` of an object value, converted from the system ANSI code page; `def` when the
// value is not an object or the member is missing, null or not a string. Never throws.
std::u16string GetWideMember(const Json::Value& value, const std::u16string& name, const std::u16string& def);

// The string member's narrow bytes; `def` for a missing or non-string member or a non-object value.
std::string GetNarrowMember(const Json::Value& value, const char* name,
                            const std::string& def = std::string());
