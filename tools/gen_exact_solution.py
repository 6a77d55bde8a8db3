#!/usr/bin/env python3
"""Writes tests/data/exact_solution.txt: the right-hand sides of the built-in
system as the program stores them, and for each unknown the interval of
extended reals within one part in 10^18 of the exact solution of the system
with those stored right-hand sides.

The right-hand side of equation i is i * e^(22/i), taken in the program's
order of operations, each step rounded once to the 64-bit significand, to
nearest with ties to even: q = 22 / i, then e^q (mpmath at high precision,
then rounded), then i * that. The exact solution comes from Gaussian
elimination in exact rational arithmetic (fractions.Fraction).

Each stored value is written as two hexadecimal fields: the 16-bit sign and
exponent word, then the 64-bit significand with its explicit integer bit.

Usage: tools/gen_exact_solution.py > tests/data/exact_solution.txt
"""

from fractions import Fraction
import math
import sys

import mpmath

BIAS = 16383
N = 30


def floor_log2(x: Fraction) -> int:
    """floor(log2(x)) for a positive rational x."""
    e = x.numerator.bit_length() - x.denominator.bit_length()
    # 2^e is within a factor of two of x; settle it exactly.
    while Fraction(2) ** e > x:
        e -= 1
    while Fraction(2) ** (e + 1) <= x:
        e += 1
    return e


def to_extended(x: Fraction, mode: str):
    """The extended real nearest to x in the given rounding mode: 'nearest'
    (ties to even), 'up' (toward +infinity) or 'down' (toward -infinity).
    Returns (signExponent, significand). Normal values only."""
    if x == 0:
        return (0, 0)
    negative = x < 0
    a = -x if negative else x
    e = floor_log2(a)
    scaled = a * Fraction(2) ** (63 - e)  # in [2^63, 2^64)
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if mode == "nearest":
        if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
            m += 1
    elif rest != 0:
        away = (mode == "up") != negative  # rounding away from zero
        if away:
            m += 1
    elif mode not in ("up", "down"):
        raise ValueError(mode)
    if m == 1 << 64:
        m = 1 << 63
        e += 1
    assert 1 <= e + BIAS < 0x7FFF, "not a normal extended value"
    return ((0x8000 if negative else 0) | (e + BIAS), m)


def from_extended(se: int, m: int) -> Fraction:
    value = Fraction(m) * Fraction(2) ** ((se & 0x7FFF) - BIAS - 63)
    return -value if se & 0x8000 else value


def rounded(x: Fraction) -> Fraction:
    return from_extended(*to_extended(x, "nearest"))


def mpf_to_fraction(v) -> Fraction:
    man, exp = mpmath.mpf(v).man_exp
    return Fraction(int(man)) * Fraction(2) ** int(exp)


def rounded_exp(q: Fraction) -> Fraction:
    """e^q rounded once to nearest; q is an extended value (a dyadic rational)."""
    mpmath.mp.prec = 400
    approx = mpf_to_fraction(mpmath.exp(mpmath.mpf(q.numerator) / q.denominator))
    result = rounded(approx)
    # The approximation is far closer than 2^-300 relative; make sure it is not
    # so near a rounding boundary that its error could change the rounding.
    e = floor_log2(approx)
    half_ulp = Fraction(2) ** (e - 64)
    boundary_distance = abs(abs(approx - result) - half_ulp)
    assert boundary_distance > approx * Fraction(2) ** -300, "hard rounding case"
    return result


def stored_rhs():
    values = []
    for i in range(1, N + 1):
        q = rounded(Fraction(22) / i)
        values.append(rounded(i * rounded_exp(q)))
    return values


def system_matrix():
    """Coefficients of the built-in system, a[k][j] for equation k+1, x(j+1)."""
    a = [[Fraction(0)] * N for _ in range(N)]
    for k in range(1, N + 1):
        row = a[k - 1]
        row[k - 1] = Fraction(100)
        if k >= 2:
            row[k - 2] = Fraction(47)
        if k <= 29:
            row[k] = Fraction(47)
        if k <= 10:
            row[k + 19] = Fraction(1)
        if k >= 21:
            row[k - 21] = Fraction(1)
    return a


def solve(a, b):
    """Exact Gaussian elimination (the matrix is diagonally dominant, so no
    pivot is zero without row exchanges)."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = m[c][c]
        assert p != 0
        for r in range(c + 1, n):
            f = m[r][c] / p
            if f != 0:
                for j in range(c, n + 1):
                    m[r][j] -= f * m[c][j]
    x = [Fraction(0)] * n
    for r in range(n - 1, -1, -1):
        s = m[r][n] - sum(m[r][j] * x[j] for j in range(r + 1, n))
        x[r] = s / m[r][r]
    return x


def hex_pair(se_m):
    se, m = se_m
    return f"{se:04X} {m:016X}"


def main():
    rhs = stored_rhs()
    a = system_matrix()
    x = solve(a, rhs)
    for k in range(N):  # the solution really solves the system
        assert sum(a[k][j] * x[j] for j in range(N)) == rhs[k]

    tolerance = Fraction(1, 10**18)
    out = sys.stdout
    out.write("# Made by tools/gen_exact_solution.py; do not edit.\n")
    out.write("# rhs i: the stored right-hand side of equation i (sign/exponent, significand).\n")
    out.write("# x i: the least and the greatest extended real within one part in 10^18\n")
    out.write("#   of the exact x(i) of the system with the stored right-hand sides,\n")
    out.write("#   then, as a comment, x(i) to 20 significant digits.\n")
    for i, v in enumerate(rhs, start=1):
        out.write(f"rhs {i} {hex_pair(to_extended(v, 'nearest'))}\n")
    mpmath.mp.dps = 30
    for i, v in enumerate(x, start=1):
        ends = (v * (1 - tolerance), v * (1 + tolerance))
        lo = to_extended(min(ends), "up")
        hi = to_extended(max(ends), "down")
        assert from_extended(*lo) <= v <= from_extended(*hi)
        decimal = mpmath.nstr(mpmath.mpf(v.numerator) / v.denominator, 20)
        out.write(f"x {i} {hex_pair(lo)} {hex_pair(hi)} # {decimal}\n")


if __name__ == "__main__":
    main()
