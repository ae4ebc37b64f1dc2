"""Which matrix gives the right tree, and how varnel's trees compare with
those of other alignment-free programs: sequences evolved along a known tree,
their matrices made into neighbor-joining trees, each scored against the
true tree by the normalised Robinson-Foulds distance (nRF: the splits found in
one tree but not the other, over all the splits the two could have; 0 is the
true tree, 1 shares no inner split with it).

    /usr/bin/python3 bench/study/study.py --bin BUILD_DIR [--data DIR] [--out DIR]
                                          [--only matrices|peers] [--quick]

Writes OUT/results.tsv (one line per simulation, variant, program and
matrix), OUT/results.md (the tables) and OUT/nrf.png (nRF against divergence,
one line per matrix); for the comparison with andi, phylonium and Mash,
OUT/peers.tsv (one line per simulation, program and matrix, with its time
and memory) and OUT/peers.png, its tables at the end of results.md. Every
random choice comes from a seed named after the setting, the divergence and
the replicate, so a run gives the same trees (the times vary).
"""
import argparse
import collections
import itertools
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import dendropy
from dendropy.calculate import treecompare

import peers

# The evolver, shared with the benchmark's sets, is in bench/.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from evolver import COMPLEMENT, leaf_sequences, random_tree  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VARNEL_TREE = os.path.join(ROOT, "scripts", "varnel-tree")
MATRICES = ["d1", "d2", "d3", "d4", "d5"]

# The data sets: name, kind of symbols, records, length, and how many times
# the rates of inversions and moved segments below they take.
SETTINGS = [
    ("DNA 16 x 100 kb", "dna", 16, 100_000, 1),
    ("DNA 32 x 16 kb", "dna", 32, 16_000, 1),
    ("protein 16 x 10 kaa", "protein", 16, 10_000, 1),
    ("DNA 32 x 16 kb, 10x rearranged", "dna", 32, 16_000, 10),
]
# Divergence: expected substitutions per site from the root to a leaf.
DIVERGENCES = [0.01, 0.02, 0.05, 0.1, 0.2, 0.4]
REPLICATES = 10

QUICK_REPLICATES = 2  # with --quick, for the matrices and the other programs alike

# The comparison with other programs: name, kind, records, length and the
# rearrangement factor as in SETTINGS, then the divergences, the replicates,
# whether varnel also reads the records with their reverse complements
# appended, and the root: a stretch of the chlamydia chromosome, or random
# DNA of the same length. The first two are the genomes users compare; 0.6 and
# 0.8 are beyond what any alignment would find.
Peer = collections.namedtuple("Peer", "label kind count length rearranged divergences replicates complements root")
PEER_SETTINGS = [
    Peer("DNA 64 x 300 kb", "dna", 64, 300_000, 1, [0.05], 10, False, "chlamydia"),
    Peer("DNA 64 x 300 kb, random root", "dna", 64, 300_000, 1, [0.05], 5, False, "random"),
    Peer("DNA 32 x 16 kb", "dna", 32, 16_000, 1, [0.01, 0.05, 0.1, 0.2, 0.4, 0.6, 0.8], 10, False, "chlamydia"),
    Peer("DNA 32 x 16 kb, 10x rearranged", "dna", 32, 16_000, 10, [0.01, 0.05, 0.1, 0.2, 0.4], 10, True,
         "chlamydia"),
    Peer("DNA 32 x 1.5 kb, amplicon-like", "dna", 32, 1_500, 1, [0.01, 0.05, 0.1, 0.2, 0.4], 10, False, "chlamydia"),
    Peer("protein 16 x 10 kaa", "protein", 16, 10_000, 1, [0.05, 0.2, 0.4, 0.8], 10, False, "globins"),
]
PEER_MATRICES = ["d1", "d2", "d3"]
COMPLEMENTED = "varnel, reverse complements appended"

# Soft-masking: about this share of each record in lower case, in stretches
# of MASK_STRETCH symbols placed independently in each record.
MASK_SHARE = 0.25
MASK_STRETCH = (200, 2000)


def read_fasta(path):
    records, current = [], None
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b">"):
                current = []
                records.append(current)
            elif current is not None:
                current.append(line.strip())
    return [b"".join(r).upper() for r in records]


def simulate(rng, setting, divergence, sources):
    """The true tree (Newick) and the leaves' sequences by name."""
    _, kind, count, length, rearranged = setting
    tree = random_tree(rng, count, divergence)
    if kind == "dna":
        genome = sources["dna"]
        start = rng.randrange(len(genome) - length)
        root = genome[start:start + length]
        alphabet = b"ACGT"
    else:
        globins = sources["protein"][:]
        rng.shuffle(globins)
        root = b"".join(globins)[:length]
        alphabet = bytes(sorted(set(root)))
    return tree.newick() + ";", leaf_sequences(rng, tree, root, kind, alphabet, rearranged)


def soft_mask(rng, seq):
    """SEQ with about MASK_SHARE of it in lower case, in random stretches."""
    seq = bytearray(seq)
    masked = 0
    while masked < MASK_SHARE * len(seq):
        size = rng.randint(*MASK_STRETCH)
        i = rng.randrange(max(1, len(seq) - size))
        seq[i:i + size] = seq[i:i + size].lower()
        masked += size
    return bytes(seq)


def write_input(path, records):
    with open(path, "wb") as f:
        for name, seq in records:
            f.write(b">" + name.encode() + b"\n")
            f.write(b"".join(seq[k:k + 80] + b"\n" for k in range(0, len(seq), 80)))


def trees_of(program, records, work):
    """Runs PROGRAM on the records in the new directory WORK, then varnel-tree
    on the five matrices; returns the five trees' Newick texts."""
    os.makedirs(work)
    write_input(os.path.join(work, "input_file"), records)
    subprocess.run([program], cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    subprocess.run([sys.executable, VARNEL_TREE], cwd=work, stdout=subprocess.DEVNULL, check=True)
    trees = {}
    for m in MATRICES:
        with open(os.path.join(work, m + ".tree")) as f:
            trees[m] = f.read()
    return trees


def nrf(a, b):
    """Normalised Robinson-Foulds distance of two trees (Newick), both taken
    as unrooted."""
    taxa = dendropy.TaxonNamespace()
    x, y = (dendropy.Tree.get(data=t, schema="newick", taxon_namespace=taxa, rooting="force-unrooted")
            for t in (a, b))
    return treecompare.symmetric_difference(x, y) / (2 * (len(taxa) - 3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="directory holding varnel and varnel_sol")
    parser.add_argument("--data", default=os.path.join(ROOT, "bench", "data"))
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "study"))
    parser.add_argument("--only", choices=["matrices", "peers"],
                        help="run only the matrices' study or only the comparison with other programs "
                             "(results.md keeps the other's tables as they were)")
    parser.add_argument("--quick", action="store_true",
                        help=f"{QUICK_REPLICATES} replicates of everything, to try the study out")
    args = parser.parse_args()
    global REPLICATES
    if args.quick:
        REPLICATES = QUICK_REPLICATES
    programs = {p: os.path.join(os.path.abspath(args.bin), p) for p in ("varnel", "varnel_sol")}
    sources = {"dna": read_fasta(os.path.join(args.data, "chlamydia_genome.fasta"))[0],
               "protein": read_fasta(os.path.join(args.data, "globins630.fasta"))}
    report = os.path.join(args.out, "results.md")
    try:
        with open(report) as f:
            earlier = f.read().split(PEER_MARKER)
    except FileNotFoundError:
        earlier = [""]
    pieces = [earlier[0], earlier[1] if len(earlier) > 1 else ""]
    with tempfile.TemporaryDirectory(prefix="varnel-study.") as tmp:
        if args.only != "peers":
            pieces[0] = study_matrices(programs, sources, tmp, args.out)
        if args.only != "matrices":
            pieces[1] = compare_peers(programs["varnel"], sources, tmp, args.out, args.quick)
    with open(report, "w") as f:
        f.write(pieces[0] + PEER_MARKER + pieces[1])
    print(pieces[0] + pieces[1])


def study_matrices(programs, sources, tmp, out):
    """The five matrices of varnel and varnel_sol on every setting, input and
    divergence; writes OUT/results.tsv and OUT/nrf.png, returns the tables."""
    started = time.time()
    rows = []  # setting, divergence, replicate, variant, program, matrix, nRF
    for setting, divergence, replicate in itertools.product(SETTINGS, DIVERGENCES, range(1, REPLICATES + 1)):
        label, kind = setting[0], setting[1]
        rng = random.Random(f"{label}/{divergence}/{replicate}")
        truth, seqs = simulate(rng, setting, divergence, sources)
        records = sorted(seqs.items(), key=lambda r: int(r[0][1:]))
        variants = [("plain", "varnel", records), ("plain", "varnel_sol", records)]
        shuffled = records[:]
        rng.shuffle(shuffled)
        variants.append(("records shuffled", "varnel", shuffled))
        if kind == "dna":
            variants.append(("reverse complements appended", "varnel", with_complements(records)))
            masked = [(n, soft_mask(rng, s)) for n, s in records]
            variants += [("soft-masked", "varnel", masked), ("soft-masked", "varnel_sol", masked)]
        for k, (variant, program, recs) in enumerate(variants):
            work = os.path.join(tmp, f"{len(rows)}-{k}")
            trees = trees_of(programs[program], recs, work)
            for m in MATRICES:
                rows.append((label, divergence, replicate, variant, program, m, nrf(truth, trees[m]),
                             trees[m].strip()))
        progress(started, label, divergence, replicate)
    elapsed = time.time() - started
    write_tsv(os.path.join(out, "results.tsv"), "setting divergence replicate variant program matrix nRF",
              [r[:6] + (f"{r[6]:.4f}",) for r in rows])
    plot(rows, os.path.join(out, "nrf.png"))
    return summarise(rows, elapsed)


def progress(started, label, divergence, replicate):
    print(f"{label}, divergence {divergence}, replicate {replicate}: {time.time() - started:.0f} s",
          file=sys.stderr, flush=True)


def write_tsv(path, heading, lines):
    """HEADING's words and each line's fields, tab-separated."""
    with open(path, "w") as f:
        f.write("\t".join(heading.split()) + "\n")
        f.write("".join("\t".join(str(x) for x in line) + "\n" for line in lines))


def with_complements(records):
    """Each record followed by its reverse complement."""
    return [(n, s + s.translate(COMPLEMENT)[::-1]) for n, s in records]


def mean_nrf(rows, label, divergence, variant, program, matrix):
    values = [r[6] for r in rows if r[:2] == (label, divergence) and r[3:6] == (variant, program, matrix)]
    return statistics.mean(values) if values else None


def variants_of(kind):
    """The inputs and programs of each simulation of a kind of data."""
    if kind == "dna":
        return [("plain", "varnel"), ("reverse complements appended", "varnel"), ("soft-masked", "varnel"),
                ("soft-masked", "varnel_sol"), ("records shuffled", "varnel")]
    return [("plain", "varnel"), ("records shuffled", "varnel")]


def summarise(rows, elapsed):
    """The tables: the five matrices on the plain input; d1 on every input;
    the details of every input and program (results.md only, after the
    marker line)."""
    cell = lambda v: "" if v is None else f"{v:.2f}"
    out = ["Mean nRF to the true tree of the trees of each matrix, %d replicates (lower is better; "
           "0: the true tree), `varnel` on the simulated records:" % REPLICATES, "",
           "| data | divergence | d1 | d2 | d3 | d4 | d5 |", "|---|---|---|---|---|---|---|"]
    for label, *_ in SETTINGS:
        for d in DIVERGENCES:
            out.append(f"| {label} | {d} | " +
                       " | ".join(cell(mean_nrf(rows, label, d, "plain", "varnel", m)) for m in MATRICES) + " |")
    out += ["", "Mean nRF of d1 by input and program, against divergence:", "",
            "| data | input | program | " + " | ".join(str(d) for d in DIVERGENCES) + " |",
            "|---|---|---|" + "---|" * len(DIVERGENCES)]
    for label, kind, *_ in SETTINGS:
        for variant, program in variants_of(kind):
            out.append(f"| {label} | {variant} | `{program}` | " +
                       " | ".join(cell(mean_nrf(rows, label, d, variant, program, "d1")) for d in DIVERGENCES) + " |")
    out.append("")
    # Trees alike: which matrices gave the same tree, and what the order did.
    by_case = {}
    for r in rows:
        by_case.setdefault(r[:5], {})[r[5]] = r[7]
    plain = {k[:3]: v for k, v in by_case.items() if k[3:] == ("plain", "varnel")}
    sol = {k[:3]: v for k, v in by_case.items() if k[3:] == ("plain", "varnel_sol")}
    shuffled = {k[:3]: v for k, v in by_case.items() if k[3:] == ("records shuffled", "varnel")}
    same = lambda a, b: nrf(a, b) == 0
    d123 = sum(1 for t in plain.values() if same(t["d1"], t["d2"]) and same(t["d1"], t["d3"]))
    out.append(f"- d1, d2 and d3 gave the same tree in {d123} of {len(plain)} simulations.")
    out.append(f"- `varnel_sol` gave the same trees as `varnel` on the upper-case records in "
               f"{sum(1 for k in plain if sol[k] == plain[k])} of {len(plain)} simulations.")
    changed = ", ".join(f"{m} {sum(1 for k in plain if not same(plain[k][m], shuffled[k][m]))}" for m in MATRICES)
    out.append(f"- Trees that another order of the records changed, of {len(plain)} simulations: {changed}.")
    out.append(f"- {len(rows) // len(MATRICES)} runs, each of one program and five trees, in {elapsed / 60:.1f} minutes.")
    out += ["", MARKER, "", "Mean nRF of every matrix by input and program:", "",
            "| data | divergence | input | program | d1 | d2 | d3 | d4 | d5 |", "|---|---|---|---|---|---|---|---|---|"]
    for label, kind, *_ in SETTINGS:
        for d in DIVERGENCES:
            for variant, program in variants_of(kind):
                out.append(f"| {label} | {d} | {variant} | `{program}` | " +
                           " | ".join(cell(mean_nrf(rows, label, d, variant, program, m)) for m in MATRICES) + " |")
    return "\n".join(out) + "\n"


def compare_peers(varnel, sources, tmp, out, quick):
    """varnel's d1, d2 and d3 beside the other programs' distances on the
    PEER_SETTINGS, every program timed on one processor; writes OUT/peers.tsv
    and OUT/peers.png, returns the tables."""
    started = time.time()
    # setting, divergence, replicate, tool, matrix, nRF (None: no tree), seconds, peak KB, share of
    # pairs without a distance
    rows = []
    # The random root: as long as the chromosome, the same in every run.
    random_root = bytes(random.Random("random root").choices(b"ACGT", k=len(sources["dna"])))
    for setting in PEER_SETTINGS:
        label, kind, divergences, complements = setting.label, setting.kind, setting.divergences, setting.complements
        replicates = min(setting.replicates, QUICK_REPLICATES) if quick else setting.replicates
        for divergence, replicate in itertools.product(divergences, range(1, replicates + 1)):
            rng = random.Random(f"peers/{label}/{divergence}/{replicate}")
            root = random_root if setting.root == "random" else sources["dna"]
            truth, seqs = simulate(rng, setting[:5], divergence, dict(sources, dna=root))
            records = sorted(seqs.items(), key=lambda r: int(r[0][1:]))
            work = os.path.join(tmp, f"peers-{len(rows)}")
            made = varnel_matrices(varnel, "varnel", records, os.path.join(work, "varnel"))
            if complements:
                made += varnel_matrices(varnel, COMPLEMENTED, with_complements(records), os.path.join(work, "both"))
            for tool, reads_protein in peers.TOOLS:
                if kind == "dna" or reads_protein:
                    made.append((tool, "-") + peers.matrix(tool, records, kind, os.path.join(work, tool)))
            subprocess.run([sys.executable, VARNEL_TREE] + [m[2] for m in made if m[2]],
                           stdout=subprocess.DEVNULL, check=True)
            for tool, matrix, path, seconds, kb, missing in made:
                score = None
                if path:
                    with open(path[:-len(".dst")] + ".tree") as f:
                        score = nrf(truth, f.read())
                rows.append((label, divergence, replicate, tool, matrix, score, seconds, kb, missing))
            progress(started, "other programs: " + label, divergence, replicate)
    elapsed = time.time() - started
    write_tsv(os.path.join(out, "peers.tsv"),
              "setting divergence replicate tool matrix nRF seconds peak_kb pairs_without_distance",
              [r[:5] + ("" if r[5] is None else f"{r[5]:.4f}", f"{r[6]:.2f}", r[7], f"{r[8]:.4f}") for r in rows])
    plot_peers(rows, os.path.join(out, "peers.png"))
    return summarise_peers(rows, elapsed)


def varnel_matrices(varnel, tool, records, work):
    """Runs VARNEL, timed on one processor, on RECORDS in the new directory
    WORK; returns its PEER_MATRICES as (tool, matrix, path, seconds, peak KB,
    no pair without a distance)."""
    os.makedirs(work)
    write_input(os.path.join(work, "input_file"), records)
    status, seconds, kb = peers.timed([varnel], work, os.path.join(work, "console"))
    if status != 0:
        sys.exit(f"varnel failed in {work}")
    return [(tool, m, os.path.join(work, m + ".dst"), seconds, kb, 0.0) for m in PEER_MATRICES]


def row_texts(label, complements):
    """The rows of a setting in the tables, (text, complemented): the records
    as they are, then varnel on them with their reverse complements appended."""
    return [(label, False)] + ([(label + ", varnel on reverse complements appended", True)] if complements else [])


def peer_runs(rows, label, divergence, tool, matrix):
    return [r for r in rows if r[:2] == (label, divergence) and r[3:5] == (tool, matrix)]


def scores(runs):
    """The nRF of each run, a run without a tree counted as 1 (no split of
    the true tree found)."""
    return [1.0 if r[5] is None else r[5] for r in runs]


def peer_columns(kind, complemented):
    """The columns of a row of the tables: (heading, tool, matrix)."""
    if complemented:
        return [(m, COMPLEMENTED, m) for m in PEER_MATRICES]
    return [(m, "varnel", m) for m in PEER_MATRICES] + [
        ("Mash" if tool == "mash" else tool, tool, "-") for tool, reads_protein in peers.TOOLS
        if kind == "dna" or reads_protein]


def summarise_peers(rows, elapsed):
    """The nRF table and the time and memory table of the comparison, with
    the truest and the fastest of each row, and how the programs were run."""
    tools = ["andi", "phylonium", "Mash"]
    out = ["", "## Beside other alignment-free programs", "",
           "Sequences evolved as for the matrices (substitutions, indels, inversions and moved segments: "
           "`study.py` says how), on the settings below, read by varnel and by " + ", ".join(versions()) +
           ". Every program runs pinned to one processor with one thread (`andi -t 1`, `phylonium -t 1`, "
           "`mash triangle -p 1 -i`, with `-a` for protein; varnel runs one thread on one processor), and "
           "every matrix goes through the same `varnel-tree` (PHYLIP's neighbor), so only the distances "
           "differ. The root is a stretch of the chlamydia chromosome in `bench/data` (DNA; *random root*: "
           "random DNA instead) or globins joined end to end (protein). andi and phylonium read DNA only; "
           "Mash runs with its defaults (k 21 for DNA, 9 for protein, 1000 hashes a sketch).", "",
           "*No tree*: the program wrote `nan` for some pairs (andi and phylonium do so for two sequences "
           "too far apart for their estimate), and neighbor cannot use such a matrix; a run without a tree "
           "counts as nRF 1 in the mean (no split of the true tree found), and the share of pairs without "
           "a distance over all the runs is given. *Truest*: the lowest mean, with any equal to it at two "
           "decimals; d1, d2 and d3 come from one run of varnel, so the best of the three is chosen after "
           "the fact.", "",
           "Mean nRF to the true tree (lower is better; replicates in brackets):", "",
           "| data | divergence | d1 | d2 | d3 | " + " | ".join(tools) + " | truest |",
           "|---|---|---|---|---|---|---|---|---|"]
    errors = []
    for label, kind, _, _, _, divergences, _, complements, _ in PEER_SETTINGS:
        for d in divergences:
            means, lines = {}, []
            for text, complemented in row_texts(label, complements):
                cells = []
                for heading, tool, matrix in peer_columns(kind, complemented):
                    runs = peer_runs(rows, label, d, tool, matrix)
                    values = scores(runs)
                    means[("varnel, rev. compl." if complemented else "varnel") if tool.startswith("varnel")
                          else heading, matrix] = statistics.mean(values)
                    if len(values) > 1:
                        errors.append(statistics.stdev(values) / math.sqrt(len(values)))
                    failed = sum(1 for r in runs if r[5] is None)
                    share = statistics.mean(r[8] for r in runs)
                    cells.append(f"{statistics.mean(values):.2f}" +
                                 (f" ({failed} no tree; {share:.0%} of pairs nan)" if failed else ""))
                if kind == "protein":
                    cells[3:3] = ["DNA only", "DNA only"]
                count = len(peer_runs(rows, label, d, "varnel", "d1"))
                lines.append([f"{text} ({count})", d] + cells + [""] * (7 - len(cells)))
            # The truest, on the first line: the lowest mean and any equal to it at two decimals.
            low = min(round(v, 2) for v in means.values())
            best = {}
            for (group, matrix), v in means.items():
                if round(v, 2) == low:
                    best.setdefault(group, []).append(matrix)
            lines[0][-1] = ", ".join(g + ("" if ms == ["-"] else " " + ", ".join(ms)) for g, ms in best.items())
            out += ["| " + " | ".join(str(c) for c in line) + " |" for line in lines]
    if errors:
        out += ["", f"The standard error of a mean above is {statistics.median(errors):.2f} in the median "
                    f"cell ({max(errors):.2f} at most): differences smaller than about twice that are noise."]
    out += ["", "Mean wall time and peak memory of one run of each program (`/usr/bin/time -f '%e %M'`: "
                "seconds to the hundredth; one processor; varnel's run writes all five matrices; making "
                "the trees is not counted):", "",
            "| data | divergence | varnel | " + " | ".join(tools) + " | fastest |", "|---|---|---|---|---|---|---|"]
    for label, kind, _, _, _, divergences, _, complements, _ in PEER_SETTINGS:
        for d in divergences:
            for text, complemented in row_texts(label, complements):
                columns = [c for c in peer_columns(kind, complemented) if c[2] in ("-", "d1")]
                cells, seconds = [], {}
                for heading, tool, matrix in columns:
                    runs = peer_runs(rows, label, d, tool, matrix)
                    if runs:
                        secs = statistics.mean(r[6] for r in runs)
                        seconds["varnel" if heading == "d1" else heading] = secs
                        cells.append(f"{secs:.2f} s, {statistics.mean(r[7] for r in runs) / 1024:.0f} MB")
                if kind == "protein":
                    cells[1:1] = ["DNA only", "DNA only"]
                cells += [""] * (4 - len(cells))
                fastest = "" if complemented or not seconds else ", ".join(
                    n for n, v in seconds.items() if round(v, 2) == round(min(seconds.values()), 2))
                out.append(f"| {text} | {d} | " + " | ".join(cells) + f" | {fastest} |")
    out += ["", f"- {len({r[:3] for r in rows})} simulations, {len({r[:4] for r in rows})} program runs, "
                f"trees and scores in {elapsed / 60:.1f} minutes.",
            "- Machine: " + machine() + "."]
    return "\n".join(out) + "\n"


def versions():
    """The other programs with their versions, as they say them."""
    said = []
    for tool, _ in peers.TOOLS:
        run = subprocess.run([tool, "--version"], capture_output=True, text=True)
        words = (run.stdout or run.stderr).split()
        version = words[1] if tool != "mash" and len(words) > 1 else (words[0] if words else "?")
        said.append(f"{'Mash' if tool == 'mash' else tool} {version}")
    return said


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        kb = int(f.readline().split()[1])
    return f"{model}, {os.cpu_count()} processors, {kb / 2**20:.0f} GiB"


def plot_peers(rows, path):
    """nRF against divergence, one line per program and matrix: one panel
    per setting of several divergences."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    panels = [s for s in PEER_SETTINGS if len(s.divergences) > 1]
    columns = 2
    fig, axes = plt.subplots(-(-len(panels) // columns), columns, figsize=(10, 4 * -(-len(panels) // columns)),
                             sharey=True, squeeze=False)
    lines = [("varnel", m, "varnel " + m, "C0", style) for m, style in zip(PEER_MATRICES, ["-o", "--s", ":^"])] + [
        (COMPLEMENTED, "d1", "varnel d1, reverse complements appended", "C4", "-.o"),
        ("andi", "-", "andi", "C1", "-D"), ("phylonium", "-", "phylonium", "C2", "-v"),
        ("mash", "-", "Mash", "C3", "-x")]
    for ax, (label, _, _, _, _, divergences, *_) in zip(axes.flat, panels):
        for tool, matrix, name, colour, style in lines:
            means = [statistics.mean(scores(peer_runs(rows, label, d, tool, matrix)))
                     if peer_runs(rows, label, d, tool, matrix) else None for d in divergences]
            if any(m is not None for m in means):
                ax.plot(divergences, means, style, color=colour, label=name, markersize=4)
        ax.set_xscale("log")
        ax.set_xticks(divergences)
        ax.set_xticklabels([str(d) for d in divergences])
        ax.minorticks_off()
        ax.set_title(label, fontsize=10)
        ax.set_xlabel("divergence (substitutions per site, root to leaf)", fontsize=8)
        ax.grid(alpha=0.3)
    for ax in axes[:, 0]:
        ax.set_ylabel("nRF to the true tree (mean; no tree counts 1)")
    axes[0, 0].set_ylim(-0.02, 1.02)
    handles = {}
    for ax in axes.flat:
        for h, n in zip(*ax.get_legend_handles_labels()):
            handles.setdefault(n, h)
    fig.legend(handles.values(), handles.keys(), loc="lower center", ncol=4, fontsize=8)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(path, dpi=80)


MARKER = "<!-- docs/measures.md shows the tables above this line -->"
# Where the comparison with other programs begins: a run of one of the two
# keeps the other's tables.
PEER_MARKER = "\n<!-- the comparison with other programs follows -->\n"


def plot(rows, path):
    """nRF against divergence, one line per matrix: one panel per data set,
    then the rearranged set with reverse complements appended and the
    soft-masked records read by varnel_sol."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    panels = [(label, "plain", "varnel", label) for label, *_ in SETTINGS] + [
        (SETTINGS[3][0], "reverse complements appended", "varnel", SETTINGS[3][0] + ",\nreverse complements appended"),
        (SETTINGS[1][0], "soft-masked", "varnel_sol", SETTINGS[1][0] + ", soft-masked,\nread by varnel_sol")]
    fig, axes = plt.subplots(2, 3, figsize=(12, 7.5), sharey=True)
    styles = {"d1": "-o", "d2": "--s", "d3": ":^", "d4": "-.v", "d5": "-D"}
    for ax, (label, variant, program, title) in zip(axes.flat, panels):
        for m in MATRICES:
            ax.plot(DIVERGENCES, [mean_nrf(rows, label, d, variant, program, m) for d in DIVERGENCES],
                    styles[m], label=m, markersize=4)
        ax.set_xscale("log")
        ax.set_xticks(DIVERGENCES)
        ax.set_xticklabels([str(d) for d in DIVERGENCES])
        ax.minorticks_off()
        ax.set_title(title, fontsize=10)
        ax.grid(alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("divergence (substitutions per site, root to leaf)")
    for ax in axes[:, 0]:
        ax.set_ylabel("nRF to the true tree (mean of %d)" % REPLICATES)
    axes[0, 0].set_ylim(-0.02, 1.0)
    axes[0, 0].legend(title="matrix")
    fig.tight_layout()
    fig.savefig(path, dpi=80)


if __name__ == "__main__":
    main()
