// The AC runtime against the floor of each formula and against the C library's complex
// functions, all on the same seeded operands.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/complex_floors.h"
#include "bench/ratio_report.h"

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

}  // namespace

int main(int argc, char **argv)
{
    register_all();
    return bench::run_benchmarks(argc, argv, "bench_ac");
}
