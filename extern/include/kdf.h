/** @file
 * kdf.h: the host data-file interface. */
#ifndef KDF_H
#define KDF_H

#include "ka.h"

#ifdef __cplusplus
extern "C" {
#endif

/** An open data file, opaque to its users. */
typedef struct kdfFile kdfFile;

/** A handle of the open file, or null when it cannot be opened in `mode`. */
kdfFile *kdfOpen(const char *name, const char *mode);

/** A new host array, owned by the caller, holding the variable `name`; null
 * when the file holds no such variable. */
kaArray *kdfGetArray(kdfFile *f, const char *name);

/** Writes a into the file under a's name; the caller keeps a. */
int   kdfPutArray(kdfFile *f, kaArray *a);

/** Closes the file. */
int   kdfClose(kdfFile *f);

#ifdef __cplusplus
}
#endif

#endif /* KDF_H */
