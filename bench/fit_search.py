#!/usr/bin/env python3
"""A search for fits that end where the arithmetic does not hold.

Simulates data sets of many designs with tvcsim (sibships of 1 to 8, few and
many families, strong loci without polygenic variance, noisy IBD, skewed and
tied traits, covariates in other units), scans each with both minimisers (a
tied trait also with its ties broken) and prints, over all fits:

- how many positions (two fits each) were fitted again after a fit met the
  checks on where it ended, and how many of those failed again (NA lines);
- the largest |LRT(dense) - LRT(limited-memory)| over the positions both wrote,
  and the positions where they differ by more than 1e-3;
- how many positions wrote a variance above 1e6 with an LRT that the other
  minimiser does not reproduce within 1e-3 (none is the aim);
- how many positions were fitted again because the full fit ended above the
  null value, and how many wrote an LRT below -1e-3 (a full value above the
  null value by more than rounding; none is the aim);
- with --before, the same figures for an earlier tvcscan (no options it lacks
  are given to it) and how many positions wrote other bytes in the LRT or the
  transformation file, with and without a refit.

Not a test: run it by hand on a Release build, for example
    bench/fit_search.py --datasets 5000 --jobs 6 build/tvcsim build/tvcscan
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

# Designs: tvcsim options, the grid of positions, and what the scan gets.
# A covariate factor multiplies the age column (column 3 of pheno.txt), a
# shift adds to it.
DESIGNS = [
    ("default", [], "0:100:5", None),
    ("no locus", ["--no-locus"], "0:100:5", None),
    ("strong locus, b 0", ["--a", "3", "--b", "0", "--c", "0"], "0:100:5", None),
    ("strong locus, b 0, 50 families", ["--a", "5", "--b", "0", "--c", "0", "--families", "50"], "0:100:5", None),
    ("ibd noise 0.1", ["--ibd-noise", "0.1"], "0:100:5", None),
    ("ibd noise 0.25, skewed", ["--ibd-noise", "0.25", "--transform", "skewed"], "0:100:5", None),
    ("skewed", ["--transform", "skewed"], "0:100:5", None),
    ("exp", ["--transform", "exp", "--a", "2"], "0:100:5", None),
    ("ties, whole numbers", ["--transform", "skewed", "--decimals", "0"], "0:100:10", "ties"),
    ("ties, one decimal", ["--transform", "skewed", "--decimals", "1"], "0:100:10", "ties"),
    ("families of 1 to 8", ["--sizes", "2,3,4,5,6,7,8", "--singles", "0.15"], "0:100:5", None),
    ("10 families of 1 to 8", ["--families", "10", "--sizes", "2,3,4,5,6,7,8", "--singles", "0.2"], "0:100:5", None),
    ("20 families, strong locus", ["--families", "20", "--a", "3", "--b", "0"], "0:100:5", None),
    ("1000 families", ["--families", "1000"], "40:60:10", None),
    ("age in days", [], "0:100:10", ("factor", 365.25)),
    ("age times 1e6", [], "0:100:10", ("factor", 1e6)),
    ("age times 1e-3", [], "0:100:10", ("factor", 1e-3)),
    ("age plus 1e4", [], "0:100:10", ("shift", 1e4)),
]

VARIANCE_LIMIT = 1e6
LRT_AGREEMENT = 1e-3
# The full model nests the null one: an LRT below this is a full fit that
# ended above the null value by more than rounding.
LRT_FLOOR = -1e-3


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return p.returncode, p.stdout, p.stderr


def read_lrt(path):
    """Per position (label, position): (LRT, [variances]) or None for NA."""
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path) as f:
        for line in f:
            t = line.split()
            if len(t) < 5:
                continue
            key = (t[0], t[1])
            if t[2] == "NA":
                rows[key] = None
            else:
                rows[key] = (float(t[2]), [float(t[-2]), float(t[-1])])
    return rows


def read_lines(lrt_path, trans_path):
    """Per position (label, position): its LRT file line and transformation file line, as written."""
    lines = {}
    for path in (lrt_path, trans_path):
        if not os.path.exists(path):
            continue
        with open(path) as f:
            for line in f:
                t = line.split()
                if len(t) < 3 or (t[0], t[1]) == ("0", "0"):
                    continue
                lines[(t[0], t[1])] = lines.get((t[0], t[1]), "") + line
    return lines


def change_age(folder, change):
    kind, value = change
    path = os.path.join(folder, "pheno.txt")
    out = []
    with open(path) as f:
        for line in f:
            t = line.split()
            age = float(t[2])
            t[2] = repr(age * value if kind == "factor" else age + value)
            out.append(" ".join(t))
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def one(args):
    index, tvcsim, tvcscan, before, root = args
    name, options, grid, extra = DESIGNS[index % len(DESIGNS)]
    seed = 1 + index // len(DESIGNS)
    folder = tempfile.mkdtemp(dir=root)
    try:
        code, _, err = run([tvcsim, "--seed", str(seed), "--grid", grid] + options + [folder], folder)
        if code != 0:
            return {"design": name, "error": "tvcsim: " + err.strip()}
        if isinstance(extra, tuple):
            change_age(folder, extra)
        scans = [("dense", []), ("lbfgs", ["--minimizer", "lbfgs"])]
        if extra == "ties":
            scans += [("dense break", ["--ties", "break"]), ("lbfgs break", ["--ties", "break", "--minimizer", "lbfgs"])]
        result = {"design": name, "seed": seed, "scans": {}}
        for program, tag in ((tvcscan, ""), (before, "before ")):
            if program is None:
                continue
            for label, opts in scans:
                lrt = f"lrt_{tag.strip()}_{label.replace(' ', '_')}.txt"
                trans = f"trans_{tag.strip()}_{label.replace(' ', '_')}.txt"
                code, _, err = run([program, "--threads", "1"] + opts +
                                   ["pheno_info.txt", "mibd.txt", trans, lrt], folder)
                refitted = set()
                for m in re.finditer(r"tvcscan: (\S+) (\S+): .*fitted again", err):
                    refitted.add((m.group(1), m.group(2)))
                result["scans"][tag + label] = {
                    "exit": code,
                    "rows": read_lrt(os.path.join(folder, lrt)),
                    "lines": read_lines(os.path.join(folder, lrt), os.path.join(folder, trans)),
                    "refitted": refitted,
                    "refits": len(re.findall(r"fitted again", err)),
                    "above": len(re.findall(r"above the null value; fitted again", err)),
                    "failed": len(re.findall(r"failed too", err)),
                    "fatal": "Numerical Recipes run-time error" in err,
                }
        return result
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def summarise(results, tag, out):
    positions = refits = failed = fatal = above = below = 0
    lowest = math.inf
    lowest_where = ""
    lowest_healthy = math.inf
    below_where = []
    negative = {1e-6: 0, 1e-5: 0, 1e-4: 0}
    disagree = 0
    disagree_where = []
    worst = 0.0
    worst_where = ""
    absurd = 0
    compared = 0
    for r in results:
        if "error" in r:
            continue
        for pair in (("dense", "lbfgs"), ("dense break", "lbfgs break")):
            a = r["scans"].get(tag + pair[0])
            b = r["scans"].get(tag + pair[1])
            if a is None or b is None:
                continue
            for label, s in zip(pair, (a, b)):
                positions += len(s["rows"])
                refits += s["refits"]
                failed += s["failed"]
                above += s["above"]
                fatal += 1 if s["fatal"] else 0
                for key, row in s["rows"].items():
                    if row is None:
                        continue
                    where = f"{r['design']}, tvcsim --seed {r['seed']}, {label} position {key[1]}: LRT {row[0]}"
                    if row[0] < LRT_FLOOR:
                        below += 1
                        below_where.append(where)
                    elif row[0] < lowest_healthy:
                        lowest_healthy = row[0]
                    for bound in negative:
                        if row[0] < -bound:
                            negative[bound] += 1
                    if row[0] < lowest:
                        lowest = row[0]
                        lowest_where = f"{r['design']}, tvcsim --seed {r['seed']}, {label} position {key[1]}"
            for key, ra in a["rows"].items():
                rb = b["rows"].get(key)
                if ra is None or rb is None:
                    continue
                compared += 1
                d = abs(ra[0] - rb[0])
                if not math.isfinite(d):
                    d = math.inf
                if d > worst:
                    worst = d
                    worst_where = (f"{r['design']}, tvcsim --seed {r['seed']}, {pair[0]} position {key[1]}: "
                                   f"{ra[0]} against {rb[0]}")
                if d > LRT_AGREEMENT:
                    disagree += 1
                    disagree_where.append((d, f"{r['design']}, tvcsim --seed {r['seed']}, {pair[0]} position "
                                              f"{key[1]}: {ra[0]} against {rb[0]}"))
                big = max(ra[1] + rb[1]) > VARIANCE_LIMIT
                if big and d > LRT_AGREEMENT:
                    absurd += 1
    out.write(f"{tag or 'this '}tvcscan: {positions} positions scanned ({2 * positions} fits), "
              f"{refits} positions fitted again after a fit met the checks, {failed} of them failed again, "
              f"{fatal} scans ended by a fatal error\n")
    out.write(f"  {compared} positions compared between the minimisers: largest |dLRT| {worst:.3g}"
              f"{' (' + worst_where + ')' if worst_where else ''}\n")
    out.write(f"  positions whose LRTs differ between the minimisers by more than {LRT_AGREEMENT:g}: {disagree}\n")
    for d, where in sorted(disagree_where, key=lambda e: -e[0])[:20]:
        out.write(f"    differ by {d:.3g}: {where}\n")
    out.write(f"  positions with a variance above {VARIANCE_LIMIT:g} and an LRT the other minimiser does not "
              f"reproduce within {LRT_AGREEMENT:g}: {absurd}\n")
    out.write(f"  positions fitted again after a full fit ended above the null value: {above}; "
              f"positions that wrote an LRT below {LRT_FLOOR:g}: {below}; lowest LRT written {lowest:g}"
              f"{' (' + lowest_where + ')' if lowest_where else ''}, lowest LRT at or above {LRT_FLOOR:g} "
              f"{lowest_healthy:g}\n")
    out.write("  positions that wrote an LRT below " +
              ", ".join(f"-{bound:g}: {count}" for bound, count in negative.items()) + "\n")
    for where in below_where[:10]:
        out.write(f"    LRT below {LRT_FLOOR:g}: {where}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--datasets", type=int, default=len(DESIGNS) * 10)
    ap.add_argument("--first", type=int, default=0, help="index of the first data set")
    ap.add_argument("--jobs", type=int, default=4, help="data sets at once (at most 6 on a shared machine)")
    ap.add_argument("--before", help="an earlier tvcscan to scan the same data sets with")
    ap.add_argument("--design", help="only the data sets of the design of this name")
    ap.add_argument("tvcsim")
    ap.add_argument("tvcscan")
    a = ap.parse_args()
    tvcsim = os.path.abspath(a.tvcsim)
    tvcscan = os.path.abspath(a.tvcscan)
    before = os.path.abspath(a.before) if a.before else None
    with tempfile.TemporaryDirectory(prefix="fit_search.") as root:
        work = [(i, tvcsim, tvcscan, before, root) for i in range(a.first, a.first + a.datasets)
                if a.design is None or DESIGNS[i % len(DESIGNS)][0] == a.design]
        with ProcessPoolExecutor(max_workers=a.jobs) as pool:
            results = list(pool.map(one, work, chunksize=4))
    errors = [r for r in results if "error" in r]
    for e in errors[:5]:
        sys.stderr.write(f"fit_search: {e['design']}: {e['error']}\n")
    sys.stdout.write(f"fit_search: {len(results)} data sets of {len(DESIGNS)} designs "
                     f"({len(errors)} not simulated)\n")
    summarise(results, "", sys.stdout)
    if before:
        summarise(results, "before ", sys.stdout)
        # Per minimiser: positions whose LRT or transformation file lines
        # differ from the earlier tvcscan's, among those this tvcscan fitted
        # again and among the rest.
        changed = {}
        for r in results:
            if "error" in r:
                continue
            for label, s in r["scans"].items():
                if label.startswith("before "):
                    continue
                b = r["scans"].get("before " + label)
                if b is None:
                    continue
                c = changed.setdefault(label, [0, 0, 0, 0])
                for k, line in s["lines"].items():
                    refit = k in s["refitted"] or k in b["refitted"]
                    c[0 if refit else 2] += 1
                    if line != b["lines"].get(k):
                        c[1 if refit else 3] += 1
        for label, (refit, refit_changed, rest, rest_changed) in changed.items():
            sys.stdout.write(f"  {label:12s}: bytes changed at {refit_changed} of {refit} positions fitted again "
                             f"(by either tvcscan), at {rest_changed} of the other {rest}\n")
    # Per design: refits of this tvcscan, and positions whose LRT file line
    # differs from the earlier tvcscan's.
    per = {}
    examples = []
    for r in results:
        if "error" in r:
            continue
        d = per.setdefault(r["design"], [0, 0, 0, 0, 0])
        for label, s in r["scans"].items():
            if label.startswith("before "):
                continue
            d[0] += len(s["rows"])
            d[1] += s["refits"]
            d[2] += s["failed"]
            d[4] += s["above"]
            b = r["scans"].get("before " + label)
            if b is not None:
                for k in s["rows"]:
                    if s["rows"][k] != b["rows"].get(k):
                        d[3] += 1
                        now, then = s["rows"][k], b["rows"].get(k)
                        change = abs(now[0] - then[0]) if now is not None and then is not None else math.inf
                        examples.append((change, f"{r['design']}, tvcsim --seed {r['seed']}, {label} position "
                                                 f"{k[1]}: LRT and variances {then} before, {now} now"))
    examples.sort(key=lambda e: -e[0])
    for change, text in examples[:5]:
        sys.stdout.write(f"  changed by {change:.3g}: {text}\n")
    for name, (n, refit, fail, changed, above) in per.items():
        sys.stdout.write(f"  {name:34s} {n:7d} positions, {refit:5d} fitted again ({above:4d} above the null), "
                         f"{fail:4d} failed"
                         f"{f', {changed:6d} changed' if before else ''}\n")


if __name__ == "__main__":
    main()
