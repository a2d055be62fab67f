/*
 * Compiles only if the headers tolerate this order and a repeated krt.h.
 */
#include "krt.h"
#include "kdf.h"
#include "kh.h"
#include "ka.h"
#include "krt.h"
int krt_headers_reversed;
