#!/usr/bin/env bash
# The suffix-array reference (bench/sa_reference.cpp) against varnel: the
# complexity of one record as each computes it, varnel's from LZ_comp, on
# random DNA, the chlamydia chromosome, a run of one letter, protein, a
# mixed-case record and a few short ones; varnel_sol against the reference's
# --keep-case alike; and the first record of each benchmark set named
# (bench/sets.py; default random1x4M). Prints a table and fails if any count
# differs. Not run by CI; installs libdivsufsort-dev (Debian's) where it is
# missing.
#   bash bench/sa_check.sh [SET ...]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/bench/needs.sh"
needs_packages libdivsufsort-dev
work=$(mktemp -d /tmp/varnel-sa-check.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$repo/build-bench" -j2 --target varnel varnel_sol sa_reference >/dev/null

# One directory per case, each with an input_file (the sets' of one record or more).
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(random1x4M)
python3 "$repo/bench/sets.py" "$repo/bench/data" "$work" "${sets[@]}"
python3 - "$repo/bench/data" "$work" <<'PY'
import os, sys
data, work = sys.argv[1], sys.argv[2]
def sequences(name):
    text = open(os.path.join(data, name)).read()
    return [''.join(r.split('\n')[1:]) for r in text.split('>')[1:]]
cases = {
    'chlamydia': sequences('chlamydia_genome.fasta')[0],
    'run1M': 'A' * (1 << 20),
    'globins-joined': ''.join(sequences('globins630.fasta')),
    'fly-mixed-case': ''.join(p.upper() if k % 2 else p for k, p in enumerate(
        [s[i:i + 100] for s in sequences('fly_upstream_1000.fasta')[:4] for i in range(0, len(s), 100)])),
    'one-symbol': 'A',
    'new-last-symbol': 'AAAAC',
    'copy-to-end': 'ACGTACGTAC',
    'blanks-and-punctuation': 'a b, a b; A B,',
}
for name, seq in cases.items():
    os.makedirs(os.path.join(work, name))
    with open(os.path.join(work, name, 'input_file'), 'w') as f:
        f.write('>' + name + '\n' + ''.join(seq[k:k + 60] + '\n' for k in range(0, len(seq), 60)))
PY

bin=$repo/build-bench
failed=0
echo "| record | symbols | program | varnel's count | reference | |"
echo "|---|---|---|---|---|---|"
for dir in "$work"/*/; do
  name=$(basename "$dir")
  for program in varnel varnel_sol; do
    option=$([ $program = varnel_sol ] && echo --keep-case || true)
    (cd "$dir" && "$bin/$program" </dev/null >/dev/null 2>console) || { echo "$program failed on $name" >&2; exit 1; }
    counted=$(sed -n 2p "$dir/LZ_comp" | cut -f2)
    reference=$(cd "$dir" && "$bin/bench/sa_reference" $option)
    symbols=$(sed -n 's/^symbols: //p' <<<"$reference")
    expected=$(sed -n 's/^complexity: //p' <<<"$reference")
    verdict=same
    [ "$counted" = "$expected" ] || { verdict=DIFFERENT; failed=1; }
    echo "| $name | $symbols | $program | $counted | $expected | $verdict |"
  done
done
exit $failed
