#include "tests/fuzz/support/json_check.h"

namespace orv::fuzz {
namespace {

constexpr int kMaxDepth = 4000;

class Checker {
public:
    Checker(std::string_view text, bool comments) : _text(text), _comments(comments) { }

    bool Check(std::string* error)
    {
        const bool ok = Space() && Value(0) && Space() && _pos == _text.size();
        if (!ok && error != nullptr)
            *error = (_error.empty() ? std::string("text after the value") : _error) + " at byte " +
                     std::to_string(_pos);
        return ok;
    }

private:
    bool Fail(const char* what)
    {
        if (_error.empty()) _error = what;
        return false;
    }

    bool AtEnd() const { return _pos >= _text.size(); }
    char Peek() const { return AtEnd() ? '\0' : _text[_pos]; }

    bool Space()
    {
        for (;;) {
            const char c = Peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++_pos;
            } else if (_comments && c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '/') {
                while (!AtEnd() && _text[_pos] != '\n')
                    ++_pos;
            } else if (_comments && c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '*') {
                const size_t end = _text.find("*/", _pos + 2);
                if (end == std::string_view::npos) return Fail("an unterminated comment");
                _pos = end + 2;
            } else {
                return true;
            }
        }
    }

    bool Literal(std::string_view word)
    {
        if (_text.substr(_pos, word.size()) != word) return Fail("not a value");
        _pos += word.size();
        return true;
    }

    bool Digits()
    {
        const size_t start = _pos;
        while (Peek() >= '0' && Peek() <= '9')
            ++_pos;
        return _pos > start || Fail("a number without digits");
    }

    bool Number()
    {
        if (Peek() == '-') ++_pos;
        if (Peek() == '0') {
            ++_pos;
        } else if (!Digits()) {
            return false;
        }
        if (Peek() == '.') {
            ++_pos;
            if (!Digits()) return false;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++_pos;
            if (Peek() == '+' || Peek() == '-') ++_pos;
            if (!Digits()) return false;
        }
        return true;
    }

    static bool Hex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool String()
    {
        ++_pos;  // the opening quote
        while (!AtEnd()) {
            const auto c = static_cast<unsigned char>(_text[_pos++]);
            if (c == '"') return true;
            if (c < 0x20) return Fail("a raw control character in a string");
            if (c != '\\') continue;
            const char e = Peek();
            ++_pos;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++_pos) {
                    if (!Hex(Peek())) return Fail("a bad \\u escape");
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
                return Fail("a bad escape");
            }
        }
        return Fail("an unterminated string");
    }

    bool Value(int depth)
    {
        if (depth > kMaxDepth) return Fail("nesting too deep to check");
        switch (Peek()) {
            case '{': {
                ++_pos;
                if (!Space()) return false;
                if (Peek() == '}') {
                    ++_pos;
                    return true;
                }
                for (;;) {
                    if (Peek() != '"') return Fail("a member without a quoted name");
                    if (!String() || !Space()) return false;
                    if (Peek() != ':') return Fail("a member without ':'");
                    ++_pos;
                    if (!Space() || !Value(depth + 1) || !Space()) return false;
                    if (Peek() == '}') {
                        ++_pos;
                        return true;
                    }
                    if (Peek() != ',') return Fail("members without ','");
                    ++_pos;
                    if (!Space()) return false;
                }
            }
            case '[': {
                ++_pos;
                if (!Space()) return false;
                if (Peek() == ']') {
                    ++_pos;
                    return true;
                }
                for (;;) {
                    if (!Value(depth + 1) || !Space()) return false;
                    if (Peek() == ']') {
                        ++_pos;
                        return true;
                    }
                    if (Peek() != ',') return Fail("elements without ','");
                    ++_pos;
                    if (!Space()) return false;
                }
            }
            case '"': return String();
            case 't': return Literal("true");
            case 'f': return Literal("false");
            case 'n': return Literal("null");
            default:
                if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) return Number();
                return Fail("not a value");
        }
    }

    std::string_view _text;
    bool _comments;
    size_t _pos = 0;
    std::string _error;
};

}  // namespace

bool IsStrictJson(std::string_view text, bool comments, std::string* error)
{
    return Checker(text, comments).Check(error);
}

}  // namespace orv::fuzz
