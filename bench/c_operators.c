/* The C operators * and / on double _Complex, as functions of ac_complex values (the same
 * registers), so that they run in the very loop that runs ac_mul and ac_div. They are linked
 * after the runtime, as far from the loops as ac_mul and ac_div are: identical code measured
 * 1.5x slower when it sat next to the loop than when it sat after the runtime. */
#include <complex.h>

#include "bench/complex_floors.h"

static inline double _Complex to_c(ac_complex z) { return CMPLX(z.re, z.im); }

static inline ac_complex from_c(double _Complex z)
{
    const ac_complex r = {creal(z), cimag(z)};
    return r;
}

static ac_complex c_mul(ac_complex x, ac_complex y) { return from_c(to_c(x) * to_c(y)); }
static ac_complex c_div(ac_complex x, ac_complex y) { return from_c(to_c(x) / to_c(y)); }

ac_binary_fn c_operator(enum c_function which) { return which == C_MUL ? c_mul : which == C_DIV ? c_div : 0; }
