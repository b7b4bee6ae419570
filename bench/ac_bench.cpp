// The AC runtime against the floor of each formula and against the C library's complex
// functions, all on the same seeded operands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ac/ac_internal.h"
#include "bench/complex_floors.h"
#include "bench/ratio_report.h"
#include "tests/support/ac_host_fake.h"

namespace {

constexpr size_t operand_count = 1024;

struct Operands {
    std::vector<ac_complex> x, y;
};

// Parts uniform in [-2, 2]: every function on its ordinary path, no special case.
const Operands &operands()
{
    static const Operands ops = [] {
        Operands o;
        std::mt19937_64 rng(20240611);
        std::uniform_real_distribution<double> part(-2.0, 2.0);
        for (size_t i = 0; i < operand_count; ++i) {
            o.x.push_back({part(rng), part(rng)});
            o.y.push_back({part(rng), part(rng)});
        }
        return o;
    }();
    return ops;
}

template <class Loop>
void run(benchmark::State &state, Loop loop)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loop());
    state.counters[bench::ops_counter] = static_cast<double>(operand_count);
}

struct Family {
    const char *name;
    ac_unary_fn ac, floor, libm_floor;
    ac_binary_fn ac2, floor2, libm_floor2;
    c_function c;  // C_FUNCTIONS: the C library has none
};

// Each runtime function, the floor of its formula and its C library counterpart.
const Family families[] = {
#define UNARY(ac_fn, f, c_fn) {#ac_fn, ac_fn, floor_##f, libm_floor_##f, nullptr, nullptr, nullptr, c_fn}
#define BINARY(ac_fn, f, c_fn) {#ac_fn, nullptr, nullptr, nullptr, ac_fn, floor_##f, libm_floor_##f, c_fn}
#define OPERATOR(ac_fn, c_fn) {#ac_fn, nullptr, nullptr, nullptr, ac_fn, nullptr, nullptr, c_fn}
    OPERATOR(ac_mul, C_MUL),
    OPERATOR(ac_div, C_DIV),
    UNARY(ac_sqrt, sqrt, C_SQRT),
    UNARY(ac_cbrt, cbrt, C_FUNCTIONS),
    UNARY(ac_exp, exp, C_EXP),
    UNARY(ac_log_n, log, C_LOG),
    UNARY(ac_sh, sh, C_SINH),
    UNARY(ac_ch, ch, C_COSH),
    UNARY(ac_th, th, C_TANH),
    UNARY(ac_ash, ash, C_ASINH),
    UNARY(ac_ach, ach, C_ACOSH),
    UNARY(ac_ath, ath, C_ATANH),
    UNARY(ac_sin, sin, C_SIN),
    UNARY(ac_cos, cos, C_COS),
    UNARY(ac_tan, tan, C_TAN),
    UNARY(ac_asin, asin, C_ASIN),
    UNARY(ac_acos, acos, C_ACOS),
    UNARY(ac_atan, atan, C_ATAN),
    BINARY(ac_pow, pow, C_POW),
#undef UNARY
#undef BINARY
#undef OPERATOR
};

void add_unary(const std::string &name, ac_unary_fn fn)
{
    const Operands &ops = operands();
    bench::with_min(benchmark::RegisterBenchmark(name.c_str(), [&ops, fn](benchmark::State &s) {
        run(s, [&] { return loop_ac_unary(fn, ops.x.data(), operand_count); });
    }));
}

void add_binary(const std::string &name, ac_binary_fn fn)
{
    const Operands &ops = operands();
    bench::with_min(benchmark::RegisterBenchmark(name.c_str(), [&ops, fn](benchmark::State &s) {
        run(s, [&] { return loop_ac_binary(fn, ops.x.data(), ops.y.data(), operand_count); });
    }));
}

void register_all()
{
    const Operands &ops = operands();
    for (const Family &f : families) {
        const std::string name = f.name;
        if (f.ac) {
            add_unary(name, f.ac);
            add_unary("floor/" + name, f.floor);
            add_unary("libm floor/" + name, f.libm_floor);
        } else {
            add_binary(name, f.ac2);
            if (f.floor2) {
                add_binary("floor/" + name, f.floor2);
                add_binary("libm floor/" + name, f.libm_floor2);
            }
        }
        const std::string c_name = std::string("C library/") + c_function_names[f.c];
        if (ac_binary_fn op = f.c != C_FUNCTIONS ? c_operator(f.c) : nullptr)
            add_binary(c_name, op);  // the very loop, and stack, that ac_mul and ac_div run in
        else if (f.c != C_FUNCTIONS)
            bench::with_min(benchmark::RegisterBenchmark(c_name.c_str(), [&ops, c = f.c](benchmark::State &s) {
                run(s, [&] { return loop_c(c, ops.x.data(), ops.y.data(), operand_count); });
            }));
    }
    // Targets: within 1.10x of the formula's floor; the products and quotients no slower than
    // the C library's operators. For comparison: the floor on the platform's math library, and
    // the C library's function.
    for (const Family &f : families)
        if (f.floor || f.floor2)
            bench::add_target(std::string(f.name) + " / floor", f.name, std::string("floor/") + f.name, 1.10);
    for (const Family &f : families)
        if (f.c == C_MUL || f.c == C_DIV)
            bench::add_target(std::string(f.name) + " / C " + c_function_names[f.c], f.name,
                              std::string("C library/") + c_function_names[f.c], 1.0);
    for (const Family &f : families)
        if (f.floor || f.floor2)
            bench::add_target(std::string(f.name) + " / libm floor", f.name, std::string("libm floor/") + f.name, 0.0);
    for (const Family &f : families)
        if (f.c != C_FUNCTIONS && f.c != C_MUL && f.c != C_DIV)
            bench::add_target(std::string(f.name) + " / C " + c_function_names[f.c], f.name,
                              std::string("C library/") + c_function_names[f.c], 0.0);
}


// ---- Runtime math library, circular family: sin, cos and atan2 of the runtime (__acm_sin, ...)
// against the C library's sin, cos and atan2 on the same arguments. Throughput: independent
// calls over the operands; latency: each argument depends on the previous result (x + 0 * f).
// Targets: the C library's throughput on |x| < 10 and for atan2, 0.35 of its time beyond 1e10,
// and at most 1.2 times its latency everywhere.

namespace circular {

constexpr double latency_bound = 1.2;

using real_fn = double (*)(double);
using real2_fn = double (*)(double, double);

struct Args {
    std::vector<double> small, huge, y, x;
};

const Args &args()
{
    static const Args a = [] {
        Args r;
        std::mt19937_64 rng(20261224);
        std::uniform_real_distribution<double> u(-10.0, 10.0), e(10.0, 300.0);
        for (size_t i = 0; i < operand_count; ++i) {
            r.small.push_back(u(rng));
            r.huge.push_back((rng() & 1 ? -1.0 : 1.0) * std::pow(10.0, e(rng)));
            r.y.push_back(u(rng));
            r.x.push_back(u(rng));
        }
        return r;
    }();
    return a;
}

uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The results folded into an integer (see complex_loops.c), through a function pointer for
// both sides.
uint64_t throughput(real_fn f, const std::vector<double> &x)
{
    uint64_t acc = 0;
    for (double v : x)
        acc ^= bits(f(v));
    return acc;
}

double latency(real_fn f, const std::vector<double> &x)
{
    double s = 0.0;
    for (double v : x)
        s = f(v + 0.0 * s);
    return s;
}

uint64_t throughput2(real2_fn f, const std::vector<double> &y, const std::vector<double> &x)
{
    uint64_t acc = 0;
    for (size_t i = 0; i < x.size(); ++i)
        acc ^= bits(f(y[i], x[i]));
    return acc;
}

double latency2(real2_fn f, const std::vector<double> &y, const std::vector<double> &x)
{
    double s = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        s = f(y[i] + 0.0 * s, x[i]);
    return s;
}

double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_atan2(double y, double x) { return std::atan2(y, x); }

void register_all()
{
    const Args &a = args();
    const struct {
        const char *name, *c_name;
        real_fn acm, c;
        const std::vector<double> *x;
    } unary[] = {
        {"acm_sin |x|<10", "C sin |x|<10", __acm_sin, c_sin, &a.small},
        {"acm_cos |x|<10", "C cos |x|<10", __acm_cos, c_cos, &a.small},
        {"acm_sin |x|>1e10", "C sin |x|>1e10", __acm_sin, c_sin, &a.huge},
        {"acm_cos |x|>1e10", "C cos |x|>1e10", __acm_cos, c_cos, &a.huge},
    };
    for (const auto &u : unary)
        for (auto [name, f] : {std::pair{u.name, u.acm}, std::pair{u.c_name, u.c}}) {
            const std::vector<double> *x = u.x;
            bench::with_min(benchmark::RegisterBenchmark(name, [f, x](benchmark::State &s) {
                run(s, [&] { return throughput(f, *x); });
            }));
            bench::with_min(benchmark::RegisterBenchmark((std::string("latency/") + name).c_str(),
                                                         [f, x](benchmark::State &s) {
                                                             run(s, [&] { return latency(f, *x); });
                                                         }));
        }
    for (auto [name, f] : {std::pair{"acm_atan2", (real2_fn)__acm_atan2}, std::pair{"C atan2", (real2_fn)c_atan2}}) {
        bench::with_min(benchmark::RegisterBenchmark(name, [f, &a](benchmark::State &s) {
            run(s, [&] { return throughput2(f, a.y, a.x); });
        }));
        bench::with_min(benchmark::RegisterBenchmark((std::string("latency/") + name).c_str(),
                                                     [f, &a](benchmark::State &s) {
                                                         run(s, [&] { return latency2(f, a.y, a.x); });
                                                     }));
    }
    const double bounds[] = {1.0, 1.0, 0.35, 0.35}; // the order of unary
    for (size_t i = 0; i < std::size(unary); ++i) {
        const auto &u = unary[i];
        bench::add_target(std::string(u.name) + " / C", u.name, u.c_name, bounds[i]);
        bench::add_target(std::string("latency ") + u.name + " / C", std::string("latency/") + u.name,
                          std::string("latency/") + u.c_name, latency_bound);
    }
    bench::add_target("acm_atan2 / C", "acm_atan2", "C atan2", 1.0);
    bench::add_target("latency acm_atan2 / C", "latency/acm_atan2", "latency/C atan2", latency_bound);
}

}  // namespace circular

// ---- Runtime math library, exponential family and cbrt: exp, log, pow, sinh, cosh and cbrt of
// the runtime against the C library's on the same arguments, each on its usual range, with the
// circular family's loops. Targets: each row's bound times the C library's throughput time,
// and 1.2 times its latency.

namespace exponential {

double uni(std::mt19937_64 &g, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }

struct Row {
    const char *name;
    circular::real2_fn acm, c;
    double bound;
    void (*arg)(std::mt19937_64 &, double *x, double *y);
};

const Row rows[] = {
    {"exp |x|<40", [](double x, double) { return __acm_exp(x); }, [](double x, double) { return std::exp(x); }, 0.95,
     [](std::mt19937_64 &g, double *x, double *) { *x = uni(g, -40.0, 40.0); }},
    {"log 1e-300..1e300", [](double x, double) { return __acm_log(x); }, [](double x, double) { return std::log(x); },
     1.0, [](std::mt19937_64 &g, double *x, double *) { *x = std::exp(uni(g, -690.0, 690.0)); }},
    {"pow x in [0.5, 2]", [](double x, double y) { return __acm_pow(x, y); },
     [](double x, double y) { return std::pow(x, y); }, 1.3,
     [](std::mt19937_64 &g, double *x, double *y) {
         *x = uni(g, 0.5, 2.0);
         *y = uni(g, -40.0, 40.0);
     }},
    {"pow", [](double x, double y) { return __acm_pow(x, y); }, [](double x, double y) { return std::pow(x, y); }, 1.3,
     [](std::mt19937_64 &g, double *x, double *y) {
         *x = std::exp(uni(g, -7.0, 7.0));
         *y = uni(g, -40.0, 40.0);
     }},
    {"sinh |x|<50", [](double x, double) { return __acm_sinh(x); }, [](double x, double) { return std::sinh(x); }, 0.7,
     [](std::mt19937_64 &g, double *x, double *) { *x = uni(g, -50.0, 50.0); }},
    {"cosh |x|<50", [](double x, double) { return __acm_cosh(x); }, [](double x, double) { return std::cosh(x); }, 0.85,
     [](std::mt19937_64 &g, double *x, double *) { *x = uni(g, -50.0, 50.0); }},
    {"cbrt 1e-300..1e300", [](double x, double) { return __acm_cbrt(x); }, [](double x, double) { return std::cbrt(x); },
     0.9, [](std::mt19937_64 &g, double *x, double *) { *x = std::exp(uni(g, -690.0, 690.0)) * (g() & 1 ? -1 : 1); }},
};

struct Args {
    std::vector<double> x, y;
};

void register_all()
{
    static std::vector<Args> args(std::size(rows));
    for (size_t r = 0; r < std::size(rows); ++r) {
        const Row &row = rows[r];
        Args &a = args[r];
        std::mt19937_64 g(20261224);
        a.x.resize(operand_count);
        a.y.resize(operand_count);
        for (size_t i = 0; i < operand_count; ++i)
            row.arg(g, &a.x[i], &a.y[i]);
        const std::string acm = std::string("acm_") + row.name, c = std::string("C ") + row.name;
        for (auto [name, f] : {std::pair{acm, row.acm}, std::pair{c, row.c}}) {
            bench::with_min(benchmark::RegisterBenchmark(name.c_str(), [f, &a](benchmark::State &s) {
                run(s, [&] { return circular::throughput2(f, a.x, a.y); });
            }));
            bench::with_min(benchmark::RegisterBenchmark(("latency/" + name).c_str(), [f, &a](benchmark::State &s) {
                run(s, [&] { return circular::latency2(f, a.x, a.y); });
            }));
        }
        bench::add_target(acm + " / C", acm, c, row.bound);
        bench::add_target("latency " + acm + " / C", "latency/" + acm, "latency/" + c, circular::latency_bound);
    }
}

}  // namespace exponential

}  // namespace

int main(int argc, char **argv)
{
    fake::ac_host().recording = false;  // the host's messages and accessors cost nothing
    register_all();
    circular::register_all();
    exponential::register_all();
    return bench::run_benchmarks(argc, argv, "bench_ac");
}
