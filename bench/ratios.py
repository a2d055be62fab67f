#!/usr/bin/env python3
"""Builds the benchmarks, runs them once (every library figure in the same
run as its peer) and prints one table of ratios: library time / peer time.

    python3 bench/ratios.py                 # build (preset bench), run, print
    python3 bench/ratios.py --filter multiply --repetitions 3   # a part, quicker
    python3 bench/ratios.py --programs      # the whole programs only: KORVAN
                                            # against C, CPython and NumPy, and
                                            # the tools (korvanc, khost start-up)

Each benchmark runs --repetitions times, the repetitions of all benchmarks
interleaved in random order, so that a slow spell of the machine is spread
over library and peers alike; the figure of a benchmark is the fastest of
its repetitions (the run least disturbed by other work on the machine).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (pattern on the case, peer, target ratio, what the target says)
TARGETS = [
    (r"^multiply/n=1024$", "openblas", 2.0, "<= 2 (at least half OpenBLAS's one-thread throughput)"),
    (r"^multiply/n=1024$", "plain", 0.1, "<= 0.1 (at least 10 x the plain loop)"),
    (r"^elementwise/", None, 1.05, "<= 1.05"),
    (r"^copy-real-int32/", None, 2.0, "<= 2 (conversion)"),
    (r"^transpose/", None, 2.5, "<= 2.5"),
    (r"^zap-every-other/", "memcpy-result", None, "none (see docs/performance.md)"),
    (r"^(copy-real-real|catenate-|zap-|for-column|import-copy)", None, 1.3, "<= 1.3"),
    (r"^sum/", None, 1.05, "<= 1.05"),
    (r"^(max|find|any|all|if-condition|colon)", None, 1.0, "<= 1.0 (within noise)"),
    (r"^call/", None, 1.5, "<= 1.5"),
    # Whole programs compiled by korvanc (bench/programs/).
    (r"^program/(trig|escape)/", "c", 1.5, "<= 1.5"),
    (r"^program/(trig|escape)/", "python", 0.02, "<= 0.02 (50 x faster)"),
    (r"^program/sieve/", "c", 3.0, "<= 3"),
    (r"^program/sieve/", "python", 0.05, "<= 0.05"),
    (r"^program/grow/", "c", 3.0, "<= 3 (C into a preallocated array)"),
    (r"^program/grow/", "python", 0.1, "<= 0.1"),
    (r"^program/wave/", "c", 1.5, "<= 1.5"),
    (r"^program/wave/", "numpy", 1.0, "<= 1.0"),
    (r"^program/", None, None, "none"),
]

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def target_for(case, peer):
    for pattern, want_peer, limit, text in TARGETS:
        if re.search(pattern, case) and (want_peer is None or want_peer == peer):
            return limit, text
    return None, ""


def is_ours(who):
    """The library's figures (krt, krt-portable) and the compiled programs'."""
    return who.startswith("krt") or who == "korvan"


def split_name(run_name):
    """'multiply/n=256/plain/min_time:0.300/real_time' -> ('multiply/n=256', 'plain')."""
    parts = [p for p in run_name.split("/") if ":" not in p and p not in ("real_time", "manual_time")]
    return "/".join(parts[:-1]), parts[-1]


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            return f"{seconds / scale:.3g} {unit}"
    return str(seconds)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--preset", default="bench", help="the CMake preset to build with (default: bench)")
    ap.add_argument("--no-build", action="store_true", help="run the benchmark program as it is")
    ap.add_argument("--filter", default="", help="a regular expression on the benchmark names")
    ap.add_argument("--repetitions", type=int, default=20)
    ap.add_argument("--min-time", default="0.05", help="seconds per repetition (Google Benchmark's --benchmark_min_time)")
    ap.add_argument("--json", help="also keep Google Benchmark's JSON report in this file")
    ap.add_argument("--programs", action="store_true",
                    help="only the whole programs and the tools (the filter ^(program|tools)/)")
    args = ap.parse_args()
    if args.programs:
        args.filter = "^(program|tools)/"

    build_dir = os.path.join(ROOT, "build", args.preset)
    if not args.no_build:
        subprocess.run(["cmake", "--preset", args.preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", args.preset, "--target", "krt_bench"], cwd=ROOT, check=True)
    program = os.path.join(build_dir, "bench", "krt_bench")

    out = args.json or tempfile.mkstemp(suffix=".json")[1]
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    cmd = [program, f"--benchmark_out={out}", "--benchmark_out_format=json",
           f"--benchmark_repetitions={args.repetitions}", "--benchmark_enable_random_interleaving=true",
           f"--benchmark_min_time={args.min_time}", "--benchmark_format=console"]
    if args.filter:
        cmd.append(f"--benchmark_filter={args.filter}")
    print("running:", " ".join(cmd), file=sys.stderr)
    subprocess.run(cmd, env=env, check=True, stdout=sys.stderr)
    with open(out) as f:
        report = json.load(f)
    if not args.json:
        os.unlink(out)

    best = {}      # (case, who) -> seconds
    errors = {}
    order = []     # (case, who) in the order the benchmarks were registered
    family = {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        case, who = split_name(b["run_name"])
        if (case, who) not in family:
            family[(case, who)] = b.get("family_index", len(family))
            order.append((case, who))
        if b.get("error_occurred"):
            errors[(case, who)] = b.get("error_message", "error")
            continue
        t = b["real_time"] * UNIT[b["time_unit"]]
        best[(case, who)] = min(t, best.get((case, who), t))

    order.sort(key=lambda key: family[key])
    ctx = report["context"]
    print(f"processor: {ctx.get('processor', '?')}; krt kernel level: {ctx.get('krt_kernel_level', '?')}")
    print(f"openblas: {ctx.get('openblas', '?')}")
    print(f"figures: fastest of {args.repetitions} interleaved repetitions\n")
    for key, message in errors.items():
        print(f"ERROR {key[0]}/{key[1]}: {message}")

    cases = []
    for case, who in order:
        if case not in cases:
            cases.append(case)
    growth = [c for c in cases if c.startswith("growth/")]
    print("| case | library | peer | library time | peer time | ratio | target | met |")
    print("|---|---|---|---|---|---|---|---|")
    failures = 0
    for case in cases:
        if case in growth:
            continue
        whos = [w for c, w in order if c == case]
        for lib in [w for w in whos if is_ours(w)]:
            for peer in [w for w in whos if not is_ours(w)]:
                if (case, lib) not in best or (case, peer) not in best:
                    continue
                ratio = best[(case, lib)] / best[(case, peer)]
                limit, text = target_for(case, peer)
                if lib not in ("krt", "korvan"):
                    limit, text = None, "(the portable level, for reference)"
                met = "" if limit is None else ("yes" if ratio <= limit else f"NO (out of reach by {ratio / limit:.2f} x)")
                failures += met.startswith("NO")
                print(f"| {case} | {lib} | {peer} | {fmt_time(best[(case, lib)])} | {fmt_time(best[(case, peer)])} "
                      f"| {ratio:.3f} | {text} | {met} |")

    if growth:
        print("\n| growth by single stores | exact-size growth | preallocated | ratio |")
        print("|---|---|---|---|")
        times = {}
        for case in growth:
            g, p = best.get((case, "krt")), best.get((case, "preallocated"))
            if g is None or p is None:
                continue
            times[case] = g
            print(f"| {case.split('/', 1)[1]} | {fmt_time(g)} | {fmt_time(p)} | {g / p:.1f} |")
        if "growth/n=1e4" in times and "growth/n=1e5" in times:
            print(f"\ngrowth from n = 1e4 to 1e5 (10 x the elements): {times['growth/n=1e5'] / times['growth/n=1e4']:.0f} x"
                  " the time")
    compile_time = best.get(("tools/korvanc/lines=1000", "korvanc"))
    so_start, k_start = best.get(("tools/start", "khost-so")), best.get(("tools/start", "khost-k"))
    if compile_time or (so_start and k_start):
        print("\n| tool | time | target | met |")
        print("|---|---|---|---|")
        if compile_time:
            print(f"| korvanc, a source of 1,000 lines to a module | {fmt_time(compile_time)} | <= 2 s | "
                  f"{'yes' if compile_time <= 2.0 else 'NO'} |")
        if so_start and k_start:
            later = k_start - so_start
            print(f"| khost prog.k (cached) against khost prog.so | {fmt_time(k_start)} against {fmt_time(so_start)}: "
                  f"{later * 1e3:+.1f} ms | within 30 ms | {'yes' if later <= 0.030 else 'NO'} |")
    small, large = best.get(("program/grow/n=100000", "korvan")), best.get(("program/grow/n=1000000", "korvan"))
    if small and large:
        scale = large / small
        print(f"\nprogram/grow, n = 1e5 to 1e6 (10 x the elements): {scale:.1f} x the time"
              f" (target <= 12 x: {'yes' if scale <= 12 else 'NO'})")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
