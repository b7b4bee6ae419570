/* The benchmark loops, and the C library's complex functions and operators on the same
 * operands. Built with the runtime's floating-point flags. */
#include <complex.h>
#include <stdint.h>
#include <string.h>

#include "bench/complex_floors.h"


typedef double _Complex (*c_unary_fn)(double _Complex);
typedef double _Complex (*c_binary_fn)(double _Complex, double _Complex);

static inline double _Complex to_c(ac_complex z) { return CMPLX(z.re, z.im); }

static const c_unary_fn c_unary[] = {
    [C_EXP] = cexp, [C_LOG] = clog, [C_SQRT] = csqrt, [C_SIN] = csin, [C_COS] = ccos,
    [C_TAN] = ctan, [C_ASIN] = casin, [C_ACOS] = cacos, [C_ATAN] = catan, [C_SINH] = csinh,
    [C_COSH] = ccosh, [C_TANH] = ctanh, [C_ASINH] = casinh, [C_ACOSH] = cacosh, [C_ATANH] = catanh,
};
static const c_binary_fn c_binary[] = {[C_POW] = cpow};

const char *const c_function_names[C_FUNCTIONS] = {
    [C_EXP] = "cexp", [C_LOG] = "clog", [C_SQRT] = "csqrt", [C_SIN] = "csin", [C_COS] = "ccos",
    [C_TAN] = "ctan", [C_ASIN] = "casin", [C_ACOS] = "cacos", [C_ATAN] = "catan", [C_SINH] = "csinh",
    [C_COSH] = "ccosh", [C_TANH] = "ctanh", [C_ASINH] = "casinh", [C_ACOSH] = "cacosh",
    [C_ATANH] = "catanh", [C_POW] = "cpow", [C_MUL] = "*", [C_DIV] = "/",
};

/* The results are folded into an integer, which stays in a callee-saved register across the
 * calls: a floating-point sum would be spilled around every call and its store-to-load chain
 * would bound the loop, hiding the cost of short functions. */
static inline uint64_t bits(double x)
{
    uint64_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

double loop_ac_unary(ac_unary_fn f, const ac_complex *x, size_t n)
{
    uint64_t fold = 0;
    for (size_t i = 0; i < n; ++i) {
        const ac_complex r = f(x[i]);
        fold ^= bits(r.re) ^ bits(r.im);
    }
    return (double)fold;
}

double loop_ac_binary(ac_binary_fn f, const ac_complex *x, const ac_complex *y, size_t n)
{
    uint64_t fold = 0;
    for (size_t i = 0; i < n; ++i) {
        const ac_complex r = f(x[i], y[i]);
        fold ^= bits(r.re) ^ bits(r.im);
    }
    return (double)fold;
}

double loop_c(enum c_function which, const ac_complex *x, const ac_complex *y, size_t n)
{
    uint64_t fold = 0;
    if (which == C_MUL || which == C_DIV)
        return loop_ac_binary(c_operator(which), x, y, n);
    if (which == C_POW) {
        const c_binary_fn f = c_binary[which];
        for (size_t i = 0; i < n; ++i) {
            const double _Complex r = f(to_c(x[i]), to_c(y[i]));
            fold ^= bits(creal(r)) ^ bits(cimag(r));
        }
    } else {
        const c_unary_fn f = c_unary[which];
        for (size_t i = 0; i < n; ++i) {
            const double _Complex r = f(to_c(x[i]));
            fold ^= bits(creal(r)) ^ bits(cimag(r));
        }
    }
    return (double)fold;
}
