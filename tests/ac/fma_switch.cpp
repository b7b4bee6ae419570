// Linked into each test of the math library, which links the tests' build of the runtime
// (ACM_TESTING):
// - ACM_FMA=off in the environment runs every test of the binary on the plain variants of the
//   math library's fast stages (ac_libm_internal.h's dispatch), the path of an x86-64
//   processor without FMA, on a processor that has it;
// - the binary fails if the accurate stage of the exponential family left a rounding undecided
//   in any test: a result that may be misrounded.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "ac/acm_exp_internal.h"

namespace {

const bool plain_forced = [] {
    const char *v = std::getenv("ACM_FMA");
    if (v && std::strcmp(v, "off") == 0)
        acm::fma_disabled = true;
    return acm::fma_disabled;
}();

class AccurateStageDecides : public ::testing::Environment {
public:
    void TearDown() override
    {
        EXPECT_EQ(acm::accurate_undecided, 0UL)
            << "the exponential family's accurate stage could not decide a rounding within its bound";
    }
};

[[maybe_unused]] ::testing::Environment *const accurate_check =
    ::testing::AddGlobalTestEnvironment(new AccurateStageDecides);

} // namespace
