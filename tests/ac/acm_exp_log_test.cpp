// The exponential family (acm_exp_log.cpp, acm_exp_accurate.cpp) against MPFR: correctly
// rounded on the published hard cases and on pow's exact and halfway families; each fast
// stage within its bound on its worst arguments; the accurate stage taken on every hard case
// and on fewer than 1 in 1000 random calls.
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "ac/acm_exp_internal.h"
#include "tests/ac/acm_exp_log_cases.h"
#include "tests/support/double_bits.h"

namespace {

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// The correctly rounded value, from 400 bits.
struct Mp {
    mpfr_t v;
    Mp() { mpfr_init2(v, 400); }
    ~Mp() { mpfr_clear(v); }
    Mp(const Mp &) = delete;
    Mp &operator=(const Mp &) = delete;
};

double ref1(MpfrUnary f, double x)
{
    Mp a, r;
    mpfr_set_d(a.v, x, MPFR_RNDN);
    f(r.v, a.v, MPFR_RNDN);
    return mpfr_get_d(r.v, MPFR_RNDN);
}

double ref_pow(double x, double y)
{
    Mp a, b, r;
    mpfr_set_d(a.v, x, MPFR_RNDN);
    mpfr_set_d(b.v, y, MPFR_RNDN);
    mpfr_pow(r.v, a.v, b.v, MPFR_RNDN);
    return mpfr_get_d(r.v, MPFR_RNDN);
}

// |f - (hi + lo) 2^k| <= err 2^k, f the exact value to 400 bits.
testing::AssertionResult within_bound(const acm::fast_result &f, mpfr_srcptr exact)
{
    Mp d;
    mpfr_mul_2si(d.v, exact, -f.k, MPFR_RNDN);
    mpfr_sub_d(d.v, d.v, f.hi, MPFR_RNDN);
    mpfr_sub_d(d.v, d.v, f.lo, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    if (mpfr_cmp_d(d.v, f.err) <= 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "error " << mpfr_get_d(d.v, MPFR_RNDN) / std::fabs(f.hi)
                                       << " (relative) beyond the bound " << f.err / std::fabs(f.hi);
}

bool fast_decides(const acm::fast_result &f)
{
    double r;
    return acm::round_test(f, &r);
}

struct UnaryFamily {
    const char *name;
    double (*fn)(double);
    MpfrUnary ref;
    acm::fast_result (*fast)(double);
};

const UnaryFamily kExp{"exp", __acm_exp, mpfr_exp, acm::exp_fast};
const UnaryFamily kExpQuick{"exp (first stage)", __acm_exp, mpfr_exp, acm::exp_quick};
const UnaryFamily kLog{"log", __acm_log, mpfr_log, acm::log_fast};
const UnaryFamily kLogQuick{"log (first stage)", __acm_log, mpfr_log, acm::log_quick};
const UnaryFamily kSinh{"sinh", __acm_sinh, mpfr_sinh, acm::sinh_fast};
const UnaryFamily kCosh{"cosh", __acm_cosh, mpfr_cosh, acm::cosh_fast};
const UnaryFamily kSinhQuick{"sinh (first stage)", __acm_sinh, mpfr_sinh, acm::sinh_quick};
const UnaryFamily kCoshQuick{"cosh (first stage)", __acm_cosh, mpfr_cosh, acm::cosh_quick};

// ---- Hard cases ----

// Whether the exact value lies within 2^-80 (relative) of a point halfway between two doubles.
bool near_halfway(mpfr_srcptr exact)
{
    Mp m, d;
    mpfr_set(m.v, exact, MPFR_RNDN);
    long e;
    mpfr_frexp(&e, m.v, m.v, MPFR_RNDN); // |m| in [1/2, 1)
    mpfr_mul_2si(m.v, m.v, 54, MPFR_RNDN);  // halfway points are odd integers now
    mpfr_rint_floor(d.v, m.v, MPFR_RNDN);
    Mp half;
    mpfr_div_2ui(half.v, d.v, 1, MPFR_RNDN);
    if (mpfr_integer_p(half.v))
        mpfr_add_ui(d.v, d.v, 1, MPFR_RNDN); // d odd: the nearest odd integers are d and d + 2
    mpfr_sub(d.v, m.v, d.v, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    if (mpfr_cmp_ui(d.v, 1) > 0)
        mpfr_ui_sub(d.v, 2, d.v, MPFR_RNDN);
    return mpfr_cmp_d(d.v, 0x1p-26) < 0; // 2^-80 of 2^54
}

// Correctly rounded; and every case whose value lies near a halfway point is decided by the
// accurate stage, since the fast stage's bound is wider (the lists also hold cases near
// doubles, hard only for the directed roundings).
void check_hard(const UnaryFamily &f, const double *args, size_t n, bool magnitude_only)
{
    int halfway = 0, accurate = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = args[i];
        EXPECT_SAME_DOUBLE(f.fn(x), ref1(f.ref, x)) << f.name << "(" << fake::hex(x) << ")";
        Mp a, r;
        mpfr_set_d(a.v, x, MPFR_RNDN);
        f.ref(r.v, a.v, MPFR_RNDN);
        if (near_halfway(r.v)) {
            ++halfway;
            accurate += !fast_decides(f.fast(magnitude_only ? std::fabs(x) : x));
        }
    }
    EXPECT_EQ(accurate, halfway) << f.name << ": hard cases decided by the fast stage";
    EXPECT_GT(halfway, 0) << f.name;
    std::printf("%s: %d of %zu hard cases near a halfway point, all to the accurate stage\n", f.name, halfway, n);
}

TEST(LibmHardCases, Exp) { check_hard(kExp, hard::exp_args, std::size(hard::exp_args), false); }
TEST(LibmHardCases, Log) { check_hard(kLog, hard::log_args, std::size(hard::log_args), false); }
TEST(LibmHardCases, Sinh) { check_hard(kSinh, hard::sinh_args, std::size(hard::sinh_args), true); }
TEST(LibmHardCases, Cosh) { check_hard(kCosh, hard::cosh_args, std::size(hard::cosh_args), true); }

// Above 38, cosh x and sinh x are e^x/2 to 2^-109: the same hard cases.
TEST(LibmHardCases, CoshAbove38)
{
    for (double x : hard::sinh_args)
        if (x > 38.0) {
            EXPECT_SAME_DOUBLE(__acm_cosh(x), ref1(mpfr_cosh, x)) << "cosh(" << fake::hex(x) << ")";
            EXPECT_SAME_DOUBLE(__acm_sinh(-x), ref1(mpfr_sinh, -x)) << "sinh(" << fake::hex(-x) << ")";
        }
}

TEST(LibmHardCases, Pow)
{
    for (const auto &c : hard::pow_args)
        EXPECT_SAME_DOUBLE(__acm_pow(c[0], c[1]), ref_pow(c[0], c[1])) << "pow(" << fake::hex(c[0]) << ", "
                                                                     << fake::hex(c[1]) << ")";
}

// ---- pow's exact and halfway results ----

struct PowCase {
    double x, y;
};

void check_pow_cases(const std::vector<PowCase> &cases, const char *family)
{
    int wrong = 0;
    for (const PowCase &c : cases) {
        const double got = __acm_pow(c.x, c.y), want = ref_pow(c.x, c.y);
        if (!fake::same_double(got, want) && ++wrong <= 10)
            ADD_FAILURE() << family << ": pow(" << fake::hex(c.x) << ", " << fake::hex(c.y) << ") = " << fake::hex(got)
                          << ", correctly rounded " << fake::hex(want);
    }
    EXPECT_EQ(wrong, 0) << family << ", of " << cases.size();
}

// x^n for small odd x and every n up to past 2^54: exact results, halfway results (54-bit odd
// parts, like 7^19 and 41^10) and hard ones just beyond; with the signs and scalings by powers
// of two that keep them exact.
TEST(LibmPowExact, IntegerPowers)
{
    std::vector<PowCase> cases;
    for (int a = 3; a < 200; a += 2)
        for (int n = 2; std::pow((double)a, n) < 0x1p60; ++n)
            for (double s : {1.0, -1.0, 0x1p-40, 0x1p30})
                cases.push_back({a * s, (double)n});
    check_pow_cases(cases, "integer powers");
    EXPECT_SAME_DOUBLE(__acm_pow(7.0, 19.0), 0x1.43f9e0d2d93ecp+53); // 7^19 = 11398895185373143, halfway
    EXPECT_SAME_DOUBLE(__acm_pow(41.0, 10.0), ref_pow(41.0, 10.0));
}

// Squares of 27-bit significands (54-bit squares: halfway when the square is odd), cubes of
// 18-bit ones, and square and fourth roots of exact squares and fourth powers, whose results
// are exact; y = 1.5 and 2.5 on squares.
TEST(LibmPowExact, ShortSignificands)
{
    std::mt19937_64 rng(0x5eed);
    std::vector<PowCase> cases;
    for (int i = 0; i < 3000; ++i) {
        const double m27 = (double)((rng() >> 37) | (1ULL << 26) | 1); // odd, 27 bits
        const double m18 = (double)((rng() >> 46) | (1ULL << 17) | 1);
        const double m13 = (double)((rng() >> 51) | (1ULL << 12) | 1);
        const int e = (int)(rng() % 200) - 100;
        cases.push_back({std::ldexp(m27, e), 2.0});
        cases.push_back({std::ldexp(m18, e), 3.0});
        cases.push_back({std::ldexp(m27 * m27, 2 * e), 0.5});
        cases.push_back({std::ldexp(m13 * m13 * m13 * m13, 4 * e), 0.25});
        cases.push_back({std::ldexp(m13 * m13, 2 * e), 1.5});
        cases.push_back({std::ldexp(m13 * m13, 2 * e), 2.5});
        cases.push_back({std::ldexp(m27, e), -1.0});
    }
    check_pow_cases(cases, "short significands");
}

// Powers of two to every exponent, y = -1 and fractional y included, into the subnormal range
// (2^-1075 is halfway between 0 and the least subnormal) and to overflow; subnormal halfway
// results of odd bases: (3 2^-215)^5 = 121.5 2^-1074.
TEST(LibmPowExact, PowersOfTwoAndSubnormalTies)
{
    std::vector<PowCase> cases;
    for (int k = -1074; k <= 1023; k += 7)
        for (double y : {-1.0, 2.0, -2.0, 0.5, 3.0, -0.25, 1.0 / 3.0})
            cases.push_back({std::ldexp(1.0, k), y});
    for (int k = 1; k <= 43; ++k)
        cases.push_back({std::ldexp(1.0, -k), 1075.0 / k});
    cases.push_back({0x1p-215, 5.0});
    for (int a = 1; a < 40; a += 2) {
        cases.push_back({std::ldexp((double)a, -215), 5.0});
        cases.push_back({std::ldexp((double)a, -538), 2.0});
        cases.push_back({std::ldexp((double)a, -359), 3.0});
    }
    cases.push_back({2.0, -1075.0});
    cases.push_back({0.5, 1075.0});
    cases.push_back({0x1p-537, 2.0});
    check_pow_cases(cases, "powers of two");
    EXPECT_SAME_DOUBLE(__acm_pow(2.0, -1075.0), 0.0);
    EXPECT_SAME_DOUBLE(__acm_pow(0x1.8p-214, 5.0), 0x1.e8p-1068);
}

// ---- Table edges ----
//
// Each fast stage splits its argument at the edges of a table or of a branch, and the steps its
// analysis calls exact are exact only if the split falls where the analysis says. The walk
// takes each edge and the arguments 0, 1 and 2 ulps around it: correctly rounded, and the fast
// stage within its bound. exp (and sinh, cosh, pow through it): x = (kd + 1/2) ln2/128, where the
// nearest kd changes, for kd across the range, and the range's thresholds; log: the ends of
// the fast stage's 256 intervals of z in [0.707, 1.414) in several binades, subnormals
// included; pow: the ends of log_core's 128 intervals of m in [1, 2), and y log x on exp's
// edges (x = 2, y = (kd + 1/2)/128).

using fake::around;

// The double nearest (kd + 1/2) ln2/128.
double exp_cell_edge(long kd)
{
    Mp t;
    mpfr_const_log2(t.v, MPFR_RNDN);
    mpfr_mul_d(t.v, t.v, (double)kd + 0.5, MPFR_RNDN);
    mpfr_div_2ui(t.v, t.v, 7, MPFR_RNDN);
    return mpfr_get_d(t.v, MPFR_RNDN);
}

std::vector<long> exp_cells()
{
    std::vector<long> k;
    for (long c : {0L, 1L, 2L, 63L, 64L, 127L, 128L, 129L, 255L, 256L, 1000L, 5567L, 7000L, 90000L, 131000L,
                   131072L, 131086L, 131087L, 134000L, 137540L})
        for (long v : {c, -c - 1})
            k.push_back(v);
    return k;
}

int check_edges(const UnaryFamily &f, const std::vector<double> &args, bool magnitude_only)
{
    int checked = 0, beyond = 0, wrong = 0;
    for (double e : args)
        for (double x : around(e)) {
            const double want = ref1(f.ref, x);
            if (!fake::same_double(f.fn(x), want) && ++wrong <= 5)
                ADD_FAILURE() << f.name << "(" << fake::hex(x) << ") = " << fake::hex(f.fn(x)) << ", correctly rounded "
                              << fake::hex(want);
            ++checked;
            const double ax = magnitude_only ? std::fabs(x) : x;
            if (!std::isfinite(want) || std::fabs(want) < 0x1p-1022 || (magnitude_only && ax < 0x1p-26))
                continue; // settled before the fast stage, or a subnormal result
            Mp a, r;
            mpfr_set_d(a.v, ax, MPFR_RNDN);
            f.ref(r.v, a.v, MPFR_RNDN);
            const testing::AssertionResult ok = within_bound(f.fast(ax), r.v);
            if (!ok && ++beyond <= 5)
                ADD_FAILURE() << f.name << " fast stage (" << fake::hex(ax) << "): " << ok.message();
        }
    EXPECT_EQ(wrong, 0) << f.name;
    EXPECT_EQ(beyond, 0) << f.name;
    return checked;
}

TEST(LibmTableEdges, Exp)
{
    std::vector<double> args;
    for (long kd : exp_cells())
        if (std::fabs(exp_cell_edge(kd)) < 745.0)
            args.push_back(exp_cell_edge(kd));
    for (double t : {0x1p-54, 709.0, 709.78, 709.8, -745.1, -745.2, -708.39, -708.4})
        args.push_back(t);
    std::printf("exp: %d arguments\n", check_edges(kExp, args, false));
    check_edges(kExpQuick, args, false);
}

TEST(LibmTableEdges, SinhAndCosh)
{
    std::vector<double> args;
    for (long kd : exp_cells())
        if (kd >= 0 && exp_cell_edge(kd) < 710.0)
            args.push_back(exp_cell_edge(kd));
    for (double t : {0x1p-26, 0.125, 1.0, 4.0, 20.0, 38.0, 41.6, 710.0, 710.4, 710.5})
        args.push_back(t);
    std::vector<double> both = args;
    for (double v : args)
        both.push_back(-v);
    std::printf("sinh: %d arguments\n", check_edges(kSinh, both, true));
    std::printf("cosh: %d arguments\n", check_edges(kCosh, both, true));
    std::vector<double> quick; // the first stages' domain, from 4 on (its edge's lower neighbours excluded)
    for (double v : args)
        if (v > 4.0)
            quick.push_back(v);
    check_edges(kSinhQuick, quick, true);
    check_edges(kCoshQuick, quick, true);
}

TEST(LibmTableEdges, Log)
{
    std::vector<double> args;
    for (uint64_t i = 0; i <= 256; ++i) {
        const double z = acm::from_bits(acm::LOG_FAST_OFF + (i << 44));
        for (int E : {0, 1, -1, 60, -300, 1023, -1022, -1040, -1073})
            if (std::ldexp(z, E) > 0.0 && std::isfinite(std::ldexp(z, E)))
                args.push_back(std::ldexp(z, E));
    }
    for (double t : {1.0, 0x1p-1022, 0x1.fffffffffffffp1023, 0x1p-1074})
        args.push_back(t);
    std::printf("log: %d arguments\n", check_edges(kLog, args, false));
    check_edges(kLogQuick, args, false);
}

TEST(LibmTableEdges, Pow)
{
    std::vector<std::pair<double, double>> args;
    for (int i = 0; i <= 128; ++i)
        for (double x : around(1.0 + i / 128.0))
            for (int E : {0, -1, 7, -600})
                for (double y : {1.0, -3.25, 0.7, 100.5})
                    args.push_back({std::ldexp(x, E), y});
    for (long kd : exp_cells())
        for (double y : around(((double)kd + 0.5) / 128.0))
            if (std::fabs(y) < 1074.0)
                args.push_back({2.0, y});
    int wrong = 0, beyond = 0;
    for (auto [x, y] : args) {
        const double want = ref_pow(x, y);
        if (!fake::same_double(__acm_pow(x, y), want) && ++wrong <= 5)
            ADD_FAILURE() << "pow(" << fake::hex(x) << ", " << fake::hex(y) << ") = " << fake::hex(__acm_pow(x, y))
                          << ", correctly rounded " << fake::hex(want);
        if (!std::isfinite(want) || want < 0x1p-1022 || x == 1.0)
            continue;
        Mp a, b, r;
        mpfr_set_d(a.v, x, MPFR_RNDN);
        mpfr_set_d(b.v, y, MPFR_RNDN);
        mpfr_pow(r.v, a.v, b.v, MPFR_RNDN);
        const testing::AssertionResult ok = within_bound(acm::pow_fast(x, y), r.v);
        if (!ok && ++beyond <= 5)
            ADD_FAILURE() << "pow fast stage (" << fake::hex(x) << ", " << fake::hex(y) << "): " << ok.message();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(beyond, 0);
    std::printf("pow: %zu arguments\n", args.size());
}

// ---- Fast stages: bounds and how often the accurate stage is needed ----

// The bound holds where each fast stage errs most (|r| at its largest: arguments near
// (k + 1/2) ln2/128 for exp, near the ends of each table interval for log, pow with large
// |y log x|, sinh near 1/8 on both sides), and the accurate stage is needed on fewer than 1 in
// 1000 random arguments over each usual range.
struct BoundCase {
    const char *name;
    std::function<double(std::mt19937_64 &)> arg;
    MpfrUnary ref;
    acm::fast_result (*fast)(double);
    int undecided_per_mille = 1; // a first stage leaves more to the next
};

double uniform(std::mt19937_64 &g, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }

const BoundCase kBoundCases[] = {
    {"exp_usual", [](std::mt19937_64 &g) { return uniform(g, -40.0, 40.0); }, mpfr_exp, acm::exp_fast},
    {"exp_first_stage_usual", [](std::mt19937_64 &g) { return uniform(g, -40.0, 40.0); }, mpfr_exp, acm::exp_quick,
     40},
    {"exp_first_stage_widest_reduction",
     [](std::mt19937_64 &g) {
         const double k = std::floor(uniform(g, -90000.0, 90000.0));
         return (k + 0.5) * 0x1.62e42fefa39efp-8 + uniform(g, -1e-13, 1e-13);
     },
     mpfr_exp, acm::exp_quick, 40},
    {"exp_widest_reduction",
     [](std::mt19937_64 &g) {
         const double k = std::floor(uniform(g, -90000.0, 90000.0));
         return (k + 0.5) * 0x1.62e42fefa39efp-8 + uniform(g, -1e-13, 1e-13);
     },
     mpfr_exp, acm::exp_fast},
    {"log_binades", [](std::mt19937_64 &g) { return std::exp(uniform(g, -700.0, 700.0)); }, mpfr_log, acm::log_fast},
    {"log_first_stage_binades", [](std::mt19937_64 &g) { return std::exp(uniform(g, -700.0, 700.0)); }, mpfr_log,
     acm::log_quick, 1},
    {"log_first_stage_near_1", [](std::mt19937_64 &g) { return 1.0 + uniform(g, -1.0 / 64, 1.0 / 64); }, mpfr_log,
     acm::log_quick, 100},
    {"log_first_stage_interval_ends",
     [](std::mt19937_64 &g) {
         const double z = acm::from_bits(acm::LOG_FAST_OFF + ((g() % 257) << 44));
         return std::ldexp(z * (1.0 + uniform(g, -1e-6, 1e-6)), (int)(g() % 40) - 20);
     },
     mpfr_log, acm::log_quick, 50},
    {"log_near_1", [](std::mt19937_64 &g) { return 1.0 + uniform(g, -1.0 / 64, 1.0 / 64); }, mpfr_log, acm::log_fast},
    {"log_interval_ends",
     [](std::mt19937_64 &g) {
         /* the ends of the fast stage's table intervals, where |r| is largest */
         const double z = acm::from_bits(acm::LOG_FAST_OFF + ((g() % 257) << 44));
         return std::ldexp(z * (1.0 + uniform(g, -1e-6, 1e-6)), (int)(g() % 40) - 20);
     },
     mpfr_log, acm::log_fast},
    {"sinh_usual", [](std::mt19937_64 &g) { return uniform(g, 0x1p-26, 50.0); }, mpfr_sinh, acm::sinh_fast},
    {"sinh_near_an_eighth", [](std::mt19937_64 &g) { return 0.125 * (1.0 + uniform(g, -0.01, 0.01)); }, mpfr_sinh,
     acm::sinh_fast},
    {"sinh_large", [](std::mt19937_64 &g) { return uniform(g, 38.0, 710.4); }, mpfr_sinh, acm::sinh_fast},
    {"cosh_usual", [](std::mt19937_64 &g) { return uniform(g, 0x1p-26, 50.0); }, mpfr_cosh, acm::cosh_fast},
    {"sinh_first_stage", [](std::mt19937_64 &g) { return uniform(g, 4.0, 50.0); }, mpfr_sinh, acm::sinh_quick, 50},
    {"cosh_first_stage", [](std::mt19937_64 &g) { return uniform(g, 4.0, 50.0); }, mpfr_cosh, acm::cosh_quick, 50},
    {"sinh_first_stage_large", [](std::mt19937_64 &g) { return uniform(g, 38.0, 710.4); }, mpfr_sinh, acm::sinh_quick,
     50},
    {"cosh_first_stage_edges",
     [](std::mt19937_64 &g) { /* 4, 20 and 41.6, where its terms change */
         const double e[] = {4.0, 20.0, 41.6};
         return e[g() % 3] * (1.0 + uniform(g, -1e-9, 1e-9)) + (g() & 1 ? 1e-12 : 0.0);
     },
     mpfr_cosh, acm::cosh_quick, 50},
    {"cosh_small", [](std::mt19937_64 &g) { return std::exp(uniform(g, -18.0, 0.0)); }, mpfr_cosh, acm::cosh_fast},
};

void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

class FastStage : public testing::TestWithParam<BoundCase> {};

constexpr int kBoundSamples = 100000;

TEST_P(FastStage, WithinItsBoundAndRarelyUndecided)
{
    const BoundCase &c = GetParam();
    std::mt19937_64 g(0x5eed);
    Mp a, r;
    int undecided = 0, beyond = 0;
    for (int i = 0; i < kBoundSamples; ++i) {
        const double x = c.arg(g);
        const acm::fast_result f = c.fast(x);
        mpfr_set_d(a.v, x, MPFR_RNDN);
        c.ref(r.v, a.v, MPFR_RNDN);
        const testing::AssertionResult ok = within_bound(f, r.v);
        if (!ok && ++beyond <= 5)
            ADD_FAILURE() << c.name << "(" << fake::hex(x) << "): " << ok.message();
        undecided += !fast_decides(f);
    }
    EXPECT_EQ(beyond, 0);
    EXPECT_LT(undecided, kBoundSamples / 1000 * c.undecided_per_mille)
        << c.name << ": " << undecided << " of " << kBoundSamples;
    std::printf("%s: undecided (the next stage taken) on %d of %d\n", c.name, undecided, kBoundSamples);
}

INSTANTIATE_TEST_SUITE_P(Libm, FastStage, testing::ValuesIn(kBoundCases),
                         [](const testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.name); });

// pow: z = y log x across [-745, 709], where the logarithm's error weighs most; the first
// stage (which leaves more undecided) and the second.
TEST(FastStage, PowWithinItsBound)
{
    const struct {
        const char *name;
        acm::fast_result (*fast)(double, double);
        int undecided_per_mille;
    } stages[] = {{"pow first stage", acm::pow_quick, 50}, {"pow", acm::pow_fast, 1}};
    for (const auto &st : stages) {
        std::mt19937_64 g(0x5eed);
        Mp a, b, r;
        int undecided = 0, beyond = 0;
        const int n = kBoundSamples;
        for (int i = 0; i < n; ++i) {
            const double x = std::exp(uniform(g, -20.0, 20.0));
            const double z = i % 2 ? uniform(g, -708.0, 709.0) : uniform(g, -40.0, 40.0); // normal results
            const double y = z / std::log(x);
            const acm::fast_result f = st.fast(x, y);
            mpfr_set_d(a.v, x, MPFR_RNDN);
            mpfr_set_d(b.v, y, MPFR_RNDN);
            mpfr_pow(r.v, a.v, b.v, MPFR_RNDN);
            const testing::AssertionResult ok = within_bound(f, r.v);
            if (!ok && ++beyond <= 5)
                ADD_FAILURE() << st.name << "(" << fake::hex(x) << ", " << fake::hex(y) << "): " << ok.message();
            undecided += !fast_decides(f);
        }
        EXPECT_EQ(beyond, 0) << st.name;
        EXPECT_LT(undecided, n / 1000 * st.undecided_per_mille) << st.name << ": " << undecided << " of " << n;
        std::printf("%s: next stage on %d of %d\n", st.name, undecided, n);
    }
}

} // namespace
