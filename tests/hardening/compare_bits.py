"""Compares two listings of entry_point_bits (one call a line) cell by cell.

Usage: compare_bits.py LISTING LISTING

Every output cell must hold the same bits in both, with one allowance: a
NaN that an invalid operation produced (0/0, inf - inf) carries the sign
bit on x86 and not on aarch64, so two NaNs that differ in the sign bit
alone are counted apart, not as a difference.  A never-written sentinel
keeps its own payload and still matches only itself.  Prints the figures
and exits 1 on any difference.
"""

import sys

SIGN = 1 << 63
EXPONENT = 0x7FF << 52


def is_nan(bits):
    return bits & EXPONENT == EXPONENT and bits & ((1 << 52) - 1) != 0


def calls(path):
    with open(path) as listing:
        for line in listing:
            name, number, doubles, ints = line.rstrip("\n").split("\t")
            yield (name, int(number), [int(h, 16) for h in doubles.split()[1:]],
                   [int(i) for i in ints.split()[1:]])


def main(first, second):
    names, cases, cells, signs, differences = set(), set(), 0, 0, []
    left, right = list(calls(first)), list(calls(second))
    if len(left) != len(right):
        differences.append(f"{len(left)} calls against {len(right)}")
    for a, b in zip(left, right):
        name, number = a[:2]
        names.add(name)
        cases.add(number)
        if a[:2] != b[:2] or len(a[2]) != len(b[2]) or len(a[3]) != len(b[3]):
            differences.append(f"{name} case {number}: the outputs' sizes differ")
            continue
        cells += len(a[2]) + len(a[3])
        for i, (p, q) in enumerate(zip(a[2], b[2])):
            if p != q and is_nan(p) and p ^ q == SIGN:
                signs += 1
            elif p != q:
                differences.append(f"{name} case {number}: double {i} {p:016x} against {q:016x}")
        for i, (p, q) in enumerate(zip(a[3], b[3])):
            if p != q:
                differences.append(f"{name} case {number}: int {i} {p} against {q}")
    print(f"compared {len(names)} entry points, {len(cases)} seeded cases each, {len(left)} calls, "
          f"{cells} output cells: {len(differences)} differ; {signs} NaNs differ in the sign bit alone")
    for line in differences[:20]:
        print("  " + line)
    return 1 if differences or not cells else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
