#!/usr/bin/env python3
"""Writes real_text_cases.txt: extended values with the field text that the
scientific real form gives them, worked out with exact integer arithmetic.

Each extended operation (product, quotient, rounding to an integer) is done
exactly on Python integers and then rounded once to a 64-bit significand,
ties to even, in the order the conversion prescribes. The lines are

    <signExponent hex> <significand hex> <width> |<field text>|

Run from this folder:  python3 gen_real_text_cases.py > real_text_cases.txt
"""
import random
import sys
from fractions import Fraction

BIAS = 16383


def nearest(num, den):
    """The positive normal extended (sig, biased) nearest to num/den."""
    assert num > 0 and den > 0
    s = 63 - (num.bit_length() - den.bit_length())
    while True:
        n, d = (num << s, den) if s >= 0 else (num, den << -s)
        q, r = divmod(n, d)
        if q >= 1 << 64:
            s -= 1
        elif q < 1 << 63:
            s += 1
        else:
            break
    if 2 * r > d or (2 * r == d and q & 1):
        q += 1
    if q == 1 << 64:
        q >>= 1
        s -= 1
    biased = BIAS + 63 - s
    assert 0 < biased < 32767
    return q, biased


def as_fraction(x):
    sig, biased = x
    e = biased - BIAS - 63
    return Fraction(sig << e) if e >= 0 else Fraction(sig, 1 << -e)


def from_fraction(f):
    return nearest(f.numerator, f.denominator)


def mul(a, b):
    return from_fraction(as_fraction(a) * as_fraction(b))


def div(a, b):
    return from_fraction(as_fraction(a) / as_fraction(b))


def from_int(i):
    return from_fraction(Fraction(i))


def round_to_integer(x):
    f = as_fraction(x)
    q, r = divmod(f.numerator, f.denominator)
    if 2 * r > f.denominator or (2 * r == f.denominator and q & 1):
        q += 1
    return q


LARGE = [from_int(10 ** (8 << k)) for k in range(10)]


def scale(x, n):
    if n > 4096:
        x = mul(x, LARGE[9])
        n -= 4096
    if n < -4096:
        x = div(x, LARGE[9])
        n += 4096
    if n == 0:
        return x
    a = abs(n)
    f = from_int(10 ** (a % 8))
    bits = a // 8
    k = 0
    while bits:
        if bits & 1:
            f = mul(f, LARGE[k])
        bits >>= 1
        k += 1
    return mul(x, f) if n > 0 else div(x, f)


def real_to_text(sign, biased, sig, digits):
    if biased == 32767:
        if sig >> 48 == 0x8000:
            return "-INF" if sign else "INF"
        return "NAN"
    string = []
    e10 = 0
    if biased != 0:
        e = biased - BIAS
        e10 = (e * 19728) >> 16
        y = round_to_integer(scale((sig, biased), 17 - e10))
        if y >= 10 ** 18:
            y = round_to_integer(div(from_int(y), from_int(10)))
            e10 += 1
        string = [int(c) for c in "%018d" % y]
        assert len(string) == 18
        if digits < 18:
            cut = string[digits]
            string = string[:digits]
            if cut >= 5:
                p = digits - 1
                while True:
                    if p < 0:
                        string = [1]
                        e10 += 1
                        break
                    string[p] += 1
                    if string[p] <= 9:
                        break
                    string = string[:p]
                    p -= 1

    def digit(i):
        return string[i] if i < len(string) else 0

    text = ("-" if sign else " ") + str(digit(0)) + "."
    text += "".join(str(digit(i)) for i in range(1, digits))
    text += "E" + ("-" if e10 < 0 else "+") + "%04d" % abs(e10)
    return text


def field(sign, biased, sig, width):
    digits = min(max(width - 8, 2), 18)
    text = real_to_text(sign, biased, sig, digits)
    return " " * max(width - len(text), 0) + text


def self_check():
    """The rows that the product description gives, as a check of this script."""
    third = from_fraction(Fraction(1, 3))
    rows = [
        (Fraction(1), " 1.00000000000000E+0000"),
        (Fraction(10), " 1.00000000000000E+0001"),
        (Fraction(1, 10), " 1.00000000000000E-0001"),
        (Fraction(2, 3), " 6.66666666666667E-0001"),
        (Fraction(123456, 1000), " 1.23456000000000E+0002"),
        (Fraction(2 ** 64), " 1.84467440737096E+0019"),
        (Fraction(9999999999999995, 10 ** 15), " 1.00000000000000E+0001"),
        (Fraction(9999999999999994, 10 ** 15), " 9.99999999999999E+0000"),
        (Fraction(1234567890123454996, 10 ** 18), " 1.23456789012346E+0000"),
    ]
    for f, want in rows:
        sig, biased = from_fraction(f)
        got = field(0, biased, sig, 23)
        assert got == want, (f, got, want)
    assert field(0, 32766, (1 << 64) - 1, 23) == " 1.18973149535723E+4932"
    for width, want in [(0, " 3.3E-0001"), (11, " 3.33E-0001"), (17, " 3.33333333E-0001"),
                        (26, " 3.33333333333333333E-0001"),
                        (30, "    " + " 3.33333333333333333E-0001")]:
        got = field(0, third[1], third[0], width)
        assert got == want, (width, got, want)


def cases():
    rng = random.Random(20240607)
    out = []

    def add(sign, biased, sig, width):
        out.append((sign, biased, sig, width))

    def add_fraction(f, width, sign=0):
        sig, biased = from_fraction(f)
        add(sign, biased, sig, width)

    # Values across the whole exponent range, every digit count.
    for _ in range(1200):
        add(rng.randrange(2), rng.randrange(1, 32767), rng.randrange(1 << 63, 1 << 64),
            rng.randrange(-3, 36))
    # The system's own range, the system's width.
    for _ in range(300):
        add_fraction(Fraction(rng.randrange(10 ** 4 * 2 ** 40, 10 ** 10 * 2 ** 40), 2 ** 40), 23,
                     rng.randrange(2))
    # Powers of ten and their neighbours: the exponent estimate and its correction.
    for k in list(range(-40, 41)) + list(range(-4931, 4933, 37)) + [4932, -4931]:
        f = Fraction(10) ** k
        sig, biased = from_fraction(f)
        for step in (-2, -1, 0, 1, 2):
            s, b = sig + step, biased
            if s >= 1 << 64:
                s, b = (s >> 1) | (1 << 63), b + 1
            if s < 1 << 63:
                s, b = s << 1, b - 1
            if 0 < b < 32767:
                add(0, b, s, rng.choice((23, 26, 12)))
    # Digit strings with a 5 (or 4, or 9s) right after the digits shown.
    for _ in range(400):
        digits = rng.randrange(2, 18)
        head = rng.randrange(10 ** (digits - 1), 10 ** digits)
        tail = rng.choice(["5" + "0" * (17 - digits), "4" + "9" * (17 - digits),
                           "9" * (18 - digits)])
        d18 = int(str(head) + tail)
        e10 = rng.randrange(-300, 300)
        add_fraction(Fraction(d18) * Fraction(10) ** (e10 - 17), digits + 8)
    # Nines that carry through every digit shown.
    for digits in range(2, 18):
        for e10 in (-5, 0, 7, 300):
            add_fraction(Fraction(10 ** digits * 10 - 5, 10 ** digits) * Fraction(10) ** e10,
                         digits + 8)
    # The two scalings by 10^4096.
    for _ in range(100):
        add(rng.randrange(2), rng.randrange(1, 2900), rng.randrange(1 << 63, 1 << 64), 23)
        add(rng.randrange(2), rng.randrange(30050, 32767), rng.randrange(1 << 63, 1 << 64), 23)
    return out


def main():
    self_check()
    w = sys.stdout.write
    w("# signExponent significand width |field| -- written by gen_real_text_cases.py\n")
    for sign, biased, sig, width in cases():
        text = field(sign, biased, sig, width)
        w("%04X %016X %d |%s|\n" % ((sign << 15) | biased, sig, width, text))


if __name__ == "__main__":
    main()
