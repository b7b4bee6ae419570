#!/usr/bin/env python3
# Prints the constants of ac/ac_libm.cpp (ln 2 and pi in parts, the bits of 2/pi) from a
# 1600-bit evaluation. Needs python3-mpmath; only for regenerating the tables by hand.
from mpmath import mp, mpf, log, pi

mp.prec = 1600


def parts(v, n):
    """v as n doubles, each the nearest to what is left."""
    out = []
    for _ in range(n):
        d = float(v)
        out.append(d.hex())
        v -= mpf(d)
    return out


ln2 = log(2)
ln2_1 = mp.floor(ln2 * 2**42) / 2**42  # 42 bits: k * LN2_1 exact for |k| < 2^11
rest = ln2 - ln2_1
print("LN2_1", float(ln2_1).hex(), "LN2_2, LN2_3", *parts(rest, 2))
print("LN2", *parts(ln2, 2))
print("INV_LN2", float(1 / ln2).hex())
for name, v in [("PI", pi), ("PIO2", pi / 2), ("PIO4", pi / 4), ("PI3O4", 3 * pi / 4)]:
    print(name, *parts(v, 2))
print("SQRT2", float(mp.sqrt(2)).hex())
t = 2 / pi
words = ["0x00000000", "0x00000000"]  # the integer part, 64 bits
for _ in range(38):
    t *= 2**32
    w = int(mp.floor(t))
    words.append("0x%08x" % w)
    t -= w
print("TWO_OVER_PI", ", ".join(words))
