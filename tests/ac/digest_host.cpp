// The host functions of the digest program, the same on every target: messages are counted,
// the accessor writes nothing, and cbrt is the one simhost gives models, the runtime's
// correctly rounded __acm_cbrt, so that the host's part of ac_cbrt gives the same bits in 32- and
// 64-bit builds (the platform's cbrt does not).
#include <cstdint>

#include "ac/ac_internal.h"
#include "tests/ac/digest_host.h"

int digest_messages = 0;

extern "C" int ac_gcc_error_message(int32_t code, const char *)
{
    digest_messages += code == 0 ? 1 : 1000;
    return 0;
}

extern "C" int get_fnz_ac_deriv(uint32_t, double *, double *)
{
    return 0;
}

extern "C" double cbrt(double x) noexcept
{
    return __acm_cbrt(x);
}
