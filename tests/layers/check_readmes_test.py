#!/usr/bin/env python3
"""The module README check on a small tree of its own."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'layers'))
import check_readmes  # noqa: E402

FULL = '# M\n\n' + '\n'.join(h + '\nText.\n' for h in check_readmes.HEADINGS)


class ReadmeCheck(unittest.TestCase):
    def run_on(self, readmes):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'src'))
            with open(os.path.join(root, 'src', 'Layers.txt'), 'w') as f:
                f.write('0 Base Base\n1 Low Low\n2 Mid Mid/Part\n')
            for folder, text in readmes.items():
                os.makedirs(os.path.join(root, 'src', folder), exist_ok=True)
                with open(os.path.join(root, 'src', folder, 'README.md'), 'w') as f:
                    f.write(text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                rc = check_readmes.main(['--root', root])
            return rc, out.getvalue()

    def test_every_module_with_every_heading_passes(self):
        rc, out = self.run_on({'Base': FULL, 'Low': FULL, 'Mid/Part': FULL})
        self.assertEqual((rc, out), (0, ''))

    def test_missing_readme_and_missing_heading_are_named(self):
        rc, out = self.run_on({'Base': FULL, 'Low': FULL.replace('## State\n', '## Globals\n')})
        self.assertEqual(rc, 1)
        self.assertIn('src/Low/README.md: no "## State" heading', out)
        self.assertIn('src/Mid/Part: module Mid has no README.md', out)
        self.assertNotIn('src/Base', out)


if __name__ == '__main__':
    unittest.main()
