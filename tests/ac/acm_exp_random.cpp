// The long random run of the exponential family and cbrt, by hand (not a CTest test):
//   acm_exp_random <exp|log|pow|sinh|cosh|cbrt> <count> [seed]
// Compares every result bit for bit with MPFR's correctly rounded one (53 bits, the double
// exponent range, subnormals by mpfr_subnormalize) on arguments drawn over the whole domain:
// random bit patterns (every binade equally) mixed with uniform draws over the usual range.
// Prints the count, the mismatches (at most 20) and how many calls the fast stage left to the
// accurate stage. Exit status 1 on any mismatch.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <mpfr.h>

#include "ac/acm_exp_internal.h"

namespace {

double from_bits(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The double nearest f(x) (or f(x, y)).
struct Ref {
    mpfr_t a, b, r;
    Ref()
    {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_inits2(53, a, b, r, (mpfr_ptr) nullptr);
    }
    ~Ref() { mpfr_clears(a, b, r, (mpfr_ptr) nullptr); }
    double unary(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x)
    {
        mpfr_set_d(a, x, MPFR_RNDN);
        int t = f(r, a, MPFR_RNDN);
        t = mpfr_subnormalize(r, t, MPFR_RNDN);
        return mpfr_get_d(r, MPFR_RNDN);
    }
    double pow(double x, double y)
    {
        mpfr_set_d(a, x, MPFR_RNDN);
        mpfr_set_d(b, y, MPFR_RNDN);
        int t = mpfr_pow(r, a, b, MPFR_RNDN);
        t = mpfr_subnormalize(r, t, MPFR_RNDN);
        return mpfr_get_d(r, MPFR_RNDN);
    }
};

bool same(double a, double b)
{
    if (a != a || b != b)
        return a != a && b != b;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <exp|log|pow|sinh|cosh|cbrt> <count> [seed]\n", argv[0]);
        return 2;
    }
    const char *fn = argv[1];
    const long long n = std::atoll(argv[2]);
    std::mt19937_64 g(argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Ref ref;
    long long bad = 0, accurate = 0;
    for (long long i = 0; i < n; ++i) {
        double x, y = 0.0, got, want, r;
        bool decided = true;
        // Half from random bit patterns (sign and exponent within the domain), half uniform
        // over the usual range.
        const bool bits = i & 1;
        if (!std::strcmp(fn, "exp")) {
            x = bits ? from_bits(g() & 0x40ffffffffffffffULL) * (g() & 1 ? -1.0 : 1.0) : -745.2 + 1455.0 * unit(g);
            if (std::fabs(x) > 746.0)
                x = std::fmod(x, 746.0);
            got = __acm_exp(x), want = ref.unary(mpfr_exp, x);
            if (std::fabs(x) >= 0x1p-54 && x < 709.8 && x > -745.2)
                decided = acm::round_test(acm::exp_fast(x), &r);
        } else if (!std::strcmp(fn, "log")) {
            x = bits ? from_bits(g() % 0x7ff0000000000000ULL) : std::exp(-700.0 + 1400.0 * unit(g));
            got = __acm_log(x), want = ref.unary(mpfr_log, x);
            decided = x == 0.0 || x == 1.0 || acm::round_test(acm::log_fast(x), &r);
        } else if (!std::strcmp(fn, "sinh") || !std::strcmp(fn, "cosh")) {
            const bool s = fn[0] == 's';
            x = bits ? from_bits(g() & 0x408fffffffffffffULL) * (g() & 1 ? -1.0 : 1.0) : -50.0 + 100.0 * unit(g);
            if (std::fabs(x) > 711.0)
                x = std::fmod(x, 711.0);
            got = s ? __acm_sinh(x) : __acm_cosh(x);
            want = ref.unary(s ? mpfr_sinh : mpfr_cosh, x);
            const double ax = std::fabs(x);
            if (ax >= 0x1p-26 && ax <= 710.5)
                decided = acm::round_test(s ? acm::sinh_fast(ax) : acm::cosh_fast(ax), &r);
        } else if (!std::strcmp(fn, "pow")) {
            // x any positive double, y such that |y log x| spans the range of results, or y a
            // random double; negative x with integer y.
            x = bits ? from_bits(g() % 0x7ff0000000000000ULL) : std::exp(-20.0 + 40.0 * unit(g));
            const double l = std::log(x);
            if (i % 4 < 2 || l == 0.0)
                y = from_bits(g() & 0x40ffffffffffffffULL) * (g() & 1 ? -1.0 : 1.0);
            else
                y = (-745.0 + 1455.0 * unit(g)) / l;
            if (i % 8 == 7) {
                y = std::floor(y);
                x = -x;
            }
            got = __acm_pow(x, y), want = ref.pow(x, y);
            const double ax = std::fabs(x), t = y * std::log(ax);
            if (ax != 1.0 && ax != 0.0 && std::isfinite(t) && t > -745.0 && t < 709.0 && y != 0.0)
                decided = acm::round_test(acm::pow_fast(ax, y), &r);
        } else if (!std::strcmp(fn, "cbrt")) {
            x = bits ? from_bits(g() % 0x7ff0000000000000ULL) : 1.0 + 7.0 * unit(g);
            if (g() & 1)
                x = -x;
            got = __acm_cbrt(x), want = ref.unary(mpfr_cbrt, x);
            decided = x == 0.0 || acm::round_test(acm::cbrt_fast(x), &r);
        } else {
            std::fprintf(stderr, "%s: unknown function %s\n", argv[0], fn);
            return 2;
        }
        accurate += !decided;
        if (!same(got, want) && ++bad <= 20)
            std::printf("MISMATCH %s(%a, %a) = %a, correctly rounded %a\n", fn, x, y, got, want);
    }
    std::printf("%s: %lld random arguments, %lld misrounded, %lld to the accurate stage (%.2g)\n", fn, n, bad,
                accurate, (double)accurate / (double)n);
    return bad ? 1 : 0;
}
