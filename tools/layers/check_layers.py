#!/usr/bin/env python3
"""Checks the runner's modules against the layer table in src/Layers.txt.

  check_layers.py                 the text checks (no build needed):
                                  every file maps to a module; every include
                                  that resolves under src/; every CMake DEPS
                                  entry (qf_module, target_link_libraries) that
                                  names a src target; hand-written declarations
                                  (a namespace-scope extern or prototype in a
                                  .cpp of a name another module's .cpp defines,
                                  a header declaring a name a higher module
                                  defines unless an interface line lists it);
                                  and, in the table, no module folder inside
                                  another module's folder
  check_layers.py --link LIB.a..  the link check: nm -C over the modules'
                                  static libraries; an undefined symbol that a
                                  same-or-higher module defines is a violation
  --stats                         also print the module graph's counts

The text checks also hold each free function to its module's prefix
(check_prefixes.py). Every violation fails the check; the only list of
tolerated ones is that check's tools/layers/foreign_prefixes.txt, of names
kept as documented.
"""

import argparse
import os
import platform
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_prefixes  # noqa: E402

SOURCE_EXTS = ('.cpp', '.h', '.inc')


# ---- the layer table ----------------------------------------------------

class Table:
    def __init__(self):
        self.layer = {}        # module -> layer
        self.folders = []      # (folder, module), longest first
        self.sees = {}         # module -> same-layer modules it may see
        self.interfaces = {}   # (header, name) -> implementing module
        self.order = []

    def allowed(self, a, b):
        return a == b or self.layer[b] < self.layer[a] or b in self.sees.get(a, ())

    def module_of(self, rel):
        """Module of a path relative to src/, or None."""
        for folder, module in self.folders:
            if rel == folder or rel.startswith(folder + '/'):
                return module
        return None

    def describe(self, m):
        return '%s, layer %d' % (m, self.layer[m])

    def from_(self, m):
        return '%s (layer %d)' % (m, self.layer[m])


def load_table(path):
    t = Table()
    errors = []
    pending_sees = []
    lines = {}             # folder -> line of the table
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == 'interface':
                m = re.fullmatch(r'interface\s+(\S+):(\S+)\s+implemented-by\s+(\S+)', line)
                if not m:
                    errors.append('%s:%d: expected "interface <header>:<name> implemented-by <module>"' % (path, n))
                    continue
                t.interfaces[(m.group(1), m.group(2))] = m.group(3)
                continue
            head, _, sees = line.partition('>')
            words = head.split()
            if len(words) < 3 or not words[0].isdigit():
                errors.append('%s:%d: expected "<layer> <module> <folders...> [> modules]"' % (path, n))
                continue
            layer, module, folders = int(words[0]), words[1], words[2:]
            if module in t.layer:
                errors.append('%s:%d: module %s listed twice' % (path, n, module))
            t.layer[module] = layer
            t.order.append(module)
            for folder in folders:
                t.folders.append((folder.strip('/'), module))
                lines[folder.strip('/')] = n
            if sees.strip():
                pending_sees.append((n, module, sees.split()))
    for n, module, names in pending_sees:
        if not module.startswith('Shim.'):
            errors.append('%s:%d: only Shim modules may list same-layer modules' % (path, n))
        for name in names:
            if name not in t.layer or t.layer[name] != t.layer[module] or not name.startswith('Shim.'):
                errors.append('%s:%d: %s is not a Shim module on layer %d' % (path, n, name, t.layer[module]))
        t.sees[module] = set(names)
    for (header, name), module in t.interfaces.items():
        if module not in t.layer:
            errors.append('%s: interface %s:%s names unknown module %s' % (path, header, name, module))
    # One module per folder: a module's folder never lies inside another
    # module's, so that folders read as the layers do.
    for folder, module in t.folders:
        for outer, owner in t.folders:
            if owner != module and folder.startswith(outer + '/'):
                errors.append('%s:%d: folder %s of %s lies inside folder %s of %s (line %d); give it a sibling folder'
                              % (path, lines[folder], folder, module, outer, owner, lines[outer]))
    t.folders.sort(key=lambda fm: -len(fm[0]))
    return t, errors


# ---- reading sources ----------------------------------------------------

# Comments go (newlines kept), literals become empty and directives are
# kept whole so the includes can be read. A quote after a word character is
# a digit separator, not a character literal. The lookahead lets the scan
# skip plain text quickly.
_LEX = re.compile(r'''(?=[/"'\#uULR])(?:
    (?P<lc>//[^\n]*)
  | (?P<bc>/\*.*?\*/)
  | (?P<raw>(?<!\w)(?:u8|u|U|L)?R"(?P<delim>[^(\s"]*)\(.*?\)(?P=delim)")
  | (?P<str>(?<!\w)(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?<!\w)(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<pp>\#(?:\\\n|[^\n])*))
''', re.S | re.X)

_INCLUDE = re.compile(r'#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


class Source:
    __slots__ = ('rel', 'module', 'clean', 'includes', 'funcs')

    def line_of(self, offset):
        return self.clean.count('\n', 0, offset) + 1


def read_source(root, rel, module):
    with open(os.path.join(root, 'src', rel), encoding='utf-8', errors='replace') as f:
        text = f.read()
    s = Source()
    s.rel, s.module, s.includes, s.funcs = rel, module, [], []

    def repl(m):
        kind = m.lastgroup
        g = m.group()
        if kind == 'pp':
            inc = _INCLUDE.match(g)
            if inc:
                s.includes.append((text.count('\n', 0, m.start()) + 1, inc.group(1), inc.group(2)))
            body = ''
        elif kind == 'str' or kind == 'raw':
            body = '""'
        elif kind == 'chr':
            body = "''"
        else:
            body = ''
        # Same length, newlines where they were, so offsets keep their lines.
        rest = g[len(body):]
        if '\n' in rest:
            return body + '\n'.join(' ' * len(part) for part in rest.split('\n'))
        return body + ' ' * len(rest)

    s.clean = _LEX.sub(repl, text)
    return s


def scan_tree(root, table):
    sources, unmapped = [], []
    src = os.path.join(root, 'src')
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_EXTS):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, '/')
            module = table.module_of(rel)
            if module is None:
                unmapped.append(rel)
                continue
            sources.append(read_source(root, rel, module))
    return sources, unmapped


# ---- includes -----------------------------------------------------------

def resolve_include(rel, quoted, angled, files):
    if quoted is not None:
        local = os.path.normpath(os.path.join(os.path.dirname(rel), quoted)).replace(os.sep, '/')
        if local in files:
            return local
        name = quoted
    else:
        name = angled
    name = os.path.normpath(name).replace(os.sep, '/')
    return name if name in files else None


def check_includes(sources, table, files):
    """Yields (key, message, from, to) for every cross-module include;
    key is None when the include is allowed."""
    by_rel = {s.rel: s for s in sources}
    for s in sources:
        seen = set()
        for line, quoted, angled in s.includes:
            target = resolve_include(s.rel, quoted, angled, files)
            if target is None or target not in by_rel:
                continue
            to = by_rel[target].module
            if to == s.module:
                continue
            key = None
            msg = None
            if not table.allowed(s.module, to):
                key = 'include src/%s %s' % (s.rel, target)
                msg = 'src/%s:%d: includes %s (%s) from %s' % (
                    s.rel, line, target, table.describe(to), table.from_(s.module))
                if key in seen:
                    key = None  # the same header twice: one violation
                seen.add(key)
            yield key, msg, s.module, to


# ---- CMake dependencies -------------------------------------------------

_CMAKE_CALL = re.compile(r'\b(qf_module|add_library|add_executable|target_link_libraries)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)', re.S)
_CMAKE_KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'DEPS', 'SOURCES', 'DIR', 'STATIC', 'SHARED', 'OBJECT',
                   'LINK_PUBLIC', 'LINK_PRIVATE', 'IMPORTED', 'GLOBAL', 'ALIAS'}


def read_cmake_deps(root, table):
    """(owner, links): the module of each target made under src/, and each
    (CMakeLists, text, target, dep, offset) naming a target made there."""
    calls, owner = [], {}
    src = os.path.join(root, 'src')
    for dirpath, dirnames, filenames in os.walk(src):
        if 'CMakeLists.txt' not in filenames:
            continue
        path = os.path.join(dirpath, 'CMakeLists.txt')
        rel_dir = os.path.relpath(dirpath, src).replace(os.sep, '/')
        module = table.module_of(rel_dir) if rel_dir != '.' else None
        with open(path, encoding='utf-8') as f:
            text = re.sub(r'#[^\n]*', '', f.read())
        rel = os.path.relpath(path, root).replace(os.sep, '/')
        for m in _CMAKE_CALL.finditer(text):
            words = [(w.group(), m.start(2) + w.start()) for w in re.finditer(r'\S+', m.group(2))]
            if not words:
                continue
            if m.group(1) != 'target_link_libraries' and module is not None:
                owner[words[0][0]] = module
            calls.append((rel, text, m.group(1), words))
    links = []
    for rel, text, kind, words in calls:
        target = words[0][0]
        if target not in owner:
            continue
        if kind == 'qf_module':
            deps, on = [], False
            for w, at in words[1:]:
                if w in _CMAKE_KEYWORDS:
                    on = w == 'DEPS'
                elif on:
                    deps.append((w, at))
        elif kind == 'target_link_libraries':
            deps = [(w, at) for w, at in words[1:] if w not in _CMAKE_KEYWORDS]
        else:
            continue
        links.extend((rel, text, target, dep, at) for dep, at in deps if dep in owner)
    return owner, links


def check_deps(root, table):
    owner, links = read_cmake_deps(root, table)
    for rel, text, target, dep, at in links:
        a, b = owner[target], owner[dep]
        if table.allowed(a, b):
            continue
        line = text.count('\n', 0, at) + 1
        yield ('deps %s %s %s' % (rel, target, dep),
               '%s:%d: %s links %s (%s) from %s' % (rel, line, target, dep, table.describe(b), table.from_(a)))


def target_reach(root, table):
    """target -> the modules it links, directly or not (its own included)."""
    owner, links = read_cmake_deps(root, table)
    deps = {}
    for _, _, target, dep, _ in links:
        deps.setdefault(target, set()).add(dep)
    reach = {}
    for target, module in owner.items():
        seen, todo = {target}, [target]
        while todo:
            for d in deps.get(todo.pop(), ()):
                if d not in seen:
                    seen.add(d)
                    todo.append(d)
        reach[target] = {owner[t] for t in seen}
    return reach


# ---- declarations -------------------------------------------------------

_TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\.\.\.|""|\'\'|\S')
_SKIP_FIRST = {'typedef', 'using', 'template', 'friend', 'static_assert', 'namespace', 'export', 'asm'}
_TYPE_WORDS = {'void', 'bool', 'char', 'short', 'int', 'long', 'float', 'double', 'signed', 'unsigned', 'const',
               'volatile', 'struct', 'class', 'enum', 'union', 'auto', 'wchar_t', 'char8_t', 'char16_t', 'char32_t',
               'size_t', 'int8_t', 'int16_t', 'int32_t', 'int64_t', 'uint8_t', 'uint16_t', 'uint32_t', 'uint64_t',
               'typename'}
_NOT_NAMES = {'decltype', 'alignas', '__attribute__', 'noexcept', 'sizeof', 'alignof', 'throw', 'operator',
              '__declspec', 'static_cast', 'return'}
_CLASS_WORDS = {'class', 'struct', 'union', 'enum'}


def _is_ident(t):
    return t[:1].isalpha() or t[:1] == '_'


def _split_top(tokens, sep):
    parts, cur, depth = [], [], 0
    for t in tokens:
        if t in '([<':
            depth += 1
        elif t in ')]>':
            depth -= 1
        if t == sep and depth == 0:
            parts.append(cur)
            cur = []
        else:
            cur.append(t)
    parts.append(cur)
    return parts


def _looks_like_params(args):
    """True when a parenthesised list reads as parameters, not arguments."""
    if not args or args == ['void']:
        return True
    first = _split_top(args, ',')[0]
    if not first:
        return True
    t0 = first[0]
    if not _is_ident(t0) or t0 in ('nullptr', 'true', 'false', 'this', 'new', 'sizeof'):
        return False
    if any(t in _TYPE_WORDS for t in first):
        return True
    idents = [t for t in first if _is_ident(t)]
    if len(idents) >= 2 and first[1] != '(' and '.' not in first and '->' not in first:
        return True
    return any(t in ('*', '&', '&&', '<') for t in first[1:])


def analyse(tokens):
    """Reads one namespace-scope declaration. Returns (kind, name, static)
    with kind 'func' or 'var', or None. For a function the tokens end at the
    closing ')' region; 'is_extern' and initialisers are judged by the caller."""
    while tokens and tokens[0] in ('[',) and len(tokens) > 1 and tokens[1] == '[':
        end = next((i for i in range(len(tokens) - 1) if tokens[i] == ']' and tokens[i + 1] == ']'), None)
        if end is None:
            return None
        tokens = tokens[end + 2:]
    if not tokens or tokens[0] in _SKIP_FIRST:
        return None
    if tokens[0] in _CLASS_WORDS and len(tokens) <= 3:
        return None  # forward declaration
    # The first top-level '(' decides between a function and an object.
    depth = 0
    for i, t in enumerate(tokens):
        if t == '<':
            depth += 1
        elif t == '>' and depth:
            depth -= 1
        elif t in ('=', '{') and depth == 0:
            break
        elif t == '(' and depth == 0:
            if i + 1 < len(tokens) and tokens[i + 1] in ('*', '&', '^'):
                # A pointer to function: the object's name follows the '*'.
                j = i + 1
                while j < len(tokens) and not _is_ident(tokens[j]):
                    j += 1
                if j < len(tokens):
                    return ('var', tokens[j], tokens[:i])
                return None
            name_end = i
            j = i - 1
            if j < 0 or not _is_ident(tokens[j]) or tokens[j] in _NOT_NAMES or tokens[j] in _TYPE_WORDS:
                return None
            while j >= 2 and tokens[j - 1] == '::' and _is_ident(tokens[j - 2]):
                j -= 2
            if j >= 1 and tokens[j - 1] in ('::', '~', 'operator'):
                return None
            if j == 0:
                return None  # no return type: a macro call
            if tokens[j - 1] == '::':
                return None
            name = ''.join(tokens[j:name_end])
            if '::' in name:
                return None  # a member or a qualified definition
            # Parameters up to the matching ')'.
            k, d = i + 1, 1
            while k < len(tokens) and d:
                if tokens[k] == '(':
                    d += 1
                elif tokens[k] == ')':
                    d -= 1
                k += 1
            args = tokens[i + 1:k - 1]
            if not _looks_like_params(args):
                return ('var', name, tokens[:j])
            return ('func', name, tokens[:j])
    # An object: each declarator's name is the last identifier before '=' / '[' / '{'.
    names = []
    for part in _split_top(tokens, ','):
        cut = len(part)
        for idx, t in enumerate(part):
            if t in ('=', '[', '{', ':'):
                cut = idx
                break
        idents = [t for t in part[:cut] if _is_ident(t) and t not in _TYPE_WORDS]
        if idents:
            names.append(idents[-1])
    if not names:
        return None
    return ('var', names[0], tokens)


_BRACE = re.compile(r'[{}]')
_DELIM = re.compile(r'[{};]')


def _object_is_const(prefix):
    if 'constexpr' in prefix:
        return True
    if 'const' not in prefix:
        return False
    last_const = max(i for i, t in enumerate(prefix) if t == 'const')
    stars = [i for i, t in enumerate(prefix) if t in ('*', '&')]
    return not stars or last_const > max(stars)


def parse_decls(s):
    """Namespace-scope definitions and declarations of a file:
    lists of (name, line) for defs and decls (qualified by named namespaces).
    Fills s.funcs with (name, line, file-local) for every function defined
    outside a named namespace, static and anonymous-namespace ones too."""
    text = s.clean
    defs, decls = [], []
    stack = []  # (kind, name), kind 'ns', 'anon' or 'link' (extern "C")
    start = 0
    pos = 0
    n = len(text)
    delim = _DELIM
    pending_at = 0
    pending = []  # statement pieces collected across skipped initialiser braces

    def skip_braces(i):
        d = 1
        while d:
            mm = _BRACE.search(text, i)
            if not mm:
                return n
            d += 1 if mm.group() == '{' else -1
            i = mm.end()
        return i

    def scope_prefix():
        return ''.join(name + '::' for kind, name in stack if kind == 'ns')

    def in_anon():
        return any(kind == 'anon' for kind, _ in stack)

    header = not s.rel.endswith('.cpp')

    def record(stmt_text, at, is_def_brace):
        if header and '(' not in stmt_text and 'extern' not in stmt_text:
            return  # a header's objects are declared extern
        tokens = _TOKEN.findall(stmt_text)
        if not tokens:
            return
        extern = False
        if tokens[0] == 'extern':
            extern = True
            tokens = tokens[1:]
            if tokens[:1] == ['""']:
                tokens = tokens[1:]
        while tokens and tokens[0] in ('inline', 'thread_local', '__thread', 'constinit'):
            tokens = tokens[1:]
        r = analyse(tokens)
        if r is None:
            return
        kind, name, prefix = r
        if 'operator' in tokens[:tokens.index(name) if name in tokens else 0]:
            return
        if kind == 'func' and is_def_brace and not any(k == 'ns' for k, _ in stack):
            s.funcs.append((name, s.line_of(at), 'static' in prefix or in_anon()))
        if 'static' in prefix:
            return
        line = s.line_of(at)
        full = scope_prefix() + name
        anon = in_anon()
        if kind == 'func':
            if is_def_brace:
                if not anon:
                    defs.append((full, line))
            elif not anon:
                decls.append((full, line))
            return
        has_init = '=' in tokens or is_def_brace or '{' in tokens
        if extern and not has_init:
            if not anon:
                decls.append((full, line))
            return
        if anon or (not extern and _object_is_const(prefix)):
            return
        if 'typedef' in tokens or 'friend' in tokens:
            return
        defs.append((full, line))

    while pos < n:
        m = delim.search(text, pos)
        if not m:
            break
        ch = m.group()
        piece = text[start:m.start()]
        if ch == '}':
            if stack:
                stack.pop()
            pending = []
            start = pos = m.end()
            continue
        stmt = ''.join(pending) + piece
        at = start if not pending else pending_at
        if ch == ';':
            if stmt.strip():
                record(stmt, at + (len(stmt) - len(stmt.lstrip())) if not pending else at, False)
            pending = []
            start = pos = m.end()
            continue
        # '{': what does it open?
        st = stmt.strip()
        words = _TOKEN.findall(st)
        first_at = at + (len(stmt) - len(stmt.lstrip())) if not pending else at
        if words[:1] == ['namespace'] or words[:2] == ['inline', 'namespace']:
            name = ''.join(words[words.index('namespace') + 1:])
            if name:
                stack.append(('ns', name))  # a::b is one entry: one brace closes it
            else:
                stack.append(('anon', ''))
            pending = []
            start = pos = m.end()
            continue
        if words[:2] == ['extern', '""'] and len(words) == 2:
            stack.append(('link', ''))
            pending = []
            start = pos = m.end()
            continue
        close = skip_braces(m.end())
        depth_paren = st.count('(') - st.count(')')
        lead = [w for w in words if w not in ('typedef', 'template')]
        is_class = bool(lead) and lead[0] in _CLASS_WORDS and '(' not in words
        top_eq = '=' in words
        if is_class or words[:1] == ['template']:
            # A class body or a template: nothing here has a name we track;
            # its trailing declarators run to the ';'.
            pending = []
            nxt = text.find(';', close)
            start = pos = (nxt + 1) if nxt >= 0 and '{' not in text[close:nxt] else close
            continue
        if top_eq or depth_paren > 0 or ('(' not in words and words):
            # An initialiser: the statement goes on after the braces.
            if not pending:
                pending_at = first_at
            pending = [stmt, ' ', '=' if not top_eq and '(' not in words else '']
            start = pos = close
            continue
        # A function body.
        if words:
            record(st, first_at, True)
        pending = []
        start = pos = close
    return defs, decls


def check_decls(sources, table):
    defined = {}  # name -> {module: (rel, line)}
    parsed = []
    for s in sources:
        if s.rel.endswith('.inc'):
            continue
        defs, decls = parse_decls(s)
        parsed.append((s, decls))
        if s.rel.endswith('.cpp'):
            for name, line in defs:
                defined.setdefault(name, {}).setdefault(s.module, (s.rel, line))
    for s, decls in parsed:
        header = not s.rel.endswith('.cpp')
        seen = set()
        for name, line in decls:
            owners = defined.get(name)
            if not owners or s.module in owners or name in seen:
                continue
            if header:
                if (s.rel, name) in table.interfaces:
                    continue
                if any(table.allowed(s.module, m) for m in owners):
                    continue
            seen.add(name)
            m = sorted(owners, key=lambda x: table.layer[x])[0]
            rel, dline = owners[m]
            yield ('decl src/%s %s' % (s.rel, name),
                   'src/%s:%d: declares %s, defined in src/%s:%d (%s) from %s' % (
                       s.rel, line, name, rel, dline, table.describe(m), table.from_(s.module)))


# ---- link check ---------------------------------------------------------

_STRONG = set('TDBRGSCi')
_NM_LINE = re.compile(r'^[0-9a-fA-F]*\s+(\S)\s(.+)$')


def library_module(path, table):
    base = os.path.basename(path)
    name = re.sub(r'^lib', '', os.path.splitext(base)[0])
    if name.startswith('Files_'):
        m = name[len('Files_'):]
    elif name.startswith('Shim_'):
        m = 'Shim.' + name[len('Shim_'):]
    elif name.startswith('Win32'):
        m = 'Win32'
    elif name == 'Game':
        m = 'game'
    else:
        m = name
    return m if m in table.layer else None


# Naming the object format spares GNU nm probing every member with the LTO
# plugin, which costs ten times the reading; other nm builds go without it.
_NM_TARGET = {'x86_64': 'elf64-x86-64', 'aarch64': 'elf64-littleaarch64'}.get(platform.machine())


def run_nm(nm, path):
    global _NM_TARGET
    if _NM_TARGET:
        out = subprocess.run([nm, '-C', '-p', '-g', '--target=' + _NM_TARGET, path],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if out.returncode == 0:
            return out.stdout.decode(errors='replace')
        _NM_TARGET = None
    out = subprocess.run([nm, '-C', '-p', '-g', path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if out.returncode != 0:
        raise RuntimeError('%s failed on %s: %s' % (nm, path, out.stderr.decode(errors='replace').strip()))
    return out.stdout.decode(errors='replace')


# A unity build's member (unity_0_cxx.cxx.o, or unity_<group>_cxx.cxx.o for
# a named group) is the unit CMake wrote beside the library's objects; its
# #include lines name the sources it holds.
_UNITY_MEMBER = re.compile(r'^unity_\w+_(?:cxx\.cxx|c\.c)$')
_UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.M)


def unity_sources(lib, target, name, src):
    """Sources (relative to src/, or None for generated ones) of a unity
    member of lib, or None if the member is no unity unit."""
    if not _UNITY_MEMBER.match(name):
        return None
    unit = os.path.join(os.path.dirname(lib), 'CMakeFiles', target + '.dir', 'Unity', name)
    try:
        with open(unit) as f:
            text = f.read()
    except OSError:
        raise RuntimeError('%s: %s is a unity unit, but %s cannot be read' % (lib, name, unit))
    out = []
    for inc in _UNITY_INCLUDE.findall(text):
        rel = os.path.relpath(inc, src).replace(os.sep, '/')
        out.append(None if rel.startswith('../') else rel)
    return out


def unity_member(lib, member, unit, table, libmod):
    """Module and description of a unity member: the one module of all its
    sources (generated ones take the library's), as a reference between
    two sources of one unit never shows in the listing."""
    mods = {table.module_of(rel) if rel is not None else libmod for rel in unit}
    names = ', '.join('src/' + rel for rel in unit if rel is not None)
    if len(mods) != 1 or None in mods:
        raise RuntimeError('%s: %s holds sources of more than one module or of none (%s); '
                           'a unity build must group each module apart' % (lib, member, names or 'generated'))
    return mods.pop(), '%s:%s (%s)' % (os.path.basename(lib), member, names or 'generated')


def check_link(root, table, libs, nm):
    by_base = {}
    src = os.path.join(root, 'src')
    for dirpath, _, filenames in os.walk(src):
        for name in filenames:
            if name.endswith('.cpp'):
                rel = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, '/')
                by_base.setdefault(name, []).append(rel)
    with ThreadPoolExecutor(max_workers=4) as pool:
        outputs = list(pool.map(lambda p: run_nm(nm, p), libs))
    defined = {}   # symbol -> {module: file}
    undefined = []  # (module, file, symbol, library target)
    for path, out in zip(libs, outputs):
        target = re.sub(r'^lib', '', os.path.splitext(os.path.basename(path))[0])
        # The library's name gives the module of members that come from no
        # file under src/ (generated sources); the others go by their file.
        libmod = library_module(path, table)
        module, where = libmod, os.path.basename(path)
        for line in out.splitlines():
            if not line:
                continue
            if line.endswith(':') and ' ' not in line:
                member = line[:-1]
                src_name = member[:-2] if member.endswith('.o') else member
                unit = unity_sources(path, target, src_name, src)
                if unit is not None:
                    module, where = unity_member(path, member, unit, table, libmod)
                    continue
                cands = by_base.get(src_name, [])
                rel = cands[0] if len(cands) == 1 else next(
                    (c for c in cands if table.module_of(c) == libmod), None)
                if rel is not None:
                    module, where = table.module_of(rel) or libmod, 'src/' + rel
                else:
                    module, where = libmod, '%s:%s' % (os.path.basename(path), member)
                    if libmod is None:
                        raise RuntimeError('%s: %s comes from no file under src/, and the library names no module'
                                           % (path, member))
                continue
            m = _NM_LINE.match(line)
            if not m:
                continue
            kind, sym = m.groups()
            if kind == 'U':
                undefined.append((module, where, sym, target))
            elif kind in _STRONG:
                defined.setdefault(sym, {}).setdefault(module, where)
    interface_syms = {}
    for (header, name), impl in table.interfaces.items():
        interface_syms[name] = table.module_of(header)

    def interface_module(sym):
        name = sym.split('(', 1)[0]
        return interface_syms.get(name)

    reach = target_reach(root, table)
    seen, found, edges = set(), [], set()
    for module, where, sym, target in undefined:
        owners = defined.get(sym)
        if not owners or module in owners:
            continue
        if sym.startswith(('operator new', 'operator delete')):
            continue  # the replaceable forms, Platform_NewDelete's
        for m in owners:
            edges.add((module, m))
        if any(table.allowed(module, m) for m in owners):
            # Without cycles in the link, a lower module used must be one
            # the library's target links, or the order of a link line
            # decides whether the name resolves.
            linked = reach.get(target)
            if linked is not None and not any(m in linked for m in owners) and interface_module(sym) is None:
                m = sorted(owners, key=lambda x: table.layer[x])[0]
                key = 'missing %s %s' % (target, m)
                if key not in seen:
                    seen.add(key)
                    found.append((key, '%s: references %s, defined in %s (%s), but %s links no target of %s' % (
                        where, sym, owners[m], m, target, m)))
            continue
        im = interface_module(sym)
        if im is not None and table.allowed(module, im):
            continue
        key = 'link %s %s' % (where, sym)
        if key in seen:
            continue
        seen.add(key)
        m = sorted(owners, key=lambda x: table.layer[x])[0]
        found.append((key, '%s: references %s, defined in %s (%s) from %s' % (
            where, sym, owners[m], table.describe(m), table.from_(module))))
    return found, edges


def short(m):
    return 'Shim' if m.startswith('Shim.') else m


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')))
    ap.add_argument('--link', nargs='+', metavar='LIB', help='static libraries to check with nm')
    ap.add_argument('--nm', default=os.environ.get('NM', 'nm'))
    ap.add_argument('--stats', action='store_true')
    args = ap.parse_args(argv)
    root = args.root
    table, errors = load_table(os.path.join(root, 'src', 'Layers.txt'))
    if errors:
        print('\n'.join(errors))
        return 1

    found = []
    if args.link:
        try:
            found, edges = check_link(root, table, args.link, args.nm)
        except (RuntimeError, OSError) as e:
            print(e)
            return 1
        if args.stats:
            short_edges = {(short(a), short(b)) for a, b in edges if short(a) != short(b)}
            print('link-level module edges: %d (Shim counted as one)' % len(short_edges))
            print('link-level two-way pairs: %d' % len({frozenset(e) for e in short_edges if e[::-1] in short_edges}))
            print('link-level violations: %d' % len(found))
    else:
        sources, unmapped = scan_tree(root, table)
        if unmapped:
            for rel in unmapped:
                print('src/%s: in no module of src/Layers.txt' % rel)
            return 1
        files = {s.rel for s in sources}
        lines = 0
        edges = {}
        up_lines, up_pairs = 0, set()
        for key, msg, a, b in check_includes(sources, table, files):
            lines += 1
            edges[(short(a), short(b))] = edges.get((short(a), short(b)), 0) + 1
            if msg is not None:
                up_lines += 1
                up_pairs.add((a, b))
                if key is not None:
                    found.append((key, msg))
        found.extend(check_deps(root, table))
        found.extend(check_decls(sources, table))
        found.extend(check_prefixes.check(root, sources, table))
        if args.stats:
            pairs = {frozenset(e) for e in edges if e[::-1] in edges and e[0] != e[1]}
            print('modules: %d (Shim counted as one)' % len({short(s.module) for s in sources}))
            print('module edges: %d' % len([e for e in edges if e[0] != e[1]]))
            print('two-way pairs: %d' % len(pairs))
            print('cross-module include lines: %d' % lines)
            print('upward or sideways include lines: %d in %d module pairs' % (up_lines, len(up_pairs)))
            for kind in ('include', 'deps', 'decl', 'prefix'):
                print('%s violations: %d' % (kind, sum(1 for k, _ in found if k.startswith(kind + ' '))))

    for _, msg in found:
        print(msg)
    if found:
        print('%d layering failure(s); the table is src/Layers.txt' % len(found))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
