// The state of error reporting.
#ifndef KRT_INTERNAL_ERRORS_H
#define KRT_INTERNAL_ERRORS_H

#include "krt.h"

namespace krt {
// The current source line; 0 (unknown) at load.  Never reset by the
// library: it keeps its value across calls until compiled code sets it.
extern int krmLineNumber;
}  // namespace krt

#endif
