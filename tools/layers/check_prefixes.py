#!/usr/bin/env python3
"""A free function's prefix (the part of its name before '_') names the
module that defines it. A function whose prefix is another module's fails,
unless tools/layers/foreign_prefixes.txt lists it with the reason it keeps
the name. check_layers.py runs this check with its text checks.

A listed name names one routine: when two modules define it, the check
fails until the other one is renamed.

A module's prefix is its name in src/Layers.txt: 'Shim.' dropped, the parts
of a dotted or lower-case name joined in CamelCase (Shim.Kernel is Kernel,
debug_overlay_views is DebugOverlayViews); an upper-case name keeps its
underscores (Graphics_API). The longest prefix that matches wins, so
Graphics_API_Init is Graphics_API's, not Graphics'.
"""

import os

ALLOW = os.path.join('tools', 'layers', 'foreign_prefixes.txt')


def module_prefix(module):
    name = module[len('Shim.'):] if module.startswith('Shim.') else module
    parts = name.split('.')
    out = []
    for part in parts:
        if part[:1].islower():
            out.append(''.join(w[:1].upper() + w[1:] for w in part.split('_')))
        else:
            out.append(part)
    return ''.join(out)


def load_allow(root):
    """name -> (line, reason), and the file's problems."""
    path = os.path.join(root, ALLOW)
    allow, errors = {}, []
    if not os.path.isfile(path):
        return allow, errors
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            name, _, reason = line.partition(' ')
            if not reason.strip():
                errors.append('%s:%d: %s has no reason' % (ALLOW, n, name))
            if name in allow:
                errors.append('%s:%d: %s listed twice' % (ALLOW, n, name))
            allow[name] = (n, reason.strip())
    return allow, errors


def owner_of(name, prefixes):
    """The module whose prefix the name carries (longest match), or None."""
    best = None
    for prefix, module in prefixes.items():
        if name.startswith(prefix + '_') and (best is None or len(prefix) > len(best[0])):
            best = (prefix, module)
    return best


def check(root, sources, table):
    """Yields (key, message) for every foreign-prefixed free function not on
    the allow list, and for every allow-list line that names none.
    Each source's funcs must be filled (check_layers.parse_decls)."""
    prefixes = {module_prefix(m): m for m in table.layer}
    by_first = {}
    for prefix, module in prefixes.items():
        by_first.setdefault(prefix.split('_', 1)[0], {})[prefix] = module
    allow, errors = load_allow(root)
    for e in errors:
        yield 'prefix-list ' + e, e
    used = set()
    seen = set()
    where = {}  # listed name -> {module: (rel, line)}
    for s in sources:
        for name, line, _ in s.funcs:
            if name in allow:
                where.setdefault(name, {}).setdefault(s.module, (s.rel, line))
            cands = by_first.get(name.split('_', 1)[0])
            if not cands:
                continue
            hit = owner_of(name, cands)
            if hit is None or hit[1] == s.module:
                continue
            if name in allow:
                used.add(name)
                continue
            key = 'prefix %s' % name
            if key in seen:
                continue
            seen.add(key)
            yield key, 'src/%s:%d: %s carries the prefix of %s, but %s defines it (rename it %s_..., or list it in %s)' % (
                s.rel, line, name, hit[1], s.module, module_prefix(s.module), ALLOW)
    for name, (n, _) in sorted(allow.items(), key=lambda kv: kv[1][0]):
        if name in used and len(where[name]) > 1:
            places = ', '.join('%s (src/%s:%d)' % (m, rel, line) for m, (rel, line) in sorted(where[name].items()))
            yield 'prefix-twice %s' % name, '%s:%d: %s is defined in %s; a kept name names one routine, rename the other' % (
                ALLOW, n, name, places)
        if name not in used:
            yield 'prefix-stale %s' % name, '%s:%d: %s is no longer a foreign-prefixed function; drop the line' % (
                ALLOW, n, name)
