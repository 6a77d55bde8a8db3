#!/usr/bin/env python3
"""Reference results of the natural exponential of extended reals.

Run by hand from the top of the source tree:

    python3 tools/gen_exp_table.py > tests/data/exp_table.txt

Every result is derived here independently of the program: the argument is
taken exactly (as a rational), e^x is enclosed in an interval by mpmath's
interval arithmetic, and both ends of the interval are rounded exactly (with
integers) to the extended format. When the two ends round differently the
interval is too wide to decide, and it is computed again at twice the
precision. e^x for a nonzero rational x is transcendental, so it never lies
on a rounding boundary and the loop ends.

Rounding to the extended format: nearest, ties to even, on the 64-bit grid of
the result's binade; below 2^-16382 on the uniform denormal grid of spacing
2^-16445 (ties to even there too), a result that rounds up to 2^-16382 being
the smallest normal number. Flags as the x87 raises them with every exception
masked: inexact for every inexact result; overflow (with inexact, the result
+infinity) when the result rounded to 64 bits with unbounded exponent is at
least 2^16384; underflow when that same rounded value is below 2^-16382 (tiny
after rounding) and the result is inexact.

The second kind of row is the right-hand side of the built-in system,
rhs[i] = i * e^(22/i) for i = 1..30, each step rounded once: the quotient
22/i exactly rounded, its exponential, and the product with i exactly rounded.
"""

import random
import sys
from fractions import Fraction

import mpmath
from mpmath import iv

BIAS = 16383
INEXACT = 0x20
UNDERFLOW = 0x10
OVERFLOW = 0x08

MIN_NORMAL_EXP = -16382  # 2^-16382
DENORMAL_ULP_EXP = -16445  # 2^-16445

LN2 = None  # set in main, an exact rational close to ln 2 (for picking inputs)


def value(se, sig):
    """The exact value of a finite extended encoding, as a Fraction."""
    sign = -1 if se & 0x8000 else 1
    e = se & 0x7FFF
    if e == 0:
        e = 1  # denormals and pseudo-denormals
    shift = e - BIAS - 63
    if shift >= 0:
        return Fraction(sign * (sig << shift))
    return Fraction(sign * sig, 1 << -shift)


def floor_log2(v):
    """floor(log2 v) for a positive Fraction."""
    n, d = v.numerator, v.denominator
    b = n.bit_length() - d.bit_length()
    if b >= 0:
        if n < (d << b):
            b -= 1
    elif (n << -b) < d:
        b -= 1
    return b


def round_to_grid(v, ulp_exp):
    """v / 2^ulp_exp rounded to an integer, ties to even; and exactness."""
    n, d = v.numerator, v.denominator
    if ulp_exp >= 0:
        d <<= ulp_exp
    else:
        n <<= -ulp_exp
    q, rem = divmod(n, d)
    if 2 * rem > d or (2 * rem == d and q & 1):
        q += 1
    return q, rem == 0


def round_extended(v):
    """Rounds a positive Fraction to (signExponent, significand, flags)."""
    b = floor_log2(v)
    m64, exact = round_to_grid(v, b - 63)
    flags = 0 if exact else INEXACT
    rb = b + 1 if m64 == 1 << 64 else b  # binade of the 64-bit rounded value
    if rb >= 16384:
        return 0x7FFF, 1 << 63, OVERFLOW | INEXACT
    if rb >= MIN_NORMAL_EXP:
        if m64 == 1 << 64:
            m64 >>= 1
        return rb + BIAS, m64, flags
    if not exact:
        flags |= UNDERFLOW
    m, exact = round_to_grid(v, DENORMAL_ULP_EXP)
    if m == 1 << 63:
        return 1, m, flags  # rounded up to the smallest normal number
    return 0, m, flags


def to_mpf(v):
    """An exact mpf of a dyadic Fraction."""
    d = v.denominator
    assert d & (d - 1) == 0
    return mpmath.mpf((v.numerator, -(d.bit_length() - 1)))


def mpf_tuple_to_fraction(t):
    sign, man, exp, _ = t
    f = Fraction(man) * (Fraction(2) ** exp)
    return -f if sign else f


def mpf_to_fraction(m):
    return mpf_tuple_to_fraction(mpmath.mpf(m)._mpf_)


def exp_interval(x, prec):
    iv.prec = prec
    lo, hi = iv.exp(iv.mpf(to_mpf(x)))._mpi_
    return mpf_tuple_to_fraction(lo), mpf_tuple_to_fraction(hi)


def exp_extended(se, sig):
    """Correctly rounded e^x of a finite encoding: (se, sig, flags)."""
    x = value(se, sig)
    if x == 0:
        return BIAS, 1 << 63, 0
    # Far outside the finite range the result follows from monotonicity:
    # e^(2^15) is above 2^16384, e^(-2^15) below 2^-16446.
    if x >= 1 << 15:
        return 0x7FFF, 1 << 63, OVERFLOW | INEXACT
    if x <= -(1 << 15):
        return 0, 0, UNDERFLOW | INEXACT
    prec = 320
    while True:
        lo, hi = exp_interval(x, prec)
        assert 0 < lo <= hi
        a = round_extended(lo)
        b = round_extended(hi)
        # e^x is never exact, whatever the ends of the interval are.
        a = (a[0], a[1], a[2] | INEXACT)
        b = (b[0], b[1], b[2] | INEXACT)
        if a == b:
            return a
        prec *= 2


def nearest_extended(v):
    """The encoding of the extended real nearest to a nonzero Fraction."""
    sign = 0x8000 if v < 0 else 0
    se, sig, flags = round_extended(abs(v))
    assert se not in (0, 0x7FFF)
    return sign | se, sig


def neighbours(se, sig, count):
    """count encodings either side of a normal finite one, same sign."""
    out = []
    for step in range(-count, count + 1):
        s, e = sig + step, se
        if s >= 1 << 64:
            s >>= 1
            e += 1
        elif s < 1 << 63:
            s = (s << 1) | 1
            e -= 1
        out.append((e, s))
    return out


def random_normal(rng, exp_lo, exp_hi, sign=None):
    e = rng.randint(exp_lo, exp_hi)
    sig = (1 << 63) | rng.getrandbits(63)
    if sign is None:
        sign = rng.getrandbits(1)
    return (sign << 15) | e, sig


def inputs(rng):
    rows = []
    # Zeros and infinities.
    rows += [(0x0000, 0), (0x8000, 0), (0x7FFF, 1 << 63), (0xFFFF, 1 << 63)]
    # The arguments of the right-hand side, 22/i rounded.
    for i in range(1, 31):
        rows.append(nearest_extended(Fraction(22, i)))
    # Small integers and halves.
    for n in range(1, 101):
        for v in (Fraction(n), Fraction(-n), Fraction(n, 2), Fraction(-n, 2), Fraction(1, n)):
            rows.append(nearest_extended(v))
    # The ordinary range, random, both signs: |x| from 2^-12 to 2^14.
    rows += [random_normal(rng, BIAS - 12, BIAS + 13) for _ in range(4000)]
    # The range the program works in, uniform in (-50, 50).
    for _ in range(2000):
        v = Fraction(rng.getrandbits(80) - (1 << 79), 1 << 79) * 50
        if v != 0:
            rows.append(nearest_extended(v))
    # Every magnitude, normal encodings of every exponent.
    rows += [random_normal(rng, 1, 0x7FFE) for _ in range(1500)]
    # Denormal and pseudo-denormal arguments.
    for _ in range(60):
        rows.append(((rng.getrandbits(1) << 15), rng.getrandbits(63) | 1))
    for _ in range(20):
        rows.append(((rng.getrandbits(1) << 15), (1 << 63) | rng.getrandbits(63)))
    # Tiny arguments, where the result is 1 or a neighbour of 1.
    rows += [random_normal(rng, BIAS - 100, BIAS - 50) for _ in range(1000)]
    for p in (64, 65, 66):
        se, sig = BIAS - p, 1 << 63
        rows += neighbours(se, sig, 3)
        rows += [(s | 0x8000, m) for s, m in neighbours(se, sig, 3)]
    # x = +-j * 2^-64 and +-j * 2^-63: e^x = 1 + x + x^2/2 + ... lies within a
    # few units of 2^-128 of a multiple of 2^-64, which 128-bit working
    # precision cannot tell apart from a rounding boundary.
    for j in range(1, 9):
        for p in (64, 63):
            rows.append(nearest_extended(Fraction(j, 1 << p)))
            rows.append(nearest_extended(Fraction(-j, 1 << p)))
    # Arguments next to multiples of ln 2, where e^x is next to a power of 2.
    for _ in range(200):
        k = rng.randint(-16440, 16380)
        if k != 0:
            rows += neighbours(*nearest_extended(k * LN2), 2)
    # The overflow threshold: e^x = (2^64 - 1/2) * 2^(16383 - 63).
    # The underflow thresholds: the smallest normal 2^-16382, half the
    # smallest denormal 2^-16446 (below which the result is 0), and the
    # smallest denormal 2^-16445.
    overflow_limit = Fraction((1 << 65) - 1, 2) * Fraction(2) ** (16383 - 63)
    for target_log2 in (None, -16382, -16446, -16445):
        if target_log2 is None:
            target = mpmath.log(to_mpf(overflow_limit))
        else:
            target = target_log2 * mpmath.log(2)
        rows += neighbours(*nearest_extended(mpf_to_fraction(target)), 100)
    # Random arguments with denormal results.
    lo = mpf_to_fraction(mpmath.mpf(-16445.5) * mpmath.log(2))
    hi = mpf_to_fraction(mpmath.mpf(-16382) * mpmath.log(2))
    for _ in range(1000):
        v = lo + (hi - lo) * Fraction(rng.getrandbits(64), 1 << 64)
        rows.append(nearest_extended(v))
    # Between 2^14 and 2^15, where the result is certainly out of range.
    rows += [random_normal(rng, BIAS + 14, BIAS + 14) for _ in range(50)]
    return rows


def main():
    global LN2
    mpmath.mp.prec = 400
    LN2 = mpf_to_fraction(mpmath.log(2))
    # The shortcuts of exp_extended, checked.
    assert mpmath.mpf(2) ** 15 > 16384 * mpmath.log(2)
    assert -(mpmath.mpf(2) ** 15) < -16446 * mpmath.log(2)

    rng = random.Random(20240611)
    out = sys.stdout
    out.write("# Made by tools/gen_exp_table.py; do not edit.\n")
    out.write("# exp <x signExponent> <x significand> <e^x signExponent> <e^x significand>"
              " <flags>\n")
    out.write("#   flags as x87 status bits: 08 overflow, 10 underflow, 20 inexact.\n")
    out.write("# rhs <i> <22/i> <e^(22/i)> <i * e^(22/i)>, each signExponent significand.\n")
    seen = set()
    count = 0
    for se, sig in inputs(rng):
        if (se, sig) in seen:
            continue
        seen.add((se, sig))
        if (se & 0x7FFF) == 0x7FFF:
            res = (0x7FFF, 1 << 63, 0) if se == 0x7FFF else (0, 0, 0)
        else:
            res = exp_extended(se, sig)
        out.write("exp %04X %016X %04X %016X %02X\n" % (se, sig, res[0], res[1], res[2]))
        count += 1
    assert count >= 10000, count

    # The values the system is known to start from, to 15 significant digits.
    expected_digits = {1: (358491284613159, 9), 2: (119748283430396, 5),
                       11: (812796170882372, 1), 22: (598022002260990, 1),
                       30: (624602725223537, 1)}
    previous = None
    for i in range(1, 31):
        q = nearest_extended(Fraction(22, i))
        e = exp_extended(*q)
        assert e[2] == INEXACT
        r = round_extended(i * value(e[0], e[1]))
        rv = value(r[0], r[1])
        if i in expected_digits:
            assert digits15(rv) == expected_digits[i], (i, digits15(rv))
        if previous is not None:
            assert (rv < previous) == (i <= 22), i
        previous = rv
        out.write("rhs %d %04X %016X %04X %016X %04X %016X\n"
                  % (i, q[0], q[1], e[0], e[1], r[0], r[1]))


def digits15(v):
    """v > 0 to 15 significant digits, ties away: (digits, power of ten)."""
    p = 0
    while v >= 10 ** (p + 1):
        p += 1
    while v < 10 ** p:
        p -= 1
    scaled = v / Fraction(10) ** (p - 14)
    d = int(scaled)
    if scaled - d >= Fraction(1, 2):
        d += 1
    if d == 10 ** 15:
        d //= 10
        p += 1
    return d, p


if __name__ == "__main__":
    main()
