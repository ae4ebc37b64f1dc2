"""The tree scripts, varnel-relabel and varnel-tree, on names that break naive
Newick text: blanks, quotes, the characters PHYLIP refuses, underscores,
non-ASCII letters. Needs DendroPy; the varnel-tree cases need PHYLIP's
neighbor. Run with Debian's Python:

    /usr/bin/python3 -m unittest discover -s tests/scripts -v
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import dendropy

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELABEL = os.path.join(ROOT, "scripts", "varnel-relabel")
TREE = os.path.join(ROOT, "scripts", "varnel-tree")
with open(os.path.join(ROOT, "scripts", "outputs.list")) as listing:
    MATRICES = listing.read().split()[1:]  # after the report

# Real names a FASTA header can hold, each of them trouble for Newick text or
# for PHYLIP when written bare.
AWKWARD = [
    "GLB3_CHITH globin",                  # blank, underscore
    "it's a 'quoted' name",               # single quotes
    'say "hi"',                           # double quotes
    "a(1):b;c,d[e]",                      # every character PHYLIP refuses
    "Ångström β-globin",                  # non-ASCII
    "x",                                  # plain
]

# An outtree as PHYLIP writes it: unquoted stand-in names, branch lengths,
# lines broken anywhere, three branches at the outermost node.
OUTTREE = """(s1:0.10000,(s2:0.20000,(s3:0.30000,s4:0.40000):0.50000):0.60000,
(s5:0.70000,s6:0.80000):0.90000);
"""


def run(command, cwd=None, env=None):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, encoding="utf-8")


def read_tree(text, taxa=None):
    return dendropy.Tree.get(data=text, schema="newick", preserve_underscores=True,
                             taxon_namespace=taxa, rooting="force-unrooted")


def splits(tree):
    """The tree's splits, each as its smaller side (of equal sides, the first in
    sorted order): a frozenset of labels."""
    leaves = frozenset(t.label for t in tree.taxon_namespace)
    found = set()
    for edge in tree.postorder_edge_iter():
        if edge.head_node.is_leaf() or edge.tail_node is None:
            continue
        side = frozenset(leaf.taxon.label for leaf in edge.head_node.leaf_iter())
        found.add(min(side, leaves - side, key=lambda s: (len(s), sorted(s))))
    return found


def alive(pid):
    """Whether process PID runs (is neither gone nor a zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


def write_matrix(path, names, rows, line_start="\r"):
    """A distance matrix as varnel writes it (each row after a carriage return,
    10-byte name field, values "%f " each), or with another row start."""
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(str(len(names)))
        for name, row in zip(names, rows):
            f.write(line_start + f"{name:<10.10}" + "".join(f"{v:f} " for v in row))


def path_metric(groups):
    """Distances of a tree with the given cherries: 1 within a cherry, 4 apart."""
    names = [n for g in groups for n in g]
    group = {n: k for k, g in enumerate(groups) for n in g}
    return names, [[0.0 if a == b else 1.0 if group[a] == group[b] else 4.0 for b in names] for a in names]


class CommandLine(unittest.TestCase):
    def test_help_and_version_in_both_scripts(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(varnel VERSION (\S+)", f.read()).group(1)
        for script in (RELABEL, TREE):
            name = os.path.basename(script)
            for option in ("--help", "-h"):
                with self.subTest(name, option=option):
                    done = run([script, option])
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertTrue(done.stdout.startswith(f"usage: {name} "), done.stdout)
            with self.subTest(name, option="--version"):
                done = run([script, "--version"])
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, f"{name} {version}\n", ""))

    def test_a_wrong_command_line_is_one_line_and_status_1(self):
        cases = [
            (RELABEL, [], "the following arguments are required: OUTTREE, NAMES.TSV"),
            (RELABEL, ["a", "b", "c", "d"], "unrecognized arguments: d"),
            (TREE, ["--bogus"], "unrecognized arguments: --bogus"),
            (TREE, ["--time-limit", "0"], "argument --time-limit"),
            (TREE, ["--time-limit", "soon"], "argument --time-limit"),
        ]
        for script, args, said in cases:
            with self.subTest(os.path.basename(script), args=args):
                done = run([script, *args])
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertIn(said, done.stderr)


class Relabel(unittest.TestCase):
    def relabel(self, tree_text, names_text):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "outtree"), "w") as f:
                f.write(tree_text)
            with open(os.path.join(d, "names.tsv"), "w", encoding="utf-8") as f:
                f.write(names_text)
            return run([RELABEL, "outtree", "names.tsv"], cwd=d)

    def test_awkward_names_come_back_exactly_with_the_tree_unchanged(self):
        names = "".join(f"s{i + 1}\t{n}\n" for i, n in enumerate(AWKWARD))
        done = self.relabel(OUTTREE, names)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.count("\n"), 1, "one line of Newick")
        self.assertTrue(done.stdout.endswith(");\n"))
        tree = read_tree(done.stdout)
        self.assertCountEqual([leaf.taxon.label for leaf in tree.leaf_node_iter()], AWKWARD)
        lengths = {leaf.taxon.label: leaf.edge.length for leaf in tree.leaf_node_iter()}
        self.assertEqual([lengths[n] for n in AWKWARD], [0.1, 0.2, 0.3, 0.4, 0.7, 0.8])
        self.assertEqual(splits(tree), {frozenset(AWKWARD[2:4]), frozenset(AWKWARD[4:6]),
                                        frozenset(AWKWARD[0:1] + AWKWARD[4:6])})

    def test_quoting_follows_newick(self):
        # Quoted where a bare label would be cut or changed; quotes doubled
        # inside; an underscore quoted, or a reader would make it a blank.
        done = self.relabel("(s1:1,s2:2,s3:3);\n", "s1\tit's (x)\ns2\ta_b\ns3\tplain\n")
        self.assertEqual(done.stdout, "('it''s (x)':1.0,'a_b':2.0,plain:3.0);\n", done.stderr)

    def test_names_are_matched_as_phylip_writes_them(self):
        # PHYLIP's leaf is the first ten bytes, trailing blanks dropped and
        # inner blanks made underscores.
        cases = [("a b", "a_b"), ("long name here", "long_name"), ("pad   ", "pad"), ("gi|2765658|emb", "gi|2765658")]
        tree = "(" + ",".join(leaf for _, leaf in cases) + ");"
        done = self.relabel(tree, "".join(f"{key}\treal {i}\n" for i, (key, _) in enumerate(cases)))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertCountEqual([leaf.taxon.label for leaf in read_tree(done.stdout).leaf_node_iter()],
                              [f"real {i}" for i in range(len(cases))])

    def test_refusals(self):
        cases = [
            ("a leaf without a name", "(s1,s2,s3);", "s1\tA\ns2\tB\n", "s3"),
            ("two names for one leaf", "(s1,s2,s3);", "sample_1_run1\tA\nsample_1_run2\tB\n", "sample_1_r"),
            ("a line without a tab", "(s1,s2,s3);", "s1 A\n", "line 1"),
            ("no tree", "(s1,s2,", "s1\tA\ns2\tB\n", "varnel-relabel"),
        ]
        for what, tree, names, said in cases:
            with self.subTest(what):
                done = self.relabel(tree, names)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                self.assertIn(said, done.stderr)


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.d = self.dir.name

    def tree(self, *args):
        return run([TREE, *args], cwd=self.d)

    def leaves_and_splits(self, path):
        with open(os.path.join(self.d, path), encoding="utf-8") as f:
            tree = read_tree(f.read())
        return sorted(leaf.taxon.label for leaf in tree.leaf_node_iter()), splits(tree)

    def test_matrix_names_phylip_refuses_make_a_tree_of_those_names(self):
        # Names straight from headers: a leading blank, refused characters,
        # quotes, names that PHYLIP would make alike (a b / a_b).
        groups = [[" GLB3_CHIT", "a(1):b;c"], ["x,y[z]", "it's"], ["a b", "a_b"]]
        names, rows = path_metric(groups)
        write_matrix(os.path.join(self.d, "d1.dst"), names, rows)
        done = self.tree("--draw", "d1.dst")
        self.assertEqual(done.returncode, 0, done.stderr)
        leaves, found = self.leaves_and_splits("d1.tree")
        self.assertEqual(leaves, sorted(n.rstrip() for n in names))
        self.assertEqual(found, {frozenset(n.rstrip() for n in g) for g in groups})
        # The path, then the drawing with every name as it is.
        self.assertTrue(done.stdout.startswith("d1.tree\n"))
        for name in leaves:
            self.assertIn(" " + name + "\n", done.stdout)

    def test_every_matrix_varnel_writes_with_real_names_from_names_tsv(self):
        groups = [["s1", "s2"], ["s3", "s4"], ["s5", "s6"]]
        names, rows = path_metric(groups)
        for matrix in MATRICES:
            write_matrix(os.path.join(self.d, matrix), names, rows)
        with open(os.path.join(self.d, "names.tsv"), "w", encoding="utf-8") as f:
            f.write("".join(f"s{i + 1}\t{n}\n" for i, n in enumerate(AWKWARD)))
        trees = [matrix[:-4] + ".tree" for matrix in MATRICES]
        for attempt in (1, 2):  # a second run replaces the trees
            with self.subTest(attempt=attempt):
                done = self.tree("--names", "names.tsv")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.split(), trees)
                for tree in trees:
                    leaves, found = self.leaves_and_splits(tree)
                    self.assertEqual(leaves, sorted(AWKWARD))
                    self.assertIn(frozenset(AWKWARD[2:4]), found)

    def test_installed_it_finds_the_list_of_outputs_under_share(self):
        # Laid out as an install puts it: bin/ and share/varnel/.
        prefix = os.path.join(self.d, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        for script in (TREE, RELABEL):
            shutil.copy(script, os.path.join(prefix, "bin"))
        installed = os.path.join(prefix, "bin", "varnel-tree")
        names, rows = path_metric([["p", "q"], ["r", "s"]])
        write_matrix(os.path.join(self.d, MATRICES[-1]), names, rows)
        done = run([installed, "--help"])
        self.assertEqual(done.returncode, 0, done.stderr)
        done = run([installed], cwd=self.d)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr, f"varnel-tree: varnel's list of outputs is missing: no {prefix}/bin/outputs.list"
                                      f" or {prefix}/share/varnel/outputs.list\n")
        os.makedirs(os.path.join(prefix, "share", "varnel"))
        shutil.copy(os.path.join(ROOT, "scripts", "outputs.list"), os.path.join(prefix, "share", "varnel"))
        done = run([installed], cwd=self.d)
        # Every matrix of the list is looked for: the last one is there.
        self.assertEqual(done.stdout, MATRICES[-1][:-4] + ".tree\n")
        self.assertEqual(done.stderr.count("\n"), len(MATRICES) - 1, done.stderr)

    def test_rows_on_lines_of_their_own_and_values_over_several_lines(self):
        # PHYLIP's own layout: rows after line feeds (or CR LF), a long row
        # carried on over further lines.
        names, rows = path_metric([["p", "q"], ["r", "s"]])
        for line_end in ("\n", "\r\n"):
            with self.subTest(line_end=repr(line_end)):
                with open(os.path.join(self.d, "m.dst"), "w", newline="") as f:
                    f.write(f"{len(names)}{line_end}")
                    f.write(line_end.join(f"{n:<10}{row[0]} {row[1]}{line_end}  {row[2]} {row[3]}"
                                          for n, row in zip(names, rows)) + line_end)
                done = self.tree("m.dst")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.leaves_and_splits("m.tree"), (names, {frozenset("pq")}))

    def test_refusals_write_no_tree(self):
        names, rows = path_metric([["a", "b"], ["c", "d"]])
        nan_rows = [row[:] for row in rows]
        nan_rows[0][1] = nan_rows[1][0] = float("nan")
        cases = [
            ("two records of one name", ["sample_1_run1", "sample_1_run2", "c", "d"], rows, [],
             "several records are named 'sample_1_r'"),
            ("a distance that is not a number", names, nan_rows, [], "not a number"),
            ("a record missing from names.tsv", names, rows, ["--names", "names.tsv"], "no real name for d"),
        ]
        with open(os.path.join(self.d, "names.tsv"), "w") as f:
            f.write("a\tA\nb\tB\nc\tC\n")
        for what, matrix_names, matrix_rows, options, said in cases:
            with self.subTest(what):
                write_matrix(os.path.join(self.d, "bad.dst"), matrix_names, matrix_rows)
                done = self.tree(*options, "bad.dst")
                self.assertEqual(done.returncode, 1)
                self.assertIn(said, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.d, "bad.tree")))


class Neighbor(unittest.TestCase):
    """varnel-tree with a stand-in for neighbor on PATH that misbehaves."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.d = self.dir.name
        os.mkdir(os.path.join(self.d, "bin"))
        self.env = dict(os.environ, PATH=os.path.join(self.d, "bin") + os.pathsep + os.environ["PATH"])
        names, rows = path_metric([["a", "b"], ["c", "d"]])
        write_matrix(os.path.join(self.d, "d3.dst"), names, rows)

    def neighbor(self, text):
        path = os.path.join(self.d, "bin", "neighbor")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def tree(self, *args):
        return run([TREE, *args], cwd=self.d, env=self.env)

    def test_a_neighbor_that_fails_is_one_line_and_no_tree(self):
        sleeper = os.path.join(self.d, "sleeper")
        cases = [
            ("runs past the time limit", f"#!/bin/sh\nsleep 300 &\necho $! >{sleeper}\nwait\n",
             ["--time-limit", "0.5"], "d3.dst: neighbor did not finish within 0.5 s"),
            ("exits 3", "#!/bin/sh\necho 'ERROR: bad' >&2\nexit 3\n", [],
             "d3.dst: neighbor failed (exit status 3): ERROR: bad"),
            ("ends on a signal", "#!/bin/sh\nkill -SEGV $$\n", [], "d3.dst: neighbor was ended by SIGSEGV"),
            ("writes no tree", "#!/bin/sh\nprintf '\\033[2J\\033[Hmenu\\nDone.\\n'\n", [],
             "d3.dst: neighbor wrote no tree: menu / Done."),
            ("writes no Newick", "#!/bin/sh\necho '(s1,(s2' >outtree\n", [],
             "d3.dst: the tree neighbor wrote cannot be read: "),
            ("cannot be started", "not a program\n", [],
             f"d3.dst: neighbor could not be started ({self.d}/bin/neighbor: Exec format error)"),
        ]
        for what, neighbor, options, said in cases:
            with self.subTest(what):
                self.neighbor(neighbor)
                done = self.tree(*options, "d3.dst")
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("varnel-tree: " + said), done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.d, "d3.tree")))
        # What the stopped neighbor started was stopped with it (the kernel
        # may take a moment to end it).
        with open(sleeper) as f:
            pid = f.read().strip()
        for _ in range(200):
            if not alive(pid):
                break
            time.sleep(0.05)
        self.assertFalse(alive(pid), "the stopped neighbor's child still runs")

    def test_too_few_records_are_refused_before_neighbor_runs(self):
        ran = os.path.join(self.d, "ran")
        self.neighbor(f"#!/bin/sh\ntouch {ran}\n")
        names, rows = path_metric([["a", "b"]])
        for count in (2, 1, 0):
            with self.subTest(records=count):
                write_matrix(os.path.join(self.d, "few.dst"), names[:count], [r[:count] for r in rows[:count]])
                done = self.tree("few.dst")
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(done.stderr, "varnel-tree: few.dst: a tree needs at least three records, "
                                              f"this matrix has {count}\n")
                self.assertFalse(os.path.exists(ran))


if __name__ == "__main__":
    unittest.main()
