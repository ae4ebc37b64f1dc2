#!/usr/bin/env python3
"""The benchmark's data sets, one directory each holding its input_file, cut
from the real sequence sets in DATA.

    sets.py DATA WORK [SET ...]     writes the sets named (default: all)
    sets.py --names [--no-slow]     prints the names of the sets (with
                                    --no-slow, of those that take seconds)

An unknown name is refused, with the names known, before anything is
written.
"""
import os, sys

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
    'fly10000x150': lambda: [('>p%05d' % i, p) for i, p in enumerate(
        [s[k:k + 150] for _, s in records('fly_upstream_1000.fasta') for k in range(0, len(s) - 149, 150)][:10000])],
}
SLOW = {'fly10000x150'}  # minutes a run: left out of comparisons by default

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


def write(work, set_name, recs):
    os.makedirs(os.path.join(work, set_name))
    with open(os.path.join(work, set_name, 'input_file'), 'w') as f:
        for h, s in recs:
            f.write(h + '\n' + ''.join(s[k:k + 70] + '\n' for k in range(0, len(s), 70)))


def main(args):
    if args[:1] == ['--names']:
        print(' '.join(n for n in SETS if '--no-slow' not in args or n not in SLOW))
        return
    if len(args) < 2:
        sys.exit(__doc__.strip())
    global data
    data, work, names = args[0], args[1], args[2:] or list(SETS)
    unknown = [n for n in names if n not in SETS]
    if unknown:
        hint = ' (a data directory is given with --data)' if any(os.path.isdir(n) for n in unknown) else ''
        sys.exit(f"unknown set{'s' if len(unknown) > 1 else ''} {', '.join(unknown)}{hint}; "
                 f"the sets: {' '.join(SETS)}")
    for name in dict.fromkeys(names):
        write(work, name, SETS[name]())


main(sys.argv[1:])
