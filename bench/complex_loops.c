/* The benchmark loops, and the C library's complex functions and operators on the same
 * operands. Built with the runtime's floating-point flags. */
#include <complex.h>

#include "bench/complex_floors.h"


typedef double _Complex (*c_unary_fn)(double _Complex);
typedef double _Complex (*c_binary_fn)(double _Complex, double _Complex);

/* The operators as functions, so that they are called like every other function here. */
static double _Complex c_mul(double _Complex x, double _Complex y) { return x * y; }
static double _Complex c_div(double _Complex x, double _Complex y) { return x / y; }

static const c_unary_fn c_unary[] = {
    [C_EXP] = cexp, [C_LOG] = clog, [C_SQRT] = csqrt, [C_SIN] = csin, [C_COS] = ccos,
    [C_TAN] = ctan, [C_ASIN] = casin, [C_ACOS] = cacos, [C_ATAN] = catan, [C_SINH] = csinh,
    [C_COSH] = ccosh, [C_TANH] = ctanh, [C_ASINH] = casinh, [C_ACOSH] = cacosh, [C_ATANH] = catanh,
};
static const c_binary_fn c_binary[] = {[C_POW] = cpow, [C_MUL] = c_mul, [C_DIV] = c_div};

const char *const c_function_names[C_FUNCTIONS] = {
    [C_EXP] = "cexp", [C_LOG] = "clog", [C_SQRT] = "csqrt", [C_SIN] = "csin", [C_COS] = "ccos",
    [C_TAN] = "ctan", [C_ASIN] = "casin", [C_ACOS] = "cacos", [C_ATAN] = "catan", [C_SINH] = "csinh",
    [C_COSH] = "ccosh", [C_TANH] = "ctanh", [C_ASINH] = "casinh", [C_ACOSH] = "cacosh",
    [C_ATANH] = "catanh", [C_POW] = "cpow", [C_MUL] = "*", [C_DIV] = "/",
};

static inline double _Complex to_c(ac_complex z) { return CMPLX(z.re, z.im); }

double loop_ac_unary(ac_unary_fn f, const ac_complex *x, size_t n)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const ac_complex r = f(x[i]);
        re += r.re;
        im += r.im;
    }
    return re + im;
}

double loop_ac_binary(ac_binary_fn f, const ac_complex *x, const ac_complex *y, size_t n)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const ac_complex r = f(x[i], y[i]);
        re += r.re;
        im += r.im;
    }
    return re + im;
}

double loop_c(enum c_function which, const ac_complex *x, const ac_complex *y, size_t n)
{
    double re = 0.0, im = 0.0;
    if (which >= C_POW) {
        const c_binary_fn f = c_binary[which];
        for (size_t i = 0; i < n; ++i) {
            const double _Complex r = f(to_c(x[i]), to_c(y[i]));
            re += creal(r);
            im += cimag(r);
        }
    } else {
        const c_unary_fn f = c_unary[which];
        for (size_t i = 0; i < n; ++i) {
            const double _Complex r = f(to_c(x[i]));
            re += creal(r);
            im += cimag(r);
        }
    }
    return re + im;
}
