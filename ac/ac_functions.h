/* The AC runtime: complex arithmetic for small-signal analysis, called by generated model code. */
#ifndef AC_FUNCTIONS_H
#define AC_FUNCTIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One complex value: real part, then imaginary part, IEEE-754 doubles. */
typedef struct ac_complex {
    double re;
    double im;
} ac_complex;

/* ---- Arithmetic, conversion, comparisons, physical values, transfer-function accessor ---- */

/* A real operand is applied directly, never widened to a complex value first: in addition and
 * subtraction it meets the real part only, in multiplication it scales both parts. */

ac_complex ac_plus(ac_complex x);                 /* x, bit for bit */
ac_complex ac_minus(ac_complex x);                /* (-x.re, -x.im): both signs flipped */
ac_complex real2complex(double a);                /* (a, +0) */

ac_complex ac_add(ac_complex x, ac_complex y);
ac_complex real_ac_add(double a, ac_complex y);   /* (a + y.re, y.im) */
ac_complex ac_real_add(ac_complex x, double b);   /* (x.re + b, x.im) */
ac_complex ac_sub(ac_complex x, ac_complex y);
ac_complex real_ac_sub(double a, ac_complex y);   /* (a - y.re, -y.im) */
ac_complex ac_real_sub(ac_complex x, double b);   /* (x.re - b, x.im) */
ac_complex ac_mul(ac_complex x, ac_complex y);
ac_complex real_ac_mul(double a, ac_complex y);   /* (a y.re, a y.im) */
ac_complex ac_real_mul(ac_complex x, double b);   /* (x.re b, x.im b) */
/* Scales by the larger divisor part above 1e150; no test for a zero divisor. */
ac_complex ac_div(ac_complex x, ac_complex y);
ac_complex real_ac_div(double a, ac_complex y);   /* unscaled: t = |y|^2 may overflow */
ac_complex ac_real_div(ac_complex x, double b);   /* (x.re / b, x.im / b) */

/* Comparisons: 1 or 0. Equality is IEEE equality of both parts (a real operand has imaginary
 * part exactly 0); the orderings compare real parts only. A NaN makes eq and every ordering
 * false, and neq true. */
int ac_eq(ac_complex x, ac_complex y);
int real_ac_eq(double a, ac_complex y);
int ac_real_eq(ac_complex x, double b);
int ac_neq(ac_complex x, ac_complex y);
int real_ac_neq(double a, ac_complex y);
int ac_real_neq(ac_complex x, double b);
int ac_lt(ac_complex x, ac_complex y);
int real_ac_lt(double a, ac_complex y);
int ac_real_lt(ac_complex x, double b);
int ac_le(ac_complex x, ac_complex y);
int real_ac_le(double a, ac_complex y);
int ac_real_le(ac_complex x, double b);
int ac_gt(ac_complex x, ac_complex y);
int real_ac_gt(double a, ac_complex y);
int ac_real_gt(ac_complex x, double b);
int ac_ge(ac_complex x, ac_complex y);
int real_ac_ge(double a, ac_complex y);
int ac_real_ge(ac_complex x, double b);

/* A physical value (counted in its base unit) times or over the real part of y, rounded down.
 * A NaN, infinite or out-of-range result gives INT64_MIN; phys_ac_div reports
 * "Divide by 0 error" when y.re is zero. */
int64_t phys_ac_mul(int64_t p, ac_complex y);
int64_t phys_ac_div(int64_t p, ac_complex y);

/* The host's transfer-function value for key at z: the host may overwrite either part of a
 * local copy of z, which is returned. */
ac_complex sim_ztf_get_ac_quor_numden(uint32_t key, ac_complex z);

/* ---- Real-part functions: abs, sign, rounding, remainder, extrema ---- */

/* These read real parts only; every ac_complex result has imaginary part +0. */
ac_complex ac_abs(ac_complex x);
ac_complex ac_sign(ac_complex x);                 /* 1, +0 for +-0, -1 otherwise (NaN too) */
ac_complex ac_ceil(ac_complex x);
ac_complex ac_floor(ac_complex x);
ac_complex ac_round(ac_complex x);                /* halves away from zero */
ac_complex ac_trunc(ac_complex x);                /* +0 for +-0 */

/* X - Y floor(X / Y), with the sign of Y; "MOD(X, 0.0) is undefined" when Y is zero. */
double real_mod(double x, double y);
ac_complex ac_mod(ac_complex x, ac_complex y);

/* Strict and ordered: on a tie (+0 against -0 too) or a NaN the right operand wins. */
ac_complex ac_fmin(ac_complex x, ac_complex y);
ac_complex real_ac_fmin(double a, ac_complex y);
ac_complex ac_real_fmin(ac_complex x, double b);
ac_complex ac_fmax(ac_complex x, ac_complex y);
ac_complex real_ac_fmax(double a, ac_complex y);
ac_complex ac_real_fmax(ac_complex x, double b);

/* ---- Modulus, roots, exponential and logarithms ---- */

/* Principal roots, always through the polar form; the root of 0 is (+0, +0). */
ac_complex ac_sqrt(ac_complex z);
ac_complex ac_cbrt(ac_complex z);                 /* r from the host's cbrt */
/* exp(x), continued by its tangent at 40 above 40: (x - 40) C + C, C = 2.35385266837002e17. */
double math_real_exp(double x);
ac_complex ac_exp(ac_complex z);                  /* math_real_exp(re) (cos im, sin im) */
/* "Nul parameter in function LOG()" for z = 0 (and base = 0); the formula goes on. */
ac_complex ac_log_n(ac_complex z);
ac_complex ac_log_base(ac_complex z, double base);

/* ---- Hyperbolic functions ---- */

/* ---- Circular functions and two-argument arctangent ---- */

/* ---- Real and integer powers ---- */

/* ---- Complex powers and their Jacobians ---- */

#ifdef __cplusplus
}
#endif

#endif /* AC_FUNCTIONS_H */
