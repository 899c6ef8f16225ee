#!/usr/bin/env python3
"""Every module folder of src/Layers.txt holds a README.md with the fixed
headings, so that a reader learns what a module is, what it exposes, what
state it owns, where it sits and what in it is still recorded."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

HEADINGS = (
    '## What it is',
    '## Headers',
    '## State',
    '## Layer and dependencies',
    '## Recorded or placeholder',
    '## Tests and benchmarks',
)


def check(root):
    table, errors = check_layers.load_table(os.path.join(root, 'src', 'Layers.txt'))
    problems = list(errors)
    for folder, module in table.folders:
        path = os.path.join(root, 'src', folder, 'README.md')
        if not os.path.isfile(path):
            problems.append('src/%s: module %s has no README.md' % (folder, module))
            continue
        with open(path, encoding='utf-8') as f:
            lines = [line.rstrip() for line in f]
        for heading in HEADINGS:
            if heading not in lines:
                problems.append('src/%s/README.md: no "%s" heading' % (folder, heading))
    return problems


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
    args = ap.parse_args(argv)
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print('%d module README problem(s); the headings are: %s' % (len(problems), ', '.join(HEADINGS)))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
