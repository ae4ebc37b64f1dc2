"""Sequences evolved along a random tree: the evolver of the study
(bench/study/study.py) and of the benchmark's related genomes
(bench/sets.py). Every random choice comes from the random.Random given, so a
seed gives the same tree and sequences.
"""
import math
import statistics

# Events per site per unit of divergence, beside the substitutions (rate 1).
# Indels: lengths 1 to 20, geometric (mean about 3). Inversions (DNA only: a
# segment replaced by its reverse complement) and moved segments: lengths
# uniform in SEGMENT (symbols; a third of it for protein).
INDEL_RATE = 0.1
INVERSION_RATE = 2e-4
MOVE_RATE = 2e-4
SEGMENT = (100, 5000)

COMPLEMENT = bytes.maketrans(b"ACGTacgt", b"TGCAtgca")


class Node:
    def __init__(self, length=0.0):
        self.children, self.length, self.name = [], length, None

    def leaves(self):
        return [self] if not self.children else [leaf for c in self.children for leaf in c.leaves()]

    def newick(self):
        if not self.children:
            return self.name
        return "(" + ",".join(c.newick() for c in self.children) + ")"


def random_tree(rng, count, divergence):
    """A Yule tree of COUNT leaves named t1..tCOUNT; every branch's length
    scaled by a factor from 0.5 to 1.5 (rates differ between lineages), then
    all of them so that the mean root-to-leaf length is DIVERGENCE."""
    root = Node()
    tips = [root]
    while True:
        wait = rng.expovariate(len(tips))  # until one of the lineages splits
        for tip in tips:
            tip.length += wait
        if len(tips) == count:
            break
        tip = tips.pop(rng.randrange(len(tips)))
        tip.children = [Node(), Node()]
        tips += tip.children
    nodes = [root]
    while nodes:
        node = nodes.pop()
        node.length *= rng.uniform(0.5, 1.5)
        nodes += node.children
    root.length = 0.0

    def depths(node, above):
        here = above + node.length
        return [here] if not node.children else [d for c in node.children for d in depths(c, here)]

    scale = divergence / statistics.mean(depths(root, 0.0))
    nodes = [root]
    while nodes:
        node = nodes.pop()
        node.length *= scale
        nodes += node.children
    for i, leaf in enumerate(root.leaves()):
        leaf.name = f"t{i + 1}"
    return root


def poisson(rng, mean):
    """A Poisson count (a normal approximation for large means)."""
    if mean > 50:
        return max(0, round(rng.gauss(mean, math.sqrt(mean))))
    limit, k, p = math.exp(-mean), 0, rng.random()
    while p > limit:
        k += 1
        p *= rng.random()
    return k


def evolve(rng, seq, length, kind, alphabet, rearranged):
    """SEQ after a branch of LENGTH: substitutions, indels, inversions (DNA)
    and moved segments (REARRANGED times their rates), in a random order."""
    seq = bytearray(seq)
    n = len(seq)
    low, high = SEGMENT if kind == "dna" else (SEGMENT[0] // 3, SEGMENT[1] // 3)
    events = (["sub"] * poisson(rng, length * n) + ["indel"] * poisson(rng, INDEL_RATE * length * n) +
              ["move"] * poisson(rng, rearranged * MOVE_RATE * length * n))
    if kind == "dna":
        events += ["inversion"] * poisson(rng, rearranged * INVERSION_RATE * length * n)
    rng.shuffle(events)
    others = {a: bytes(b for b in alphabet if b != a) for a in alphabet}
    for event in events:
        n = len(seq)
        if event == "sub":
            i = rng.randrange(n)
            seq[i] = rng.choice(others.get(seq[i], alphabet))
        elif event == "indel":
            size = min(20, 1 + int(math.log(1 - rng.random()) / math.log(0.7)))
            i = rng.randrange(n)
            if rng.random() < 0.5:
                seq[i:i] = bytes(rng.choice(alphabet) for _ in range(size))
            else:
                del seq[i:i + size]
        else:
            size = min(rng.randint(low, high), n // 4)
            i = rng.randrange(n - size)
            piece = bytes(seq[i:i + size])
            if event == "inversion":
                seq[i:i + size] = piece.translate(COMPLEMENT)[::-1]
            else:
                del seq[i:i + size]
                j = rng.randrange(len(seq) + 1)
                seq[j:j] = piece
    return bytes(seq)


def leaf_sequences(rng, tree, root, kind, alphabet, rearranged):
    """The sequences of TREE's leaves by name, ROOT evolved down every branch
    (evolve below)."""
    seqs = {}

    def down(node, seq):
        seq = evolve(rng, seq, node.length, kind, alphabet, rearranged)
        if node.children:
            for child in node.children:
                down(child, seq)
        else:
            seqs[node.name] = seq

    down(tree, root)
    return seqs
