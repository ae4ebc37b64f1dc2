#!/usr/bin/env bash
# Every recipe of README.md and of the pages under docs/ that hold recipes
# (each ```sh block) run as a user runs it, and what it leaves checked, so
# that no recipe can go stale:
#  - in a copy of the repository (the files git knows, as they are in the work
#    tree), with a home directory of its own; the copy's build is configured
#    as if GoogleTest were missing, so the first command shows the programs
#    build without it and the test command must fail saying so (CI runs the
#    test command for real);
#  - the recipes for your own sequences in directories holding a
#    sequences.fasta made here, with the headers that break names;
#  - `apt-get install` lines are checked for packages that are installed,
#    not run;
#  - the installed documentation: every relative link and picture of each
#    installed page leads to a file installed with it, and every #anchor to a
#    heading of its page;
#  - the packages are unpacked and their programs run on the example: the
#    .deb (no dependencies, static programs), the .tar.gz, the Windows .zip
#    under Wine; the SPARC program under QEMU.
# Each recipe is found by what it does; a block this script does not know
# fails it. A block fenced ```sh pending shows a command still to come: it is
# listed as skipped, not run. Installs what it needs where missing. Ends with
# "N passed, M failed"; exit 1 on a failure, the scratch directory then kept.
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
started=$SECONDS

outputs_list=scripts/outputs.list            # the outputs of a run, one a line
recipe_pages=(README.md docs/trees.md docs/measures.md docs/tests.md)
# Pages linked before they are written (on another branch): a link to one
# that is not in the repository yet is listed as skipped, not failed.
pending_pages=()
mapfile -t outputs <"$repo/$outputs_list"
matrices=()
for f in "${outputs[@]}"; do [[ $f == *.dst ]] && matrices+=("$f"); done

passed=0
failed=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
check() {  # check LABEL COMMAND...: passes when COMMAND succeeds
    local label=$1
    shift
    if "$@"; then pass "$label"; else fail "$label"; fi
}

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v git >/dev/null || missing+=(git)
command -v unzip >/dev/null || missing+=(unzip)
command -v readelf >/dev/null || missing+=(binutils)
command -v neighbor >/dev/null || [ -x /usr/lib/phylip/bin/neighbor ] || missing+=(phylip)
/usr/bin/python3 -c 'import dendropy' 2>/dev/null || missing+=(python3-dendropy)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v sparc64-linux-gnu-g++ >/dev/null || missing+=(g++-sparc64-linux-gnu)
command -v wine >/dev/null || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
command -v qemu-sparc64-static >/dev/null || missing+=(qemu-user-static)
command -v quicktree >/dev/null || missing+=(quicktree)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
installed=$SECONDS

work=$(mktemp -d /tmp/varnel-readme.XXXXXX)
wineprefix=$work/wineprefix
stop_wine() { WINEPREFIX=$wineprefix wineserver -k 2>/dev/null || true; }
finish() {
    stop_wine
    echo "installs $((installed - started)) s, the rest $((SECONDS - installed)) s"
    if [ "$failed" -eq 0 ]; then rm -rf "$work"; else echo "scratch files kept in $work"; fi
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

# --- the recipes: the pages' ```sh blocks, one file each --------------------
# blocks/NN holds a recipe, pending/NN a block still to come; pages lists
# "NN page" for both.
mkdir -p "$work/blocks" "$work/pending" "$work/logs" "$work/variants"
n=0
for page in "${recipe_pages[@]}"; do
    n=$(awk -v dir="$work" -v n="$n" -v page="$page" '
        /^```/ { if (file) { close(file); file = "" } else if (other) other = 0
                 else if ($0 == "```sh" || $0 == "```sh pending") {
                     file = sprintf("%s/%s/%02d", dir, $0 == "```sh" ? "blocks" : "pending", ++n)
                     printf "%02d %s\n", n, page >> (dir "/pages") }
                 else other = 1
                 next }
        file { print > file }
        END { print n }' "$page")
done
recipes=$(ls "$work/blocks")
declare -A page_of
while read -r b page; do page_of[$b]=$page; done <"$work/pages"

# The block that does KIND: the one matching an extended regular expression.
declare -A block_of pending_kind
kinds=(build test apt try install number own empty revcomp tree example fitch matrix package zip cross)
declare -A pattern=(
    [build]='^cmake .*\(cd examples && \.\./build/varnel </dev/null\)$'
    [test]='^cmake .*ctest'
    [apt]='^apt-get install '
    [try]='cp /usr/share/doc/varnel/examples/input_file \. && varnel$'
    [install]='^cmake --install build --prefix ~/\.local'
    [number]='> "names\.tsv"'
    [own]='seen\[h\]\+\+'
    [empty]='has = 1'
    [revcomp]='comp\[f\[k\]\]'
    [tree]='^varnel-tree --names names\.tsv'
    [example]='varnel-tree --draw'
    [fitch]='phylip fitch'
    [matrix]='^varnel-matrix d1\.dst > d1\.phy'
    [package]='^cmake --build build --target package'
    [zip]='^cmake --build build-mingw .*--target package'
    [cross]='build-sparc'
)
kind_of() { local kind; for kind in "${kinds[@]}"; do grep -Eq -- "${pattern[$kind]}" "$1" && echo "$kind"; done; }
for b in $(ls "$work/pending"); do
    for kind in $(kind_of "$work/pending/$b"); do pending_kind[$kind]=$b; done
    echo "SKIP ${page_of[$b]} recipe $b, fenced as pending: $(head -1 "$work/pending/$b")"
done
for b in $recipes; do
    found=""
    for kind in "${kinds[@]}"; do
        grep -Eq -- "${pattern[$kind]}" "$work/blocks/$b" || continue
        found="$found $kind"
        [ -z "${block_of[$kind]:-}" ] || fail "two recipes for '$kind' (blocks ${block_of[$kind]} and $b)"
        block_of[$kind]=$b
    done
    if [ -z "$found" ]; then
        fail "${page_of[$b]} recipe $b is not run by this check: $(head -1 "$work/blocks/$b")"
    elif [ "$(wc -w <<<"$found")" -gt 1 ]; then
        fail "${page_of[$b]} recipe $b matches several kinds:$found"
    fi
done
for kind in "${kinds[@]}"; do
    [ -n "${block_of[$kind]:-}" ] || [ -n "${pending_kind[$kind]:-}" ] ||
        fail "no page has a recipe for '$kind' any more: update this check"
done
[ "$failed" -eq 0 ] || finish
pass "${recipe_pages[*]}: $(wc -w <<<"$recipes") recipes, each known to this check"

# run_file FILE DIR NAME: runs the recipe in FILE in DIR, as a user at a shell
# with an empty standard input, keeping its output in logs/NAME. Returns its
# exit status.
run_file() {
    (cd "$2" && bash -e -o pipefail "$1" </dev/null >"$work/logs/$3.out" 2>"$work/logs/$3.err")
}
# run_block KIND DIR [NAME]: runs the recipe that does KIND (NAME: KIND).
run_block() { run_file "$work/blocks/${block_of[$1]}" "$2" "${3:-$1}"; }
# run_variant KIND NAME DIR SED-SCRIPT: runs the recipe that does KIND as
# changed by the sed script, as a user changes it as the page says; fails
# when the script changes nothing (the recipe is not what the page says).
run_variant() {
    local file=$work/variants/$2
    sed "$4" "$work/blocks/${block_of[$1]}" >"$file"
    cmp -s "$file" "$work/blocks/${block_of[$1]}" && { echo "'$4' changes nothing" >"$work/logs/$2.err"; return 1; }
    run_file "$file" "$3" "$2"
}
show_log() { tail -n 15 "$work/logs/$1.out" "$work/logs/$1.err" | sed 's/^/    /'; }

# same_outputs DIR FIXTURE: the outputs in DIR are those of the regression
# fixture (tests/fixtures/example/varnel or varnel_sol).
same_outputs() {
    local f
    for f in "${outputs[@]}"; do
        cmp -s "$1/$f" "$repo/tests/fixtures/example/$2/$f" || return 1
    done
}

# links_hold LABEL ROOT: every relative link and picture of the Markdown pages
# under ROOT (an installed documentation folder) leads to a file under ROOT,
# and every #anchor to a heading of its page, as GitHub names headings.
links_hold() {
    local report
    report=$(/usr/bin/python3 - "$2" "$repo" "${pending_pages[@]}" <<'PY'
import os, re, sys
root, repo, pending = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3:]

def slugs(path):
    seen, out, fenced = {}, set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        m = None if fenced else re.match(r"#{1,6} +(.*?) *#* *$", line)
        if m:
            s = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
            out.add(s if s not in seen else f"{s}-{seen[s]}")
            seen[s] = seen.get(s, 0) + 1
    return out

def links(path):
    fenced = False
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if line.startswith("```"):
            fenced = not fenced
        if not fenced:
            for target in re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", re.sub(r"`[^`]*`", "", line)):
                yield number, target

pages = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith(".md")]
if not pages:
    print("no page installed")
waiting = {}
for page in sorted(pages):
    where = os.path.relpath(page, root)
    for number, target in links(page):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else page
        inside = os.path.relpath(full, root)
        if inside.startswith(".."):
            print(f"{where}:{number}: {target} leads out of the documentation")
        elif not os.path.exists(full):
            if inside in pending and not os.path.exists(os.path.join(repo, inside)):
                waiting[inside] = waiting.get(inside, 0) + 1
            else:
                print(f"{where}:{number}: {target} is not installed")
        elif anchor and full.endswith(".md") and anchor not in slugs(full):
            print(f"{where}:{number}: {target}: no such heading")
for inside, count in waiting.items():
    print(f"SKIP {count} links to {inside}, a page still to come", file=sys.stderr)
PY
)
    if [ -z "$report" ]; then pass "$1: every link of the installed pages holds"; else
        fail "$1: links that do not hold:"; sed 's/^/    /' <<<"$report"; fi
}

# run_on_example DIR PROGRAM...: runs the program on the example input in the
# new directory DIR.
run_on_example() {
    local dir=$1
    shift
    mkdir -p "$dir" && cp "$repo/examples/input_file" "$dir/" &&
        (cd "$dir" && "$@" </dev/null >stdout 2>stderr)
}

# --- a copy of the repository, a home and a PATH of its own ------------------
copy=$work/repo
mkdir -p "$copy" "$work/home" "$work/shim"
git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$copy"
export HOME=$work/home
# `apt-get install PACKAGE...` checks that each package is installed.
cat >"$work/shim/apt-get" <<'EOF'
#!/bin/sh
[ "$1" = install ] || { echo "apt-get $1: not checked" >&2; exit 1; }
shift
for p in "$@"; do
    dpkg-query -W -f '${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        { echo "package $p is not installed" >&2; exit 1; }
done
EOF
chmod +x "$work/shim/apt-get"
export PATH="$work/shim:$HOME/.local/bin:$PATH"
cmake -S "$copy" -B "$copy/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/logs/configure" 2>&1

# --- build and run the example, without GoogleTest ----------------------------
if run_block build "$copy"; then
    check "first command: builds without GoogleTest, example outputs as the regression copies" \
        same_outputs "$copy/examples" varnel
else
    fail "first command: exit status not 0"
    show_log build
    finish
fi
grep -qs "GoogleTest not found (Debian: libgtest-dev): the test suite is not built" "$work/logs/configure" &&
    pass "configure without GoogleTest: one-line notice" ||
    fail "configure without GoogleTest: no notice"

test_line=$(grep -m1 '^cmake .*ctest' README.md)
[ "$(cat "$work/blocks/${block_of[test]}")" = "$test_line" ] &&
    pass "test command: the line .ci/run runs" || fail "test command: not the line .ci/run greps"
if run_block test "$copy"; then
    fail "test command without GoogleTest: passed"
else
    grep -q "GoogleTest was not found" "$work/logs/test.out" &&
        pass "test command without GoogleTest: fails, saying why" ||
        { fail "test command without GoogleTest: fails without saying why"; show_log test; }
fi

run_block apt "$copy" && pass "apt-get lines: every package named is installed" ||
    { fail "apt-get lines"; show_log apt; }

# --- installing ---------------------------------------------------------------
if run_block install "$copy"; then
    prefix=$HOME/.local
    ok=1
    for f in bin/varnel bin/varnel_sol bin/varnel-matrix bin/varnel-tree bin/varnel-relabel; do [ -x "$prefix/$f" ] || ok=0; done
    for f in share/doc/varnel/README.md share/doc/varnel/examples/input_file; do [ -f "$prefix/$f" ] || ok=0; done
    [ $ok = 1 ] && pass "install: programs and scripts in bin/, README and example in share/doc/varnel/" ||
        fail "install: files missing under $prefix"
    links_hold "install: share/doc/varnel/" "$prefix/share/doc/varnel"
    # On PATH from here on, as for a user after installing. The installed
    # example, from where this install put it (the guide names the .deb's).
    run_variant try try "$work" "s|/usr/share/doc/varnel/|$prefix/share/doc/varnel/|" &&
        same_outputs "$work/try" varnel &&
        pass "the installed example, copied and run as the guide says: outputs as the regression copies" ||
        { fail "the installed example"; show_log try; }
    check "installed varnel_sol on the example" run_on_example "$work/installed-sol" varnel_sol
    check "installed varnel_sol: outputs as the regression copies" same_outputs "$work/installed-sol" varnel_sol
else
    fail "install: exit status not 0"
    show_log install
    finish
fi

# --- your own sequences: names that break trees --------------------------------
# Two pairs of near copies (tests/phylip) and an unrelated record; headers
# with blanks after '>', quotes, a tab, characters PHYLIP refuses, two names
# alike in ten bytes, an empty header; CR LF line ends in part; a comment
# before the first header. The trees are made from the whole headers (the
# names that need quoting), the first words checked on their own.
seq_of() { awk -v want="$1" '/^>/ { on = ($1 == ">" want); next } on' "$repo/tests/phylip/near_copies.fasta"; }
make_sequences() {
    printf '; sequences for the README check\r\n'
    printf "> GLB3_CHITH globin III 'a'\r\n"
    seq_of orig_a | sed 's/$/\r/'
    printf '> GLB3_CHITP globin (IV): b; [c]\n'
    seq_of copy_a
    printf '>sample_1_run1 "first", x\n'
    seq_of orig_b
    printf '>sample_1_run2\tsecond \n'
    seq_of copy_b
    printf '>\n'
    awk '/^>/ { n++; next } n == 3' "$repo/examples/input_file"
}
expected_names=(
    "GLB3_CHITH globin III 'a'"
    "GLB3_CHITP globin (IV): b; [c]"
    'sample_1_run1 "first", x'
    "sample_1_run2 second"
    "s5"
)
data=$work/data
mkdir -p "$data" "$work/ids" "$work/bom"
make_sequences >"$data/sequences.fasta"
cp "$data/sequences.fasta" "$work/ids/"
# A file Notepad saved: a UTF-8 byte-order mark before the first '>'.
printf '\357\273\277> first (one)\r\nACGT\r\n>second\tdesc\nGG\n' >"$work/bom/sequences.fasta"

# numbered DIR LABEL NAME...: the numbering left input_file named s1..sN
# (the rest of each header after the name) and names.tsv with these names.
numbered() {
    local dir=$1 label=$2 i=0 name headers expected=""
    shift 2
    for name in "$@"; do
        i=$((i + 1))
        printf 's%d\t%s\n' "$i" "$name"
        expected="$expected$(printf '>s%-9d|' "$i")"
    done >"$dir/names.expected"
    headers=$(grep '^>' "$dir/input_file" | cut -c1-11 | tr '\n' '|')
    if cmp -s "$dir/names.tsv" "$dir/names.expected" && [ "$headers" = "$expected" ] &&
        ! grep -q '^;' "$dir/input_file"; then
        pass "numbering: $label"
    else
        fail "numbering: $label: input_file headers $headers, names.tsv:"
        sed 's/^/    /' "$dir/names.tsv"
    fi
}
run_variant number number-whole "$data" 's/-v whole=0/-v whole=1/' &&
    numbered "$data" "-v whole=1: s1..s5, the whole headers without '>' and the blanks around them, the comment left out" \
        "${expected_names[@]}" || { fail "numbering, whole headers: exit status not 0"; show_log number-whole; }
run_block number "$work/ids" &&
    numbered "$work/ids" "s1..s5 named by the headers' first words" \
        GLB3_CHITH GLB3_CHITP sample_1_run1 sample_1_run2 s5 || { fail "numbering: exit status not 0"; show_log number; }
run_block number "$work/bom" number-bom &&
    numbered "$work/bom" "a byte-order mark before the first record: both records kept" first second ||
    { fail "numbering a file with a byte-order mark: exit status not 0"; show_log number-bom; }

mkdir -p "$work/own-dup" "$work/own-ok"
cp "$data/sequences.fasta" "$work/own-dup/"
if run_block own "$work/own-dup" own-dup; then
    fail "own names: two records named sample_1_r not found"
else
    [ "$(cat "$work/logs/own-dup.out")" = "two records named sample_1_r" ] &&
        pass "own names: the two records named sample_1_r found, and the recipe fails" ||
        { fail "own names: wrong report"; show_log own-dup; }
fi
grep '^>' "$work/own-dup/input_file" | head -2 | tr '\n' '|' | grep -qxF ">GLB3_CHITH globin III 'a'"$'\r'"|>GLB3_CHITP globin _IV__ b_ _c_|" &&
    pass "own names: blanks after '>' dropped, refused characters replaced" ||
    fail "own names: headers $(grep '^>' "$work/own-dup/input_file" | head -2 | tr '\n\r' '|~')"
cp "$repo/examples/input_file" "$work/own-ok/sequences.fasta"
run_block own "$work/own-ok" own-ok && cmp -s "$work/own-ok/input_file" "$repo/examples/input_file" &&
    pass "own names: the example passes the check unchanged" || { fail "own names: the example"; show_log own-ok; }
run_block own "$work/bom" own-bom && [ "$(head -1 "$work/bom/input_file")" = $'>first _one_\r' ] &&
    pass "own names: a byte-order mark dropped, the first header fixed" ||
    { fail "own names with a byte-order mark: first line $(head -1 "$work/bom/input_file" | od -An -c | tr -s ' ')"; show_log own-bom; }

mkdir -p "$work/empty"
printf '\357\273\277>empty first\n>a\nACGT\n>empty\n>empty with CR LF\r\n\r\n>blanks\n  \n>b\nGG\n' >"$work/empty/sequences.fasta"
run_block empty "$work/empty" &&
    [ "$(cat "$work/empty/input_file")" = "$(printf '>a\nACGT\n>blanks\n  \n>b\nGG')" ] &&
    pass "empty records: the three without a sequence byte left out, the first behind a byte-order mark" ||
    { fail "empty records"; show_log empty; }

mkdir -p "$work/revcomp"
printf '>a x\nACGTN\r\nTTa-\n>b\n>c\nGGGC\n' >"$work/revcomp/input_file"
run_block revcomp "$work/revcomp" &&
    [ "$(cat "$work/revcomp/input_file")" = "$(printf '>a x\nACGTN\nTTa-\n-tAA\nNACGT\n>b\n>c\nGGGC\nGCCC')" ] &&
    pass "reverse complements: each record followed by its own, other symbols kept" ||
    { fail "reverse complements"; show_log revcomp; }

# leaves FILE: the leaf labels of a Newick tree, one a line, sorted; then
# "split" and the smaller side of each inner edge.
leaves() {
    /usr/bin/python3 - "$1" <<'PY'
import sys, dendropy
tree = dendropy.Tree.get(path=sys.argv[1], schema="newick", preserve_underscores=True, rooting="force-unrooted")
labels = sorted(leaf.taxon.label for leaf in tree.leaf_node_iter())
print("\n".join(labels))
for edge in tree.postorder_edge_iter():
    if edge.tail_node is not None and not edge.head_node.is_leaf():
        side = sorted(leaf.taxon.label for leaf in edge.head_node.leaf_iter())
        other = sorted(set(labels) - set(side))
        print("split", "; ".join(min(side, other, key=len)))
PY
}
printf '%s\n' "${expected_names[@]}" | LC_ALL=C sort >"$work/leaves.expected"
if run_block tree "$data"; then
    for m in "${matrices[@]}"; do
        d=${m%.dst}
        leaves "$data/$d.tree" >"$work/$d.leaves" 2>&1
        grep -v '^split' "$work/$d.leaves" | LC_ALL=C sort | cmp -s - "$work/leaves.expected" &&
            grep -qxF "split ${expected_names[0]}; ${expected_names[1]}" "$work/$d.leaves" &&
            grep -qxF "split ${expected_names[2]}; ${expected_names[3]}" "$work/$d.leaves" &&
            pass "tree of $m: the real names, the near copies paired" ||
            { fail "tree of $m:"; sed 's/^/    /' "$work/$d.leaves"; }
    done
else
    fail "tree: exit status not 0"
    show_log tree
fi

if run_block fitch "$data" && run_block fitch "$data" fitch-again; then
    leaves "$data/d3-fitch.tree" >"$work/fitch.leaves" 2>&1
    grep -v '^split' "$work/fitch.leaves" | LC_ALL=C sort | cmp -s - "$work/leaves.expected" &&
        pass "PHYLIP by hand: runs twice, fitch's tree gets the real names" ||
        { fail "PHYLIP by hand: leaves"; sed 's/^/    /' "$work/fitch.leaves"; }
else
    fail "PHYLIP by hand: exit status not 0"
    show_log fitch
    show_log fitch-again
fi

# The example's tree and drawing, shown on the recipe's page as this recipe
# prints them.
example_page=${page_of[${block_of[example]}]}
if run_block example "$copy"; then
    /usr/bin/python3 - "$example_page" "$work/logs/example.out" "$copy/examples/d1.tree" <<'PY' &&
import sys
page, printed, tree = (open(p).read() for p in sys.argv[1:])
sys.exit(not (printed in page and tree in page))
PY
        pass "example tree: $example_page shows what the recipe prints and writes" ||
        fail "example tree: the drawing or Newick of $example_page differs from $copy/examples/d1.tree"
else
    fail "example tree: exit status not 0"
    show_log example
fi

# A matrix rewritten for other programs: quicktree's tree of the example names
# every record.
if [ -n "${block_of[matrix]:-}" ]; then
    if run_block matrix "$copy/examples"; then
        grep '^>' "$repo/examples/input_file" | cut -c2-11 | sed 's/ *$//' | LC_ALL=C sort >"$work/example.names"
        leaves "$copy/examples/d1.quicktree.tree" 2>&1 | grep -v '^split' | LC_ALL=C sort |
            cmp -s - "$work/example.names" &&
            pass "other programs: quicktree reads varnel-matrix's d1.phy, its tree names every record" ||
            fail "other programs: quicktree's tree of d1.phy"
    else
        fail "other programs: exit status not 0"
        show_log matrix
    fi
fi

# --- packages -------------------------------------------------------------------
# named_files KIND: the package files the recipe's comment names.
named_files() { grep -oE 'build[-a-z]*/[^ ,]+\.(deb|tar\.gz|zip)' "$work/blocks/${block_of[$1]}"; }
if run_block package "$copy"; then
    for f in $(named_files package); do
        [ -f "$copy/$f" ] && pass "package: $f made" || fail "package: $f not made ($(ls "$copy"/build/*.deb "$copy"/build/*.tar.gz 2>/dev/null | xargs -n1 basename | tr '\n' ' '))"
    done
    deb=$(ls "$copy"/build/*.deb | head -1)
    [ -z "$(dpkg-deb -f "$deb" Depends)" ] && pass ".deb: depends on nothing" || fail ".deb: Depends: $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -x "$deb" "$work/deb"
    for p in varnel varnel_sol; do
        ! grep -q NEEDED <<<"$(readelf -d "$work/deb/usr/bin/$p" 2>/dev/null)" && pass ".deb: $p linked statically" ||
            fail ".deb: $p needs shared libraries"
        run_on_example "$work/deb-$p" "$work/deb/usr/bin/$p" && same_outputs "$work/deb-$p" "$p" &&
            pass ".deb: $p runs, outputs as the regression copies" || fail ".deb: $p on the example"
    done
    [ -x "$work/deb/usr/bin/varnel-tree" ] && "$work/deb/usr/bin/varnel-tree" --help >/dev/null &&
        pass ".deb: varnel-tree runs" || fail ".deb: varnel-tree"
    example=$(grep -o '/usr/share/doc/varnel/[^ ]*' "$work/blocks/${block_of[try]}")
    [ -f "$work/deb$example" ] && pass ".deb: the example where the guide says, $example" ||
        fail ".deb: no $example"
    links_hold ".deb: /usr/share/doc/varnel/" "$work/deb/usr/share/doc/varnel"
    converted=$("$work/deb/usr/bin/varnel-matrix" "$repo/tests/fixtures/example/varnel/d1.dst")
    ! grep -q NEEDED <<<"$(readelf -d "$work/deb/usr/bin/varnel-matrix" 2>/dev/null)" &&
        [[ $(sed -n 2p <<<"$converted") == 'gi|2765658 0.000000 96.000000 '* ]] &&
        pass ".deb: varnel-matrix linked statically, converts d1.dst" || fail ".deb: varnel-matrix"
    mkdir -p "$work/tgz" && tar -xzf "$(ls "$copy"/build/*.tar.gz | head -1)" -C "$work/tgz"
    run_on_example "$work/tgz-run" "$work"/tgz/*/bin/varnel && same_outputs "$work/tgz-run" varnel &&
        pass ".tar.gz: varnel runs, outputs as the regression copies" || fail ".tar.gz: varnel on the example"
    [ -x "$(ls "$work"/tgz/*/bin/varnel-matrix)" ] && pass ".tar.gz: holds varnel-matrix" || fail ".tar.gz: no varnel-matrix"
else
    fail "package: exit status not 0"
    show_log package
fi

if run_block zip "$copy"; then
    for f in $(named_files zip); do
        [ -f "$copy/$f" ] && pass "Windows package: $f made" || fail "Windows package: $f not made"
    done
    zip=$(ls "$copy"/build-mingw/*.zip | head -1)
    # The listing read whole first: grep -q leaving early would end unzip by SIGPIPE.
    listing=$(unzip -Z1 "$zip")
    grep -q '/bin/varnel\.exe$' <<<"$listing" && grep -q '/bin/varnel-matrix\.exe$' <<<"$listing" &&
        ! grep -q 'varnel_sol' <<<"$listing" &&
        pass "Windows package: holds varnel.exe and varnel-matrix.exe" ||
        fail "Windows package: $(tr '\n' ' ' <<<"$listing")"
    mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip"
    top=$(ls -d "$work"/zip/*/)
    [ -f "$top/README.md" ] && [ -f "$top/docs/windows.md" ] && [ -f "$top/examples/input_file" ] &&
        pass "Windows package: the guide, docs/windows.md and the example at its top" ||
        fail "Windows package: documentation missing at its top"
    links_hold "Windows package" "$top"
    wine_env=(env WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
    "${wine_env[@]}" wine wineboot --init >"$work/logs/wineboot" 2>&1
    run_on_example "$work/zip-run" "${wine_env[@]}" wine "$(ls "$work"/zip/*/bin/varnel.exe)" &&
        same_outputs "$work/zip-run" varnel &&
        pass "Windows package: varnel.exe runs under Wine, outputs as the regression copies" ||
        fail "Windows package: varnel.exe on the example"
    stop_wine
else
    fail "Windows package: exit status not 0"
    show_log zip
fi

if run_block cross "$copy"; then
    [ -f "$copy/build-mingw/varnel.exe" ] && pass "cross builds: build-mingw/varnel.exe" || fail "cross builds: no varnel.exe"
    run_on_example "$work/sparc-run" qemu-sparc64-static "$copy/build-sparc/varnel_sol" &&
        same_outputs "$work/sparc-run" varnel_sol &&
        pass "cross builds: the SPARC varnel_sol runs under QEMU, outputs as the regression copies" ||
        fail "cross builds: the SPARC varnel_sol on the example"
else
    fail "cross builds: exit status not 0"
    show_log cross
fi

finish
