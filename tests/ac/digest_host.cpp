// The host functions of the digest program, the same on every target: messages are counted,
// the accessor writes nothing, and cbrt is msun's, in plain double arithmetic, so that the
// host's part of ac_cbrt gives the same bits in 32- and 64-bit builds (the platform's cbrt
// does not).
#include <bit>
#include <cstdint>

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

/* origin: FreeBSD /usr/src/lib/msun/src/s_cbrt.c, by way of musl
 * ====================================================
 * Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
 *
 * Developed at SunPro, a Sun Microsystems, Inc. business.
 * Permission to use, copy, modify, and distribute this
 * software is freely granted, provided that this notice
 * is preserved.
 * ====================================================
 *
 * Optimized by Bruce D. Evans.
 */
extern "C" double cbrt(double x) noexcept
{
    const uint32_t B1 = 715094163; /* B1 = (1023-1023/3-0.03306235651)*2**20 */
    const uint32_t B2 = 696219795; /* B2 = (1023-1023/3-54/3-0.03306235651)*2**20 */
    /* |1/cbrt(x) - p(x)| < 2**-23.5 (~[-7.93e-8, 7.929e-8]). */
    const double P0 = 1.87595182427177009643, P1 = -1.88497979543377169875, P2 = 1.621429720105354466140,
                 P3 = -0.758397934778766047437, P4 = 0.145996192886612446982;

    uint64_t u = std::bit_cast<uint64_t>(x);
    uint32_t hx = u >> 32 & 0x7fffffff;
    if (hx >= 0x7ff00000) /* cbrt(NaN,INF) is itself */
        return x + x;
    /* Rough cbrt to 5 bits, by dividing the exponent in the bits. */
    if (hx < 0x00100000) { /* zero or subnormal? */
        u = std::bit_cast<uint64_t>(x * 0x1p54);
        hx = u >> 32 & 0x7fffffff;
        if (hx == 0)
            return x; /* cbrt(0) is itself */
        hx = hx / 3 + B2;
    } else
        hx = hx / 3 + B1;
    u &= 1ULL << 63;
    u |= static_cast<uint64_t>(hx) << 32;
    double t = std::bit_cast<double>(u);
    /* New cbrt to 23 bits: cbrt(x) = t*cbrt(x/t**3) ~= t*P(t**3/x). */
    double r = (t * t) * (t / x);
    t = t * ((P0 + r * (P1 + r * P2)) + ((r * r) * r) * (P3 + r * P4));
    /* Round t away from zero to 23 bits. */
    u = std::bit_cast<uint64_t>(t);
    u = (u + 0x80000000) & 0xffffffffc0000000ULL;
    t = std::bit_cast<double>(u);
    /* one step Newton iteration to 53 bits with error < 0.667 ulps */
    const double s = t * t; /* t*t is exact */
    r = x / s;              /* error <= 0.5 ulps; |r| < |t| */
    const double w = t + t; /* t+t is exact */
    r = (r - t) / (w + r);  /* r-t is exact; w+r ~= 3*t */
    t = t + t * r;          /* error <= 0.5 + 0.5/3 + epsilon */
    return t;
}
