#!/usr/bin/env python3
"""The shape of the code at a glance: files and lines a folder, the
preprocessor tests of the operating system outside platform/ and the entry
points, and the largest files and functions of the product.

    scripts/structure.py [ROOT]        ROOT defaults to this checkout

Functions are found by their braces, not by a compiler, so a figure may be
off by a line or two; it is a map, not a measure to gate a build on.
"""

import os
import re
import sys

PRODUCT = ("records", "translator", "platform", "component", "tools")
SOURCES = (".cpp", ".hpp", ".h")
# Where a test of the operating system belongs: the platform layer, the
# command line's entry point and the module's exports.
OS_TEST_ALLOWED = ("platform/", "tools/vemra.cpp", "component/vemra_module.cpp")
OS_TEST = re.compile(
    r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|"
    r"_MSC_VER|__MINGW32__|__MINGW64__|_POSIX_VERSION)\b"
)
NOT_FUNCTION = re.compile(
    r"\b(if|for|while|switch|catch|do|else|try|namespace|class|struct|union|enum|"
    r"extern)\b|=\s*$|\[\s*[^\]]*\]\s*(\([^)]*\))?\s*(mutable\s*)?(->\s*[^{]*)?$"
)


def sources(root, folders):
    for folder in folders:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if d != "build" and not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCES):
                    path = os.path.join(base, name)
                    yield os.path.relpath(path, root), path


def strip(text):
    """The text with comments, strings and characters blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + (m.group(1) if m else "") + '"', i)
            j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(text):
    """(name, first line, lines) of each outermost function body."""
    found = []
    depth = 0
    inside = None  # (depth at which the body opened, name, line)
    line = 1
    head = ""
    for c in strip(text):
        if c == "\n":
            line += 1
            head += " "
            continue
        if c == "{":
            if inside is None:
                sig = " ".join(head.split())
                if sig.endswith(")") or re.search(r"\)\s*(const|noexcept|override|final|"
                                                   r"->\s*[\w:<>&*, ]+|\s)*$", sig):
                    if "(" in sig and not NOT_FUNCTION.search(sig.split("(")[0] + "(") \
                            and not sig.lstrip().startswith(("if", "for", "while", "switch")):
                        name = re.findall(r"([~\w:]+(?:operator\S*)?)\s*\(", sig)
                        if name:
                            inside = (depth, name[0], line)
            depth += 1
            head = ""
        elif c == "}":
            depth -= 1
            if inside is not None and depth == inside[0]:
                found.append((inside[1], inside[2], line - inside[2] + 1))
                inside = None
            head = ""
        elif c == ";":
            head = ""
        else:
            head += c
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    counts = {}
    all_files = []
    for rel, path in sources(root, PRODUCT + ("tests", "bench")):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        folder = os.path.dirname(rel)
        files, lines = counts.get(folder, (0, 0))
        counts[folder] = (files + 1, lines + text.count("\n"))
        all_files.append((rel, text))

    print("Folders (files, lines):")
    for folder in sorted(counts):
        print(f"  {folder + '/':32} {counts[folder][0]:4} {counts[folder][1]:7}")

    os_tests = [(rel, i + 1) for rel, text in all_files
                for i, l in enumerate(text.splitlines())
                if rel.startswith(PRODUCT) and not rel.startswith(OS_TEST_ALLOWED)
                and OS_TEST.match(l)]
    print(f"\nTests of the operating system outside platform/ and the entry points: "
          f"{len(os_tests)}")
    for rel, line in os_tests:
        print(f"  {rel}:{line}")

    product = [(rel, text) for rel, text in all_files if rel.startswith(PRODUCT)]
    print("\nLargest product files (lines):")
    for rel, text in sorted(product, key=lambda p: -p[1].count("\n"))[:10]:
        print(f"  {text.count(chr(10)):5}  {rel}")

    print("\nLargest product functions (lines):")
    bodies = [(length, f"{rel}:{first}", name) for rel, text in product
              for name, first, length in functions(text)]
    for length, where, name in sorted(bodies, key=lambda b: -b[0])[:12]:
        print(f"  {length:5}  {name}  ({where})")
    over = sum(1 for b in bodies if b[0] > 60)
    print(f"  functions over 60 lines: {over} of {len(bodies)}")


if __name__ == "__main__":
    main()
