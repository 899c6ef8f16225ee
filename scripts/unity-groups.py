#!/usr/bin/env python3
"""Regroups the sources of cmake/UnityGroups.cmake and tests/UnityGroups.cmake:
files that cannot join their target's eight-file units (they keep file-local
names a neighbour also defines) go into groups of up to eight whose members
define no file-local function of one name (an overload of a neighbour's
could be called instead of a file's own, silently) and compile together with
no error and no warning of their own, found by compiling each file alone
(its local functions, from nm) and trial units (syntax only) with the flags
of a configured unity tree. Rewrites both files' groups in place.

Usage: scripts/unity-groups.py [tree] [-j N]    (tree: default build-asan,
configured with QF_UNITY=ON, its test framework header precompiled)
"""
import argparse
import concurrent.futures
import functools
import json
import os
import re
import shlex
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILES = [os.path.join(ROOT, 'cmake', 'UnityGroups.cmake'), os.path.join(ROOT, 'tests', 'UnityGroups.cmake')]
LIMIT = 8


def read_groups(path):
    text = open(path).read()
    head = text[:re.search(r'^qf_unity_(?:group|alone)\(', text, re.M).start()]
    return head, re.findall(r'^\s+((?:src|tools|tests)/\S+\.(?:cpp|c))$', text, re.M)


def targets_of(tree):
    """Each unity unit's target: its compile command (source and output
    removed) and the files the unit holds."""
    targets = {}
    for e in json.load(open(os.path.join(tree, 'compile_commands.json'))):
        args = shlex.split(e['command'])
        out = os.path.join(e['directory'], args[args.index('-o') + 1])
        m = re.search(r'^(\S+)/CMakeFiles/([^/]+)\.dir/', out)
        if not m:
            continue
        key = (os.path.normpath(os.path.join(m.group(1))), m.group(2))
        unity = re.search(r'/Unity/unity_\w+\.(cxx|c)$', e['file'])
        if os.path.basename(args[0]) == 'ccache':
            args = args[1:]
        cmd, skip = [], False
        for a in args:
            if skip:
                skip = False
            elif a in ('-o', '-c'):
                skip = True
            else:
                cmd.append(a)
        held = re.findall(r'#include "([^"]+)"', open(e['file']).read()) if unity else [e['file']]
        t = targets.setdefault(key, {'cmd': cmd, 'dir': e['directory'], 'files': set()})
        t['files'].update(os.path.relpath(h, ROOT) for h in held)
    return targets


def run(cmd, cwd, files, scratch):
    fd, unit = tempfile.mkstemp('.cxx', dir=scratch)
    with os.fdopen(fd, 'w') as f:
        for p in files:
            f.write(f'#include "{os.path.join(ROOT, p)}"\n')
    r = subprocess.run(cmd + ['-fsyntax-only', unit], cwd=cwd, capture_output=True, text=True)
    os.unlink(unit)
    return r.returncode == 0, len(re.findall(r': warning:', r.stderr))


def local_functions(cmd, cwd, f, scratch):
    """Names (namespaces and classes kept, file-local namespaces dropped) of
    the functions with internal linkage that the file itself defines (not a
    header it includes, whose one definition a unit would hold once)."""
    fd, obj = tempfile.mkstemp('.o', dir=scratch)
    os.close(fd)
    subprocess.run(cmd + ['-c', '-o', obj, os.path.join(ROOT, f)], cwd=cwd, check=True, capture_output=True)
    out = subprocess.run(['nm', '-C', '-l', '--defined-only', obj], capture_output=True, text=True, check=True).stdout
    os.unlink(obj)
    own = os.path.join(ROOT, f)
    names = set()
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) < 3 or parts[1] != 't' or '\t' not in parts[2]:
            continue
        symbol, where = parts[2].rsplit('\t', 1)
        # Lambdas, the sanitizers' and static initialisers' own, and what
        # a header defines.
        if ('{lambda' in symbol or symbol.startswith(('_sub_', '_GLOBAL_', '__static_init'))
                or os.path.normpath(where.rsplit(':', 1)[0]) != own):
            continue
        names.add(re.split(r'[<(]', symbol.replace('(anonymous namespace)::', ''), maxsplit=1)[0])
    return names


def group_target(files, cmd, cwd, scratch):
    @functools.cache
    def own(f):
        return run(cmd, cwd, [f], scratch)[1]

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        names = dict(zip(files, pool.map(lambda f: local_functions(cmd, cwd, f, scratch), files)))
        groups = []
        for f in sorted(files):
            def fits(g):
                if len(g) >= LIMIT or any(names[f] & names[x] for x in g):
                    return False
                ok, warnings = run(cmd, cwd, g + [f], scratch)
                return ok and warnings == sum(own(x) for x in g + [f])
            # The first group it fits, the trials side by side.
            for g, ok in zip(groups, list(pool.map(fits, groups))):
                if ok:
                    g.append(f)
                    break
            else:
                groups.append([f])
    return groups


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('tree', nargs='?', default='build-asan')
    ap.add_argument('-j', type=int, default=os.cpu_count())
    a = ap.parse_args()
    targets = targets_of(os.path.join(ROOT, a.tree))
    owner = {f: key for key, t in targets.items() for f in t['files']}
    listed = {path: read_groups(path) for path in FILES}
    by_target = {}
    for path, (_, files) in listed.items():
        for f in files:
            by_target.setdefault(owner.get(f, ('', f)), []).append(f)
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        # A file alone in its target, or of no unity target, stays a group of one (written with those alone).
        jobs = {k: pool.submit(group_target, fs, targets[k]['cmd'], targets[k]['dir'], scratch)
                for k, fs in by_target.items() if k in targets and len(fs) > 1}
        groups = [g for k in sorted(by_target)
                  for g in (jobs[k].result() if k in jobs else [[f] for f in by_target[k]])]
    total = 0
    for path, (head, files) in listed.items():
        mine = [g for g in groups if g[0] in files]
        total += len(mine)
        with open(path, 'w') as out:
            out.write(head)
            for g in mine:
                if len(g) > 1:
                    out.write('qf_unity_group(\n' + ''.join(f'  {f}\n' for f in g) + ')\n')
            alone = sorted(g[0] for g in mine if len(g) == 1)
            if alone:
                out.write('qf_unity_alone(\n' + ''.join(f'  {f}\n' for f in alone) + ')\n')
    print(f'unity-groups: {sum(len(f) for _, f in listed.values())} files in {total} groups')


if __name__ == '__main__':
    main()
