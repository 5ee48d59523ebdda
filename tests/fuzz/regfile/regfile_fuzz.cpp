// The .reg reader of the POSIX registry backend, on files this target writes and on arbitrary bytes.
//
// Input: the first byte chooses the header and encoding (REGEDIT4 in the ANSI code page; version 5.00 in
// UTF-8 or in UTF-16LE with a byte-order mark), the second the line ends (LF, CR LF, CR) and whether the
// rest is read as a file of its own instead. Then entries, each a key name, a value name, a type (text,
// dword, binary, expandable text) and its data.
//
// What must hold:
// - the generated file reads back exactly: every value is found under its key and name in another ASCII
//   case too, with its type and the bytes written, a later value of the same name replacing the earlier;
//   every key written exists;
// - through the registry facility (the file named by ORV_REGISTRY_FILE): a buffer of the value's size
//   takes it whole; a buffer one byte short answers ERROR_MORE_DATA with the size needed, writes nothing
//   and nothing past its end (AddressSanitizer watches the end);
// - any bytes: the reader neither crashes nor leaks, and a value it reports is under a key it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/reg_file.h"
#include "platform/registry.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_input.h"

namespace {

using orv::fuzz::Shown;
using orv::platform::posix::RegFile;
using orv::platform::posix::RegValue;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kHklm = 0x80000002;
const std::u16string kRoot = u"HKEY_LOCAL_MACHINE";

enum class Encoding { Ansi4, Utf8, Utf16 };

std::u16string AsciiFlipped(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

std::u16string AsciiLower(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// Units the file can hold as they are: in REGEDIT4 those the ANSI code page holds, in version 5.00 any
// but lone surrogates; never a line break, a NUL or a character of `excluded`.
std::u16string Holdable(const std::u16string& text, Encoding encoding, const std::u16string& excluded)
{
    std::u16string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0 || c == u'\r' || c == u'\n' || excluded.find(c) != std::u16string::npos) continue;
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        if (pair) {
            if (encoding != Encoding::Ansi4) kept += text.substr(i, 2);
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u16string unit(1, c);
        if (encoding == Encoding::Ansi4 && AnsiToWide(WideToCodePage(unit, 0)) != unit) continue;
        kept += c;
    }
    return kept;
}

std::string Hex(uint32_t value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = digits - 1; i >= 0; --i)
        text += kDigits[(value >> (4 * i)) & 0xF];
    return text;
}

// "hex:" data, `perLine` bytes to a line, continued with `\`.
std::string HexList(const std::vector<uint8_t>& bytes, size_t perLine, const std::string& eol)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += Hex(bytes[i], 2);
        if (i + 1 < bytes.size()) {
            text += ",";
            if (perLine != 0 && (i + 1) % perLine == 0) text += "\\" + eol + "  ";
        }
    }
    return text;
}

std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

std::string Quoted(const std::u16string& text)
{
    std::u16string escaped;
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'"') escaped += u'\\';
        escaped += c;
    }
    return "\"" + WideToUtf8(escaped) + "\"";
}

struct Entry {
    std::u16string key;  // below HKEY_LOCAL_MACHINE\SOFTWARE
    std::u16string name;  // empty: the default value
    RegValue value;
    std::string line;  // the value's line(s) as UTF-8, before encoding
};

std::string Encode(const std::string& utf8, Encoding encoding)
{
    if (encoding == Encoding::Utf8) return utf8;
    const std::u16string wide = orv::fuzz::LenientUtf8(utf8);
    if (encoding == Encoding::Ansi4) return WideToCodePage(wide, 0);
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The facility's answer for one value, with a buffer of exactly `capacity` bytes of its own.
void CheckQuery(const Entry& entry, const std::string& what)
{
    const std::u16string subKey = u"SOFTWARE\\" + entry.key;
    const uint32_t size = static_cast<uint32_t>(entry.value.data.size());
    {
        std::vector<uint8_t> buffer(size == 0 ? 1 : size, 0xAB);
        const orv::platform::RegistryQuery whole =
            orv::platform::QueryRegistryValue(kHklm, subKey, entry.name, 0, buffer.data(), size);
        FUZZ_CHECK(whole.error == orv::platform::kRegSuccess && whole.type == entry.value.type &&
                       whole.size == size &&
                       (size == 0 || std::memcmp(buffer.data(), entry.value.data.data(), size) == 0),
                   what + ": a buffer of its size gave error " + std::to_string(whole.error) + ", type " +
                       std::to_string(whole.type) + ", size " + std::to_string(whole.size));
    }
    if (size == 0) return;
    // Heap memory of exactly one byte short: a write past it is an overrun AddressSanitizer reports.
    std::unique_ptr<uint8_t[]> shortBuffer(new uint8_t[size - 1 == 0 ? 1 : size - 1]);
    std::memset(shortBuffer.get(), 0xAB, size - 1 == 0 ? 1 : size - 1);
    const orv::platform::RegistryQuery cut =
        orv::platform::QueryRegistryValue(kHklm, subKey, entry.name, 0, shortBuffer.get(), size - 1);
    FUZZ_CHECK(cut.error == orv::platform::kRegMoreData && cut.size == size,
               what + ": a buffer one byte short gave error " + std::to_string(cut.error) + ", size " +
                   std::to_string(cut.size) + " (needed " + std::to_string(size) + ")");
    for (uint32_t i = 0; i + 1 < size; ++i)
        FUZZ_CHECK(shortBuffer[i] == 0xAB, what + ": a buffer one byte short was written to");
}

const orv::test::TempDir& Dir()
{
    static const orv::test::TempDir dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orv::fuzz::FuzzInput in(data, size);
    const auto encoding = static_cast<Encoding>(in.Choice(3));
    const uint8_t form = in.Byte();
    const std::string eol = (form % 3) == 0 ? "\n" : (form % 3) == 1 ? "\r\n" : "\r";

    if ((form & 0x80) != 0) {
        const RegFile parsed = RegFile::Parse(in.Rest());
        const std::u16string key = kRoot + u"\\SOFTWARE\\k";
        if (parsed.FindValue(key, u"v") != nullptr || parsed.FindValue(key, u"") != nullptr)
            FUZZ_CHECK(parsed.HasKey(key), "a value under a key that does not exist");
        return 0;
    }

    std::vector<Entry> entries;
    while (!in.empty() && entries.size() < 16) {
        Entry entry;
        entry.key = Holdable(in.WideText(40), encoding, u"\\[]");
        if (entry.key.empty() || entry.key.front() == u' ' || entry.key.back() == u' ' ||
            entry.key.front() == u'-')
            entry.key = u"k" + entry.key + u"k";
        entry.name = Holdable(in.WideText(40), encoding, u"");
        const uint32_t type = in.Choice(4);
        std::string data;
        if (type == 0) {
            const std::u16string text = Holdable(in.WideText(200), encoding, u"");
            entry.value.type = kRegSz;
            entry.value.data = Utf16Bytes(text + u'\0');
            data = Quoted(text);
        } else if (type == 1) {
            const uint32_t number = in.Uint32();
            entry.value.type = kRegDword;
            for (int i = 0; i < 4; ++i)
                entry.value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
            data = "dword:" + Hex(number, 8);
        } else if (type == 2) {
            const std::string bytes = in.Text(300);
            entry.value.type = kRegBinary;
            entry.value.data.assign(bytes.begin(), bytes.end());
            data = "hex:" + HexList(entry.value.data, in.Choice(30), eol);
        } else {
            // Stored as UTF-16 with a terminator; REGEDIT4 lists the ANSI bytes, version 5.00 the UTF-16.
            const std::u16string text = Holdable(in.WideText(100), encoding, u"");
            entry.value.type = kRegExpandSz;
            entry.value.data = Utf16Bytes(text + u'\0');
            const std::vector<uint8_t> listed =
                encoding == Encoding::Ansi4
                    ? [&] {
                          const std::string ansi = WideToCodePage(text, 0) + '\0';
                          return std::vector<uint8_t>(ansi.begin(), ansi.end());
                      }()
                    : entry.value.data;
            data = "hex(2):" + HexList(listed, in.Choice(30), eol);
        }
        entry.line = (entry.name.empty() ? std::string("@") : Quoted(entry.name)) + "=" + data;
        entries.push_back(std::move(entry));
    }

    std::string text =
        std::string(encoding == Encoding::Ansi4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00") + eol;
    for (const Entry& entry : entries)
        text += eol + "[" + WideToUtf8(kRoot + u"\\SOFTWARE\\" + entry.key) + "]" + eol + entry.line + eol;
    const std::string bytes = Encode(text, encoding);

    // The last entry of each key and name (ASCII case aside) is the one the file holds.
    std::map<std::pair<std::u16string, std::u16string>, const Entry*> expected;
    for (const Entry& entry : entries)
        expected[{AsciiLower(entry.key), AsciiLower(entry.name)}] = &entry;

    const RegFile parsed = RegFile::Parse(bytes);
    const std::filesystem::path file = Dir().fs() / "registry.reg";
    WriteFile(file, bytes);
    setenv("ORV_REGISTRY_FILE", file.string().c_str(), 1);
    for (const auto& [id, entry] : expected) {
        const std::u16string keyPath = kRoot + u"\\SOFTWARE\\" + entry->key;
        const std::string what =
            "the value " + Shown(entry->name) + " of " + Shown(keyPath) + " (" + Shown(entry->line) + ")";
        FUZZ_CHECK(parsed.HasKey(keyPath) && parsed.HasKey(AsciiFlipped(keyPath)), what + ": no such key");
        for (const std::u16string& name : {entry->name, AsciiFlipped(entry->name)}) {
            const RegValue* found = parsed.FindValue(AsciiFlipped(keyPath), name);
            FUZZ_CHECK(found != nullptr, what + ": not found as " + Shown(name));
            FUZZ_CHECK(found->type == entry->value.type && found->data == entry->value.data,
                       what + ": read back as type " + std::to_string(found->type) + " with " +
                           Shown(std::string(found->data.begin(), found->data.end())));
        }
        CheckQuery(*entry, what);
    }
    return 0;
}
