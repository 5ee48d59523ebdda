// The test registry as a "Windows Registry Editor Version 5.00" file in UTF-16LE, the form regedit
// exports, rewritten whole after every change and named to the module through ORV_REGISTRY_FILE.
#include "tests/common/test_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace orv::test {
namespace {

constexpr char16_t kAppPathsKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\InterfaceLayer.exe";

std::u16string Fold(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

struct Value {
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

struct Key {
    std::u16string path;  // as first written
    std::map<std::u16string, Value> values;  // by folded name
};

class RegistryFile {
public:
    RegistryFile()
    {
        _path = std::filesystem::temp_directory_path() /
                ("orv-test-registry-" + std::to_string(getpid()) + ".reg");
    }
    ~RegistryFile()
    {
        std::error_code ec;
        std::filesystem::remove(_path, ec);
    }

    void Set(const std::u16string& subKey, const std::u16string& name, uint32_t type,
             std::vector<uint8_t> data)
    {
        std::lock_guard<std::mutex> hold(_lock);
        Key& key = _keys[Fold(subKey)];
        if (key.path.empty()) key.path = subKey;
        key.values[Fold(name)] = Value{name, type, std::move(data)};
        Write();
    }

    void RemoveValue(const std::u16string& subKey, const std::u16string& name)
    {
        std::lock_guard<std::mutex> hold(_lock);
        auto key = _keys.find(Fold(subKey));
        if (key != _keys.end()) key->second.values.erase(Fold(name));
        Write();
    }

    void RemoveTree(const std::u16string& subKey)
    {
        std::lock_guard<std::mutex> hold(_lock);
        std::u16string folded = Fold(subKey);
        std::u16string below = folded + u'\\';
        for (auto it = _keys.begin(); it != _keys.end();) {
            bool inside = it->first == folded || it->first.compare(0, below.size(), below) == 0;
            it = inside ? _keys.erase(it) : std::next(it);
        }
        Write();
    }

private:
    static void Escape(std::u16string& out, const std::u16string& text)
    {
        for (char16_t c : text) {
            switch (c) {
                case u'\\': out += u"\\\\"; break;
                case u'"': out += u"\\\""; break;
                case u'\r': out += u"\\r"; break;
                case u'\n': out += u"\\n"; break;
                default: out += c; break;
            }
        }
    }

    // A REG_SZ whose bytes are whole UTF-16 units ending in exactly one NUL can be written as "text".
    static bool AsText(const Value& v, std::u16string& text)
    {
        if (v.type != 1 || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
        text.clear();
        for (size_t i = 0; i < v.data.size(); i += 2)
            text += static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
        if (text.back() != u'\0') return false;
        text.pop_back();
        return text.find(u'\0') == std::u16string::npos;
    }

    static void AppendHex(std::u16string& out, const Value& v)
    {
        static const char16_t digits[] = u"0123456789abcdef";
        char tag[24] = "hex:";
        if (v.type != 3) std::snprintf(tag, sizeof tag, "hex(%x):", static_cast<unsigned>(v.type));
        std::u16string line(tag, tag + std::char_traits<char>::length(tag));
        size_t column = out.size() - out.rfind(u'\n') - 1 + line.size();
        out += line;
        for (size_t i = 0; i < v.data.size(); ++i) {
            out += digits[v.data[i] >> 4];
            out += digits[v.data[i] & 0xF];
            column += 2;
            if (i + 1 < v.data.size()) {
                out += u',';
                ++column;
                // regedit's layout: lines of at most 80 characters, continued after a comma.
                if (column > 76) {
                    out += u"\\\r\n  ";
                    column = 2;
                }
            }
        }
    }

    void Write()
    {
        std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n";
        for (const auto& entry : _keys) {
            const Key& key = entry.second;
            text += u"[HKEY_LOCAL_MACHINE\\" + key.path + u"]\r\n";
            for (const auto& named : key.values) {
                const Value& v = named.second;
                if (v.name.empty()) {
                    text += u"@=";
                } else {
                    text += u'"';
                    Escape(text, v.name);
                    text += u"\"=";
                }
                std::u16string s;
                if (AsText(v, s)) {
                    text += u'"';
                    Escape(text, s);
                    text += u'"';
                } else if (v.type == 4 && v.data.size() == 4) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "dword:%08x",
                                  static_cast<unsigned>(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                                                        (static_cast<uint32_t>(v.data[3]) << 24)));
                    text.append(buf, buf + 14);
                } else {
                    AppendHex(text, v);
                }
                text += u"\r\n";
            }
            text += u"\r\n";
        }
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        std::ofstream out(_path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) ADD_FAILURE() << "cannot write the test registry file " << _path;
        setenv("ORV_REGISTRY_FILE", _path.c_str(), 1);
    }

    std::mutex _lock;
    std::filesystem::path _path;
    std::map<std::u16string, Key> _keys;  // by folded sub-key path below HKEY_LOCAL_MACHINE
};

RegistryFile& File()
{
    static RegistryFile file;
    return file;
}

std::vector<uint8_t> TextBytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

}  // namespace

void SetInstallDirValue(const std::u16string& dir)
{
    File().Set(kAppPathsKey, u"Path", 1, TextBytes(dir));
}

void RemoveInstallDirValue()
{
    File().RemoveValue(kAppPathsKey, u"Path");
}

void SetRawValue(const std::u16string& subKey, const std::u16string& name, uint32_t type,
                 const std::vector<uint8_t>& data)
{
    File().Set(subKey, name, type, data);
}

void RemoveKey(const std::u16string& subKey)
{
    File().RemoveTree(subKey);
}

}  // namespace orv::test
