"""The workflow's own steps: checking a config before any job, moving a
simulated data set's inner paths under the working folder, null replicates
and their largest LRTs, the per-trait peaks taken from tvcreport's table
(which holds the empirical genome-wide p-values and thresholds), and the
index page of the traits' report pages.

Every step runs from the Snakefile as `python3 tvcflow.py STEP ...`; the
checks are also imported by it. Programs are started without a shell.
"""

import difflib
import html
import math
import os
import re
import shutil
import subprocess
import sys

# LOD = LRT / (2 ln 10), and 0 for an LRT at or below 0, as tvcreport
# computes it.
TWO_LN_10 = 2.0 * math.log(10.0)

# Files a simulated data set holds, named relative to its folder.
SIMULATED_FILES = ("pheno_info.txt", "pheno.txt", "mibd.txt", "map.txt")

NAME_PATTERN = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_.-]*$")


class ConfigError(Exception):
    pass


def lod(lrt):
    return lrt / TWO_LN_10 if lrt > 0.0 else 0.0


# ---------------------------------------------------------------- reading

def tokens_of(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace").split()


def whole_number(token):
    return re.fullmatch(r"[+-]?[0-9]+", token) is not None


def read_info(path):
    """The fields of a phenotype information file; ValueError names the fault."""
    t = tokens_of(path)
    at = [0]

    def take(field):
        if at[0] >= len(t):
            raise ValueError(f"the file ends before {field}")
        at[0] += 1
        return t[at[0] - 1]

    def take_int(field, low, high=None):
        token = take(field)
        if not whole_number(token):
            raise ValueError(f"{field}: expected a whole number, found \"{token[:40]}\"")
        value = int(token)
        if value < low or (high is not None and value > high):
            limit = f"{low}..{high}" if high is not None else f"at least {low}"
            raise ValueError(f"{field} is {value}, outside {limit}")
        return value

    pheno = take("the phenotype file name")
    families = take_int("the family count", 1)
    sizes = [take_int(f"the size of family {i}", 1) for i in range(1, families + 1)]
    columns = take_int("the column count", 1)
    trait = take_int("the trait column", 1, columns)
    p = take_int("the covariate count", 0)
    covariates = [take_int(f"covariate column {c}", 1, columns) for c in range(1, p + 1)]
    ident = take_int("the identifier column", 1, columns)
    return {"pheno": pheno, "sizes": sizes, "columns": columns, "trait": trait,
            "covariates": covariates, "id": ident}


def read_mibd(path):
    """(label, first, last, map size, listed names); ValueError names the fault."""
    t = tokens_of(path)
    if len(t) < 4 or not all(whole_number(x) for x in t[:4]):
        raise ValueError("the header must be four integers (scan label, first position, "
                         "last position, map size)")
    label, first, last, size = (int(x) for x in t[:4])
    count = max(0, last - first + 1)
    if len(t) - 4 < count:
        raise ValueError(f"it lists {len(t) - 4} pair files for {count} positions")
    return label, first, last, size, t[4:4 + count]


def read_lrt(path):
    """[(label, position, LRT text, LRT)] of an LRT result file, in file order."""
    rows = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            try:
                rows.append((int(fields[0]), int(fields[1]), fields[2], float(fields[2])))
            except (ValueError, IndexError):
                raise SystemExit(f"tvcflow: {path}: line {n}: not a line of an LRT file")
    return rows


def resolved(holder, name):
    """A name inside a data file, resolved as its data set means it: relative
    to the folder of the file that holds it (as tvcimport and tvcsim write
    them); an absolute name stays as it is."""
    if os.path.isabs(name):
        return name
    return os.path.normpath(os.path.join(os.path.dirname(holder), name))


# ---------------------------------------------------------------- config

def simulated_paths(config):
    made = set()
    for folder in (config.get("simulate") or {}):
        for name in SIMULATED_FILES:
            made.add(os.path.normpath(os.path.join(str(folder), name)))
    return made


TIE_KEYS = ("ties", "tie_seed", "tie_breaks")
TIE_SEED_MAX = 2147483647


def whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_ties(settings, inherited, fail, prefix):
    """The tie handling of one level of the config (the top level, or a
    trait's entry over the top level's): {"ties", "tie_seed", "tie_breaks"}."""
    ties = settings.get("ties", inherited["ties"])
    if ties not in ("keep", "break"):
        fail(f"{prefix}ties", f"{ties!r} is not keep or break")
    seed = settings.get("tie_seed", inherited["tie_seed"])
    if not whole(seed) or seed < 0 or seed > TIE_SEED_MAX:
        fail(f"{prefix}tie_seed", f"{seed!r} is not a whole number in 0..{TIE_SEED_MAX}")
    breaks = settings.get("tie_breaks", inherited["tie_breaks"])
    if "tie_breaks" in settings:
        # Breaks of kept ties mean nothing; tvcscan refuses them too.
        if ties != "break":
            fail(f"{prefix}tie_breaks", "given with ties keep; it needs ties: break")
        if not whole(breaks) or breaks < 1 or breaks % 2 == 0:
            fail(f"{prefix}tie_breaks", f"{breaks!r} is not an odd whole number of at least 1 "
                 "(the median of the breaks is reported)")
    if ties == "keep":
        breaks = 1
    return {"ties": ties, "tie_seed": seed, "tie_breaks": breaks}


def tie_options(ties):
    """tvcscan's options for a trait's tie handling."""
    if ties["ties"] == "keep":
        return ["--ties", "keep"]
    return ["--ties", "break", "--seed", str(ties["tie_seed"]), "--tie-breaks", str(ties["tie_breaks"])]


# The entries of a config, and those of a chromosome.
CONFIG_KEYS = ("programs", "threads", "replicates", "seed", "ties", "tie_seed", "tie_breaks", "simulate",
               "pedigree", "traits", "chromosomes")
CHROMOSOME_KEYS = ("mibd", "map")
# Each replicate is a job: many more than this would take the planning of
# the run itself hours, and a few thousand already give genome-wide p-values
# down to 1e-3.
MAX_REPLICATES = 10000


def check_keys(mapping, known, fail, prefix="", what="the config"):
    """A key that is none of known is a typo or an entry of another version;
    ignored, it would leave its setting at the default unnoticed."""
    for key in mapping:
        if key not in known:
            close = difflib.get_close_matches(str(key), known, n=1)
            hint = f"; did you mean {close[0]}?" if close else ""
            fail(f"{prefix}{key}", f"not an entry of {what}{hint} (those are {', '.join(known)})")


DECIMAL = re.compile(r"^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$")


def read_scan_map(path):
    """{(label, position): (cM, line)} of a map of lines "label position cM",
    as tvcreport reads it; ValueError names the line of the first fault: a
    malformed line, a position listed twice, cM that decrease along a label."""
    places = {}
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "replace").split("\n")
    for n, line in enumerate(lines, 1):
        fields = line.split()
        if not fields:
            continue
        if len(fields) != 3:
            raise ValueError(f"line {n}: expected three fields (label, position, cM), found {len(fields)}")
        if not whole_number(fields[0]) or not whole_number(fields[1]):
            raise ValueError(f"line {n}: the label and the position must be whole numbers")
        cm = float(fields[2]) if DECIMAL.match(fields[2]) else math.nan
        if not math.isfinite(cm):
            raise ValueError(f"line {n}: the cM \"{fields[2][:40]}\" is not a finite number")
        key = (int(fields[0]), int(fields[1]))
        if key in places:
            raise ValueError(f"line {n}: label {key[0]} position {key[1]} is also on line {places[key][1]}")
        places[key] = (cm, n)
    before = None
    for key in sorted(places):
        if before is not None and before[0] == key[0] and places[key][0] < places[before][0]:
            raise ValueError(f"line {places[key][1]}: label {key[0]} position {key[1]} is at {places[key][0]:g} cM, "
                             f"below the {places[before][0]:g} cM of position {before[1]} (line {places[before][1]}); "
                             "the cM must not decrease along a label")
        before = key
    return places


def check_config(config):
    """The config as the rules use it; ConfigError names the first bad entry."""
    def fail(entry, message):
        raise ConfigError(f"config: {entry}: {message}")

    if not config:
        raise ConfigError("config: empty; give one with --configfile (workflow/config.yaml describes it)")
    check_keys(config, CONFIG_KEYS, fail)
    made = simulated_paths(config)

    def present(entry, path, holder=None, name=None):
        if not isinstance(path, str) or not path:
            fail(entry, "expected a file name")
        if os.path.normpath(path) in made:
            return False
        if not os.path.isfile(path):
            if holder is not None and name != path and os.path.isfile(name):
                fail(entry, f"{holder} names {name}, which is {path} beside it: no such file (names inside a "
                     f"data file are relative to its folder; the {name} of the working folder is not read)")
            fail(entry, f"{path}: no such file")
        return True

    checked = {}
    replicates = config.get("replicates", 0)
    if isinstance(replicates, bool) or not isinstance(replicates, int) or replicates < 0:
        fail("replicates", f"{replicates!r} is not a whole number of at least 0")
    if replicates > MAX_REPLICATES:
        fail("replicates", f"{replicates} is more than the {MAX_REPLICATES} a run plans (each replicate is a job)")
    checked["replicates"] = replicates
    threads = config.get("threads", 1)
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        fail("threads", f"{threads!r} is not a whole number of at least 1")
    checked["threads"] = threads
    seed = config.get("seed", 1)
    if isinstance(seed, bool) or not isinstance(seed, int) or seed < 0 or seed + replicates - 1 > 2147483561:
        fail("seed", f"{seed!r}: the seeds seed .. seed + replicates - 1 must lie in 0..2147483561")
    checked["seed"] = seed
    ties = check_ties(config, {"ties": "keep", "tie_seed": 1, "tie_breaks": 1}, fail, "")

    simulate = config.get("simulate") or {}
    if not isinstance(simulate, dict):
        fail("simulate", "expected folders, each with a list of tvcsim options")
    for folder, options in simulate.items():
        if str(folder).startswith("-") or not str(folder):
            fail(f"simulate: {folder}", "a folder name must not be empty or start with '-'")
        if not isinstance(options, list) or not all(isinstance(o, (str, int, float)) for o in options):
            fail(f"simulate: {folder}", "expected a list of tvcsim options")
    checked["simulate"] = {os.path.normpath(str(k)): [str(o) for o in v] for k, v in simulate.items()}

    pedigree = config.get("pedigree")
    checked["pedigree"] = None
    if pedigree is not None:
        checked["pedigree"] = check_pedigree(config, pedigree, fail, present)
        return check_pedigree_traits(config, checked, ties, fail)

    traits = config.get("traits")
    if not isinstance(traits, dict) or not traits:
        fail("traits", "expected at least one trait: NAME: phenotype information file")
    checked["traits"] = {}
    for name, value in traits.items():
        entry = f"traits: {name}"
        if not NAME_PATTERN.match(str(name)):
            fail(entry, "a trait name is letters, digits, '_', '.' and '-', starting with a letter or digit")
        # A trait is its phenotype information file, or a mapping of that
        # file (info) and tie options of its own.
        path, trait_ties = value, ties
        if isinstance(value, dict):
            unknown = [k for k in value if k != "info" and k not in TIE_KEYS]
            if "info" not in value or unknown:
                fail(entry, "expected a file name or {info: FILE} with any of ties, tie_seed, tie_breaks")
            path = value["info"]
            trait_ties = check_ties(value, ties, fail, f"{entry}: ")
        pheno = None
        if present(entry, path):
            try:
                info = read_info(path)
            except (OSError, ValueError) as e:
                fail(entry, f"{path}: {e}")
            pheno = resolved(path, info["pheno"])
            present(f"{entry}: the phenotype file that {path} names", pheno, path, info["pheno"])
        else:
            pheno = os.path.join(os.path.dirname(os.path.normpath(path)), "pheno.txt")
        # The names that tvcimport writes beside a data set, when it is there.
        names = os.path.join(os.path.dirname(os.path.normpath(path)), "names.tsv")
        checked["traits"][str(name)] = {"info": path, "pheno": pheno, "ties": trait_ties,
                                        "names": names if os.path.isfile(names) else None}

    chromosomes = config.get("chromosomes")
    if not isinstance(chromosomes, dict) or not chromosomes:
        fail("chromosomes", "expected at least one chromosome: LABEL: {mibd: FILE, map: FILE}")
    checked["chromosomes"] = {}
    for label, entry_value in chromosomes.items():
        entry = f"chromosomes: {label}"
        if not whole_number(str(label)):
            fail(entry, "a chromosome is keyed by its scan label, a whole number")
        if not isinstance(entry_value, dict) or "mibd" not in entry_value or "map" not in entry_value:
            fail(entry, "expected {mibd: FILE, map: FILE}")
        check_keys(entry_value, CHROMOSOME_KEYS, fail, f"{entry}: ", "a chromosome")
        mibd, map_path = entry_value["mibd"], entry_value["map"]
        pairs = []
        listed = None
        if present(f"{entry}: mibd", mibd):
            try:
                header_label, first, last, _, pairs = read_mibd(mibd)
            except (OSError, ValueError) as e:
                fail(f"{entry}: mibd", f"{mibd}: {e}")
            if header_label != int(label):
                fail(f"{entry}: mibd", f"{mibd} has the scan label {header_label}")
            named = pairs
            pairs = [resolved(mibd, pair) for pair in named]
            for pair, name in zip(pairs, named):
                present(f"{entry}: a pair file that {mibd} lists", pair, mibd, name)
            listed = range(first, last + 1)
        # The map is read now, as the report will read it after every scan.
        if present(f"{entry}: map", map_path):
            try:
                places = read_scan_map(map_path)
            except (OSError, ValueError) as e:
                fail(f"{entry}: map", f"{map_path}: {e}")
            for position in listed or []:
                if (int(label), position) not in places:
                    fail(f"{entry}: map", f"{map_path} has no line for label {int(label)} position {position}, "
                         f"which {mibd} lists")
        names = os.path.join(os.path.dirname(os.path.normpath(mibd)), "names.tsv")
        checked["chromosomes"][str(int(label))] = {"mibd": mibd, "map": map_path, "pairs": pairs,
                                                   "names": names if os.path.isfile(names) else None}
    if len(checked["chromosomes"]) != len(chromosomes):
        fail("chromosomes", "two entries have one label")
    return checked


PEDIGREE_KEYS = ("ped", "dat", "map", "freq", "grid", "chromosomes")
# What tvcimport writes into a data set, named relative to its folder.
IMPORTED_FILES = ("pheno_info.txt", "pheno.txt", "mibd.txt", "map.txt", "names.tsv", "ids.tsv")


def map_chromosomes(path):
    """The chromosome names of a marker map (lines CHROMOSOME MARKER POSITION,
    a first line whose POSITION is no number a header)."""
    names = set()
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "replace").splitlines():
            fields = line.split()
            if len(fields) < 3:
                continue
            try:
                float(fields[2])
            except ValueError:
                continue
            names.add(fields[0])
    return names


def dat_fields(path):
    """The quantitative fields of a .dat file (T and C lines) by name."""
    fields = set()
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "replace").splitlines():
            t = line.split()
            if len(t) == 2 and t[0].upper() in ("T", "C"):
                fields.add(t[1])
    return fields


def check_pedigree(config, pedigree, fail, present):
    """A data set of pedigree files: ped, dat and map (and freq), the map's
    chromosomes to scan, and the IBD engine's grid."""
    if not isinstance(pedigree, dict):
        fail("pedigree", "expected {ped: FILE, dat: FILE, map: FILE, chromosomes: [...]}")
    unknown = [k for k in pedigree if k not in PEDIGREE_KEYS]
    if unknown:
        fail(f"pedigree: {unknown[0]}", f"not an entry of a pedigree (those are {', '.join(PEDIGREE_KEYS)})")
    if config.get("chromosomes") is not None:
        fail("chromosomes", "the pedigree entry makes the chromosomes' data sets; give one of the two")
    checked = {}
    for key in ("ped", "dat", "map"):
        present(f"pedigree: {key}", pedigree.get(key))
        checked[key] = pedigree[key]
    checked["freq"] = None
    if pedigree.get("freq") is not None:
        present("pedigree: freq", pedigree["freq"])
        checked["freq"] = pedigree["freq"]
    grid = pedigree.get("grid")
    if grid is not None and (isinstance(grid, bool) or not isinstance(grid, (int, float)) or not grid > 0):
        fail("pedigree: grid", f"{grid!r} is not a step in cM above 0")
    checked["grid"] = grid
    chromosomes = pedigree.get("chromosomes")
    if not isinstance(chromosomes, list) or not chromosomes:
        fail("pedigree: chromosomes", "expected a list of the map's chromosomes to scan, such as [1, 2]")
    names = map_chromosomes(checked["map"])
    checked["chromosomes"] = {}
    for c in chromosomes:
        name = str(c)
        entry = f"pedigree: chromosomes: {name}"
        if name not in names:
            fail(entry, f"{checked['map']} has no chromosome {name}")
        label = name[3:] if name[:3].lower() == "chr" and len(name) > 3 else name
        if not whole_number(label):
            fail(entry, "a chromosome's name must be a whole number (after a leading chr), its scan label")
        if str(int(label)) in checked["chromosomes"]:
            fail(entry, "two chromosomes have one scan label")
        checked["chromosomes"][str(int(label))] = name
    return checked


def check_pedigree_traits(config, checked, ties, fail):
    """Traits of a pedigree: each a field of its .dat, or {trait: FIELD,
    covariates: [...]} with tie entries of its own; their data sets are
    imported by the workflow, one folder per trait and chromosome."""
    traits = config.get("traits")
    if not isinstance(traits, dict) or not traits:
        fail("traits", "expected at least one trait: NAME: a field of the pedigree's .dat")
    fields = dat_fields(checked["pedigree"]["dat"])
    labels = list(checked["pedigree"]["chromosomes"])
    checked["traits"] = {}
    for name, value in traits.items():
        entry = f"traits: {name}"
        if not NAME_PATTERN.match(str(name)):
            fail(entry, "a trait name is letters, digits, '_', '.' and '-', starting with a letter or digit")
        field, covariates, trait_ties = value, [], ties
        if isinstance(value, dict):
            unknown = [k for k in value if k not in ("trait", "covariates") and k not in TIE_KEYS]
            if "trait" not in value or unknown:
                fail(entry, "expected a field of the .dat or {trait: FIELD} with any of covariates, ties, "
                     "tie_seed, tie_breaks")
            field, covariates = value["trait"], value.get("covariates") or []
            trait_ties = check_ties(value, ties, fail, f"{entry}: ")
        if not isinstance(covariates, list):
            fail(f"{entry}: covariates", "expected a list of fields of the .dat")
        for f in [field] + covariates:
            if str(f) not in fields and not (f in covariates and str(f) == "sex"):
                fail(entry, f"{checked['pedigree']['dat']} has no quantitative field (T or C) {f}")
        folder = f"results/data/{name}/chr{labels[0]}"
        checked["traits"][str(name)] = {"info": f"{folder}/pheno_info.txt", "pheno": f"{folder}/pheno.txt",
                                        "names": f"{folder}/names.tsv",
                                        "ties": trait_ties, "field": str(field),
                                        "covariates": [str(c) for c in covariates]}
    checked["chromosomes"] = {label: {"name": name, "mibd": None, "map": None, "pairs": []}
                              for label, name in checked["pedigree"]["chromosomes"].items()}
    return checked


# ---------------------------------------------------------------- steps

def write_atomically(path, text):
    temp = f"{path}.part"
    with open(temp, "w") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)


def run(argv, stdout=None):
    result = subprocess.run(argv, stdout=stdout, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit(f"tvcflow: {' '.join(argv)} ended with exit status {result.returncode}")
    return result


def simulated_map(options):
    """The map of the positions that tvcsim run with options writes."""
    grid, label = "0:100:5", "1"
    for i, option in enumerate(options[:-1]):
        if option == "--grid":
            grid = options[i + 1]
        elif option == "--label":
            label = options[i + 1]
    start, end, step = (float(x) for x in grid.split(":"))
    count = int(math.floor((end - start) / step + 1e-9)) + 1
    return "".join(f"{label} {k + 1} {start + k * step:g}\n" for k in range(count))


def step_relocate(folder, options):
    """A map of the positions of a data set that tvcsim or tvcimport wrote
    into folder, when none came with it. The names inside its files stay
    relative to the folder, as the workflow reads them."""
    map_path = os.path.join(folder, "map.txt")
    if not os.path.exists(map_path):
        write_atomically(map_path, simulated_map(options))


def step_resolve_info(info, out):
    """The information file with its phenotype file's name resolved (relative
    to the working folder), so that tvcscan and tvcpermute, which read names
    from the working folder, read the data set's own file."""
    t = tokens_of(info)
    if not t:
        raise SystemExit(f"tvcflow: {info} is empty")
    t[0] = resolved(info, t[0])
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    write_atomically(out, " ".join(t) + "\n")


def step_resolve_mibd(mibd, out):
    """The mibd file with its pair files' names resolved likewise."""
    label, first, last, size, listed = read_mibd(mibd)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    write_atomically(out, f"{label} {first} {last} {size}\n" + "".join(resolved(mibd, n) + "\n" for n in listed))


def step_replicate(args):
    """One null replicate: permute, scan every chromosome, keep each
    chromosome's largest LRT."""
    opts = {"--chromosome": [], "--ties": "keep", "--tie-seed": "1", "--tie-breaks": "1"}
    i = 0
    while i < len(args):
        if args[i] == "--chromosome":
            opts["--chromosome"].append((args[i + 1], args[i + 2]))
            i += 3
        else:
            opts[args[i]] = args[i + 1]
            i += 2
    work = opts["--work"]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    info = os.path.join(work, "pheno_info.txt")
    pheno = os.path.join(work, "pheno.txt")
    chromosomes = opts["--chromosome"]
    run([opts["--tvcpermute"], "--seed", opts["--seed"], "--", opts["--info"], chromosomes[0][1], info, pheno])
    replicate = opts["--replicate"]
    # The real scan's tie handling, or the replicates' maxima would belong to
    # another statistic.
    ties = tie_options({"ties": opts["--ties"], "tie_seed": opts["--tie-seed"], "tie_breaks": opts["--tie-breaks"]})
    lines = []
    for label, mibd in chromosomes:
        lrt = os.path.join(work, f"{label}.lrt.txt")
        trans = os.path.join(work, f"{label}.trans.txt")
        with open(os.path.join(work, f"{label}.console.txt"), "w") as console:
            run([opts["--tvcscan"], "--threads", opts["--threads"], "--no-null-summary"] + ties +
                ["--", info, mibd, trans, lrt], stdout=console)
        rows = read_lrt(lrt)
        if not rows:
            raise SystemExit(f"tvcflow: the scan of chromosome {label} wrote no position to {lrt}")
        best = max(rows, key=lambda r: r[3])
        lines.append(f"{replicate}\t{label}\t{best[2]}\t{lod(best[3]):.6f}\n")
    shutil.rmtree(work, ignore_errors=True)
    write_atomically(opts["--out"], "".join(lines))


NULL_HEADER = "REPLICATE\tLABEL\tLRT\tLOD\n"


def step_gather(out, parts):
    text = NULL_HEADER
    for part in parts:
        with open(part) as f:
            text += f.read()
    write_atomically(out, text)


def step_peaks(out, report):
    """Each label's peak from tvcreport's table: the row of its largest LRT,
    the first of equals, with the genome-wide values tvcreport worked out."""
    comments = {}
    header = None
    best = {}
    order = []
    with open(report) as f:
        for n, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "#":
                if len(fields) == 3:
                    comments[fields[1]] = fields[2]
                continue
            if header is None:
                header = {name: i for i, name in enumerate(fields)}
                if not all(name in header for name in ("LABEL", "CM", "LRT", "LOD", "PVALUE")):
                    raise SystemExit(f"tvcflow: {report}: line {n}: not the header of a tvcreport table")
                continue
            label, lrt = fields[header["LABEL"]], float(fields[header["LRT"]])
            if label not in best:
                order.append(label)
            if label not in best or lrt > best[label][0]:
                best[label] = (lrt, fields)
    text = (f"# threshold_5pct {comments.get('threshold_5pct', 'NA')}\n"
            f"# threshold_suggestive {comments.get('threshold_suggestive', 'NA')}\n"
            "LABEL\tCM\tLOD\tPVALUE\tGENOMEWIDE_P\n")
    for label in order:
        fields = best[label][1]
        gw = fields[header["GENOMEWIDE_P"]] if "GENOMEWIDE_P" in header else "NA"
        text += "\t".join([label, fields[header["CM"]], fields[header["LOD"]], fields[header["PVALUE"]], gw]) + "\n"
    write_atomically(out, text)


INDEX_STYLE = """<style>
body { font-family: "DejaVu Sans", sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: right; }
th { background: #eee; }
</style>
"""


def step_index(args):
    """index OUT TRAIT PEAKS PAGE [TRAIT PEAKS PAGE ...]: one page that links
    each trait's report page (PAGE, relative to OUT's folder) and shows the
    rows of its peaks table; self-contained like the report pages."""
    out = args[0]
    folder = os.path.dirname(os.path.abspath(out))
    e = html.escape
    body = ""
    for i in range(1, len(args), 3):
        trait, peaks_path, page = args[i], args[i + 1], args[i + 2]
        with open(peaks_path) as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
        notes = [line[1:].strip() for line in lines if line.startswith("#")]
        rows = [line.split("\t") for line in lines if not line.startswith("#")]
        link = os.path.relpath(os.path.abspath(page), folder).replace(os.sep, "/")
        body += f'<h2 id="{e(trait)}">{e(trait)}: <a href="{e(link)}">report</a></h2>\n'
        if notes:
            body += "<p>" + e("; ".join(notes)) + "</p>\n"
        body += f'<table id="peaks-{e(trait)}">\n'
        for r, row in enumerate(rows):
            cell = "th" if r == 0 else "td"
            body += "<tr>" + "".join(f"<{cell}>{e(c)}</{cell}>" for c in row) + "</tr>\n"
        body += "</table>\n"
    text = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
            "<title>tvcscan results</title>\n" + INDEX_STYLE + "</head>\n<body>\n<h1>tvcscan results</h1>\n"
            "<p>Each trait's peak on every chromosome; its report page has the plots and the whole table.</p>\n"
            + body + "</body>\n</html>\n")
    write_atomically(out, text)


def main(argv):
    step, args = argv[1], argv[2:]
    if step == "relocate":
        step_relocate(args[0], args[1:])
    elif step == "resolve-info":
        step_resolve_info(args[0], args[1])
    elif step == "resolve-mibd":
        step_resolve_mibd(args[0], args[1])
    elif step == "replicate":
        step_replicate(args)
    elif step == "gather":
        step_gather(args[0], args[1:])
    elif step == "peaks":
        step_peaks(args[0], args[1])
    elif step == "index":
        step_index(args)
    else:
        raise SystemExit(f"tvcflow: unknown step {step}")


if __name__ == "__main__":
    main(sys.argv)
