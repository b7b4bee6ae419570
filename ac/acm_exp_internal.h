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

/* Fast stages, for arguments their callers have checked (see each definition). */
AC_HIDDEN fast_result exp_fast(double x);
AC_HIDDEN fast_result exp_quick(double x); /* exp's first, looser stage: exp_fast decides what it leaves */
AC_HIDDEN fast_result log_fast(double x);
AC_HIDDEN fast_result log_quick(double x); /* log's first, looser stage */
AC_HIDDEN fast_result pow_fast(double x, double y);
AC_HIDDEN fast_result pow_quick(double x, double y); /* pow's first, looser stage */
AC_HIDDEN fast_result sinh_fast(double x);
AC_HIDDEN fast_result cosh_fast(double x);
AC_HIDDEN fast_result sinh_quick(double x); /* sinh's and cosh's first stages, for 4 <= x <= 710.5 */
AC_HIDDEN fast_result cosh_quick(double x);

/* Accurate stages: the correctly rounded result for any finite argument their callers pass
 * (exp: |x| <= 746; log: finite x > 0; pow: x > 0 finite, y finite with |y log x| < 1100;
 * sinh, cosh: |x| <= 711), rounding and overflow as IEEE-754 does. */
AC_HIDDEN double exp_accurate(double x);
AC_HIDDEN double log_accurate(double x);
AC_HIDDEN double pow_accurate(double x, double y);
AC_HIDDEN double sinh_accurate(double x);
AC_HIDDEN double cosh_accurate(double x);

#ifdef ACM_TESTING
/* The tests' build counts the accurate stage's undecided roundings: the interval of its proven
 * bound around its result holding a rounding boundary, which the hard cases never do. One is a
 * fault (the result may be misrounded), and the tests fail on it (tests/ac/fma_switch.cpp). */
inline unsigned long accurate_undecided = 0;
#endif

/* x^y for x > 0 when it is exactly a double or exactly halfway between two (y an integer or
 * a multiple of a power of 1/2 no finer than 1/32, x a matching power): sets *out, true. */
AC_HIDDEN bool pow_exact(double x, double y, double *out);

} // namespace acm

#endif /* ACM_EXP_INTERNAL_H */
