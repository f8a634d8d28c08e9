#!/usr/bin/env python3
"""The layering check on a small source tree: which includes it refuses, and what it says."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# Every file of the tree; each case below adds one include to one of them.
FILES = [
    "main.cpp", "app/AppDelegate.h", "ui/ScreenHost.h", "join/ui/PinViewController.cpp",
    "files/ui/FileTransferViewController.cpp", "files/FileService.cpp", "sharing/model/Capture.cpp",
    "hub/connection/ClientDataStream.cpp", "logging/Message.h", "logging/ui/DebugWindow.cpp",
    "platform/Digest.cpp",
]

# (file, include line, the layers the message names or None when the include is allowed)
CASES = [
    ("join/ui/PinViewController.cpp", '#include "app/AppDelegate.h"', "screens -> app"),
    ("files/ui/FileTransferViewController.cpp", "#include <app/AppDelegate.h>", "screens -> app"),
    ("files/FileService.cpp", '#include "ui/ScreenHost.h"', "core -> ui"),
    ("sharing/model/Capture.cpp", '#include "join/ui/PinViewController.cpp"', "core -> screens"),
    ("hub/connection/ClientDataStream.cpp", '#include "../../files/ui/FileTransferViewController.cpp"', "core -> screens"),
    ("platform/Digest.cpp", '#include "hub/connection/ClientDataStream.cpp"', "platform -> core"),
    ("ui/ScreenHost.h", '#include "join/ui/PinViewController.cpp"', "ui -> screens"),
    ("logging/Message.h", '#include "logging/ui/DebugWindow.cpp"', "platform -> screens"),
    ("platform/Digest.cpp", '#include "logging/Message.h"', None),
    ("join/ui/PinViewController.cpp", '#include "ui/ScreenHost.h"', None),
    ("join/ui/PinViewController.cpp", '#include "files/ui/FileTransferViewController.cpp"', None),
    ("sharing/model/Capture.cpp", '#include "hub/connection/ClientDataStream.cpp"', None),
    ("app/AppDelegate.h", '#include "join/ui/PinViewController.cpp"', None),
    ("main.cpp", '#include "app/AppDelegate.h"', None),
    ("files/FileService.cpp", "#include <QString>", None),
]


def run(src):
    return subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def tree(self, extra=None):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for name in FILES + ([extra] if extra else []):
            path = os.path.join(folder.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "a").close()
        return folder.name

    def test_each_include_is_judged_by_its_layers(self):
        for source, line, refused in CASES:
            with self.subTest(source=source, line=line):
                src = self.tree()
                with open(os.path.join(src, source), "w") as f:
                    f.write("// first line\n" + line + "\n")
                result = run(src)
                if refused is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertEqual(result.stdout, "")
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(f"src/{source}:2: includes ", result.stdout)
                    self.assertIn(f"({refused}); rule: {refused.split()[0]} may include only ", result.stdout)

    def test_a_file_outside_every_layer_fails(self):
        result = run(self.tree("newfolder/Thing.cpp"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/newfolder/Thing.cpp: belongs to no layer", result.stdout)


if __name__ == "__main__":
    unittest.main()
