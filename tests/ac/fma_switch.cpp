// ACM_FMA=off in the environment runs every test of the binary on the plain variants of the
// math library's fast stages (ac_libm_internal.h's dispatch), the path of an x86-64 processor
// without FMA, on a processor that has it.
#include <cstdlib>
#include <cstring>

#include "ac/ac_libm_internal.h"

namespace {

const bool plain_forced = [] {
    const char *v = std::getenv("ACM_FMA");
    if (v && std::strcmp(v, "off") == 0)
        acm::fma_disabled = true;
    return acm::fma_disabled;
}();

} // namespace
