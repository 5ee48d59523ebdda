// The count store's index of its file: for every section name (ASCII letters folded, as the profile
// functions compare names) the entry that says where the section's bytes lie and what its count is. An
// open-addressing hash table over a vector of entries; the names are kept packed, each UTF-16 unit as one
// to three bytes (paths are mostly ASCII, which about halves their memory against UTF-16). Entries are
// never removed, only marked not live, so that an index stays valid until Reset. No I/O, no lock: the
// store's lock guards it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::countstore {

class CountIndex {
public:
    struct Entry {
        uint32_t header = 0;  // where the section's header line starts
        uint32_t end = 0;  // where its last line's line break ends
        uint32_t field = 0;  // where its count's value starts; 0 when it has none
        uint32_t fieldWidth = 0;  // bytes from `field` to its line's end
        int32_t count = 0;
        bool live = false;  // the file holds the section
        bool hasCount = false;  // its count key has a value (`count`)
        bool pending = false;  // the count carries the pending-deletion mark
        // The ticket of the latest change of the section that is not yet known to be on the disk and that a
        // failed flush would take back (see FlushGroup); 0 when there is none.
        uint64_t unsettled = 0;
    };

    CountIndex() { Reset(0, 0); }

    // Empties the index, sized for about `sections` names of `nameUnits` units in all.
    void Reset(size_t sections, size_t nameUnits);

    // The entry of `folded`, or -1.
    int64_t Find(std::u16string_view folded);
    // A new entry for `folded`, which Find does not know; not live.
    uint32_t Insert(std::u16string_view folded);

    Entry& operator[](size_t index) { return _entries[index]; }
    const Entry& operator[](size_t index) const { return _entries[index]; }
    size_t size() const { return _entries.size(); }

    // The folded name of the entry at `index`.
    std::u16string NameOf(size_t index) const;

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t entry = 0;  // entry index + 1; 0 is an empty slot
    };
    struct Name {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    void Rehash(size_t capacity);

    std::vector<Entry> _entries;
    std::vector<Name> _nameOf;  // beside the entries, which the store changes often and names never
    std::vector<Slot> _slots;
    std::string _names;  // the packed names of all entries, one after the other
    std::string _packed;  // a lookup's name, packed
};

}  // namespace orv::countstore
