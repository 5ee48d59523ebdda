// How the recording fakes keep the texts they are handed.
#pragma once

#include <optional>
#include <string>

#include "support/text.h"

namespace orv::test {

// An absent shared text stays distinguishable from an empty one.
inline std::optional<std::string> TextOf(const SharedText& text)
{
    if (!text) return std::nullopt;
    return *text;
}

inline std::string OrNull(const char* text)
{
    return text != nullptr ? std::string(text) : std::string("(null)");
}

}  // namespace orv::test
