#!/usr/bin/env python3
# Writes ac/ac_libm_tables.h, the constants and tables of the runtime's math library (acm_*.cpp),
# from a 1600-bit evaluation: scripts/ac-math-constants.py > ac/ac_libm_tables.h
# Needs python3-mpmath; the test ac_libm_tables_match_their_generator runs it.
import struct

from mpmath import mp, mpf, log, pi, sin, cos, atan, factorial, cbrt, chebyfit

mp.prec = 1600


def parts(v, n=2):
    """v as n doubles, each the nearest to what is left."""
    out = []
    for _ in range(n):
        d = float(v)
        out.append(d)
        v -= mpf(d)
    return out


def fbits(u):
    """The double whose bits are u."""
    return struct.unpack("<d", struct.pack("<Q", u))[0]


def h(d):
    return float(d).hex()


def dd(v):
    a, b = parts(v)
    return "{%s, %s}" % (h(a), h(b))


def table(name, values, comment):
    print("/* %s */" % comment)
    print("inline constexpr dd %s[%d] = {" % (name, len(values)))
    for v in values:
        print("    %s," % dd(v))
    print("};")
    print()


def doubles(name, values, comment):
    """A table of doubles, four a line."""
    print("/* %s */" % comment)
    print("inline constexpr double %s[%d] = {" % (name, len(values)))
    for i in range(0, len(values), 4):
        print("    " + ", ".join(h(v) for v in values[i:i + 4]) + ",")
    print("};")


# ---- Circular family (acm_sin.cpp, acm_atan.cpp) ----

FX_WORDS = 9  # acm::fx: an integer word and eight fraction words, 2^-256 the last bit


def fx(v):
    """v >= 0 as an fx initializer, truncated after 2^-256."""
    n = int(mp.floor(v * mpf(2) ** 256))
    words = [(n >> (32 * (FX_WORDS - 1 - i))) & 0xffffffff for i in range(FX_WORDS)]
    return "{{" + ", ".join("0x%08x" % w for w in words) + "}}"


def trig_tables():
    print("/* ---- Circular family ---- */")
    print()
    for name, v in [("PI", pi), ("PIO2", pi / 2), ("PIO4", pi / 4), ("PI3O4", 3 * pi / 4)]:
        print("inline constexpr dd %s = %s;" % (name, dd(v)))
    print("inline constexpr double INV_PIO2 = %s; /* 2 / pi */" % h(2 / pi))
    v = pi / 2
    pio2_parts = []
    for bits in (33, 33, 33):
        scale = mpf(2) ** (bits - 1 - int(mp.floor(mp.log(v, 2))))
        p = mp.floor(v * scale) / scale
        pio2_parts.append(p)
        v -= p
    pio2_parts.append(mpf(float(v)))
    print("/* pi/2 = PIO2_1 + ... + PIO2_4 within 2^-159; the first three have 33 bits, so n PIO2_k is")
    print(" * exact for n < 2^20. */")
    for i, p in enumerate(pio2_parts):
        print("inline constexpr double PIO2_%d = %s;" % (i + 1, h(p)))
    print()
    print("/* {sin t, cos t} as double-doubles {S_hi, S_lo, C_hi, C_lo}, t = j/128, j = 0 .. 102. */")
    print("inline constexpr double SINCOS_J128[103][4] = {")
    for j in range(103):
        t = mpf(j) / 128
        print("    {%s}," % ", ".join(h(d) for d in parts(sin(t)) + parts(cos(t))))
    print("};")
    print()
    table("ATAN_J64", [atan(mpf(j) / 64) for j in range(65)], "atan(j/64), j = 0 .. 64")
    print("/* For the accurate paths (acm::fx), each below its value by less than 2^-256: atan(j/64), */")
    print("/* pi/2, pi, and the series' coefficients. */")
    print("inline constexpr fx ATAN_J64_FX[65] = {")
    for j in range(65):
        print("    %s," % fx(atan(mpf(j) / 64)))
    print("};")
    print("inline constexpr fx PIO2_FX = %s;" % fx(pi / 2))
    print("/* 1/n!, n = 0 .. 56, and 1/(2k+1), k = 0 .. 19: the series of sin, cos and atan, and 1/n!")
    print(" * for n <= 21 also that of the exponential family's accurate exp. */")
    print("inline constexpr fx INV_FACT_FX[57] = {")
    for n in range(57):
        print("    %s," % fx(1 / mp.factorial(n)))
    print("};")
    print("inline constexpr fx INV_ODD_FX[20] = {")
    for k in range(20):
        print("    %s," % fx(mpf(1) / (2 * k + 1)))
    print("};")
    print("inline constexpr fx PI_FX = %s;" % fx(pi))
    print()
    t = 2 / pi
    n = 48
    words = ["0x00000000", "0x00000000"]
    for _ in range(n - 2):
        t *= 2**32
        w = int(mp.floor(t))
        words.append("0x%08x" % w)
        t -= w
    print("/* 2/pi in binary, 32 bits a word, most significant first, after two zero words that stand")
    print(" * for the (empty) integer part: word i holds the bits of weight 2^(63 - 32i) down to")
    print(" * 2^(32 - 32i). */")
    print("inline constexpr uint32_t TWO_OVER_PI[%d] = {" % n)
    for i in range(0, n, 8):
        print("    " + ", ".join(words[i:i + 8]) + ",")
    print("};")
    print()


# ---- Exponential family (acm_exp_log.cpp, acm_exp_accurate.cpp) ----
def exp_log_tables():
    ln2 = log(2)
    l1 = mp.floor(ln2 / 128 * 2**42) / 2**42
    print("/* ln2/128 = LN2_128_1 + LN2_128_2 to 2^-96; LN2_128_1 has 35 bits, so k LN2_128_1 is exact")
    print(" * for |k| < 2^18. */")
    print("inline constexpr double INV_LN2_128 = %s; /* 128 / ln 2 */" % h(128 / ln2))
    print("inline constexpr double LN2_128_1 = %s;" % h(l1))
    print("inline constexpr double LN2_128_2 = %s;" % h(ln2 / 128 - l1))
    a1 = mp.floor(ln2 * 2**41) / 2**41
    print("/* ln2 = LN2_L1 + LN2_L2 to 2^-95; LN2_L1 has 41 bits, so e LN2_L1 is exact for |e| < 2^12. */")
    print("inline constexpr double LN2_L1 = %s;" % h(a1))
    print("inline constexpr double LN2_L2 = %s;" % h(ln2 - a1))
    print("inline constexpr dd THIRD = %s;" % dd(mpf(1) / 3))
    print("inline constexpr dd SIXTH = %s;" % dd(mpf(1) / 6))
    print()
    table("EXP2_128", [mpf(2) ** (mpf(j) / 128) for j in range(128)], "2^(j/128), j = 0 .. 127")
    # log: m in [1 + i/128, 1 + (i+1)/128) is reduced by invc ~ 1/m, a double of 18 bits, so
    # that m invc is exact in two products; 1 and 1/2 at both ends, where log x nears 0.
    invc = []
    for i in range(128):
        if i == 0:
            v = mpf(1)
        elif i == 127:
            v = mpf(1) / 2
        else:
            c = 1 + (mpf(i) + mpf(1) / 2) / 128
            v = 1 / c
            e = int(mp.floor(mp.log(v, 2)))
            v = mp.nint(v * 2 ** (17 - e)) / 2 ** (17 - e)
        invc.append(v)
    doubles("LOG_INV", invc, "1/c for m in [1 + i/128, 1 + (i+1)/128): 18-bit doubles, 1 and 1/2 at the ends.")
    print()
    table("LOG_C", [-log(v) if i < 53 else -log(2 * v) for i, v in enumerate(invc)],
          "-log(LOG_INV[i]) for i < 53, -log(2 LOG_INV[i]) from 53 on (where the exponent is raised by one)")
    # log's fast stage: x = 2^k z with the bits of z in [LOG_FAST_OFF, LOG_FAST_OFF + 2^52), z in
    # [0.707, 1.414); i = the 8 bits of (bits of z) - LOG_FAST_OFF below the exponent field. z in
    # the i-th interval is reduced by invc ~ 1/z, a multiple of 2^-8 above 1 and of 2^-9 below
    # (the one of smallest max |z invc - 1| over the interval), so that z invc - 1, a multiple of
    # 2^-61 below 2^-8, is a double. invc = 1 on both sides of 1, where log x nears 0.
    off = 0x3fe6a00000000000
    one = (0x3ff0000000000000 - off) >> 44
    invc = []
    for i in range(256):
        lo, hi = mpf(fbits(off + (i << 44))), mpf(fbits(off + ((i + 1) << 44)))
        if i in (one - 1, one):
            v = mpf(1)
        else:
            cands = [mpf(k) / 512 for k in range(256, 513)] + [1 + mpf(k) / 256 for k in range(1, 129)]
            v = min(cands, key=lambda v: max(abs(lo * v - 1), abs(hi * v - 1)))
        invc.append(v)
    print("inline constexpr uint64_t LOG_FAST_OFF = 0x%016xULL;" % off)
    doubles("LOG_FAST_INV", invc, "1/c for z in the i-th interval: multiples of 2^-8 or 2^-9, 1 on both sides of 1.")
    print()
    print("/* -log(LOG_FAST_INV[i]): hi a multiple of 2^-41 (so that e LN2_L1 + hi is exact), lo the")
    print(" * nearest double to the rest. */")
    print("inline constexpr dd LOG_FAST_C[256] = {")
    for v in invc:
        c = -log(v)
        c1 = mp.nint(c * 2**41) / 2**41
        print("    {%s, %s}," % (h(c1), h(c - c1)))
    print("};")
    print()
    w = ln2
    limbs = []
    for _ in range(8):
        w *= 2**32
        d = int(mp.floor(w))
        limbs.append("0x%08x" % d)
        w -= d
    print("/* ln 2 to 256 bits for the accurate stage: 0.LIMB[0]LIMB[1]... in base 2^32. */")
    print("inline constexpr uint32_t MW_LN2[8] = {%s};" % ", ".join(limbs))
    print()


def cbrt_tables():
    """cbrt's first approximation (acm_cbrt.cpp): a degree-7 polynomial for cbrt m on [1, 2]
    (Chebyshev interpolation), its relative error measured with the coefficients as doubles,
    and 2^(i/3)."""
    c = chebyfit(cbrt, [1, 2], 8)
    cd = [float(v) for v in c]

    def poly(x):
        r = mpf(0)
        for v in cd:
            r = r * x + mpf(v)
        return r

    worst = max(abs(poly(mpf(1) + mpf(i) / 8192) / cbrt(mpf(1) + mpf(i) / 8192) - 1) for i in range(8193))
    print("/* ---- cbrt ---- */")
    print()
    doubles("CBRT_POLY", cd, "cbrt m for m in [1, 2] within 2^%.2f of it (relative, before the roundings of its\n"
            " * evaluation): the sum of CBRT_POLY[i] m^(7-i)" % float(mp.log(worst, 2)))
    print("/* 2^(i/3), i = 0 .. 2 */")
    print("inline constexpr double CBRT_2I3[3] = {%s};" % ", ".join(h(mpf(2) ** (mpf(i) / 3)) for i in range(3)))
    print()


print("/* Generated by scripts/ac-math-constants.py: do not edit. Included by ac_libm_internal.h. */")
print("#ifndef AC_LIBM_TABLES_H")
print("#define AC_LIBM_TABLES_H")
print()
print("namespace acm {")
print()
exp_log_tables()
trig_tables()
cbrt_tables()

print("} // namespace acm")
print()
print("#endif /* AC_LIBM_TABLES_H */")
