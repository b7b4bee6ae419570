// Differential checking of the AC runtime against GNU MPC: correctly rounded reference values,
// the distance in units in the last place of each part of a complex result, operand
// generators with a fixed seed, and measure_ulp, which runs one of our functions against its
// reference over a stream of operands and reports the largest error.
//
//   const mpcref::UlpStats s = mpcref::measure_ulp("ac_mul", 4000,
//       [](mpcref::Rng &rng) { return std::tuple{mpcref::complex_log_uniform(rng, 1e-150, 1e150),
//                                                mpcref::complex_log_uniform(rng, 1e-150, 1e150)}; },
//       ac_mul, mpcref::ref_mul);
//   EXPECT_LE(s.max_ulp(), 1.0) << s;
//
// The generator returns a std::tuple of operands (doubles and ac_complex values); ours and
// the reference are called with its elements and return an ac_complex or a double.
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>

#include <mpc.h>

#include "ac/ac_functions.h"

namespace mpcref {

using Rng = std::mt19937_64;
inline constexpr uint64_t kSeed = 0x5eed'ac'2026ULL;

// ---- Operand generators ----

// Uniform in [lo, hi).
double uniform(Rng &rng, double lo, double hi);
// Positive, with log-uniform magnitude in [lo, hi].
double log_uniform(Rng &rng, double lo, double hi);
// Log-uniform magnitude in [lo, hi] and a random sign.
double signed_log_uniform(Rng &rng, double lo, double hi);
// Both parts independently signed_log_uniform.
ac_complex complex_log_uniform(Rng &rng, double lo, double hi);
// Modulus log-uniform in [rlo, rhi], argument uniform in [arg_lo, arg_hi]; the parts are the
// rounded r cos(arg) and r sin(arg).
ac_complex polar(Rng &rng, double rlo, double rhi, double arg_lo, double arg_hi);

// ---- Correctly rounded references ----

// Working precision of the references, far above double's 53 bits; the final rounding to
// double (to nearest, subnormals included) is then correct.
inline constexpr mpfr_prec_t kPrecision = 256;

using MpcUnary = int (*)(mpc_ptr, mpc_srcptr, mpc_rnd_t);
using MpcBinary = int (*)(mpc_ptr, mpc_srcptr, mpc_srcptr, mpc_rnd_t);

// f(z) and f(x, y) of MPC, rounded to nearest doubles part by part.
ac_complex ref_unary(MpcUnary f, ac_complex z);
ac_complex ref_binary(MpcBinary f, ac_complex x, ac_complex y);

ac_complex ref_mul(ac_complex x, ac_complex y);
ac_complex ref_div(ac_complex x, ac_complex y);
ac_complex ref_real_div(double a, ac_complex y);
ac_complex ref_exp(ac_complex z);
ac_complex ref_log(ac_complex z);
ac_complex ref_log_base(ac_complex z, double base);  // log z / log base
ac_complex ref_sqrt(ac_complex z);
ac_complex ref_cbrt(ac_complex z);                   // the principal root, exp(log z / 3)
double ref_abs(ac_complex z);
double ref_real_exp(double x);

// ---- Distance ----

// |got - want| in units in the last place, counted as the number of doubles between them:
// 0 for identical values and for +0 against -0 and NaN against NaN, infinite when exactly
// one is a NaN. An infinity lies one step beyond DBL_MAX.
double ulp_distance(double got, double want);

// ---- Measurement ----

struct UlpStats {
    std::string name;
    int samples = 0;
    double max_re = 0.0, max_im = 0.0;  // largest part-wise distance
    std::string worst;                  // the operands, result and reference of the worst sample

    double max_ulp() const { return max_re > max_im ? max_re : max_im; }
};
std::ostream &operator<<(std::ostream &os, const UlpStats &s);

std::string describe(double x);
std::string describe(const ac_complex &z);

void print_stats(const UlpStats &stats);

// Draws from gen until accept takes the tuple: keeps a domain's operands where the formula is
// well conditioned.
template <class Gen, class Accept>
auto until(Rng &rng, Gen gen, Accept accept)
{
    for (;;) {
        auto v = gen(rng);
        if (std::apply(accept, v))
            return v;
    }
}

inline ac_complex as_complex(ac_complex z) { return z; }
inline ac_complex as_complex(double x) { return {x, 0.0}; }

// Runs ours and ref on `samples` operand tuples from gen (a fresh Rng seeded with kSeed),
// records the largest part-wise ulp_distance and the sample where it occurred, and prints a
// one-line summary.
template <class Gen, class Ours, class Ref>
UlpStats measure_ulp(const std::string &name, int samples, Gen gen, Ours ours, Ref ref)
{
    Rng rng(kSeed);
    UlpStats stats{name, samples, 0.0, 0.0, {}};
    double worst = -1.0;
    for (int i = 0; i < samples; ++i) {
        const auto operands = gen(rng);
        const ac_complex got = as_complex(std::apply(ours, operands));
        const ac_complex want = as_complex(std::apply(ref, operands));
        const double dre = ulp_distance(got.re, want.re);
        const double dim = ulp_distance(got.im, want.im);
        stats.max_re = dre > stats.max_re ? dre : stats.max_re;
        stats.max_im = dim > stats.max_im ? dim : stats.max_im;
        if ((dre > dim ? dre : dim) > worst) {
            worst = dre > dim ? dre : dim;
            std::string ops;
            std::apply([&](const auto &...op) { ((ops += (ops.empty() ? "" : ", ") + describe(op)), ...); },
                       operands);
            stats.worst = "(" + ops + ") gives " + describe(got) + ", reference " + describe(want);
        }
    }
    print_stats(stats);
    return stats;
}

}  // namespace mpcref
