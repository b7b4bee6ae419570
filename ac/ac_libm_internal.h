/* The runtime's math library's toolkit (acm_*.cpp): the double-double type and the error-free
 * transformations it is built from, the FMA dispatch of the fast stages, their result type and
 * rounding test, and the generated constants and tables.
 *
 * A double-double value hi + lo holds about 106 significant bits, with |lo| <= ulp(hi)/2, so the
 * double nearest it is hi. The error-free transformations need round-to-nearest doubles without
 * contraction into fused multiply-adds, which the runtime's build flags (-ffp-contract=off,
 * SSE2) guarantee. */
#ifndef AC_LIBM_INTERNAL_H
#define AC_LIBM_INTERNAL_H

#include "ac/ac_internal.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

/* The fast stages and their helpers are inlined whole into each variant (see the dispatch). */
#define ACM_INLINE inline __attribute__((always_inline))

namespace acm {

struct dd {
    double hi;
    double lo;
};

inline constexpr double inf = __builtin_inf();
inline constexpr double qnan = __builtin_nan("");

inline uint64_t bits_of(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

inline double from_bits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

/* 2^k for -1022 <= k <= 1023. */
inline double pow2(int k)
{
    return from_bits((uint64_t)(k + 1023) << 52);
}

/* x, or for a subnormal x the normal x 2^54 with 54 taken off *e: x = result 2^(*e - e0). */
ACM_INLINE double scale_subnormal(double x, int *e)
{
    if (fabs(x) < 0x1p-1022) {
        *e -= 54;
        return x * 0x1p54;
    }
    return x;
}

/* ---- Error-free transformations and double-double arithmetic ---- */

/* s + e = a + b exactly. */
inline dd two_sum(double a, double b)
{
    double s = a + b;
    double bb = s - a;
    double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

/* The same when |a| >= |b| or a is zero. */
inline dd fast_two_sum(double a, double b)
{
    double s = a + b;
    double e = b - (s - a);
    return {s, e};
}

/* a = hi + lo, each of at most 26 bits (Veltkamp). |a| < 2^995. */
inline void split(double a, double *hi, double *lo)
{
    double c = 134217729.0 * a; /* 2^27 + 1 */
    *hi = c - (c - a);
    *lo = a - *hi;
}

/* p + e = a * b exactly, barring underflow (Dekker). */
inline dd two_prod(double a, double b)
{
    double p = a * b;
    double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, e};
}

inline dd dd_add(dd a, dd b)
{
    dd s = two_sum(a.hi, b.hi);
    dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = fast_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return fast_two_sum(s.hi, s.lo);
}

/* a + b when |a| >= |b| (a polynomial's constant term and the rest): no cancellation, so
 * one fast two-sum of the high parts does. */
inline dd dd_add_dominant(dd a, dd b)
{
    dd s = fast_two_sum(a.hi, b.hi);
    s.lo += a.lo + b.lo;
    return fast_two_sum(s.hi, s.lo);
}

inline dd dd_neg(dd a)
{
    return {-a.hi, -a.lo};
}

inline dd dd_sub(dd a, dd b)
{
    return dd_add(a, dd_neg(b));
}

inline dd dd_add_d(dd a, double b)
{
    dd s = two_sum(a.hi, b);
    s.lo += a.lo;
    return fast_two_sum(s.hi, s.lo);
}

inline dd dd_mul(dd a, dd b)
{
    dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

inline dd dd_mul_d(dd a, double b)
{
    dd p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return fast_two_sum(p.hi, p.lo);
}

/* a / b by long division: three quotient digits. */
inline dd dd_div(dd a, dd b)
{
    double q1 = a.hi / b.hi;
    dd r = dd_sub(a, dd_mul_d(b, q1));
    double q2 = r.hi / b.hi;
    r = dd_sub(r, dd_mul_d(b, q2));
    double q3 = r.hi / b.hi;
    return dd_add_d(fast_two_sum(q1, q2), q3);
}

/* ---- The fast stages' exact product and multiply-add, with or without a fused multiply-add ----
 *
 * Each fast stage is a template on F, inlined whole into its caller: the F = true variant
 * into a function compiled for FMA (x86-64 processors that have it, chosen at run time), the
 * plain variant everywhere else (the 32-bit SSE2 build, the Windows DLL). mul_exact gives
 * p + e = a b exactly either way (Dekker's product has no error either); madd rounds once or
 * twice, and the bounds count two. The variants may differ in the last bits of what they
 * compute, never in what they return: the correctly rounded value. */

/* The dispatch, the one place that chooses a variant.
 *
 * ACM_ENTRY(ret, name, impl, params, args) defines the C entry point name params, which runs
 * impl<true> args (compiled for FMA) on a processor with FMA and impl<false> args otherwise.
 * In the library as shipped on x86-64 ELF, name is an indirect function: the loader calls its
 * resolver once, which picks a variant, and every call then goes straight to that variant, with
 * no test and no writable state of the runtime's. Where there is no indirect function (the
 * 32-bit SSE2 build, the Windows DLL) the plain variant is the entry point's body.
 *
 * ACM_VARIANTS(ret, name, impl, params, args) defines a file-local name params that tests
 * use_fma() on each call, beside name_fma and name_plain: the fast stages the tests reach.
 *
 * The tests' build of the runtime (ACM_TESTING) adds fma_disabled, a switch that runs the
 * plain variants on a processor with FMA, whose results must be the same bits (the path an
 * x86-64 processor without FMA takes); its entry points test use_fma() on each call. */
#if defined(__x86_64__) && defined(__GNUC__)
#define ACM_FMA_DISPATCH 1
#else
#define ACM_FMA_DISPATCH 0
#endif
#if ACM_FMA_DISPATCH && defined(__ELF__) && !defined(ACM_TESTING)
#define ACM_IFUNC 1
#else
#define ACM_IFUNC 0
#endif

#ifdef ACM_TESTING
/* Set by the tests (tests/ac/fma_switch.cpp, ACM_FMA=off) to run the plain variants. */
inline bool fma_disabled = false;
#endif

/* Whether the FMA variants run. */
ACM_INLINE bool use_fma()
{
#if ACM_FMA_DISPATCH && defined(ACM_TESTING)
    return __builtin_cpu_supports("fma") && !fma_disabled;
#elif ACM_FMA_DISPATCH
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

#if ACM_FMA_DISPATCH
#define ACM_VARIANTS(ret, name, impl, params, args)                                             \
    __attribute__((target("fma"))) static ret name##_fma params { return impl<true> args; }  \
    static ret name##_plain params { return impl<false> args; }                               \
    static ret name params { return acm::use_fma() ? name##_fma args : name##_plain args; }
#else
#define ACM_VARIANTS(ret, name, impl, params, args)               \
    static ret name##_plain params { return impl<false> args; } \
    static ret name params { return name##_plain args; }
#endif

#if ACM_IFUNC
#if defined(__clang__)
#define ACM_RESOLVER_UNINSTRUMENTED \
    __attribute__((no_sanitize("address", "undefined", "coverage"), visibility("hidden")))
#else
#define ACM_RESOLVER_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined"), visibility("hidden")))
#endif
/* The resolver runs before the program's constructors, so it initializes the processor's
 * description itself; and before the sanitizers' runtimes are set up (their shadow memory
 * is not mapped yet), so it is not instrumented (nor for the fuzzers' coverage). It is hidden
 * rather than static: clang takes an ifunc's resolver by its symbol name, which a static
 * function's is not. */
#define ACM_ENTRY(ret, name, impl, params, args)                                               \
    __attribute__((target("fma"))) static ret name##_fma params { return impl<true> args; } \
    static ret name##_plain params { return impl<false> args; }                              \
    extern "C" {                                                                             \
    ACM_RESOLVER_UNINSTRUMENTED ret (*name##_resolve())params                               \
    {                                                                                        \
        __builtin_cpu_init();                                                                \
        return __builtin_cpu_supports("fma") ? name##_fma : name##_plain;                    \
    }                                                                                        \
    ret name params __attribute__((ifunc(#name "_resolve")));                                \
    }
#else
#define ACM_ENTRY(ret, name, impl, params, args) \
    ACM_VARIANTS(ret, name##_any, impl, params, args) \
    extern "C" ret name params { return name##_any args; }
#endif

template <bool F>
ACM_INLINE dd mul_exact(double a, double b)
{
    if constexpr (F) {
        double p = a * b;
        return {p, __builtin_fma(a, b, -p)};
    } else {
        return two_prod(a, b);
    }
}

template <bool F>
ACM_INLINE double madd(double a, double b, double c)
{
    if constexpr (F)
        return __builtin_fma(a, b, c);
    else
        return a * b + c;
}

template <bool F>
ACM_INLINE dd dd_mul_t(dd a, dd b)
{
    dd p = mul_exact<F>(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

/* -v when `negative`, without a branch. */
ACM_INLINE double flip_sign(double v, bool negative)
{
    return from_bits(bits_of(v) ^ (uint64_t)negative << 63);
}

/* ---- The fast stages' result and the rounding test ---- */

/* f(x) = (hi + lo) 2^k + d with |d| <= err 2^k (|lo| <= ulp(hi)); the caller scales by 2^k
 * (k = 0 but for the exponential family) only where the result is normal. */
struct fast_result {
    double hi, lo, err;
    int k;
};

/* Ziv's rounding test: the double nearest (hi + lo) 2^k when it is also the double nearest
 * every value within err 2^k of it, and a normal number; false when the next stage must
 * decide. The sums lo +- err round by at most u |lo| + u err: each bound leaves room for them.
 * (hi + lo rounded is the same double when they agree, rounding being monotonic, but one more
 * addition: slower in throughput, no faster in the latency measured.) */
ACM_INLINE bool round_test(fast_result f, double *out)
{
    double up = f.hi + (f.lo + f.err);
    double down = f.hi + (f.lo - f.err);
    if (up != down)
        return false;
    if (f.k < -1021)
        return false; /* the result may be subnormal: rounded by the accurate stage */
    /* 2^k in factors of at most 2^1023 (pow2's range): each product is exact until one
     * overflows, and that one rounds to infinity as the exact value does */
    double v = up;
    int k = f.k;
    for (; k > 1023; k -= 1023)
        v *= 0x1p1023;
    *out = v * pow2(k);
    return true;
}

/* ---- Circular family: the fixed-point type of the accurate paths (acm_trig_internal.h) ---- */

/* A non-negative number w[0] + w[1] 2^-32 + ... + w[8] 2^-256. */
struct fx {
    uint32_t w[9];
};

/* cbrt's two stages, for the tests (acm_cbrt.cpp): the fast stage's cbrt |x| = (hi + lo) 2^k
 * within err 2^k, and the exact decision on the fast stage's result, for finite x != 0. */
AC_HIDDEN fast_result cbrt_fast(double x);
AC_HIDDEN double cbrt_accurate(double x);

} // namespace acm

#include "ac/ac_libm_tables.h"

#endif /* AC_LIBM_INTERNAL_H */
