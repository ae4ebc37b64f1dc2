#!/usr/bin/env bash
# Two builds of the program side by side on the benchmark sets, in one
# sitting: each set is run by A and by B in turn, many times, and what is
# reported is the median of the ratios of A's time to B's within each pair
# (the machine's speed drifts between pairs far more than within one).
#   bench/pair.sh A B [set ...]
# A and B: git revisions of this repository (each built in a worktree of its
# own, Release) or paths of built programs. Sets: those of bench/sets.py, by
# name (default all but fly10000x150, which takes minutes a pair). PIN=1 runs
# both on one processor; PAIRS sets the pairs of runs (default: as many as fit
# in about 20 seconds a set, from 5 to 200).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,12p' "$0"; exit 2; }
a=$1 b=$2
shift 2
sets=("$@")
[ ${#sets[@]} -gt 0 ] || read -ra sets < <(python3 "$repo/bench/sets.py" --names --no-slow)
work=$(mktemp -d /tmp/varnel-pair.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The sets first: an unknown name is refused before anything is built.
python3 "$repo/bench/sets.py" "$repo/bench/data" "$work" "${sets[@]}"

# program REV: the path of a built program for a revision or a path.
program() {
  if [ -x "$1" ]; then
    realpath "$1"
    return
  fi
  local rev dir
  rev=$(git -C "$repo" rev-parse --short "$1")
  dir=$repo/build-pair/$rev
  if [ ! -x "$dir/build/varnel" ]; then
    rm -rf "$dir"
    git -C "$repo" worktree add -q --detach "$dir" "$rev"
    cmake -S "$dir" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$dir/build" -j2 --target varnel >/dev/null
  fi
  echo "$dir/build/varnel"
}
prog_a=$(program "$a")
prog_b=$(program "$b")

echo "| set | A median ms | B median ms | A/B, median of pairs | pairs |"
echo "|---|---|---|---|---|"
for set in "${sets[@]}"; do
  python3 - "$work/$set" "$prog_a" "$prog_b" "${PIN:-0}" "${PAIRS:-0}" <<'PY'
import os, statistics, subprocess, sys, time
d, a, b, pin, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == '1', int(sys.argv[5])
if pin:
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
def once(program):
    start = time.perf_counter()
    if subprocess.call([program], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL) != 0:
        sys.exit(f"{program} failed in {d}")
    return time.perf_counter() - start
once(a), once(b)  # the files of the set and of the programs in the caches
if pairs == 0:
    pairs = max(5, min(200, int(20 / (once(a) + once(b)))))
ta, tb = [], []
for i in range(pairs):  # A first in one pair, B first in the next
    first, second = (a, b) if i % 2 == 0 else (b, a)
    t1, t2 = once(first), once(second)
    ta.append(t1 if first == a else t2)
    tb.append(t2 if first == a else t1)
ratio = statistics.median(x / y for x, y in zip(ta, tb))
print(f"| {os.path.basename(d)} | {statistics.median(ta) * 1e3:.2f} | {statistics.median(tb) * 1e3:.2f} | {ratio:.3f} | {pairs} |")
PY
done
echo
echo "A: $a ($prog_a); B: $b ($prog_b); $([ "${PIN:-0}" = 1 ] && echo 'one processor' || echo "$(nproc) processors")."
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem/{print $2}') GiB; g++ $(g++ -dumpfullversion), Release."
