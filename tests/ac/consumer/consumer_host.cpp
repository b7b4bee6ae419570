// The host of consumer_model: defines the runtime's host functions and checks what the model
// computes with them. Exits 0 when everything holds.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

extern "C" int consumer_eval(double *out);

static int messages = 0;
static const char *last_message = "";

extern "C" int ac_gcc_error_message(int32_t code, const char *text)
{
    messages += code == 0 ? 1 : 100;
    last_message = text;
    return 0;
}

extern "C" int get_fnz_ac_deriv(uint32_t key, double *re, double *im)
{
    *re = key;
    *im = -*im;
    return 0;
}

int main()
{
    double out[7];
    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "consumer: %s\n", what);
            ++failures;
        }
    };
    check(consumer_eval(out) == 1, "phys_ac_div by a zero real part gives INT64_MIN");
    check(out[0] == 3.0 && out[1] == 4.0, "ac_div");
    check(out[2] == 2.0 && out[3] == 1.0, "ac_sqrt");
    check(out[4] == 42.0 && out[5] == -1.0, "the accessor returns what the host wrote");
    check(out[6] == 1.0, "the model's own acm_exp, sinh_limit, ... leave the runtime's alone");
    check(messages == 1 && std::strcmp(last_message, "Divide by 0 error") == 0, "one message, code 0");
    check(dlsym(RTLD_DEFAULT, "consumer_eval") != nullptr, "the model exports consumer_eval");
    for (const char *name : {"ac_div", "ac_sqrt", "__ac_report", "__acm_exp", "sim_ztf_get_ac_quor_numden"})
        if (dlsym(RTLD_DEFAULT, name) != nullptr) {
            std::fprintf(stderr, "consumer: the model exports the runtime's %s\n", name);
            ++failures;
        }
    if (failures == 0)
        std::puts("consumer_host: ok");
    return failures == 0 ? 0 : 1;
}
