// A physical value (a signed 64-bit count of its base unit) scaled by the real part of a
// complex factor.
#include <math.h>

#include "ac/ac_internal.h"

namespace {

// floor(v) as a signed 64-bit integer. Converting a NaN, an infinity or a value outside
// [-2^63, 2^63) is undefined in C++, so those give INT64_MIN without a conversion.
int64_t floor_to_int64(double v)
{
    const double f = floor(v);
    if (!(f >= -0x1p63 && f < 0x1p63))
        return INT64_MIN;
    return static_cast<int64_t>(f);
}

}  // namespace

extern "C" {

// floor(p * y.re); the imaginary part is not read.
int64_t phys_ac_mul(int64_t p, ac_complex y)
{
    const double v = static_cast<double>(p) * y.re;
    return floor_to_int64(v);
}

// floor(p / y.re). A zero y.re is reported; the quotient is then infinite or NaN, so the
// result is INT64_MIN.
int64_t phys_ac_div(int64_t p, ac_complex y)
{
    if (y.re == 0.0)
        __ac_report(AC_MSG_DIVIDE_BY_ZERO);
    const double v = static_cast<double>(p) / y.re;
    return floor_to_int64(v);
}

}  // extern "C"
