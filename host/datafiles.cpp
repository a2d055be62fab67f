// The data-file interface.  The host does not read or write data files yet
// (their format comes later): every file fails to open, and the other
// functions do nothing.
#include "kdf.h"

extern "C" {

kdfFile *kdfOpen(const char *, const char *) { return nullptr; }

kaArray *kdfGetArray(kdfFile *, const char *) { return nullptr; }

int kdfPutArray(kdfFile *, kaArray *) { return -1; }

int kdfClose(kdfFile *) { return 0; }

}
