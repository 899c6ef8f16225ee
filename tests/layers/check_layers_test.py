#!/usr/bin/env python3
"""The layering checker on small trees of its own."""

import contextlib
import io
import os
import stat
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'layers'))
import check_layers  # noqa: E402

TABLE = """\
0 Shim.Kernel Shim/Kernel
0 Shim.User   Shim/User   > Shim.Kernel
0 Base        Base
1 Low         Low
2 Mid         Mid
2 Side        Side
3 High        High
interface Low/Low_Link.h:Link_Init implemented-by High
"""


class Tree:
    def __init__(self, files):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        files = dict(files)
        files.setdefault('src/Layers.txt', TABLE)
        for rel, text in files.items():
            path = os.path.join(self.root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(textwrap.dedent(text))

    def run(self, *args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = check_layers.main(['--root', self.root] + list(args))
        return rc, out.getvalue()

    def close(self):
        self.tmp.cleanup()


BASE_FILES = {
    'src/Low/Low.h': 'int Low_Get();\n',
    'src/Low/Low.cpp': '#include "Low.h"\nint Low_Get() { return 1; }\n',
    'src/Mid/Mid.h': '#pragma once\nvoid Mid_Run();\nextern int g_MidCount;\n',
    'src/Mid/Mid.cpp': '#include "Mid/Mid.h"\n#include "Low/Low.h"\nint g_MidCount = 0;\nvoid Mid_Run() {}\n',
    'src/Side/Side.h': 'void Side_Run();\n',
    'src/Side/Side.cpp': 'void Side_Run() {}\n',
    'src/High/High.h': 'void High_Run();\n',
    'src/High/High.cpp': '#include "Mid/Mid.h"\n#include <Low/Low.h>\nvoid High_Run() { Mid_Run(); }\n',
    'src/Shim/Kernel/Kernel.h': 'void Kernel_Sleep();\n',
    'src/Shim/User/User.cpp': '#include "Shim/Kernel/Kernel.h"\n',
    'src/Base/Base.cpp': '#include <vector>\n#include "Nowhere/Missing.h"\n',
}


def tree(extra=None):
    files = dict(BASE_FILES)
    files.update(extra or {})
    return Tree(files)


class TextChecks(unittest.TestCase):
    def check(self, extra):
        t = tree(extra)
        try:
            return t.run()
        finally:
            t.close()

    def test_clean_tree_passes(self):
        # Downward includes, Shim's listed same-layer include and includes
        # that resolve outside src/ are all allowed.
        rc, out = self.check({})
        self.assertEqual((rc, out), (0, ''))

    def test_upward_and_sideways_includes(self):
        rc, out = self.check({
            'src/Low/Low_Up.cpp': '// #include "High/High.h"\n#include "High/High.h"\n#include "High/High.h"\n',
            'src/Mid/Mid_Side.cpp': '\n#include "Side/Side.h"\n',
            'src/Base/Base_Shim.cpp': '#include "Shim/Kernel/Kernel.h"\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn('src/Low/Low_Up.cpp:2: includes High/High.h (High, layer 3) from Low (layer 1)', out)
        self.assertNotIn('Low_Up.cpp:3', out)  # the same header twice is one violation
        self.assertIn('src/Mid/Mid_Side.cpp:2: includes Side/Side.h (Side, layer 2) from Mid (layer 2)', out)
        self.assertIn('src/Base/Base_Shim.cpp:1: includes Shim/Kernel/Kernel.h (Shim.Kernel, layer 0)', out)

    def test_hand_written_declarations(self):
        rc, out = self.check({
            'src/High/High_Decl.cpp': textwrap.dedent("""\
                #include "High/High.h"
                void Side_Run();
                extern int g_MidCount;
                static int Mid_Run();
                namespace { void Side_Run(); }
                void High_Local();
                void High_Local() { static const char* s = "void Side_Run();"; }
                struct CThing { void Side_Run(); };
                CThing g_thing("Mid_Run");
            """),
            'src/Low/Low_Bad.h': 'void High_Run();\nvoid Link_Init();\n',
            'src/Low/Low_Link.h': 'bool Link_Init();\n',
            'src/High/High_Link.cpp': 'bool Link_Init() { return false; }\n',
            'src/Mid/Mid_Ok.h': 'int Low_Get();\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn('src/High/High_Decl.cpp:2: declares Side_Run, defined in src/Side/Side.cpp:1 (Side, layer 2)', out)
        self.assertIn('src/High/High_Decl.cpp:3: declares g_MidCount, defined in src/Mid/Mid.cpp:3 (Mid, layer 2)', out)
        self.assertIn('src/Low/Low_Bad.h:1: declares High_Run, defined in src/High/High.cpp:3 (High, layer 3) from Low', out)
        # Only the listed header may declare the interface.
        self.assertIn('src/Low/Low_Bad.h:2: declares Link_Init', out)
        self.assertEqual(out.count('declares'), 4, out)

    def test_cmake_deps(self):
        rc, out = self.check({
            'src/Low/CMakeLists.txt': '# Low_Lib links Lib_High\nqf_module(Low_Lib DEPS Base_Lib\n  Mid_Lib SOURCES x.cpp)\n',
            'src/Base/CMakeLists.txt': 'add_library(Base_Lib STATIC Base.cpp)\n',
            'src/Mid/CMakeLists.txt': 'qf_module(Mid_Lib DEPS Low_Lib)\n'
                                      'target_link_libraries(Mid_Lib PUBLIC ZLIB::ZLIB Side_Lib)\n',
            'src/Side/CMakeLists.txt': 'qf_module(Side_Lib)\n',
        })
        self.assertEqual(rc, 1)
        self.assertIn('src/Low/CMakeLists.txt:3: Low_Lib links Mid_Lib (Mid, layer 2) from Low (layer 1)', out)
        self.assertIn('src/Mid/CMakeLists.txt:2: Mid_Lib links Side_Lib (Side, layer 2) from Mid (layer 2)', out)
        self.assertEqual(len(out.strip().splitlines()), 3, out)

    def test_unmapped_file_and_bad_table(self):
        rc, out = self.check({'src/Stray/Stray.cpp': ''})
        self.assertEqual(rc, 1)
        self.assertIn('src/Stray/Stray.cpp: in no module of src/Layers.txt', out)
        rc, out = self.check({'src/Layers.txt': TABLE + '2 Odd Odd > Mid\n'})
        self.assertEqual(rc, 1)
        self.assertIn('only Shim modules may list same-layer modules', out)

    def test_module_folder_inside_another_module(self):
        # A module nested in another's folder fails, whatever the layers;
        # one module may list a folder and one inside it, and siblings
        # that share a name's start (Low, LowLink) are not nested.
        for table, bad in (
                (TABLE + '3 Low.Link Low/Link\n', 'Layers.txt:9: folder Low/Link of Low.Link lies inside '
                                                   'folder Low of Low (line 4)'),
                (TABLE + '0 Low.Util Low/Util\n', 'Layers.txt:9: folder Low/Util of Low.Util lies inside'),
                (TABLE + '3 LowLink LowLink\n', None),
                (TABLE.replace('1 Low         Low', '1 Low Low Low/Extra'), None)):
            rc, out = self.check({'src/Layers.txt': table})
            if bad is None:
                self.assertEqual((rc, out), (0, ''), table)
            else:
                self.assertEqual(rc, 1, table)
                self.assertIn(bad, out)


    def test_foreign_prefixes(self):
        # A function carries its module's prefix unless the list keeps its
        # name; static and anonymous-namespace helpers count, members and
        # names in a named namespace do not, the longest prefix wins, a
        # listed name defined by two modules and one that no longer needs the
        # list are reported.
        rc, out = self.check({
            'src/Layers.txt': TABLE + '4 Top_API Top\n4 Shim.Pad Shim/Pad\n',
            'src/High/High_Names.cpp': textwrap.dedent("""\
                void Mid_Helper() {}
                static int Low_Count(int n) { return n; }
                namespace { void Side_Hidden() {} }
                namespace high { void Mid_Scoped() {} }
                struct CHigh { void Mid_Member() {} };
                void Mid_Kept() {}
                inline void High_Own() {}
            """),
            'src/Side/Side_Copy.cpp': 'namespace { void Mid_Kept() {} }\n',
            'src/High/High_Inline.h': 'inline int Low_Peek() { return 0; }\nvoid Low_Declared();\n',
            'src/Top/Top_Api.cpp': 'void Top_API_Init() {}\nvoid Top_Run() {}\nvoid Pad_Poll() {}\n',
            'tools/layers/foreign_prefixes.txt': textwrap.dedent("""\
                # kept names
                Mid_Kept      documented name
                Low_Gone      documented name
                Side_Bare
            """),
        })
        self.assertEqual(rc, 1)
        for fault in (
                'src/High/High_Names.cpp:1: Mid_Helper carries the prefix of Mid, but High defines it',
                'src/High/High_Names.cpp:2: Low_Count carries the prefix of Low',
                'src/High/High_Names.cpp:3: Side_Hidden carries the prefix of Side',
                'src/High/High_Inline.h:1: Low_Peek carries the prefix of Low',
                'src/Top/Top_Api.cpp:3: Pad_Poll carries the prefix of Shim.Pad, but Top_API defines it '
                '(rename it Top_API_...',
                'tools/layers/foreign_prefixes.txt:3: Low_Gone is no longer a foreign-prefixed function',
                'tools/layers/foreign_prefixes.txt:4: Side_Bare has no reason',
                'tools/layers/foreign_prefixes.txt:2: Mid_Kept is defined in High (src/High/High_Names.cpp:6), '
                'Side (src/Side/Side_Copy.cpp:1); a kept name names one routine, rename the other'):
            self.assertIn(fault, out)
        self.assertNotIn('Mid_Kept carries', out)
        for name in ('Mid_Scoped', 'Mid_Member', 'High_Own', 'Low_Declared', 'Top_API_Init',
                     'Top_Run'):
            self.assertNotIn(name, out)
        self.assertIn('\n9 layering failure(s)', out)


FAKE_NM = """\
#!/bin/sh
# The fake nm prints the listing kept beside the library.
for last; do :; done
cat "$last.nm"
"""


def write_libs(t, libs):
    paths = []
    for name, listing in libs.items():
        path = os.path.join(t.root, name)
        open(path, 'w').close()
        with open(path + '.nm', 'w') as f:
            f.write(textwrap.dedent(listing))
        paths.append(path)
    nm = os.path.join(t.root, 'nm')
    with open(nm, 'w') as f:
        f.write(FAKE_NM)
    os.chmod(nm, os.stat(nm).st_mode | stat.S_IEXEC)
    return nm, paths


class LinkCheck(unittest.TestCase):
    def test_a_lower_module_used_must_be_linked(self):
        # Mid uses Low without linking it; High reaches Low through Mid once
        # Mid links it. The interface name needs no link.
        libs = {
            'libLow.a': 'Low.cpp.o:\n0000000000000000 T Low_Get()\n                 U Link_Init()\n',
            'libMid.a': 'Mid.cpp.o:\n0000000000000000 T Mid_Run()\n                 U Low_Get()\n',
            'libHigh.a': 'High_Link.cpp.o:\n0000000000000000 T Link_Init()\n                 U Low_Get()\n'
                         '                 U Mid_Run()\n',
        }
        for mid_deps, expected in (
                ('', ['src/Mid/Mid.cpp: references Low_Get(), defined in src/Low/Low.cpp (Low), '
                      'but Mid links no target of Low',
                      'src/High/High_Link.cpp: references Low_Get(), defined in src/Low/Low.cpp (Low), '
                      'but High links no target of Low']),
                (' DEPS Low', [])):
            t = tree({'src/High/High_Link.cpp': '',
                      'src/Low/CMakeLists.txt': 'qf_module(Low)\n',
                      'src/Mid/CMakeLists.txt': 'qf_module(Mid%s)\n' % mid_deps,
                      'src/High/CMakeLists.txt': 'qf_module(High DEPS Mid)\n'})
            try:
                nm, paths = write_libs(t, libs)
                rc, out = t.run('--nm', nm, '--link', *paths)
                self.assertEqual(out.splitlines()[:-1] if expected else out.splitlines(), expected, out)
                self.assertEqual(rc, 1 if expected else 0)
            finally:
                t.close()

    def test_link_violations(self):
        t = tree({'src/High/High_Link.cpp': '', 'src/Low/Low_Link.cpp': ''})
        try:
            libs = {
                'libLow.a': """\

                    Low.cpp.o:
                    0000000000000000 T Low_Get()
                                     U Mid_Run()
                                     U operator new(unsigned long)
                                     U memcpy
                                     U Link_Init()
                    """,
                'libMid.a': """\

                    Mid.cpp.o:
                    0000000000000000 T Mid_Run()
                    0000000000000000 W Side_Inline()
                    0000000000000010 B g_MidCount
                                     U Low_Get()
                                     U Side_Run()
                                     U Side_Inline()
                    """,
                'libSide.a': """\
                    Side.cpp.o:
                    0000000000000000 T Side_Run()
                    0000000000000000 W Side_Inline()
                    0000000000000000 T operator new(unsigned long)
                    """,
                'libHigh.a': """\
                    High_Link.cpp.o:
                    0000000000000000 T Link_Init()
                                     U Mid_Run()
                    """,
            }
            nm, paths = write_libs(t, libs)
            rc, out = t.run('--nm', nm, '--link', *paths)
            self.assertEqual(rc, 1)
            self.assertIn('src/Low/Low.cpp: references Mid_Run(), defined in src/Mid/Mid.cpp (Mid, layer 2) '
                          'from Low (layer 1)', out)
            self.assertIn('src/Mid/Mid.cpp: references Side_Run(), defined in src/Side/Side.cpp (Side, layer 2)', out)
            # Weak definitions, operator new, unknown symbols and the interface pass.
            self.assertEqual(out.count('references'), 2, out)

        finally:
            t.close()

    def test_unity_members_go_by_the_sources_they_hold(self):
        # Mid's unit holds two Mid files and a generated one; Low's unit
        # mixes Low with Mid, whose references inside it nm never shows.
        # Units are named by CMake's batch number or by their group.
        for name in ('unity_0_cxx.cxx', 'unity_batch0_cxx.cxx', 'unity_listed12_cxx.cxx'):
            with self.subTest(name=name):
                self.check_unity_member(name)

    def check_unity_member(self, name):
        t = tree({'src/Low/Low_Link.cpp': ''})
        try:
            unit = os.path.join(t.root, 'build', 'src', 'Mid', 'CMakeFiles', 'Mid.dir', 'Unity')
            os.makedirs(unit)
            with open(os.path.join(unit, name), 'w') as f:
                f.write('/* generated by CMake */\n\n#include "%s/src/Mid/Mid.cpp"\n\n#include "%s/src/Mid/Mid_B.cpp"\n'
                        '\n#include "%s/build/src/Mid/Mid_Data.cpp"\n' % (t.root, t.root, t.root))
            libs = {
                'build/src/Mid/libMid.a': name + '.o:\n0000000000000000 T Mid_Run()\n'
                                          '                 U Side_Run()\n',
                'libSide.a': 'Side.cpp.o:\n0000000000000000 T Side_Run()\n',
            }
            nm, paths = write_libs(t, libs)
            rc, out = t.run('--nm', nm, '--link', *paths)
            self.assertEqual(rc, 1)
            self.assertIn('libMid.a:' + name + '.o (src/Mid/Mid.cpp, src/Mid/Mid_B.cpp): references Side_Run(), '
                          'defined in src/Side/Side.cpp (Side, layer 2) from Mid (layer 2)', out)
            with open(os.path.join(unit, name), 'w') as f:
                f.write('#include "%s/src/Mid/Mid.cpp"\n#include "%s/src/Low/Low.cpp"\n' % (t.root, t.root))
            rc, out = t.run('--nm', nm, '--link', *paths)
            self.assertEqual(rc, 1)
            self.assertIn('holds sources of more than one module', out)
            os.remove(os.path.join(unit, name))
            rc, out = t.run('--nm', nm, '--link', *paths)
            self.assertEqual(rc, 1)
            self.assertIn('is a unity unit, but', out)
        finally:
            t.close()

if __name__ == '__main__':
    unittest.main()
