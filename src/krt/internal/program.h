// The program-argument interface of standalone programs: inside the host it
// refuses or does nothing.  Nothing in the library calls it.
#ifndef KRT_INTERNAL_PROGRAM_H
#define KRT_INTERNAL_PROGRAM_H

#include "krt.h"

extern "C" {
KRT_NORETURN void krtArgv(void *ignored);
int krtArgc(void);
void krtSetArgs(void *ignored);
KRT_NORETURN void krtFreeVoboRhs(void *ignored);
}

#endif
