#!/usr/bin/env python3
"""Checks that every #include under src/ points in an allowed direction.

Each file belongs to the layer of the first row of PLACES whose pattern matches its path relative
to src/; a file may include only files of the layers ALLOWED lists for its own. An include is looked up
under src/ (a quoted one also beside the including file); one found nowhere there (a library's
or a generated header) is not checked. Every broken include is printed as "file:line: ..." with
the two layers and the rule; the exit status is 1 when there is any, or when a file belongs to no
layer.

Usage: check-layers.py SRC_DIR
"""

import os
import re
import sys

# The layers from the bottom up, each with the layers its files may include.
ALLOWED = {
    "platform": {"platform"},
    "core": {"platform", "core"},
    "ui": {"platform", "core", "ui"},
    "screens": {"platform", "core", "ui", "screens"},
    "app": {"platform", "core", "ui", "screens", "app"},
    "entry": {"platform", "core", "ui", "screens", "app", "entry"},
}

# Where each file belongs: the layer of the first pattern that matches its path under src/, so a
# subsystem's model/ and ui/ folders come before the subsystem itself.
PLACES = [
    (r"main\.cpp$", "entry"),
    (r"platform/", "platform"),
    # The logger sits at the bottom beside the platform: every layer, the platform included,
    # writes its log lines through it.
    (r"logging/(?!ui/)", "platform"),
    # What draws nothing builds into the core: the records and engines of a model/ folder.
    (r"(.+/)?model/", "core"),
    # The windows of core subsystems are screens like any other.
    (r"(logging|files|plugins)/ui/", "screens"),
    (r"(hub|session|lookup|files|plugins)/", "core"),
    # Helpers every screen shares, and ScreenHost, through which the screens reach the application.
    (r"ui/", "ui"),
    (r"(join|connected|participants|sharing|viewer|annotation|audio)/", "screens"),
    # The application creates the screens and hands each what it needs from above.
    (r"app/", "app"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def layer_of(relative):
    for pattern, layer in PLACES:
        if re.match(pattern, relative):
            return layer
    return None


def rule_text(layer):
    allowed = [name for name in ALLOWED if name in ALLOWED[layer]]
    return f"{layer} may include only {', '.join(allowed)}"


def resolve(src, including, target):
    bases = [src] if including is None else [src, os.path.dirname(os.path.join(src, including))]
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate):
            relative = os.path.relpath(candidate, src)
            if not relative.startswith(".."):
                return relative.replace(os.sep, "/")
    return None


def check(src):
    problems = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            layer = layer_of(relative)
            if layer is None:
                problems.append(f"src/{relative}: belongs to no layer; add its folder to PLACES in "
                                f"scripts/check-layers.py")
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, name = match.group(1) == '"', match.group(2)
                    target = resolve(src, relative if quoted else None, name)
                    if target is None:
                        continue
                    target_layer = layer_of(target)
                    if target_layer is not None and target_layer not in ALLOWED[layer]:
                        problems.append(f"src/{relative}:{number}: includes \"{name}\" "
                                        f"({layer} -> {target_layer}); rule: {rule_text(layer)}")
    return sorted(problems)


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = check(os.path.abspath(argv[1]))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layering", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
