#include "sandbox/options.h"

#include <cstdint>

namespace sandbox {
namespace {

struct NumberOption {
    const char* name;
    int32_t Options::*field;
    int32_t min;
    int32_t max;
};

constexpr NumberOption kNumbers[] = {
    {"--records", &Options::records, 0, 100000000},
    {"--record-size", &Options::recordSize, 0, 16 * 1024 * 1024},
    {"--sessions", &Options::sessions, 1, 64},
    {"--rate", &Options::rate, 0, 10000000},
    {"--floor-backlog", &Options::floorBacklog, 0, 100000000},
};

// Plain decimal digits only: no sign, no blanks, nothing after them.
bool ParseNumber(const std::string& text, int32_t min, int32_t max, int32_t& out)
{
    if (text.empty() || text.size() > 10) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        if (name == "--help" || name == "-h" || name == "--keep" || name == "--two-thread-floor" ||
            name == "--mark-module-calls") {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            (name == "--keep"                ? out.keep
             : name == "--two-thread-floor"  ? out.twoThreadFloor
             : name == "--mark-module-calls" ? out.markModuleCalls
                                             : out.help) = true;
            continue;
        }
        const NumberOption* number = nullptr;
        for (const NumberOption& n : kNumbers) {
            if (name == n.name) number = &n;
        }
        if (number == nullptr && name != "--install-dir") {
            error = "unknown argument '" + args[i] + "'";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (number == nullptr) {
            if (value.empty()) {
                error = "--install-dir needs a directory";
                return false;
            }
            out.installDir = value;
        } else if (!ParseNumber(value, number->min, number->max, out.*(number->field))) {
            error = name + " takes a whole number from " + std::to_string(number->min) + " to " +
                    std::to_string(number->max) + ", not '" + value + "'";
            return false;
        }
    }
    return true;
}

std::vector<std::string> ToArguments(const Options& options)
{
    std::vector<std::string> args;
    for (const NumberOption& n : kNumbers) {
        args.push_back(n.name);
        args.push_back(std::to_string(options.*(n.field)));
    }
    if (!options.installDir.empty()) {
        args.push_back("--install-dir");
        args.push_back(options.installDir);
    }
    if (options.keep) args.push_back("--keep");
    if (options.twoThreadFloor) args.push_back("--two-thread-floor");
    if (options.markModuleCalls) args.push_back("--mark-module-calls");
    return args;
}

std::string UsageText()
{
    const Options d;
    return "usage: sandbox [options]\n"
           "\n"
           "Runs the collection module's main job end to end in one process: lays out an install tree with "
           "a\n"
           "sample collection manager, the file log module and a safe-check module, plays the plug-in "
           "client\n"
           "host, the engine and the IPC service between them, lets the manager deliver records, consumes "
           "every\n"
           "announced data file once per session, and prints a summary. Exit status 0 only when every "
           "announced\n"
           "file was deleted and no reference count is left.\n"
           "\n"
           "  --records N          records the manager delivers (default " +
           std::to_string(d.records) +
           ")\n"
           "  --record-size BYTES  size of each record or data file (default " +
           std::to_string(d.recordSize) +
           ")\n"
           "  --sessions N         sessions the enc client reports; each reads every file once (default " +
           std::to_string(d.sessions) +
           ")\n"
           "  --rate PER_SECOND    delivery rate, 0 for as fast as possible (default " +
           std::to_string(d.rate) +
           ")\n"
           "  --floor-backlog N    the floor keeps N files in its directory, as the module's run keeps the\n"
           "                       files the sessions have not finished (under Wine a create reads through\n"
           "                       the directory; default 0)\n"
           "  --install-dir DIR    install tree to use (created if missing, kept); default: a temporary one\n"
           "  --keep               keep the temporary install tree\n"
           "  --two-thread-floor   also measure the floor's file work split over two threads as the hosts\n"
           "                       split it, before and after the run (its deletions slow the run's "
           "creates)\n"
           "  --mark-module-calls  Windows: bracket each call between the module and the hosts with marker\n"
           "                       server requests, for scripts/wine-requests.sh (nothing natively)\n"
           "  --help               this text\n";
}

}  // namespace sandbox
