#!/usr/bin/env python3
"""Counts the tests' hand assignments of the modules' globals.

A test stages a module's state through the module's own setters and resets it
through <Module>_ResetState() / TestState_ResetAll() (tests/StateReset.h); it
does not write a global that src/ defines. This check reads every test
source under tests/ and counts each assignment (=, a compound assignment,
++ or --) whose target is a namespace-scope object that a .cpp under src/
defines, also through a subscript or a member (`g_State.field = 1`). A
test's own object of the same name (a local, a parameter, a file-scope
object of the test) is not a global of src/, so a name the file declares
itself is left out. The count per module and per file is printed.

  check_test_globals.py           fails on an assignment that the allow list
                                  does not hold, and on an allow-list entry
                                  that no longer matches the tests
  --list                          also prints every assignment

The allow list, tools/layers/test_globals_allow.txt, holds the exceptions,
one a line: `<test file> <global> <count>  # why`.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TEST_EXTS = ('.cpp', '.h', '.inc')
ALLOW = os.path.join('tools', 'layers', 'test_globals_allow.txt')


def clean_text(text):
    """Comments and literals blanked, offsets and lines kept."""
    def repl(m):
        g = m.group()
        kind = m.lastgroup
        body = '""' if kind in ('str', 'raw') else "''" if kind == 'chr' else ''
        rest = g[len(body):]
        return body + re.sub(r'[^\n]', ' ', rest)
    return check_layers._LEX.sub(repl, text)


def src_globals(root, table):
    """Namespace-scope objects defined in src/: name -> module, the name
    qualified as a test must write it (`ns::name` for an object in a named
    namespace). The declaration reader gives functions too: a definition
    whose name is followed by its parameters is one."""
    sources, _ = check_layers.scan_tree(root, table)
    owners = {}
    for s in sources:
        if not s.rel.endswith('.cpp'):
            continue
        defs, _ = check_layers.parse_decls(s)
        starts = [0] + [m.end() for m in re.finditer('\n', s.clean)]
        for full, line in defs:
            name = full.rsplit('::', 1)[-1]
            if not _is_function(s.clean, starts[line - 1], name):
                owners.setdefault(full, s.module)
    return owners


def _is_function(text, at, name):
    """True when name, defined from offset at, takes parameters (an object
    built from arguments, `T name(0.0, true)`, does not)."""
    m = re.compile(r'\b%s\s*\(' % re.escape(name)).search(text, at)
    if not m or text.count('\n', at, m.start()) > 0:
        return False
    depth, i = 1, m.end()
    while i < len(text) and depth:
        depth += {'(': 1, ')': -1}.get(text[i], 0)
        i += 1
    args = check_layers._TOKEN.findall(text[m.end():i - 1])
    return check_layers._looks_like_params(args)


_IDENT = re.compile(r'[A-Za-z_]\w*')
# Target name, then subscripts and members, then the operator.
_ASSIGN = re.compile(r'''(?<![\w.:>])(?:::)?(?P<name>(?:\w+::)*[A-Za-z_]\w*)
    (?P<tail>(?:\s*\[[^\[\]]*(?:\[[^\[\]]*\][^\[\]]*)*\]|\s*(?:\.|->)\s*\w+)*)
    \s*(?P<op>(?:[-+*/%&|^]|<<|>>)?=(?!=)|\+\+|--)''', re.X)
_PRE_INC = re.compile(r'(?:\+\+|--)\s*(?:::)?(?P<name>(?:\w+::)*[A-Za-z_]\w*)(?![\w(\[.]|\s*->)')
# A name the test file declares itself: `type name =`, `type name;`,
# `type name[`, `type name(` (after a type word, '*', '&' or '>').
_OWN_DECL = r'(?:\b(?:auto|int|bool|char|float|double|long|short|unsigned|signed|const|[A-Z]\w*|\w+_t)|[*&>])\s+%s\s*[=;\[({,)]'


def _ops_ok(text, m):
    # `a = b` where the match starts inside a comparison such as `<=`/`>=`
    # or a template argument list is never an assignment of name.
    before = text[max(0, m.start() - 2):m.start()].rstrip()
    return not before.endswith(('<', '>')) or before.endswith(('->',))


def scan_tests(root, owners):
    found = []  # (rel, line, name, module)
    tests = os.path.join(root, 'tests')
    for dirpath, dirnames, filenames in os.walk(tests):
        dirnames.sort()
        for fname in sorted(filenames):
            if not fname.endswith(TEST_EXTS):
                continue
            path = os.path.join(dirpath, fname)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            with open(path, encoding='utf-8', errors='replace') as f:
                text = clean_text(f.read())
            hits = []
            for m in _ASSIGN.finditer(text):
                if m.group('name') in owners and _ops_ok(text, m):
                    hits.append((m.start(), m.group('name')))
            for m in _PRE_INC.finditer(text):
                if m.group('name') in owners:
                    hits.append((m.start(), m.group('name')))
            own = {}
            for at, name in sorted(hits):
                if name not in own:
                    own[name] = re.search(_OWN_DECL % re.escape(name), text) is not None
                if own[name]:
                    continue
                found.append((rel, text.count('\n', 0, at) + 1, name, owners[name]))
    return found


def load_allow(path):
    allow, errors = {}, []
    if not os.path.exists(path):
        return allow, errors
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            line, _, why = raw.partition('#')
            words = line.split()
            if not words:
                continue
            if len(words) != 3 or not words[2].isdigit() or not why.strip():
                errors.append('%s:%d: expected "<test file> <global> <count>  # why"' % (path, n))
                continue
            allow[(words[0], words[1])] = int(words[2])
    return allow, errors


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    ap.add_argument('--list', action='store_true', help='print every assignment')
    args = ap.parse_args(argv)
    root = args.root
    table, errors = check_layers.load_table(os.path.join(root, 'src', 'Layers.txt'))
    allow, allow_errors = load_allow(os.path.join(root, ALLOW))
    errors += allow_errors
    if errors:
        print('\n'.join(errors))
        return 1

    found = scan_tests(root, src_globals(root, table))
    per_module, per_file, per_pair = {}, {}, {}
    for rel, line, name, module in found:
        per_module[module] = per_module.get(module, 0) + 1
        per_file[rel] = per_file.get(rel, 0) + 1
        per_pair[(rel, name)] = per_pair.get((rel, name), 0) + 1
        if args.list:
            print('%s:%d: assigns %s (%s)' % (rel, line, name, module))

    allowed = sum(min(per_pair.get(k, 0), n) for k, n in allow.items())
    print('hand assignments of src/ globals in tests: %d in %d files (%d allowed)' % (
        len(found), len(per_file), allowed))
    for module in sorted(per_module, key=lambda m: (-per_module[m], m)):
        print('  %-20s %d' % (module, per_module[module]))

    failures = []
    for (rel, name), n in sorted(per_pair.items()):
        if n > allow.get((rel, name), 0):
            failures.append('%s: assigns %s %d time(s), %d allowed; set it through its module\'s setter '
                            'and reset through TestState_ResetAll()' % (rel, name, n, allow.get((rel, name), 0)))
    for (rel, name), n in sorted(allow.items()):
        if per_pair.get((rel, name), 0) < n:
            failures.append('%s: %s %s %d allowed, %d found; lower the entry' % (
                ALLOW, rel, name, n, per_pair.get((rel, name), 0)))
    for msg in failures:
        print(msg)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
