// Holds a row's arguments so that a table can hand them to the formatter as one argument list.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

#include "support/format.h"

namespace orv::test {

class Args {
public:
    Args() = default;
    Args(std::initializer_list<FormatArg> args) : _count(args.size())
    {
        if (args.size() > _args.size()) throw std::logic_error("too many arguments for a test row");
        size_t i = 0;
        for (const FormatArg& a : args)
            _args[i++] = a;
    }

    // Calls fn(FormatArgs) with the held arguments.
    template <typename Fn> auto Apply(Fn&& fn) const
    {
        const auto& a = _args;
        switch (_count) {
            case 0: return fn({});
            case 1: return fn({a[0]});
            case 2: return fn({a[0], a[1]});
            case 3: return fn({a[0], a[1], a[2]});
            case 4: return fn({a[0], a[1], a[2], a[3]});
            case 5: return fn({a[0], a[1], a[2], a[3], a[4]});
            case 6: return fn({a[0], a[1], a[2], a[3], a[4], a[5]});
            case 7: return fn({a[0], a[1], a[2], a[3], a[4], a[5], a[6]});
            default: return fn({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
        }
    }

private:
    std::array<FormatArg, 8> _args{{0, 0, 0, 0, 0, 0, 0, 0}};
    size_t _count = 0;
};

}  // namespace orv::test
