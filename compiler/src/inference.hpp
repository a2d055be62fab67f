// Inference: the record type of every variable and which variables can
// live in C doubles, from what the functions of the file assign to them.
//
// Types: a variable that only ever holds strings is CHAR, one that only
// holds logical values LOGICAL, one that can hold a complex value COMPLEX,
// every other REAL.  Arguments of the file's first function are REAL unless
// a directive says otherwise; arguments of the other functions take the
// types their callers pass.  The file is iterated to a fixed point, since a
// function's results feed its callers and its arguments come from them.
//
// C doubles: a REAL variable that is not an argument, a global, persistent
// or loaded, whose every assignment gives a real scalar (a number, a scalar
// expression of such variables, a range loop, a scalar element fetch, a
// size), and which has such a value at each of its uses (a definite
// assignment analysis over the structured statements), lives in a C double.
//
// Uses of the other variables that may find no value are marked, so that
// the compiled code checks them.
#ifndef KORVAN_INFERENCE_HPP
#define KORVAN_INFERENCE_HPP

#include "program.hpp"

namespace korvan {

struct InferOptions {
    bool scalars = true;  // keep provable real scalars in C doubles
};

// Expression kinds as inference computes them (after infer has run).
unsigned expr_kinds(const Analysis &a, const FunctionInfo &f, const Expr &e);
// Whether e is certainly a real 1 x 1 value (computed as a C double), or a
// 1 x 1 logical value (computed as a C int), given the variables in C doubles.
bool scalar_real(const Analysis &a, const FunctionInfo &f, const Expr &e);
bool scalar_bool(const Analysis &a, const FunctionInfo &f, const Expr &e);

// Throws CompileError for constructs the types make invalid (an elementwise
// function of a complex value outside the complex ones, say).
void infer(Analysis &a, const InferOptions &options);

}  // namespace korvan

#endif
