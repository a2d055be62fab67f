#!/usr/bin/env python3
"""The whole programs of programs_bench.cpp in Python: CPython loops, and
NumPy for the whole-array ones.  Each computes what the KORVAN program
computes, in the same order of operations, and prints it the same way.

    programs.py NAME N     prints the result, then the seconds the
                           computation took (perf_counter around it)
"""
import math
import sys
import time


def py_trig(n):
    s = 0.0
    for k in range(1, n + 1):
        s = s + math.sin(k * 0.001) * math.cos(k * 0.002)
    return "%.17g\n" % s


def py_escape(n):
    total = 0
    for i in range(1, n + 1):
        for j in range(1, n + 1):
            x0 = -2 + 2.5 * (j - 1) / n
            y0 = -1.25 + 2.5 * (i - 1) / n
            x = 0.0
            y = 0.0
            c = 0
            while x * x + y * y <= 4 and c < 100:
                t = x * x - y * y + x0
                y = 2 * x * y + y0
                x = t
                c = c + 1
            total = total + c
    return "%d\n" % total


def py_sieve(n):
    p = [True] * (n + 1)
    p[0] = False
    p[1] = False
    for i in range(2, math.floor(math.sqrt(n)) + 1):
        if p[i]:
            for j in range(i * i, n + 1, i):
                p[j] = False
    return "%d\n" % sum(p)


def py_grow(n):
    y = []
    for k in range(1, n + 1):
        a = k * 7.0
        y.append(a - math.floor(a / 13.0) * 13.0 + 0.5)
    s = 0.0
    for v in y:
        s = s + v
    return "%.17g\n" % s


def py_wave(n):
    s = 0.0
    for i in range(1, n + 1):
        x = i / n
        y = 0.5 * x * x - 2 * x + 1
        s = s + math.sqrt(y * y + 1) * (1.0 if x > 0.25 else 0.0)
    return "%.17g\n" % s


def np_wave(n):
    import numpy as np
    x = np.arange(1, n + 1, dtype=np.float64) / n
    y = 0.5 * x * x - 2 * x + 1
    z = np.sqrt(y * y + 1) * (x > 0.25)
    # cumsum adds in order, as the KORVAN sum does (sum itself adds pairwise).
    return "%.17g\n" % np.cumsum(z)[-1]


def py_joins(n):
    rows = []
    for k in range(1, n + 1):
        rows.append([k, k + 1, k * 2, k - 1, k - math.floor(k / 5) * 5, k / 2, 1, 2])
    rows = [[r[0], r[2], r[4], r[6], r[7]] for r in rows]
    rows = rows[1::2]
    total = 0.0
    for c in range(5):
        col = float(rows[0][c])
        for r in rows[1:]:
            col = col + r[c]
        total = total + col
    return "%.17g\n" % total


def np_joins(n):
    import numpy as np
    m = np.zeros((0, 8))
    for k in range(1, n + 1):
        m = np.vstack([m, [k, k + 1, k * 2, k - 1, k - math.floor(k / 5) * 5, k / 2, 1, 2]])
    m = np.delete(m, [1, 3, 5], axis=1)
    m = np.delete(m, np.arange(0, m.shape[0], 2), axis=0)
    cols = np.cumsum(m, axis=0)[-1]
    return "%.17g\n" % np.cumsum(np.concatenate([[0.0], cols]))[-1]


PROGRAMS = {
    "python/trig": py_trig, "python/escape": py_escape, "python/sieve": py_sieve, "python/grow": py_grow,
    "python/wave": py_wave, "numpy/wave": np_wave, "python/joins": py_joins, "numpy/joins": np_joins,
}


def main():
    name, n = sys.argv[1], int(sys.argv[2])
    start = time.perf_counter()
    out = PROGRAMS[name](n)
    seconds = time.perf_counter() - start
    sys.stdout.write(out)
    sys.stdout.write("%.9f\n" % seconds)


if __name__ == "__main__":
    main()
