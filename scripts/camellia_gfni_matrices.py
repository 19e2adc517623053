#!/usr/bin/env python3
"""Prints the GFNI matrices behind otf/camellia_gfni.cpp.

s1 is affine around inversion: s1(x) = L2 * inv(L1 * (x ^ 0xc5)) ^ 0x6e,
inv taken in GF(2^8) mod 0x11b (the field the GFNI instructions invert in).
This finds L1 and L2 from the kSbox1 table in otf/camellia.cpp and prints
them, and the rotated variants for s2, s3 and s4, as the 64-bit matrix
operands of gf2p8affine(inv)_epi64_epi8: byte 7 - i of the operand holds
the input bits that make output bit i.
"""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent


def load_sbox():
    text = (ROOT / "otf" / "camellia.cpp").read_text()
    body = re.search(r"kSbox1\[256\] = \{(.*?)\};", text, re.S).group(1)
    values = [int(v) for v in re.findall(r"\d+", body)]
    assert len(values) == 256
    return values


def gf_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11B
        b >>= 1
    return r


INV = [0] * 256
for _x in range(1, 256):
    for _y in range(1, 256):
        if gf_mul(_x, _y) == 1:
            INV[_x] = _y
            break


def rotl8(v, n):
    return ((v << n) | (v >> (8 - n))) & 0xFF


def extend(known, x, y):
    """Adds x -> y to a linear map kept as {input: output} over a span.
    Returns False on a contradiction."""
    if x in known:
        return known[x] == y
    for v, w in list(known.items()):
        known[v ^ x] = w ^ y
    return True


def search(sprime):
    # Inversion has the self-equivalence inv(c * y) = c^-1 * inv(y), so
    # L1(1) = 1 loses nothing; guess L1(2) and let each map fill the other.
    for guess in range(2, 256):
        l1 = {0: 0, 1: 1}
        l2 = {0: 0}
        ok = extend(l1, 2, guess)
        changed = True
        while ok and changed:
            changed = False
            for x, y in list(l1.items()):
                # L2(inv(L1 x)) = S'(x)
                size = len(l2)
                ok = ok and extend(l2, INV[y], sprime[x])
                changed |= len(l2) != size
            if not ok:
                break
            image = {w: v for v, w in l2.items()}
            for x in range(256):
                if sprime[x] in image:
                    size = len(l1)
                    ok = ok and extend(l1, x, INV[image[sprime[x]]])
                    changed |= len(l1) != size
        if ok and len(l1) == 256 and len(l2) == 256:
            if all(l2[INV[l1[x]]] == sprime[x] for x in range(256)):
                return l1, l2
    raise SystemExit("no affine equivalence found")


def matrix(f):
    """f: a linear byte map; returns the GFNI operand."""
    q = 0
    for i in range(8):
        row = 0
        for j in range(8):
            if (f(1 << j) >> i) & 1:
                row |= 1 << j
        q |= row << (8 * (7 - i))
    return q


def main():
    s1 = load_sbox()
    assert s1[0xC5] == 0x6E
    sprime = [s1[x ^ 0xC5] ^ 0x6E for x in range(256)]
    l1, l2 = search(sprime)
    for x in range(256):
        assert l2[INV[l1[x ^ 0xC5]]] ^ 0x6E == s1[x]

    pre = l1[0xC5]
    rows = [
        ("kPre", lambda v: l1[v], pre, "s1, s2, s3"),
        ("kPre4", lambda v: l1[rotl8(v, 1)], pre, "s4: rotl1 first"),
        ("kPost", lambda v: l2[v], 0x6E, "s1, s4"),
        ("kPost2", lambda v: rotl8(l2[v], 1), rotl8(0x6E, 1), "s2: rotl1 after"),
        ("kPost3", lambda v: rotl8(l2[v], 7), rotl8(0x6E, 7), "s3: rotl7 after"),
    ]
    for name, f, const, what in rows:
        print(f"{name} = 0x{matrix(f):016x}, constant 0x{const:02x}  // {what}")


if __name__ == "__main__":
    main()
