#include "support/json.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/text.h"

bool ParseJsonText(const std::string& text, Json::Value& value)
{
    if (text.empty()) return false;
    try {
        value = Json::Value();
        // Made once: building the settings costs more than reading a request. Only read after that, which
        // any number of threads may do at once.
        static const Json::CharReaderBuilder builder = [] {
            Json::CharReaderBuilder settings;
            settings["allowComments"] = true;
            settings["collectComments"] = true;
            settings["strictRoot"] = false;
            return settings;
        }();
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    } catch (...) {
        // The reader throws on nesting beyond its stack limit; allocation may fail anywhere.
        return false;
    }
}

namespace {

// Json::StyledWriter's layout, writing string bytes as they are apart from the quote, the backslash and
// control characters. Short arrays whose elements are all scalars or empty containers go on one line.
class StyledJsonWriter {
public:
    std::string Write(const Json::Value& root)
    {
        _out.clear();
        _commentEnd = 0;
        _indent.clear();
        _collecting = false;
        _items.clear();
        WriteCommentBefore(root);
        WriteValue(root);
        WriteCommentAfter(root);
        _out += '\n';
        return std::move(_out);
    }

private:
    static constexpr size_t kIndentWidth = 3;
    static constexpr size_t kRightMargin = 74;

    static std::string Quote(const char* begin, const char* end)
    {
        static const char kHex[] = "0123456789abcdef";
        std::string quoted;
        quoted.reserve(static_cast<size_t>(end - begin) + 2);
        quoted += '"';
        for (const char* p = begin; p != end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            switch (c) {
                case '"': quoted += "\\\""; break;
                case '\\': quoted += "\\\\"; break;
                case '\b': quoted += "\\b"; break;
                case '\f': quoted += "\\f"; break;
                case '\n': quoted += "\\n"; break;
                case '\r': quoted += "\\r"; break;
                case '\t': quoted += "\\t"; break;
                default:
                    if (c < 0x20) {
                        quoted += "\\u00";
                        quoted += kHex[c >> 4];
                        quoted += kHex[c & 0x0f];
                    } else {
                        quoted += static_cast<char>(c);
                    }
            }
        }
        quoted += '"';
        return quoted;
    }

    static std::string FormatDouble(double d)
    {
        if (std::isnan(d)) return "null";
        if (std::isinf(d)) return d < 0 ? "-1e+9999" : "1e+9999";
        char buffer[64];
        const int n = std::snprintf(buffer, sizeof buffer, "%.17g", d);
        std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        // A locale with a decimal comma must not leak into the JSON text.
        for (char& c : text) {
            if (c == ',') c = '.';
        }
        // Keep the value recognisably a real number.
        if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
        return text;
    }

    static bool HasComment(const Json::Value& v)
    {
        return v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
               v.hasComment(Json::commentAfter);
    }

    // While an array is measured, scalar texts are collected instead of written.
    void Emit(std::string text)
    {
        if (_collecting)
            _items.push_back(std::move(text));
        else
            _out += text;
    }

    // Starts a new line at the current indentation unless the text already ends in a blank of " : " or
    // of an indentation, so that an opening bracket stays on its member's line. A blank that ends a
    // comment does not count: whatever followed it would become part of the comment.
    void NewLine()
    {
        if (!_out.empty()) {
            const char last = _out.back();
            if (last == ' ' && _out.size() != _commentEnd) return;
            if (last != '\n') _out += '\n';
        }
        _out += _indent;
    }

    void NewLineWith(const std::string& text)
    {
        NewLine();
        _out += text;
    }

    void Indent() { _indent.append(kIndentWidth, ' '); }
    void Unindent() { _indent.resize(_indent.size() - kIndentWidth); }

    void WriteCommentBefore(const Json::Value& v)
    {
        if (!v.hasComment(Json::commentBefore)) return;
        _out += '\n';
        NewLine();
        const std::string comment = v.getComment(Json::commentBefore);
        for (size_t i = 0; i < comment.size(); ++i) {
            _out += comment[i];
            if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/') NewLine();
        }
        _out += '\n';
    }

    void WriteCommentAfter(const Json::Value& v)
    {
        if (v.hasComment(Json::commentAfterOnSameLine)) {
            _out += ' ';
            _out += v.getComment(Json::commentAfterOnSameLine);
            _commentEnd = _out.size();
        }
        if (v.hasComment(Json::commentAfter)) {
            _out += '\n';
            _out += v.getComment(Json::commentAfter);
            _out += '\n';
        }
    }

    void WriteValue(const Json::Value& v)
    {
        switch (v.type()) {
            case Json::nullValue: Emit("null"); break;
            case Json::intValue: Emit(std::to_string(v.asLargestInt())); break;
            case Json::uintValue: Emit(std::to_string(v.asLargestUInt())); break;
            case Json::realValue: Emit(FormatDouble(v.asDouble())); break;
            case Json::booleanValue: Emit(v.asBool() ? "true" : "false"); break;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                Emit(v.getString(&begin, &end) ? Quote(begin, end) : std::string());
                break;
            }
            case Json::arrayValue: WriteArray(v); break;
            case Json::objectValue: WriteObject(v); break;
        }
    }

    void WriteObject(const Json::Value& v)
    {
        if (v.empty()) {
            Emit("{}");
            return;
        }
        NewLineWith("{");
        Indent();
        // The members come in ascending byte order of their names.
        for (auto it = v.begin(); it != v.end();) {
            const Json::Value& child = *it;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            WriteCommentBefore(child);
            NewLineWith(Quote(name, nameEnd));
            _out += " : ";
            WriteValue(child);
            if (++it != v.end()) _out += ',';
            WriteCommentAfter(child);
        }
        Unindent();
        NewLineWith("}");
    }

    // Decides whether the array needs one line per element. When it does not, and also when only its
    // length or a comment pushes it onto several lines, `_items` holds the element texts afterwards.
    bool NeedsLines(const Json::Value& array)
    {
        const Json::ArrayIndex size = array.size();
        bool lines = size * 3 >= kRightMargin;
        _items.clear();
        for (Json::ArrayIndex i = 0; i < size && !lines; ++i) {
            const Json::Value& child = array[i];
            lines = (child.isArray() || child.isObject()) && !child.empty();
        }
        if (lines) return true;
        _items.reserve(size);
        _collecting = true;
        size_t width = 4 + (size - 1) * 2;  // "[ ", ", " between elements, " ]"
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (HasComment(array[i])) lines = true;
            WriteValue(array[i]);
            width += _items[i].size();
        }
        _collecting = false;
        return lines || width >= kRightMargin;
    }

    void WriteArray(const Json::Value& v)
    {
        const Json::ArrayIndex size = v.size();
        if (size == 0) {
            Emit("[]");
            return;
        }
        if (!NeedsLines(v)) {
            std::string line = "[ ";
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) line += ", ";
                line += _items[i];
            }
            line += " ]";
            _out += line;
            return;
        }
        // Taken before the loop: writing a nested array below reuses `_items`.
        const std::vector<std::string> items = std::move(_items);
        _items.clear();
        NewLineWith("[");
        Indent();
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            const Json::Value& child = v[i];
            WriteCommentBefore(child);
            if (!items.empty()) {
                NewLineWith(items[i]);
            } else {
                NewLine();
                WriteValue(child);
            }
            if (i + 1 < size) _out += ',';
            WriteCommentAfter(child);
        }
        Unindent();
        NewLineWith("]");
    }

    std::string _out;
    size_t _commentEnd = 0;  // where the last same-line comment ended
    std::string _indent;
    bool _collecting = false;
    std::vector<std::string> _items;
};

}  // namespace

std::string WriteStyledJson(const Json::Value& value)
{
    return StyledJsonWriter().Write(value);
}

const Json::Value* JsonMember(const Json::Value& value, const char* name)
{
    if (name == nullptr || !value.isObject()) return nullptr;
    return value.find(name, name + std::char_traits<char>::length(name));
}

std::u16string GetWideMember(const Json::Value& value, const std::u16string& name, const std::u16string& def)
{
    try {
        if (!value.isObject()) return def;
        const std::string key = WideToUtf8(name);
        const Json::Value* member = value.find(key.data(), key.data() + key.size());
        if (member == nullptr || !member->isString()) return def;
        return AnsiToWide(member->asString());
    } catch (...) {
        return def;
    }
}

std::string GetNarrowMember(const Json::Value& value, const char* name, const std::string& def)
{
    try {
        const Json::Value* member = JsonMember(value, name);
        if (member == nullptr || !member->isString()) return def;
        return member->asString();
    } catch (...) {
        return def;
    }
}
