"""The alignment-free programs users pick instead of varnel, run on the same
records: each on one processor and one thread, under /usr/bin/time, its
distances written as a square PHYLIP matrix so that the tree is made the same
way as varnel's (PHYLIP's neighbor, through varnel-tree).

andi and phylonium read DNA only; Mash sketches amino acids with -a.
"""
import math
import os
import subprocess

# Tool, and whether it reads protein.
TOOLS = [("andi", False), ("phylonium", False), ("mash", True)]


def timed(cmd, cwd, out_path):
    """Runs CMD in CWD pinned to one processor, its standard output to
    OUT_PATH; returns (exit status, wall seconds, peak kilobytes) as
    /usr/bin/time gives them."""
    cpu = min(os.sched_getaffinity(0))
    time_path = out_path + ".time"
    with open(out_path, "wb") as out:
        status = subprocess.call(["/usr/bin/time", "-f", "%e %M", "-o", time_path] + cmd, cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                                 preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    with open(time_path) as f:
        seconds, kb = f.read().split()[-2:]
    return status, float(seconds), int(kb)


def command(tool, records, kind, work):
    """The command line of TOOL on RECORDS (name, sequence) in WORK, after
    writing the files it reads there."""
    if tool == "phylonium":  # one file per genome
        paths = []
        for name, seq in records:
            paths.append(name + ".fasta")
            with open(os.path.join(work, paths[-1]), "wb") as f:
                f.write(b">" + name.encode() + b"\n" + seq + b"\n")
        return ["phylonium", "-t", "1"] + paths
    with open(os.path.join(work, "records.fasta"), "wb") as f:
        for name, seq in records:
            f.write(b">" + name.encode() + b"\n" + seq + b"\n")
    if tool == "andi":
        return ["andi", "-t", "1", "records.fasta"]
    return ["mash", "triangle", "-p", "1", "-i"] + (["-a"] if kind == "protein" else []) + ["records.fasta"]


def read_square(text):
    """Names and rows of the square matrix andi and phylonium print: the
    count, then each name followed by its row."""
    words = text.split()
    count = int(words[0])
    names, rows = [], []
    for r in range(count):
        start = 1 + r * (count + 1)
        names.append(words[start])
        rows.append([float(v) for v in words[start + 1:start + 1 + count]])
    return names, rows


def read_triangle(text):
    """Names and rows of Mash's lower triangle: the count, then each name
    followed by its distances to the names before it."""
    lines = text.splitlines()
    count = int(lines[0])
    names, rows = [], [[0.0] * count for _ in range(count)]
    for r, line in enumerate(lines[1:1 + count]):
        fields = line.split("\t")
        names.append(fields[0])
        for c, value in enumerate(fields[1:r + 1]):
            rows[r][c] = rows[c][r] = float(value)
    return names, rows


def matrix(tool, records, kind, work):
    """Runs TOOL on RECORDS in the new directory WORK; writes WORK/TOOL.dst
    when every distance is a number. Returns (path or None, seconds, peak KB,
    the share of pairs without a distance)."""
    os.makedirs(work)
    out = os.path.join(work, tool + ".out")
    # andi and phylonium end with status 1 when a distance could not be
    # estimated (they print nan for it): the matrix decides, not the status.
    _, seconds, kb = timed(command(tool, records, kind, work), work, out)
    with open(out) as f:
        text = f.read()
    try:
        names, rows = (read_triangle if tool == "mash" else read_square)(text)
    except (ValueError, IndexError):
        return None, seconds, kb, 1.0
    if len(names) != len(records):
        return None, seconds, kb, 1.0
    pairs = len(names) * (len(names) - 1)
    missing = sum(1 for r, row in enumerate(rows) for c, v in enumerate(row) if r != c and not math.isfinite(v))
    if missing:
        return None, seconds, kb, missing / pairs
    path = os.path.join(work, tool + ".dst")
    with open(path, "w") as f:
        f.write(f"{len(names)}\n")
        for name, row in zip(names, rows):
            f.write(f"{name:<10}" + " ".join(f"{v:.6f}" for v in row) + "\n")
    return path, seconds, kb, 0.0
