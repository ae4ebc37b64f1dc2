#!/bin/sh
# Which distance matrix gives the right tree, and how varnel's trees compare
# with those of andi, phylonium and Mash: sequences evolved along known trees
# from the public sets in bench/data, neighbor-joining trees of every matrix
# scored against the true trees (bench/study/study.py says how). Writes
# bench/study/results.md, results.tsv, nrf.png, peers.tsv and peers.png. Not
# run by CI; about 20 minutes on the machine of docs/benchmarks.md.
#   bash bench/study/run.sh [--data DIR] [--only matrices|peers] [--quick] [--out DIR]
# (default data: bench/data). --quick runs 2 replicates of everything (a few
# minutes): give it --out elsewhere to keep the committed results.
# Installs PHYLIP, DendroPy, Matplotlib, andi, phylonium, Mash and GNU time
# (Debian's) where they are missing.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)

missing=""
command -v cmake >/dev/null || missing="$missing cmake"
command -v g++ >/dev/null || missing="$missing g++"
command -v neighbor >/dev/null || [ -x /usr/lib/phylip/bin/neighbor ] || missing="$missing phylip"
/usr/bin/python3 -c 'import dendropy' 2>/dev/null || missing="$missing python3-dendropy"
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || missing="$missing python3-matplotlib"
for tool in andi phylonium mash; do
    command -v $tool >/dev/null || missing="$missing $tool"
done
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
    echo "installing$missing"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

cmake -S "$repo" -B "$repo/build-study" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$repo/build-study" -j2 --target varnel varnel_sol >/dev/null
exec /usr/bin/python3 "$repo/bench/study/study.py" --bin "$repo/build-study" "$@"
