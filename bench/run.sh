#!/usr/bin/env bash
# Speed and memory of the complete run on real sequence sets, with one thread
# (pinned to one processor) and with all of them, beside the direct parse on
# the orchid set and the suffix-array reference on the sets of one record.
# Prints one markdown table. docs/benchmarks.md says how to read it.
#   bash bench/run.sh [--data DIR] [--pinned] [SET ...]
# SET: the sets of bench/sets.py by name (default: all but those run only
# when named); DIR: where the public sequence sets are (default: bench/data,
# kept in the repository); --pinned: the runs on one processor only.
# Installs GNU time and libdivsufsort-dev (Debian's) where they are missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data=$repo/bench/data
sets=()
pinned=0
while [ $# -gt 0 ]; do
  case $1 in
    --data) [ $# -ge 2 ] || { echo "bench/run.sh: --data needs a directory" >&2; exit 1; }
            data=$2; shift 2 ;;
    --data=*) data=${1#--data=}; shift ;;
    --pinned) pinned=1; shift ;;
    *) sets+=("$1"); shift ;;
  esac
done
data=$(cd "$data" && pwd)
[ ${#sets[@]} -gt 0 ] || read -ra sets < <(python3 "$repo/bench/sets.py" --names)
source "$repo/bench/needs.sh"
needs_packages time libdivsufsort-dev
work=$(mktemp -d /tmp/varnel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Data sets, one directory each holding its input_file; unknown names are
# refused before anything is built.
python3 "$repo/bench/sets.py" "$data" "$work" "${sets[@]}"

cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$repo/build-bench" -j2 >/dev/null
varnel=$repo/build-bench/varnel
direct=$repo/build-bench/bench/varnel_direct
reference=$repo/build-bench/bench/sa_reference

# Times a complete run: run DIR THREADS PROGRAM, THREADS 1 (pinned to one
# processor) or all, as many times as fit in a second (at most 12), adding the
# wall and system seconds of each to DIR/times.THREADS.PROGRAM; the first call
# begins with one more run, the set's first, and records its wall seconds,
# system seconds and peak kilobytes in DIR/peak.THREADS.PROGRAM and its
# standard output in DIR/out.THREADS.PROGRAM.
run() {
    local dir=$1 threads=$2 program=$3
    python3 - "$dir" "$threads" "$program" <<'PY'
import os, subprocess, sys, time
dir, threads, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
name = f"{threads}.{os.path.basename(cmd[0])}"
if threads == '1':  # the program inherits this process's processors (a hook in the child would slow its start)
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
# Timed runs start the program directly; one under /usr/bin/time gives its own
# peak and system time (a child of this interpreter would count the
# interpreter's pages too).
mem = os.path.join(dir, 'peak.' + name)
if not os.path.exists(mem):
    with open(os.path.join(dir, 'out.' + name), 'wb') as out:
        if subprocess.call(['/usr/bin/time', '-f', '%e %S %M', '-o', mem] + cmd, cwd=dir, stdin=subprocess.DEVNULL,
                           stdout=out, stderr=subprocess.DEVNULL) != 0:
            sys.exit("run failed in " + dir)
times = []  # wall and system seconds
while sum(t for t, _ in times) < 1 and len(times) < 12:
    start = time.perf_counter()
    child = subprocess.Popen(cmd, cwd=dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    times.append((time.perf_counter() - start, usage.ru_stime))
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0: sys.exit("run failed in " + dir)
with open(os.path.join(dir, 'times.' + name), 'a') as f:
    f.write(''.join(f"{t:.6f} {system:.6f}\n" for t, system in times))
PY
}

# The fastest and the median of the times recorded, the peak kilobytes, the
# system seconds of the fastest run, and the wall and system seconds of the
# first run: report DIR THREADS PROGRAM. The fastest is the figure reported:
# other load on a shared machine only ever adds time to a run of a fixed
# computation.
report() {
    local name=$2.$(basename "$3")
    python3 - "$1/times.$name" "$1/peak.$name" <<'PY'
import sys
times = sorted(tuple(map(float, line.split())) for line in open(sys.argv[1]))
wall, system, kb = open(sys.argv[2]).read().split()[-3:]
print(f"{times[0][0]:.4f} {times[len(times) // 2][0]:.4f} {kb} {times[0][1]:.4f} {wall} {system}")
PY
}

threads=$(nproc)
counts=(1)
[ "$pinned" = 1 ] || [ "$threads" = 1 ] || counts+=("$threads")
# The records and sequence bytes of each set, in DIR/size.
for set in "${sets[@]}"; do
    python3 - "$work/$set/input_file" > "$work/$set/size" <<'PY'
import sys
n, total = 0, 0
for line in open(sys.argv[1], 'rb'):
    if line.startswith(b'>'): n += 1
    else: total += sum(1 for c in line if 32 <= c <= 126)
print(n, total)
PY
done
mkdir "$work/empty" && : > "$work/empty/input_file"
# Rounds over every set, so that the runs of each are spread over minutes: this
# machine's speed drifts with the load of the machines it shares processors with.
for round in 1 2 3; do
    run "$work/empty" 1 "$varnel"  # the program with nothing to do or hold
    for set in "${sets[@]}"; do
        for t in "${counts[@]}"; do run "$work/$set" "$t" "$varnel"; done
        if [ "$set" = orchid ]; then run "$work/$set" 1 "$direct"; fi
        read -r num _ < "$work/$set/size"
        if [ "$num" = 1 ]; then run "$work/$set" 1 "$reference"; fi
    done
done
read -r empty_secs _ baseline_kb _ < <(report "$work/empty" 1 "$varnel")
echo "| data set | records | pair-positions | threads | seconds | ns per pair-position | ns per pair-position beyond an empty run | median seconds | peak MB | peak bytes per matrix cell | working bytes per sequence byte per thread | system seconds | system share | first run: seconds (system) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
notes=()
for set in "${sets[@]}"; do
    dir=$work/$set
    read -r num total < "$dir/size"
    pairs=$(( (num - 1) * total ))
    for t in "${counts[@]}"; do
        read -r secs median kb system first first_system < <(report "$dir" "$t" "$varnel")
        if [ "$set" = orchid ]; then orchid_fast=$secs; fi  # the all-threads run comes last
        python3 - "$set" "$num" "$pairs" "$t" "$secs" "$kb" "$total" "$baseline_kb" "$empty_secs" "$median" "$system" "$first" "$first_system" <<'PY'
import sys
s, num, pairs, t, secs, kb, total, base, empty = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]), int(sys.argv[8]), float(sys.argv[9])
median, system, first, first_system = float(sys.argv[10]), float(sys.argv[11]), float(sys.argv[12]), float(sys.argv[13])
matrices = num * num * 4  # the counts: the one records x records array
per_byte = max(0, (kb - base) * 1024 - matrices) / max(total, 1) / t
per_cell = f"{(kb - base) * 1024 / (num * num):.1f}" if num > 1 else ""
# one record has no pairs: its row is the record's own parse
per_pair = f"{secs * 1e9 / pairs:.2f}" if pairs else ""
beyond = f"{max(secs - empty, 0) * 1e9 / pairs:.2f}" if pairs else ""
print(f"| {s} | {num} | {pairs:,} | {t} | {secs:.4f} | {per_pair} | {beyond} | {median:.4f} | {kb / 1024:.1f} | {per_cell} | {per_byte:.1f} | {system:.2f} | {system / secs:.2f} | {first:.2f} ({first_system:.2f}) |")
PY
    done
    if [ "$set" = orchid ]; then
        read -r dsecs dmedian dkb dsystem dfirst dfirst_system < <(report "$dir" 1 "$direct")
        orchid_direct=$dsecs
        python3 -c "print(f'| orchid, direct parse | $num | {$pairs:,} | 1 | {$dsecs:.2f} | {$dsecs * 1e9 / $pairs:.0f} | {($dsecs - $empty_secs) * 1e9 / $pairs:.0f} | {$dmedian:.2f} | {$dkb / 1024:.1f} | | | {$dsystem:.2f} | {$dsystem / $dsecs:.2f} | {$dfirst:.2f} ({$dfirst_system:.2f}) |')"
    fi
    if [ "$num" = 1 ]; then
        read -r vsecs _ < <(report "$dir" 1 "$varnel")
        read -r rsecs rmedian rkb rsystem rfirst rfirst_system < <(report "$dir" 1 "$reference")
        python3 -c "print(f'| $set, suffix-array reference | 1 | 0 | 1 | {$rsecs:.4f} | | | {$rmedian:.4f} | {$rkb / 1024:.1f} | | | {$rsystem:.2f} | {$rsystem / $rsecs:.2f} | {$rfirst:.2f} ({$rfirst_system:.2f}) |')"
        notes+=("$(python3 - "$set" "$total" "$vsecs" "$rsecs" "$dir/out.1.sa_reference" <<'PY'
import sys
s, total, v, r = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
stages = [line.rstrip('\n').rsplit(': ', 1) for line in open(sys.argv[5])][2:-1]
print(f"{s}: varnel {v:.3f} s ({v * 1e9 / total:.0f} ns per symbol), the suffix-array reference {r:.3f} s "
      f"({r * 1e9 / total:.0f} ns per symbol; " + ", ".join(f"{n} {t}" for n, t in stages) +
      f" in its run under /usr/bin/time): varnel takes {v / r:.2f} times the reference's time.")
PY
)")
    fi
done
if [ -n "${orchid_direct:-}" ]; then
    python3 -c "print(f'\nOrchid, complete run: direct parse {$orchid_direct:.2f} s, engine {$orchid_fast:.3f} s with ${counts[-1]} thread$([ "${counts[-1]}" = 1 ] || echo s): {$orchid_direct / max($orchid_fast, 0.001):.0f} times faster.')"
fi
[ ${#notes[@]} -eq 0 ] || printf '\n%s\n' "${notes[@]}"
echo "Pair-positions: the positions of the second sequence over all ordered pairs, (records - 1) x sequence bytes; a set of one record has none, and its row is the parse of that record alone (beside it, the suffix-array reference's)."
echo "Seconds: the fastest of all the runs of a set, three rounds over all the sets of as many runs as fit in a second (at most 12); median seconds: the median of the same runs."
echo "System seconds: the kernel's time in the fastest run; system share: those over its wall seconds. First run: the first of the set's runs (under /usr/bin/time, which gives the peak), before any of the others."
python3 -c "print(f'Empty run: the program on an empty input_file, {$empty_secs * 1e3:.1f} ms (starting the process and putting its output files in place).')"
echo "Peak bytes per matrix cell: peak memory less the $((baseline_kb / 1024)) MB the program holds with no input, per cell of the records x records counts (the per-record arrays included)."
echo "Working bytes: peak memory less the records x records counts and the $((baseline_kb / 1024)) MB the program holds with no input, per sequence byte and thread."
echo "Machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem/{print $2}') GiB; g++ $(g++ -dumpfullversion), Release (-O3)."
