// How khost shows a value: a first line "name =", then the elements row by
// row.  A plain display for now: integral matrices without decimals, others
// with four decimals, complex elements as a+bi, character arrays as quoted
// rows, empty values as [](MxN).
#ifndef KHOST_DISPLAY_HPP
#define KHOST_DISPLAY_HPP

#include <string>

#include "ka.h"

namespace khost {

// The text of `a` (a host-form record) shown under `name`, ending in a
// newline.
std::string display_value(const std::string &name, const kaArray *a);

}  // namespace khost

#endif
