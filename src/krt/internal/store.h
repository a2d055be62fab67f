// Constant fills used by the constant constructors.
#ifndef KRT_INTERNAL_STORE_H
#define KRT_INTERNAL_STORE_H

#include "krt.h"

extern "C" {
// Raises "Subscript of scalar must be all ones" unless every element of the
// subscript record is 1.
void check_ones(kaArray *subs);
// Makes r an m x n matrix whose every element is re (+ im i); returns r.
kaArray *krtXpnd(kaArray *r, double re, double im, int m, int n);
}

#endif
