// The host's one state and its record of misuses.
#include "state.hpp"

#include <cstdio>
#include <new>
#include <utility>

#include "kh.h"

namespace khost::detail {

State &state() {
    static State *s = new State;
    return *s;
}

void fault(std::string text) noexcept {
    try {
        state().faults.push_back(std::move(text));
    } catch (const std::bad_alloc &) {
        // No memory for the record: the misuse was handled all the same.
    }
}

void out_of_memory() {
    if (state().in_call()) khErrMsgTxt("Out of memory");
    throw std::bad_alloc();
}

std::string address_text(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace khost::detail

namespace khost {

std::vector<std::string> faults() { return detail::state().faults; }

void clear_faults() { detail::state().faults.clear(); }

}  // namespace khost
