#!/usr/bin/env python3
"""The benchmark's data sets, one directory each holding its input_file, cut
from the real sequence sets in DATA.

    sets.py DATA WORK [SET ...]     writes the sets named (default: those
                                    --names prints)
    sets.py --names [--no-slow]     prints the names of the sets run by
                                    default (with --no-slow, of those that
                                    take seconds)
    sets.py --names --all           prints the names of all the sets, those
                                    run only when named too

An unknown name is refused, with the names known, before anything is
written.
"""
import os, random, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import evolver  # noqa: E402

# Name: how it is made from the records of the data files (records(name)
# reads one) and the genome's windows (windows(count, size)). In the order
# they are run and reported.
SETS = {
    'orchid': lambda: records('orchid_its.fasta'),
    'fly200': lambda: records('fly_upstream_1000.fasta')[:200],
    'fly1000': lambda: records('fly_upstream_1000.fasta'),
    'chlamydia24x16k': lambda: windows(24, 16384),
    'globins': lambda: records('globins630.fasta'),
    'growth8x16k': lambda: windows(8, 16 * 1024),
    'growth8x32k': lambda: windows(8, 32 * 1024),
    'growth8x64k': lambda: windows(8, 64 * 1024),
    # one run of a single byte beside an orchid record: the parse's worst case
    'run1M': lambda: [('>run', 'A' * (1 << 20)), records('orchid_its.fasta')[0]],
    # many short records: the fly regions cut into pieces of 150 bp
    'fly10000x150': lambda: fly_pieces(10000),
    # Genome scale, run only when named: many short records, random DNA
    # (nothing to copy but chance repeats), genomes evolved from the
    # chromosome (long copies between records), and one record ever longer.
    'fly2000x150': lambda: fly_pieces(2000),
    'random16x1M': lambda: random_dna('random16x1M', 16, 1 << 20),
    'random8x5M': lambda: random_dna('random8x5M', 8, 5 << 20),
    'related16x1M': lambda: related('related16x1M', 16, 0.05),
    'random1x4M': lambda: random_dna('random1x4M', 1, 4 << 20),
    'random1x16M': lambda: random_dna('random1x16M', 1, 16 << 20),
    'random1x64M': lambda: random_dna('random1x64M', 1, 64 << 20),
}
SLOW = {'fly10000x150'}  # minutes a run: left out of comparisons by default
# Minutes a run or hundreds of megabytes of input: never run by default.
BY_NAME = {'fly2000x150', 'random16x1M', 'random8x5M', 'related16x1M', 'random1x4M', 'random1x16M',
           'random1x64M'}

data = None


def records(name):
    out, cur = [], None
    for line in open(os.path.join(data, name)):
        if line.startswith('>'):
            cur = [line.rstrip('\n'), []]; out.append(cur)
        elif cur: cur[1].append(line.strip())
    return [(h, ''.join(s)) for h, s in out]


def windows(count, size):
    genome = records('chlamydia_genome.fasta')[0][1]
    step = (len(genome) - size) // count
    return [('>w%d_%dk' % (i, size // 1024), genome[i * step:i * step + size]) for i in range(count)]


def fly_pieces(count):
    pieces = [s[k:k + 150] for _, s in records('fly_upstream_1000.fasta') for k in range(0, len(s) - 149, 150)]
    return [('>p%05d' % i, p) for i, p in enumerate(pieces[:count])]


def random_dna(seed, count, size):
    """COUNT records of SIZE random bases, the same for a SEED every time."""
    rng, bases = random.Random(seed), bytes.maketrans(bytes(range(256)), b'ACGT' * 64)
    return [('>r%d' % i, rng.randbytes(size).translate(bases).decode()) for i in range(count)]


def related(seed, count, divergence):
    """COUNT genomes evolved from the chromosome along a random tree, DIVERGENCE
    substitutions per site from the root to a leaf on average (beside indels,
    inversions and moved segments at the study's rates)."""
    rng = random.Random(seed)
    tree = evolver.random_tree(rng, count, divergence)
    root = records('chlamydia_genome.fasta')[0][1].upper().encode()
    seqs = evolver.leaf_sequences(rng, tree, root, 'dna', b'ACGT', 1)
    return [('>' + name, seqs[name].decode()) for name in sorted(seqs, key=lambda n: int(n[1:]))]


def write(work, set_name, recs):
    os.makedirs(os.path.join(work, set_name))
    with open(os.path.join(work, set_name, 'input_file'), 'w') as f:
        for h, s in recs:
            f.write(h + '\n' + ''.join(s[k:k + 70] + '\n' for k in range(0, len(s), 70)))


def main(args):
    if args[:1] == ['--names']:
        left_out = set() if '--all' in args else BY_NAME | (SLOW if '--no-slow' in args else set())
        print(' '.join(n for n in SETS if n not in left_out))
        return
    if len(args) < 2:
        sys.exit(__doc__.strip())
    global data
    data, work, names = args[0], args[1], args[2:] or [n for n in SETS if n not in BY_NAME]
    unknown = [n for n in names if n not in SETS]
    if unknown:
        hint = ' (a data directory is given with --data)' if any(os.path.isdir(n) for n in unknown) else ''
        sys.exit(f"unknown set{'s' if len(unknown) > 1 else ''} {', '.join(unknown)}{hint}; "
                 f"the sets: {' '.join(SETS)}")
    for name in dict.fromkeys(names):
        write(work, name, SETS[name]())


main(sys.argv[1:])
