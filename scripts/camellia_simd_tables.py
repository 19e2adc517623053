#!/usr/bin/env python3
"""Prints the nibble tables behind otf/camellia_simd.cpp.

wasm SIMD has a 16-entry byte lookup (i8x16.swizzle, 0 for an index of 16
or more) and no S-box instruction, so the inversion in Camellia's
s1(x) = L2 * inv(L1 * (x ^ 0xc5)) ^ 0x6e (scripts/camellia_gfni_matrices.py
finds L1 and L2 from our own table) is done in a tower field: GF(2^8) as
GF(2^4)[y] / (y^2 + a*y + a), GF(2^4) mod x^4 + x + 1. The maps in and out
of the tower basis are linear and merge with L1 and L2.

For u = i*y + k the norm is N = a*i^2 + a*i*k + k^2 and
u^-1 = (i/N)*y + (k + a*i)/N. With inverses in GF(2^4) only:

    j = i ^ k,  iak = 1/i ^ a/k,  jak = 1/j ^ a/k,
    io = 1/iak ^ j = N / (k + a*i),   jo = 1/jak ^ i = N / ((1+a)*k + a*i),

so 1/io and 1/jo are linear in the halves of u^-1, and each output table
takes one of them straight to s(x). Two sentinels make the zero cases come
out right: 1/0 and a/0 are entries of 16 or more, which the lookups after
them turn into 0. Every table is checked against kSbox1 over all 256
inputs, with the lookup's out-of-range rule applied.
"""
import importlib.util
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def sibling(name, file):
    spec = importlib.util.spec_from_file_location(name, HERE / file)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


gfni = sibling("gfni", "camellia_gfni_matrices.py")
nibble_tables = sibling("aesni", "camellia_aesni_tables.py").nibble_tables

rotl8 = gfni.rotl8
INV_ZERO = 0x10  # 1/0
DIV_ZERO = 0x20  # a/0


def mul16(a, b):
    r = 0
    for i in range(4):
        if (b >> i) & 1:
            r ^= a << i
    for i in (6, 5, 4):
        if (r >> i) & 1:
            r ^= 0x13 << (i - 4)
    return r


INV16 = [0] + [next(b for b in range(1, 16) if mul16(v, b) == 1) for v in range(1, 16)]
# y^2 + a*y + a has no root in GF(16).
A = next(a for a in range(1, 16) if all(mul16(z, z) ^ mul16(a, z) ^ a for z in range(16)))


def tmul(u, v):
    i1, k1, i2, k2 = u >> 4, u & 15, v >> 4, v & 15
    ii = mul16(i1, i2)  # y^2 = a*y + a
    return ((mul16(ii, A) ^ mul16(i1, k2) ^ mul16(k1, i2)) << 4) | (mul16(ii, A) ^ mul16(k1, k2))


def tpow(b, n):
    r = 1
    for _ in range(n):
        r = tmul(r, b)
    return r


# The isomorphism from GF(2^8) mod 0x11b: x -> a root of x^8+x^4+x^3+x+1.
ROOT = next(b for b in range(2, 256) if tpow(b, 8) ^ tpow(b, 4) ^ tpow(b, 3) ^ b ^ 1 == 0)
BASIS = [tpow(ROOT, i) for i in range(8)]


def to_tower(v):
    r = 0
    for i in range(8):
        if (v >> i) & 1:
            r ^= BASIS[i]
    return r


FROM_TOWER = {to_tower(v): v for v in range(256)}
assert len(FROM_TOWER) == 256
for _u in range(256):
    for _w in (3, 0x53, 0xCA, _u):
        assert to_tower(gfni.gf_mul(_u, _w)) == tmul(to_tower(_u), to_tower(_w))


def swz(table, i):
    return table[i] if i < 16 else 0


def main():
    s1 = gfni.load_sbox()
    sprime = [s1[x ^ 0xC5] ^ 0x6E for x in range(256)]
    l1, l2 = gfni.search(sprime)
    boxes = {
        "s1": lambda x: s1[x],
        "s2": lambda x: rotl8(s1[x], 1),
        "s3": lambda x: rotl8(s1[x], 7),
        "s4": lambda x: s1[rotl8(x, 1)],
    }
    pre = lambda x: to_tower(l1[x ^ 0xC5])
    pre4 = lambda x: pre(rotl8(x, 1))
    inv = [INV_ZERO] + INV16[1:]
    div = [DIV_ZERO] + [mul16(A, INV16[v]) for v in range(1, 16)]

    # u^-1 = (1/jo) / a^2 * y + (1/io) * ((1+a) / a^2 * y + 1)
    ia2 = INV16[mul16(A, A)]
    c = mul16(1 ^ A, ia2)
    half_io = [(mul16(c, INV16[v]) << 4) | INV16[v] for v in range(16)]
    half_jo = [mul16(INV16[v], ia2) << 4 for v in range(16)]

    def out_tables(rot, const):
        post = lambda t: rotl8(l2[FROM_TOWER[t]], rot)
        # post is linear; a sentinel index must give 0, so the constant
        # is added apart.
        return [post(t) for t in half_io], [post(t) for t in half_jo], const

    def run(x, p, out):
        plo, phi = p
        u = swz(plo, x & 15) ^ swz(phi, x >> 4)
        i, k = u >> 4, u & 15
        ak = swz(div, k)
        j = i ^ k
        iak = swz(inv, i) ^ ak
        jak = swz(inv, j) ^ ak
        io = swz(inv, iak) ^ j
        jo = swz(inv, jak) ^ i
        return swz(out[0], io) ^ swz(out[1], jo) ^ out[2]

    pres = {"": nibble_tables(pre), "4": nibble_tables(pre4)}
    outs = {1: out_tables(0, 0x6E), 2: out_tables(1, rotl8(0x6E, 1)), 3: out_tables(7, rotl8(0x6E, 7))}
    use = {"s1": ("", 1), "s2": ("", 2), "s3": ("", 3), "s4": ("4", 1)}
    for name, (p, q) in use.items():
        for x in range(256):
            assert run(x, pres[p], outs[q]) == boxes[name](x), (name, x)

    def emit(name, table):
        lines = [", ".join(f"0x{v:02x}" for v in table[h : h + 8]) for h in (0, 8)]
        print(f"constexpr std::uint8_t {name}[16] = {{{lines[0]},\n    {lines[1]}}};")

    print(f"// a = {A}, the tower root of 0x11b = 0x{ROOT:02x}")
    emit("kInv", inv)
    emit("kDivA", div)
    emit("kPreLo", pres[""][0])
    emit("kPreHi", pres[""][1])
    emit("kPre4Lo", pres["4"][0])
    emit("kPre4Hi", pres["4"][1])
    for q in (1, 2, 3):
        emit(f"kOut{q}Io", outs[q][0])
        emit(f"kOut{q}Jo", outs[q][1])
        print(f"constexpr std::uint8_t kConst{q} = 0x{outs[q][2]:02x};")


if __name__ == "__main__":
    main()
