/* Helpers shared inside the AC runtime. None of these is part of the runtime's interface, and
 * none can meet a name of the model that links the runtime:
 *   - the functions of more than one unit are named in the reserved space
 *     (__ac_, __acm_; the math library's helpers are in the C++ namespace acm), which conforming
 *     model code cannot define, and have hidden visibility, so they stay inside whatever shared
 *     object links the runtime;
 *   - the modulus and the clamped hyperbolic functions are static inline: each unit that uses
 *     them has its own copy, and the archive defines no symbol for them. */
#ifndef AC_INTERNAL_H
#define AC_INTERNAL_H

#include "ac/ac_functions.h"

#include <math.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define AC_HIDDEN /* a DLL exports only what it marks */
#else
#define AC_HIDDEN __attribute__((visibility("hidden")))
#endif

/* ---- Messages ---- */

/* The runtime's seven messages, in the order of the message table (ac_messages.cpp). */
enum ac_message {
    AC_MSG_DIVIDE_BY_ZERO,    /* phys_ac_div */
    AC_MSG_MOD_ZERO,          /* real_mod */
    AC_MSG_LOG_NUL,           /* ac_log_n, ac_log_base */
    AC_MSG_POW_ZERO_BASE,     /* ac_int_pow, int_real_pow, real_pow, ac_real_pow */
    AC_MSG_POW_NEGATIVE_BASE, /* int_real_pow, real_pow */
    AC_MSG_POW_NUL,           /* int_ac_pow, real_ac_pow, ac_pow */
    AC_MSG_POW_NONPOSITIVE,   /* int_ac_pow, real_ac_pow */
    AC_MSG_COUNT
};

/* Reports a fault through the host's ac_gcc_error_message(0, text), text the message's exact
 * words, ignoring its result. The caller then goes on with its ordinary computation. */
AC_HIDDEN void __ac_report(enum ac_message msg);

/* ---- The modulus ---- */

/* |re + i im| (the radius of the polar functions), by three steps, the real part tested first:
 *   |re| > 1e150: t = im/re, |z| = |re| sqrt(t^2 + 1)
 *   |im| > 1e150: t = re/im, |z| = |im| sqrt(t^2 + 1)
 *   otherwise:    |z| = sqrt(re^2 + im^2)
 * Each step's bits stand wherever it is sound. Two bands are repaired:
 *   step 1, t^2 overflows (|im/re| > 2^512, re = 2e150, im = 1e300): the larger part im is
 *     factored out instead, s = re/im, |z| = |im| sqrt(s^2 + 1). Step 2's |t| is below 1.
 *   step 3, re^2 + im^2 < 2^-1022 (both parts below about 2^-511, the sum subnormal or 0): the
 *     same sum of the parts scaled by 2^600 (exact), its root scaled back by 2^-600.
 * A NaN part gives NaN; zero gives +0. Each unit that includes this header has its own copy. */
static inline double ac_module(double re, double im)
{
    const double ar = fabs(re), ai = fabs(im);
    if (ar > 1e150) {
        const double t = im / re;
        const double tt = t * t;
        if (tt == HUGE_VAL) {
            const double s = re / im;
            return ai * sqrt(s * s + 1.0);
        }
        return ar * sqrt(tt + 1.0);
    }
    if (ai > 1e150) {
        const double t = re / im;
        return ai * sqrt(t * t + 1.0);
    }
    const double sum = re * re + im * im;
    if (sum < 0x1p-1022 && (ar != 0.0 || ai != 0.0)) {
        const double sr = re * 0x1p600, si = im * 0x1p600;
        return sqrt(sr * sr + si * si) * 0x1p-600;
    }
    return sqrt(sum);
}

/* ---- The runtime's math library ---- */

/* The transcendental functions the runtime is built on. They are compiled into the runtime
 * (acm_*.cpp) rather than taken from the platform, whose last bits differ between targets (the
 * 32-bit x86 libm differs from the 64-bit one in up to 3 ulp): these give the same bits on
 * every target. Call these, never <math.h>'s exp, log, pow, sin, cos, sinh, cosh or atan2.
 * sqrt, floor, ceil, modf and fabs are exact everywhere and come from <math.h>. ac_cbrt calls
 * the host's cbrt, by its C name (the model's ABI); __acm_cbrt is the correctly rounded cube
 * root that simhost gives models as that cbrt. */
AC_HIDDEN double __acm_exp(double x);
AC_HIDDEN double __acm_log(double x);
AC_HIDDEN double __acm_pow(double x, double y);
AC_HIDDEN double __acm_sin(double x);
AC_HIDDEN double __acm_cos(double x);
/* __acm_sin(x) and __acm_cos(x), the same bits, for about the cost of one; returned in
 * registers where the ABI allows (x86-64). */
typedef struct {
    double sin, cos;
} acm_sincos_pair;
AC_HIDDEN acm_sincos_pair __acm_sincos(double x);
AC_HIDDEN double __acm_sinh(double x);
AC_HIDDEN double __acm_cosh(double x);
AC_HIDDEN double __acm_atan2(double y, double x);
AC_HIDDEN double __acm_cbrt(double x);

/* ---- Clamped hyperbolic functions ---- */

/* sinh and cosh of x clamped to [-50, 50] (a NaN passes through): the factors of ac_sh,
 * ac_sin and ac_cos, which therefore never overflow; at most sinh(50) = 2.592352764293536e21. */
static inline double sinh_limit(double x)
{
    if (x > 50.0)
        return __acm_sinh(50.0);
    if (x < -50.0)
        return __acm_sinh(-50.0);
    return __acm_sinh(x); /* NaN included */
}

static inline double cosh_limit(double x)
{
    if (x > 50.0)
        return __acm_cosh(50.0);
    if (x < -50.0)
        return __acm_cosh(-50.0);
    return __acm_cosh(x);
}

#ifdef __cplusplus
}
#endif

#endif /* AC_INTERNAL_H */
