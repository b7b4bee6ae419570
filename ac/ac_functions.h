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
/* Scales by the larger divisor part above 1e150 (and when both are below 1e-150); no test
 * for a zero divisor. */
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

/* z = x + iy. sinh and the circular sin and cos saturate: their hyperbolic factors are taken
 * at x (or y) clamped to [-50, 50]; cosh is not clamped and overflows above |x| ~ 709.78. */
ac_complex ac_sh(ac_complex z);                   /* (cos y sinh x, sin y cosh x), clamped */
ac_complex ac_ch(ac_complex z);                   /* (cos y, +0) for x = 0; ((1/e + e)/2, +0) for y = 0 */
ac_complex ac_th(ac_complex z);                   /* (1, 0) for x > 40; else (w - 1)/(w + 1), w = ac_exp(2z) */
/* The inverses, literally: log(z + sqrt(z^2 + 1)), log(z + sqrt(z^2 - 1)) and
 * log((1 + z)/(1 - z))/2, with ac_sqrt's principal root and ac_log_n, which reports
 * "Nul parameter in function LOG()" when its argument is exactly zero. */
ac_complex ac_ash(ac_complex z);
ac_complex ac_ach(ac_complex z);
ac_complex ac_ath(ac_complex z);

/* ---- Circular functions and two-argument arctangent ---- */

ac_complex ac_sin(ac_complex z);                  /* (sin x cosh y, cos x sinh y), clamped */
ac_complex ac_cos(ac_complex z);                  /* (cos x cosh y, -sin x sinh y), clamped */
/* sin z / cos z; for y > 40, (s + ic)/(c - is) with s = sin x, c = cos x, which is i. */
ac_complex ac_tan(ac_complex z);
/* -i asinh(iz), -i acosh(z) and -i atanh(iz), with the inverses above. */
ac_complex ac_asin(ac_complex z);
ac_complex ac_acos(ac_complex z);
ac_complex ac_atan(ac_complex z);
/* atan(b / a): the first operand is the divisor (the reverse of atan2(y, x)), and no quadrant
 * is looked at, so (-1, 0) and (1, 0) give -pi/4. */
ac_complex real_ac_atan2(double a, ac_complex b);
ac_complex ac_real_atan2(ac_complex a, double b);
ac_complex ac_atan2(ac_complex a, ac_complex b);

/* ---- Real and integer powers ---- */

/* pow(x, y) on every path, after "X = 0.0 and Y <= 0.0 in function X**Y" for a zero base with
 * y <= 0, or "X < 0.0 and Y non integer in function X**Y" for a negative base whose exponent
 * has a fractional part (a NaN exponent counts). At most one message per call. */
double real_pow(double x, double y);
double int_real_pow(int64_t x, double y);
/* x^n in polar form: |x|^n (cos n arg x, sin n arg x), |x| an unscaled sqrt(re^2 + im^2).
 * A zero base gives itself for n > 0. For n <= 0 it reports
 * "X = 0.0 and Y <= 0.0 in function X**Y" and gives (pow(0.0, n), +0): (1, 0) for n = 0, as
 * 0.0**0.0 does, and (+inf, 0) for n < 0, as int_real_pow(0, n) does. */
ac_complex ac_int_pow(ac_complex x, int64_t n);
ac_complex jac_ac_int_pow(ac_complex x, int64_t n);     /* x itself for a zero base; no messages */

/* ---- Complex powers and their Jacobians ---- */

/* A real base b with a complex exponent y: pow(b, Re y) (cos t, sin t), t = Im y log b.
 * With Im y zero, int_ac_pow and real_ac_pow give (int_real_pow or real_pow (x, Re y), +0),
 * with their messages. A zero base with a zero exponent reports
 * "Nul parameters in function X**Y" and gives (1, 0), as 0.0**0.0 does. A base <= 0 with a
 * non-zero (or NaN) Im y reports "X <= 0.0 in function X**Y" and gives what ac_pow gives for
 * the base as a complex value (x, +0): (0, 0) for a zero base, and the principal value
 * exp(y (log|x| + i pi)) for a negative one. */
ac_complex int_ac_pow(int64_t x, ac_complex y);
ac_complex real_ac_pow(double x, ac_complex y);
/* exp(y log x) with ac_log_n and ac_exp; a zero base gives (0, 0) for y > 0 or NaN, and for
 * y <= 0 reports "X = 0.0 and Y <= 0.0 in function X**Y", then runs the formula, whose
 * ac_log_n reports "Nul parameter in function LOG()". */
ac_complex ac_real_pow(ac_complex x, double y);
/* exp(y log x); (0, 0) for a zero base, (1, 0) for a zero exponent; both zero reports
 * "Nul parameters in function X**Y" and gives (1, 0). */
ac_complex ac_pow(ac_complex x, ac_complex y);
/* The Jacobian variants never report. A zero base gives (0, 0) for every exponent; any other
 * base takes the general formula of the twin: the polar formula for every real base (a
 * negative one gives NaN parts) and exponent, exp(y log x) for a complex base, with the zero
 * exponent of jac_ac_pow kept: (1, 0). */
ac_complex jac_int_ac_pow(int64_t x, ac_complex y);
ac_complex jac_real_ac_pow(double x, ac_complex y);
ac_complex jac_ac_real_pow(ac_complex x, double y);
ac_complex jac_ac_pow(ac_complex x, ac_complex y);

#ifdef __cplusplus
}
#endif

#endif /* AC_FUNCTIONS_H */
