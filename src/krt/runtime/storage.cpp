// The allocator by storage class.
//
// LOCAL, TEMP and UNSET storage comes from the host's allocator and lives
// for one call (the host reclaims it when the call ends); GLOBAL requests
// are served the same way, but GLOBAL storage is the host's and is never
// released here.  STATIC storage comes from the standard calloc, chained so
// that all of it can be released when the host releases the module.
#include <cstdint>
#include <cstdlib>

#include "internal/storage.h"
#include "kh.h"

namespace krt {
StaticHeader *krmStaticAllocList = nullptr;
}

using krt::StaticHeader;

extern "C" {

void *krmCalloc(int storage_class, int units) {
    if (units < 0) krmError("Out of memory");
    switch (storage_class) {
    case LOCAL:
    case GLOBAL:
    case TEMP:
    case UNSET:
        return kaCalloc(8, static_cast<size_t>(units));
    case STATIC: {
        if (krt::krmStaticAllocList == nullptr) khAtExit(krmFreeAtExit);
        void *block = std::calloc(static_cast<size_t>(units) + sizeof(StaticHeader) / 8, 8);
        if (block == nullptr) krmError("Out of memory");
        StaticHeader *h = static_cast<StaticHeader *>(block);
        h->next = krt::krmStaticAllocList;
        krt::krmStaticAllocList = h;
        return h + 1;
    }
    default:
        krmInternal("illegal storage class in krmCalloc", 0);
    }
}

void krmFree(void *p, int storage_class, int units) {
    (void)units;
    if (p == nullptr) return;
    switch (storage_class) {
    case LOCAL:
    case TEMP:
    case UNSET:
        kaFree(p);
        return;
    case GLOBAL:
        return;
    case STATIC: {
        StaticHeader *header = static_cast<StaticHeader *>(p) - 1;
        for (StaticHeader **link = &krt::krmStaticAllocList; *link != nullptr; link = &(*link)->next) {
            if (*link == header) {
                *link = header->next;
                std::free(header);
                return;
            }
        }
        krmInternal("failed to find Static variable on allocation chain", 0);
    }
    default:
        krmInternal("illegal storage class in krmFree", 0);
    }
}

void krmFreeAtExit(void) {
    while (krt::krmStaticAllocList != nullptr) krmFree(krt::krmStaticAllocList + 1, STATIC, 0);
}

void krmSetPr(kaArray *r, void *p) {
    kaSetPr(r, p);
    if (r->scope != STATIC) kaAddToAllocList(p);
}

void krmSetPi(kaArray *r, void *p) {
    kaSetPi(r, p);
    if (r->scope != STATIC) kaAddToAllocList(p);
}

}
