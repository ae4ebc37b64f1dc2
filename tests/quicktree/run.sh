#!/usr/bin/env bash
# varnel's matrices in quicktree, through varnel-matrix, the way a user builds
# a tree with a program that reads PHYLIP's square form with line feeds:
#  - each of the five matrices of examples/input_file, converted with
#    varnel-matrix, is read by `quicktree -in m`, which must write a tree naming
#    every record and keeping the example's closest records together;
#  - the same with the records numbered as the README's recipe does with
#    -v whole=1 (real names: whole headers, blanks and all), converted
#    with --names names.tsv: the tree's leaves carry the real names, blanks
#    made `_`.
# Installs quicktree and DendroPy (and the compiler tools) only where they are
# missing, builds into build-quicktree/, runs everything in a scratch directory
# that is removed when every check passed. Ends with "N passed, M failed";
# exit 1 on a failure.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
mapfile -t outputs <"$root/scripts/outputs.list"  # the report, then the matrices
matrices=("${outputs[@]:1}")
source "$root/tests/tally.sh"

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v quicktree >/dev/null || missing+=(quicktree)
/usr/bin/python3 -c 'import dendropy' 2>/dev/null || missing+=(python3-dendropy)
install_missing "${missing[@]}"
work=$(mktemp -d /tmp/varnel-quicktree.XXXXXX)
if ! command -v quicktree >/dev/null; then
    fail "quicktree is not installed"
    finish
fi

if cmake -S . -B build-quicktree -DBUILD_TESTING=OFF >"$work/cmake.log" 2>&1 &&
    cmake --build build-quicktree -j2 --target varnel varnel-matrix >>"$work/cmake.log" 2>&1; then
    pass "build: build-quicktree/varnel, build-quicktree/varnel-matrix"
else
    tail -20 "$work/cmake.log"
    fail "build: build-quicktree/varnel, build-quicktree/varnel-matrix"
    finish
fi
varnel=$root/build-quicktree/varnel
varnel_matrix=$root/build-quicktree/varnel-matrix

# Runs varnel on the input file in the directory $1; standard input is empty,
# so the pause at the end returns at once.
run_varnel() { (cd "$1" && timeout -k 5 60 "$varnel" </dev/null >stdout 2>stderr); }

# check_tree TREE NAMES GROUP...: the Newick tree in file TREE has exactly the
# leaves listed in file NAMES, and each GROUP (blank-separated beginnings of
# leaf names, one leaf each) is one side of one of its edges. Prints what is
# wrong, nothing when all is well.
check_tree() {
    /usr/bin/python3 - "$@" <<'PY'
import sys
import dendropy

path, names, groups = sys.argv[1], sys.argv[2], sys.argv[3:]
try:
    tree = dendropy.Tree.get(path=path, schema="newick", preserve_underscores=True)
except Exception as e:
    sys.exit(f"no tree: {e}")
leaves = sorted(leaf.taxon.label for leaf in tree.leaf_node_iter())
with open(names, encoding="utf-8") as f:
    expected = sorted(line.rstrip("\n") for line in f)
if leaves != expected:
    sys.exit(f"leaves {leaves}, expected {expected}")
all_leaves = frozenset(leaves)
sides = {frozenset(leaf.taxon.label for leaf in node.leaf_iter()) for node in tree.postorder_node_iter()}
for group in groups:
    members = frozenset(leaf for start in group.split() for leaf in leaves if leaf.startswith(start))
    if len(members) != len(group.split()) or (members not in sides and all_leaves - members not in sides):
        print(f"no edge parts {{{group}}} from the rest: {tree.as_string(schema='newick').strip()}")
PY
}

# Close relatives in the example, far from the rest by every measure: two
# pairs of species and a group of three.
groups=('gi|2765655 gi|2765654' 'gi|2765652 gi|2765651' 'gi|2765648 gi|2765647 gi|2765646')

# The example as it is, and numbered with its names.tsv, each real name the
# whole header.
mkdir -p "$work/own" "$work/numbered"
cp examples/input_file "$work/own/input_file"
LC_ALL=C awk '/^>/ { h = substr($0, 2); gsub(/[^ -~]/, "", h); h = substr(h, 1, 10); sub(/ +$/, "", h); gsub(/ /, "_", h); print h }' \
    examples/input_file >"$work/own/expected_names"
LC_ALL=C awk '/^>/ { n++; h = substr($0, 2); sub(/^[ \t]+/, "", h); sub(/[ \t\r]+$/, "", h); gsub(/\t/, " ", h)
                     if (h == "") h = "s" n
                     printf ">s%-9d %s\n", n, h; printf "s%d\t%s\n", n, h > "'"$work/numbered/names.tsv"'"; next }
           n { print }' examples/input_file >"$work/numbered/input_file"
cut -f2 "$work/numbered/names.tsv" | LC_ALL=C sed 's/[][ ():;,]/_/g' >"$work/numbered/expected_names"

for set in own numbered; do
    dir=$work/$set
    status=0
    run_varnel "$dir" || status=$?
    if [ "$status" -ne 0 ]; then
        fail "varnel on the $set example: exit status $status"
        sed 's/^/    /' "$dir/stderr" | tail -5
        continue
    fi
    options=()
    [ "$set" = own ] || options=(--names "$dir/names.tsv")
    for m in "${matrices[@]}"; do
        label="$set example ${m}"
        status=0
        "$varnel_matrix" "${options[@]}" "$dir/$m" >"$dir/$m.phy" 2>"$dir/$m.err" || status=$?
        if [ "$status" -ne 0 ] || [ -s "$dir/$m.err" ]; then
            fail "$label: varnel-matrix exit status $status: $(cat "$dir/$m.err")"
            continue
        fi
        timeout -k 5 60 quicktree -in m "$dir/$m.phy" >"$dir/$m.tree" 2>"$dir/$m.quicktree.err" || status=$?
        if [ "$status" -ne 0 ] || [ ! -s "$dir/$m.tree" ]; then
            fail "$label: quicktree exit status $status, $(head -c 200 "$dir/$m.quicktree.err")"
            continue
        fi
        wrong=$(check_tree "$dir/$m.tree" "$dir/expected_names" "${groups[@]}" 2>&1)
        if [ -z "$wrong" ]; then
            pass "$label: quicktree names all $(wc -l <"$dir/expected_names") records, groups {55,54}, {52,51}, {48,47,46}"
        else
            fail "$label: $wrong"
        fi
    done
done

finish
