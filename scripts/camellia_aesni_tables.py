#!/usr/bin/env python3
"""Prints the nibble tables behind otf/camellia_aesni.cpp.

AESENCLAST with a zero round key gives the AES S-box (after ShiftRows,
which the code undoes with a byte shuffle): aes(y) = A * inv(y) ^ 0x63,
inv in GF(2^8) mod 0x11b. Camellia's s1(x) = L2 * inv(L1 * (x ^ 0xc5)) ^ 0x6e
(scripts/camellia_gfni_matrices.py finds L1 and L2 from our own table), so

    s1(x) = post(aes(pre(x))),  pre(x) = L1 * x ^ L1 * 0xc5,
                                post(z) = L2 * A^-1 * (z ^ 0x63) ^ 0x6e,

and s2, s3 rotate post's output, s4 rotates pre's input. Each affine map
is two 16-entry tables, one per nibble (the constant in the low one), for
PSHUFB. Every table is checked against kSbox1 over all 256 inputs.
"""
import importlib.util
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("gfni", HERE / "camellia_gfni_matrices.py")
gfni = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gfni)

INV = gfni.INV
rotl8 = gfni.rotl8


def aes_affine(v):
    out = 0
    for i in range(8):
        bit = 0
        for j in (0, 4, 5, 6, 7):
            bit ^= (v >> ((i + j) % 8)) & 1
        out |= bit << i
    return out ^ 0x63


AES_SBOX = [aes_affine(INV[x]) for x in range(256)]
# Two entries of FIPS-197's table, so that a slip in aes_affine shows here.
assert AES_SBOX[0x00] == 0x63 and AES_SBOX[0x53] == 0xED


def nibble_tables(f):
    """f: an affine byte map; returns (low, high) with f(x) = low[x & 15] ^ high[x >> 4]."""
    low = [f(v) for v in range(16)]
    high = [f(v << 4) ^ f(0) for v in range(16)]
    for x in range(256):
        assert low[x & 15] ^ high[x >> 4] == f(x)
    return low, high


def main():
    s1 = gfni.load_sbox()
    sprime = [s1[x ^ 0xC5] ^ 0x6E for x in range(256)]
    l1, l2 = gfni.search(sprime)
    aes_inverse = {AES_SBOX[y]: y for y in range(256)}
    a_inv = lambda z: INV[aes_inverse[z]]  # A^-1 * (z ^ 0x63)

    boxes = {
        "s1": lambda x: s1[x],
        "s2": lambda x: rotl8(s1[x], 1),
        "s3": lambda x: rotl8(s1[x], 7),
        "s4": lambda x: s1[rotl8(x, 1)],
    }
    pre = lambda x: l1[x ^ 0xC5]
    pre4 = lambda x: l1[rotl8(x, 1) ^ 0xC5]
    post1 = lambda z: l2[a_inv(z)] ^ 0x6E
    post2 = lambda z: rotl8(post1(z), 1)
    post3 = lambda z: rotl8(post1(z), 7)
    pairs = {"s1": (pre, post1), "s2": (pre, post2), "s3": (pre, post3), "s4": (pre4, post1)}
    for name, (p, q) in pairs.items():
        for x in range(256):
            assert q(AES_SBOX[p(x)]) == boxes[name](x), (name, x)

    rows = [
        ("kPre", pre, "s1, s2, s3"),
        ("kPre4", pre4, "s4: rotl1 first"),
        ("kPost1", post1, "s1, s4"),
        ("kPost2", post2, "s2: rotl1 after"),
        ("kPost3", post3, "s3: rotl7 after"),
    ]
    for name, f, what in rows:
        low, high = nibble_tables(f)
        print(f"// {what}")
        for half, table in (("Lo", low), ("Hi", high)):
            values = ", ".join(f"0x{v:02x}" for v in table)
            print(f"alignas(16) constexpr std::uint8_t {name}{half}[16] = {{{values}}};")


if __name__ == "__main__":
    main()
