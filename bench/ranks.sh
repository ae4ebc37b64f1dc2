#!/usr/bin/env bash
# varnel_mpi on 1, 2 and 4 ranks (or those given) beside varnel on one set:
# wall seconds, and each rank's peak memory and processor seconds, with the
# outputs checked byte for byte against varnel's. Prints one markdown table.
#   bash bench/ranks.sh [--data DIR] [--ranks "1 2 4"] [SET]
# SET: a set of bench/sets.py by name (default related16x1M). On a machine
# with fewer processors than ranks the ranks share them (--oversubscribe), as
# in CI, and no rank is bound to one (--bind-to none: one rank alone uses
# every processor, as varnel does); rank 0 hands out the work and computes
# nothing while others do.
# Installs GNU time and Open MPI (Debian's) where they are missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data=$repo/bench/data
ranks="1 2 4"
set_name=related16x1M
while [ $# -gt 0 ]; do
  case $1 in
    --data) data=$2; shift 2 ;;
    --ranks) ranks=$2; shift 2 ;;
    *) set_name=$1; shift ;;
  esac
done
data=$(cd "$data" && pwd)
source "$repo/bench/needs.sh"
needs_packages time openmpi-bin libopenmpi-dev
work=$(mktemp -d /tmp/varnel-ranks.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$repo/bench/sets.py" "$data" "$work" "$set_name"
dir=$work/$set_name

cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$repo/build-bench" -j2 --target varnel varnel_mpi >/dev/null
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

cd "$dir"
/usr/bin/time -f '%e %M %U %S' -o "$work/alone" "$repo/build-bench/varnel" </dev/null >/dev/null 2>"$work/alone.err"
mkdir "$work/expected"
for f in LZ_comp d1.dst d2.dst d3.dst d4.dst d5.dst; do mv "$f" "$work/expected/"; done
read -r wall peak user sys <"$work/alone"
symbols=$(grep -v '^>' input_file | tr -d '\n\r' | wc -c)
echo "set $set_name: $(grep -c '^>' input_file) records, $symbols symbols; $(nproc) processors; $(date -u +%F)"
echo
echo "| run | wall s | rank 0 peak MiB | workers' peak MiB (each) | most / varnel's peak | processor s (all ranks) | outputs |"
echo "|---|---|---|---|---|---|---|"
echo "| varnel, all processors | $wall | $(mib "$peak") | | 1 | $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') | |"
for n in $ranks; do
  rm -f "$work"/rank.*
  # each rank under GNU time, its figures in a file of its own
  start=$(date +%s.%N)
  mpirun -q --oversubscribe --bind-to none -np "$n" sh -c '/usr/bin/time -f "%M %U %S" -o "$0/rank.$OMPI_COMM_WORLD_RANK" "$1"' \
    "$work" "$repo/build-bench/varnel_mpi" </dev/null >/dev/null 2>"$work/mpi.err"
  end=$(date +%s.%N)
  same=same
  for f in LZ_comp d1.dst d2.dst d3.dst d4.dst d5.dst; do cmp -s "$f" "$work/expected/$f" || same="DIFFER ($f)"; done
  cmp -s "$work/mpi.err" "$work/alone.err" || same="$same, console differs"
  rank0=$(awk '{ print $1 }' "$work/rank.0")
  workers=""; most=$rank0; cpu=0
  for r in $(seq 0 $((n - 1))); do
    read -r k u s <"$work/rank.$r"
    cpu=$(awk -v c="$cpu" -v u="$u" -v s="$s" 'BEGIN { print c + u + s }')
    [ "$r" = 0 ] && continue
    workers="$workers $(mib "$k")"
    [ "$k" -gt "$most" ] && most=$k
  done
  echo "| varnel_mpi, $n rank$([ "$n" = 1 ] || echo s) | $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') | $(mib "$rank0") |${workers:- (rank 0 computes)} | $(awk -v m="$most" -v p="$peak" 'BEGIN { printf "%.2f", m / p }') | $cpu | $same |"
done
