#include "tests/ac/mpc_reference.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace mpcref {

double uniform(Rng &rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

double log_uniform(Rng &rng, double lo, double hi)
{
    const double e = uniform(rng, std::log10(lo), std::log10(hi));
    double x = std::pow(10.0, e);
    return x < lo ? lo : x > hi ? hi : x;
}

double signed_log_uniform(Rng &rng, double lo, double hi)
{
    const double x = log_uniform(rng, lo, hi);
    return (rng() & 1) ? -x : x;
}

ac_complex complex_log_uniform(Rng &rng, double lo, double hi)
{
    const double re = signed_log_uniform(rng, lo, hi);
    return {re, signed_log_uniform(rng, lo, hi)};
}

ac_complex polar(Rng &rng, double rlo, double rhi, double arg_lo, double arg_hi)
{
    const double r = log_uniform(rng, rlo, rhi);
    const double t = uniform(rng, arg_lo, arg_hi);
    return {r * std::cos(t), r * std::sin(t)};
}

namespace {

// An mpc_t at the working precision, freed on scope exit.
struct Mpc {
    mpc_t v;
    Mpc() { mpc_init2(v, kPrecision); }
    explicit Mpc(ac_complex z) : Mpc() { mpc_set_d_d(v, z.re, z.im, MPC_RNDNN); }
    ~Mpc() { mpc_clear(v); }
    Mpc(const Mpc &) = delete;
    Mpc &operator=(const Mpc &) = delete;
    ac_complex get() const { return {mpfr_get_d(mpc_realref(v), MPFR_RNDN), mpfr_get_d(mpc_imagref(v), MPFR_RNDN)}; }
};

}  // namespace

ac_complex ref_unary(MpcUnary f, ac_complex z)
{
    Mpc a(z), r;
    f(r.v, a.v, MPC_RNDNN);
    return r.get();
}

ac_complex ref_binary(MpcBinary f, ac_complex x, ac_complex y)
{
    Mpc a(x), b(y), r;
    f(r.v, a.v, b.v, MPC_RNDNN);
    return r.get();
}

ac_complex ref_mul(ac_complex x, ac_complex y) { return ref_binary(mpc_mul, x, y); }
ac_complex ref_div(ac_complex x, ac_complex y) { return ref_binary(mpc_div, x, y); }
ac_complex ref_real_div(double a, ac_complex y) { return ref_binary(mpc_div, {a, 0.0}, y); }
ac_complex ref_exp(ac_complex z) { return ref_unary(mpc_exp, z); }
ac_complex ref_log(ac_complex z) { return ref_unary(mpc_log, z); }
ac_complex ref_sqrt(ac_complex z) { return ref_unary(mpc_sqrt, z); }

ac_complex ref_log_base(ac_complex z, double base)
{
    Mpc a(z), r;
    mpc_log(r.v, a.v, MPC_RNDNN);
    mpfr_t lb;
    mpfr_init2(lb, kPrecision);
    mpfr_set_d(lb, base, MPFR_RNDN);
    mpfr_log(lb, lb, MPFR_RNDN);
    mpc_div_fr(r.v, r.v, lb, MPC_RNDNN);
    mpfr_clear(lb);
    return r.get();
}

ac_complex ref_cbrt(ac_complex z)
{
    Mpc a(z), r;
    mpc_log(r.v, a.v, MPC_RNDNN);
    mpc_div_ui(r.v, r.v, 3, MPC_RNDNN);
    mpc_exp(r.v, r.v, MPC_RNDNN);
    return r.get();
}

double ref_abs(ac_complex z)
{
    Mpc a(z);
    mpfr_t m;
    mpfr_init2(m, kPrecision);
    mpc_abs(m, a.v, MPFR_RNDN);
    const double d = mpfr_get_d(m, MPFR_RNDN);
    mpfr_clear(m);
    return d;
}

double ref_real_exp(double x)
{
    mpfr_t m;
    mpfr_init2(m, kPrecision);
    mpfr_set_d(m, x, MPFR_RNDN);
    mpfr_exp(m, m, MPFR_RNDN);
    const double d = mpfr_get_d(m, MPFR_RNDN);
    mpfr_clear(m);
    return d;
}

double ulp_distance(double got, double want)
{
    if (std::isnan(got) || std::isnan(want))
        return std::isnan(got) && std::isnan(want) ? 0.0 : INFINITY;
    // Map the doubles onto a line of integers in their order, -0 and +0 both on 0.
    auto key = [](double x) {
        const int64_t i = std::bit_cast<int64_t>(x);
        return i < 0 ? -(i & INT64_MAX) : i;
    };
    const int64_t a = key(got), b = key(want);
    const uint64_t d = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                             : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    return static_cast<double>(d);
}

std::string describe(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", x);
    return buf;
}

std::string describe(const ac_complex &z)
{
    return "(" + describe(z.re) + ", " + describe(z.im) + ")";
}

std::ostream &operator<<(std::ostream &os, const UlpStats &s)
{
    return os << s.name << ": max " << s.max_re << " ulp (re), " << s.max_im << " ulp (im) over " << s.samples
              << " samples; worst " << s.worst;
}

void print_stats(const UlpStats &stats)
{
    std::printf("[ ulp      ] %-18s re %-6g im %-6g (%d samples)\n", stats.name.c_str(), stats.max_re, stats.max_im,
                stats.samples);
}

}  // namespace mpcref
