// A program linked through pkg-config: the runtime and its host functions in one executable.
#include <cstdint>
#include <cstdio>

#include <ac/ac_functions.h>

extern "C" int ac_gcc_error_message(int32_t, const char *) { return 0; }
extern "C" int get_fnz_ac_deriv(uint32_t, double *, double *) { return 0; }

int main()
{
    const ac_complex e = ac_exp({0.0, 0.0});
    const ac_complex m = ac_mul({1.0, 2.0}, {3.0, 4.0});
    const bool ok = e.re == 1.0 && e.im == 0.0 && m.re == -5.0 && m.im == 10.0 && ac_lt({1, 9}, {2, -9}) == 1;
    std::puts(ok ? "consumer_pkgconfig: ok" : "consumer_pkgconfig: wrong results");
    return ok ? 0 : 1;
}
