#!/usr/bin/env python3
"""The benchmark's data sets, one directory each holding its input_file, cut
from the real sequence sets in DATA.

    sets.py DATA WORK
"""
import os, sys
data, work = sys.argv[1], sys.argv[2]
def records(name):
    out, cur = [], None
    for line in open(os.path.join(data, name)):
        if line.startswith('>'):
            cur = [line.rstrip('\n'), []]; out.append(cur)
        elif cur: cur[1].append(line.strip())
    return [(h, ''.join(s)) for h, s in out]
def write(set_name, recs):
    os.makedirs(os.path.join(work, set_name))
    with open(os.path.join(work, set_name, 'input_file'), 'w') as f:
        for h, s in recs:
            f.write(h + '\n' + ''.join(s[k:k + 70] + '\n' for k in range(0, len(s), 70)))
genome = records('chlamydia_genome.fasta')[0][1]
def windows(count, size):
    step = (len(genome) - size) // count
    return [('>w%d_%dk' % (i, size // 1024), genome[i * step:i * step + size]) for i in range(count)]
fly = records('fly_upstream_1000.fasta')
write('orchid', records('orchid_its.fasta'))
write('fly200', fly[:200])
write('fly1000', fly)
write('chlamydia24x16k', windows(24, 16384))
write('globins', records('globins630.fasta'))
for kb in (16, 32, 64):
    write('growth8x%dk' % kb, windows(8, kb * 1024))
write('run1M', [('>run', 'A' * (1 << 20)), records('orchid_its.fasta')[0]])
# many short records: the fly regions cut into pieces of 150 bp
pieces = [s[k:k + 150] for _, s in fly for k in range(0, len(s) - 149, 150)]
write('fly10000x150', [('>p%05d' % i, p) for i, p in enumerate(pieces[:10000])])
