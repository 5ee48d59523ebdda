/*
 * Finds section names through a table of slots, probed linearly, where a slot leads to an entry
 * and to its name's bytes in one shared string. Find and Insert hash the UTF-16 units but compare
 * and store the packed bytes, which both build in the same scratch buffer. Insert doesn't check
 * for duplicates, so Find must have returned -1 first. Growing the table moves only slots: entry
 * indexes stay valid until Reset, but an Insert may invalidate references to entries.
 */
#include "countstore/count_index.h"

namespace orv::countstore {
namespace {

// A power of two, kept so by doubling, because probes wrap with a mask of size minus one.
constexpr size_t kInitialSlots = 1024;

uint32_t HashOf(std::u16string_view folded)
{
    uint32_t hash = 2166136261u;
    for (const char16_t c : folded) {
        hash = (hash ^ (c & 0xFF)) * 16777619u;
        hash = (hash ^ (c >> 8)) * 16777619u;
    }
    return hash;
}

// UTF-8's scheme applied to single units, so that every unit, a lone surrogate too, has bytes of its own.
void PackName(std::u16string_view name, std::string& out)
{
    out.clear();
    for (const char16_t c : name) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes for units from 0x800 up: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Takes only PackName's output: the lead byte alone decides how many bytes are read, with no check
// against the end.
std::u16string UnpackName(std::string_view packed)
{
    std::u16string name;
    for (size_t i = 0; i < packed.size();) {
        const auto b = static_cast<unsigned char>(packed[i]);
        if (b < 0x80) {
            name += static_cast<char16_t>(b);
            i += 1;
        } else if (b < 0xE0) {
            name += static_cast<char16_t>(((b & 0x1F) << 6) | (packed[i + 1] & 0x3F));
            i += 2;
        } else {
            name += static_cast<char16_t>(((b & 0x0F) << 12) | ((packed[i + 1] & 0x3F) << 6) |
                                          (packed[i + 2] & 0x3F));
            i += 3;
        }
    }
    return name;
}

}  // namespace

void CountIndex::Reset(size_t sections, size_t nameUnits)
{
    // Sized once: growing by doubling would hold up to twice what is needed.
    _entries.clear();
    _entries.shrink_to_fit();
    _entries.reserve(sections);
    _nameOf.clear();
    _nameOf.shrink_to_fit();
    _nameOf.reserve(sections);
    _names.clear();
    _names.shrink_to_fit();
    _names.reserve(nameUnits);
    size_t slots = kInitialSlots;
    // At least two slots a section, so inserting up to the estimate never rehashes: 1500 sections
    // get 4096 slots.
    while (slots < sections * 2)
        slots *= 2;
    _slots.assign(slots, Slot{});
    _slots.shrink_to_fit();
}

int64_t CountIndex::Find(std::u16string_view folded)
{
    const uint32_t hash = HashOf(folded);
    PackName(folded, _packed);
    const size_t mask = _slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = _slots[i];
        // An empty slot proves the name absent, since slots are never freed; with at most half of
        // them used, the loop always meets one.
        if (slot.entry == 0) return -1;
        if (slot.hash != hash) continue;
        const Name& name = _nameOf[slot.entry - 1];
        if (std::string_view(_names).substr(name.offset, name.length) == _packed)
            return static_cast<int64_t>(slot.entry - 1);
    }
}

uint32_t CountIndex::Insert(std::u16string_view folded)
{
    // With 1024 slots, the 513th entry doubles the table.
    if ((_entries.size() + 1) * 2 > _slots.size()) Rehash(_slots.size() * 2);
    const uint32_t hash = HashOf(folded);
    PackName(folded, _packed);
    // The offset must be taken before the name is appended.
    _nameOf.push_back(Name{static_cast<uint32_t>(_names.size()), static_cast<uint32_t>(_packed.size())});
    _names.append(_packed);
    _entries.emplace_back();
    const auto index = static_cast<uint32_t>(_entries.size() - 1);
    const size_t mask = _slots.size() - 1;
    size_t i = hash & mask;
    while (_slots[i].entry != 0)
        i = (i + 1) & mask;
    _slots[i] = Slot{hash, index + 1};
    return index;
}

std::u16string CountIndex::NameOf(size_t index) const
{
    const Name& name = _nameOf[index];
    return UnpackName(std::string_view(_names).substr(name.offset, name.length));
}

void CountIndex::Rehash(size_t capacity)
{
    std::vector<Slot> old;
    old.swap(_slots);
    _slots.assign(capacity, Slot{});
    const size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.entry == 0) continue;
        size_t i = slot.hash & mask;
        // The names already differ, so the stored hash is enough to place a slot.
        while (_slots[i].entry != 0)
            i = (i + 1) & mask;
        _slots[i] = slot;
    }
}

}  // namespace orv::countstore
