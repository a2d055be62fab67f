// The host's operators (".^", "./", ".\", "*", "\", "/", "^") and its
// constants "realmax" and "realmin", as host functions that compiled code
// reaches through khCallKORVAN.
#ifndef KHOST_OPERATORS_HPP
#define KHOST_OPERATORS_HPP

#include <map>
#include <string>

#include "khost/host.hpp"

namespace khost::detail {

// Adds the operators and the two constants to the table of host functions;
// called once, when the table is made.
void add_operators(std::map<std::string, HostFunction> &table);

}  // namespace khost::detail

#endif
