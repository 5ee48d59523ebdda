// Everything the ability target requires of the ability, in one place, with the model of the data files
// it is judged against. The harness (ability_fuzz.cpp) drives the ability and hands what it saw here.
//
// - Requests: GetFuncType classifies; DoStart and DoOtherthing answer true with the fixed reply
//   {"nRet": 1} in styled form (nothing without a reply buffer); DoStart hands the manager the product
//   and combo texts, unchanged where they survive code page 936; a once key reaches the manager as its
//   bytes; the point-frequency policy reaches the tgRBD service with the number its "open" text begins
//   with.
// - Deliveries: a record of report type 1 either answers 1 with one announcement that names exactly a
//   new file in the data directory holding exactly the delivered bytes, or answers 0 and leaves nothing
//   (always for a type name that code page 936 cannot hold); report type 2 announces the file it names
//   and writes nothing; other records announce and write nothing.
// - Counting: a file announced for N sessions (N from the enc client, 1 or more) survives until N
//   completion reports of its announced path and is gone after them. A file stops being held to that once
//   a report has named it in another spelling. A new data file never shares the count of a file still
//   counted (counts are kept by path without regard to ASCII case).
// - Nothing outside the data directory appears, changes or vanishes, except the manager's own announced
//   files once they may be deleted; the data directory holds nothing that was not announced or laid out
//   by the harness.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/fake_plugin_host.h"
#include "tests/fuzz/ability/ability_sandbox.h"

namespace orv::fuzz {

// What the harness delivered through SendInfo.
struct Delivery {
    enum class Kind {
        File,  // report type 1
        Reference,  // report type 2 naming `referenced`
        Nothing,  // not a record to deliver
        Unknown,  // the fuzzer's own bytes
    };
    Kind kind = Kind::Unknown;
    std::u16string typeName;
    std::string bytes;  // all the bytes SendInfo was given
    std::u16string referenced;
    std::optional<int32_t> sessions;  // what the enc client answered, when the harness knows it
};

class AbilityChecks {
public:
    explicit AbilityChecks(const Sandbox& sandbox) : _sandbox(sandbox) { }

    // `reply` is the reply buffer's content; nullopt when the call had no buffer. A DoStart while
    // collection runs answers with the reply's writing, which fails without a buffer.
    void Replied(const char* call, bool result, const std::optional<std::string>& reply,
                 bool falseWithoutBuffer = false) const;
    void Classified(const std::string& request, int32_t type, std::optional<int32_t> expected) const;
    // `journal` holds the manager's calls during the request; `texts`, product and combo, are those the
    // request carried, when the harness built it.
    void Started(bool reachedManager, const std::string& journal,
                 const std::optional<std::pair<std::u16string, std::u16string>>& texts) const;
    void Stopped(bool wasStarted, bool result, const std::string& journal) const;
    void OnceKeyHandedOn(const std::string& journal, const std::string& key) const;
    // `items` are the tgRBD service's new items; `open` the policy's "open" text, if it was one.
    void PolicyApplied(bool applies, const std::vector<sandbox::TgRBDService::Item>& items,
                       const std::optional<std::string>& open) const;

    // SendInfo's answer, the announcements it sent and the data directory before and after.
    void Delivered(const Delivery& delivery, int32_t result,
                   const std::vector<test::SentNotification>& announcements,
                   const std::vector<std::string>& before, const std::vector<std::string>& after);

    // The announced paths, in announcement order, for the harness to report.
    const std::vector<std::u16string>& announced() const { return _order; }
    // A completion report of exactly an announced path, sent just now.
    void ReportedExactly(const std::u16string& path);
    // A report of any other text: every file whose name it contains (ASCII case aside) is no longer held
    // to the count.
    void ReportedOtherwise(const std::u16string& path);

    // After every operation: every file still held to its count is there exactly while reports remain.
    void Sweep() const;
    // After the input: the tree outside the data directory and the data directory's entries.
    void AtEnd() const;

private:
    struct Announced {
        std::optional<int32_t> sessions;
        int32_t reports = 0;
        bool existed = false;  // the file was there when announced
        bool disowned = false;  // a report in another spelling named it
        bool released = false;  // an earlier announcement of it had let it go
    };
    void Announce(const std::u16string& path, std::optional<int32_t> sessions);
    bool MayBeGone(const std::u16string& path) const;

    const Sandbox& _sandbox;
    // The data directory's entries that deliveries wrote (their names may differ from the announced ones
    // where a type name does not survive code page 936).
    std::set<std::string> _written;
    std::map<std::u16string, Announced> _files;
    std::vector<std::u16string> _order;
};

}  // namespace orv::fuzz
