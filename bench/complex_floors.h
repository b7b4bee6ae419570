/* Floors of the AC runtime's formulas, and loops that call a complex function on an array of
 * operands, for the runtime, for these floors and for the C library's complex functions. */
#ifndef BENCH_COMPLEX_FLOORS_H
#define BENCH_COMPLEX_FLOORS_H

#include <stddef.h>

#include "ac/ac_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ac_complex (*ac_unary_fn)(ac_complex);
typedef ac_complex (*ac_binary_fn)(ac_complex, ac_complex);

/* A floor is a formula's straight line for ordinary operands: each math-library call it makes,
 * made once, and the formula's own arithmetic; no special-case tests, no calls between
 * layers. */
#define BENCH_DECLARE_FLOORS(prefix) \
    ac_complex prefix##exp(ac_complex z); \
    ac_complex prefix##log(ac_complex z); \
    ac_complex prefix##sqrt(ac_complex z); \
    ac_complex prefix##cbrt(ac_complex z); \
    ac_complex prefix##sin(ac_complex z); \
    ac_complex prefix##cos(ac_complex z); \
    ac_complex prefix##tan(ac_complex z); \
    ac_complex prefix##asin(ac_complex z); \
    ac_complex prefix##acos(ac_complex z); \
    ac_complex prefix##atan(ac_complex z); \
    ac_complex prefix##sh(ac_complex z); \
    ac_complex prefix##ch(ac_complex z); \
    ac_complex prefix##th(ac_complex z); \
    ac_complex prefix##ash(ac_complex z); \
    ac_complex prefix##ach(ac_complex z); \
    ac_complex prefix##ath(ac_complex z); \
    ac_complex prefix##pow(ac_complex x, ac_complex y);
/* On the runtime's math entry points: the targets. */
BENCH_DECLARE_FLOORS(floor_)
/* On the platform's <math.h>: what the runtime's own math library costs, shown for comparison. */
BENCH_DECLARE_FLOORS(libm_floor_)

/* The C library's complex functions and operators on double _Complex. */
enum c_function {
    C_EXP, C_LOG, C_SQRT, C_SIN, C_COS, C_TAN, C_ASIN, C_ACOS, C_ATAN,
    C_SINH, C_COSH, C_TANH, C_ASINH, C_ACOSH, C_ATANH, C_POW, C_MUL, C_DIV,
    C_FUNCTIONS
};
extern const char *const c_function_names[C_FUNCTIONS];

/* Each loop calls its function on every operand (pairs x[i], y[i] for two operands) through a
 * function pointer and returns a fold of the results' bits, so that every call is made. */
double loop_ac_unary(ac_unary_fn f, const ac_complex *x, size_t n);
double loop_ac_binary(ac_binary_fn f, const ac_complex *x, const ac_complex *y, size_t n);
double loop_c(enum c_function which, const ac_complex *x, const ac_complex *y, size_t n);
/* The C operators * and / as functions on ac_complex values, null for the other functions. */
ac_binary_fn c_operator(enum c_function which);

#ifdef __cplusplus
}
#endif

#endif /* BENCH_COMPLEX_FLOORS_H */
