#!/usr/bin/env python3
"""The test-globals count on a small tree of its own."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'layers'))
import check_test_globals  # noqa: E402

SRC = {
    'Low/Low.cpp': 'int g_Count = 0;\nstruct S { int a; };\nS g_State;\nint Low_Get() { return g_Count; }\n'
                   'namespace low { int step = 1; }\nstatic int s_hidden = 0;\n',
}


class TestGlobalsCheck(unittest.TestCase):
    def run_on(self, tests, allow=''):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'src'))
            with open(os.path.join(root, 'src', 'Layers.txt'), 'w') as f:
                f.write('0 Low Low\n')
            for rel, text in list(SRC.items()) + [('../tests/' + k, v) for k, v in tests.items()]:
                path = os.path.normpath(os.path.join(root, 'src', rel))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            os.makedirs(os.path.join(root, 'tools', 'layers'))
            with open(os.path.join(root, check_test_globals.ALLOW), 'w') as f:
                f.write(allow)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                rc = check_test_globals.main(['--root', root, '--list'])
            return rc, out.getvalue()

    def test_assignments_of_a_global_are_counted(self):
        rc, out = self.run_on({'a_test.cpp': 'void f() {\n  g_Count = 2;\n  g_State.a += 1;\n  ++g_Count;\n'
                                             '  low::step = 3;\n  if (g_Count == 1) {}\n  Low_Get();\n}\n'})
        self.assertEqual(rc, 1)
        self.assertIn('of src/ globals in tests: 4 in 1 files', out)
        for line in (2, 3, 4, 5):
            self.assertIn('tests/a_test.cpp:%d: assigns' % line, out)
        self.assertNotIn('a_test.cpp:6', out)

    def test_the_files_own_names_comments_and_texts_are_not(self):
        rc, out = self.run_on({'b_test.cpp': 'void f() {\n  int g_Count = 0;\n  g_Count = 1;\n'
                                             '  // g_State.a = 1;\n  const char* t = "g_State.a = 1;";\n'
                                             '  int step = 0;\n  step = 2;\n  s_hidden = 1;\n}\n'})
        self.assertEqual(rc, 0, out)
        self.assertIn('of src/ globals in tests: 0 in 0 files', out)

    def test_the_allow_list_holds_exceptions_and_goes_stale(self):
        tests = {'a_test.cpp': 'void f() { g_Count = 2; g_Count = 3; }\n'}
        rc, out = self.run_on(tests, 'tests/a_test.cpp g_Count 2  # why\n')
        self.assertEqual(rc, 0, out)
        self.assertIn('(2 allowed)', out)
        rc, out = self.run_on(tests, 'tests/a_test.cpp g_Count 1  # why\n')
        self.assertEqual(rc, 1)
        self.assertIn('assigns g_Count 2 time(s), 1 allowed', out)
        rc, out = self.run_on(tests, 'tests/a_test.cpp g_Count 3  # why\n')
        self.assertEqual(rc, 1)
        self.assertIn('3 allowed, 2 found; lower the entry', out)
        rc, out = self.run_on(tests, 'tests/a_test.cpp g_Count 2\n')
        self.assertEqual(rc, 1)
        self.assertIn('expected "<test file> <global> <count>  # why"', out)


if __name__ == '__main__':
    unittest.main()
