#!/usr/bin/env python3
"""Tests of linkcheck.py on small checkouts written into a temporary folder."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linkcheck  # noqa: E402


def write(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


# low <- mid <- top, each including the one below it.
SOUND = {
    "src/low/CMakeLists.txt": "add_library(low STATIC low.cpp)\n",
    "src/low/low.h": "#pragma once\n",
    "src/low/low.cpp": '#include "low.h"\n#include <vector>\n',
    "src/mid/CMakeLists.txt": "# mid\nadd_library(mid STATIC\n  mid.cpp\n)\n"
                              "target_link_libraries(mid PUBLIC low PRIVATE Qt6::Core)\n",
    "src/mid/mid.h": '#pragma once\n#include "low.h"\n',
    "src/mid/mid.cpp": '#include "mid.h"\n',
    "src/top/CMakeLists.txt": "add_library(top STATIC top.cpp)\ntarget_link_libraries(top PUBLIC mid low)\n",
    "src/top/top.h": "#pragma once\n",
    "src/top/top.cpp": '#include "top.h"\n#include "mid.h"\n#  include "low.h"\n',
}


class LinkCheckTest(unittest.TestCase):
    def faults(self, changes):
        with tempfile.TemporaryDirectory() as root:
            write(root, {**SOUND, **changes})
            return linkcheck.check(root)[1]

    def test_sound_lines_pass(self):
        self.assertEqual(self.faults({}), [])

    def test_faults(self):
        cases = [
            ("a used library left out",
             {"src/top/CMakeLists.txt": "add_library(top STATIC top.cpp)\ntarget_link_libraries(top PUBLIC mid)\n"},
             "top includes a header of low (top.cpp: low.h) but does not link low"),
            ("a header including another library",
             {"src/low/low.h": '#pragma once\n#include "top.h"\n'},
             "low includes a header of top (low.h: top.h) but does not link top"),
            ("a library linked and not used",
             {"src/mid/mid.h": "#pragma once\n"},
             "mid links low but includes none of its headers"),
            ("a header name in two libraries",
             {"src/top/low.h": "#pragma once\n"},
             "header low.h is in two libraries: low and top"),
            ("a circle",
             {"src/low/CMakeLists.txt": "add_library(low STATIC low.cpp)\ntarget_link_libraries(low PUBLIC top)\n",
              "src/low/low.cpp": '#include "low.h"\n#include "top.h"\n'},
             "link lines go round: low -> top -> low"),
        ]
        for why, changes, fault in cases:
            with self.subTest(why):
                self.assertIn(fault, self.faults(changes))


if __name__ == "__main__":
    unittest.main()
