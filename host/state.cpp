// The host's one state and its record of misuses.
#include "state.hpp"

#include <cstdio>
#include <utility>

namespace khost::detail {

State &state() {
    static State *s = new State;
    return *s;
}

void fault(std::string text) { state().faults.push_back(std::move(text)); }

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
