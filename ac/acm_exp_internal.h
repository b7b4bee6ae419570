/* Hidden helpers of the exponential family (acm_exp_log.cpp, acm_exp_accurate.cpp).
 *
 * Each function is computed the way correctly rounded libraries do (Ziv): a fast stage in
 * double arithmetic gives hi + lo with a proven bound err on its error, and a rounding test
 * returns the double nearest hi + lo when every value within err of it rounds to that same
 * double; otherwise an accurate stage in 256-bit arithmetic decides. The fast stages are
 * exposed to the tests, which check their bounds against MPFR and count how often the
 * accurate stage is needed. */
#ifndef ACM_EXP_INTERNAL_H
#define ACM_EXP_INTERNAL_H

#include "ac/ac_libm_internal.h"

namespace acm {

/* The fast stage's result: f(x) = (hi + lo) 2^k (1 + d), |d| <= err / |hi|; the caller scales
 * by 2^k only where the result is normal. */
struct fast_result {
    double hi, lo, err;
    int k;
};

/* The rounding test: the double nearest (hi + lo) 2^k when it is also the double nearest every
 * value within err 2^k of it, and a normal number; false when the accurate stage must decide. */
inline bool round_test(fast_result f, double *out)
{
    double up = f.hi + (f.lo + f.err);
    double down = f.hi + (f.lo - f.err);
    if (up != down)
        return false;
    if (f.k < -1021)
        return false; /* the result may be subnormal: rounded by the accurate stage */
    /* 2^k in factors of at most 2^1023 (pow2's range): each product is exact until one
     * overflows, and that one rounds to infinity as the exact value does */
    int k = f.k;
    for (; k > 1023; k -= 1023)
        up *= 0x1p1023;
    *out = up * pow2(k);
    return true;
}

/* Fast stages, for arguments their callers have checked (see each definition). */
AC_HIDDEN fast_result exp_fast(double x);
AC_HIDDEN fast_result log_fast(double x);
AC_HIDDEN fast_result pow_fast(double x, double y);
AC_HIDDEN fast_result sinh_fast(double x);
AC_HIDDEN fast_result cosh_fast(double x);

/* Accurate stages: the correctly rounded result for any finite argument their callers pass
 * (exp: |x| <= 746; log: finite x > 0; pow: x > 0 finite, y finite with |y log x| < 1100;
 * sinh, cosh: |x| <= 711), rounding and overflow as IEEE-754 does. */
AC_HIDDEN double exp_accurate(double x);
AC_HIDDEN double log_accurate(double x);
AC_HIDDEN double pow_accurate(double x, double y);
AC_HIDDEN double sinh_accurate(double x);
AC_HIDDEN double cosh_accurate(double x);

/* x^y for x > 0 when it is exactly a double or exactly halfway between two (y an integer or
 * a multiple of a power of 1/2 no finer than 1/32, x a matching power): sets *out, true. */
AC_HIDDEN bool pow_exact(double x, double y, double *out);

} // namespace acm

#endif /* ACM_EXP_INTERNAL_H */
