// The STATIC chain, for the library's own checks and for tests.
#ifndef KRT_INTERNAL_STORAGE_H
#define KRT_INTERNAL_STORAGE_H

#include "krt.h"

namespace krt {

// Header of a STATIC block: the link to the next block's header and a zero
// word, so that the caller's block behind it keeps the 16-byte alignment of
// the standard calloc.
struct StaticHeader {
    StaticHeader *next;
    void *zero;
};

// Head of the STATIC chain; null at load.  New blocks go to the front.
extern StaticHeader *krmStaticAllocList;

}  // namespace krt

#endif
