#!/usr/bin/env python3
"""Writes a test archive of data files, the way a lab's folders look after
years: nested folders, experiment and environment files mixed, some that
read as both kinds, cut, empty and junk files, odd names, copies left by
translations, links and a loop. Records are encoded here from readable
values, by the byte layout of the two kinds, not by vemra.

usage: make_archive.py DIR [--bulk N]
Writes DIR/archive (the tree) and DIR/manifest.json: for every regular file
a walk without links reaches, its path and the kind vemra's auto should
find ("experiment", "environment", or null for none or both), and whether
it bears a temporary copy's name. --bulk N writes N more valid files, half
of each kind, into folders of 100, for runs over many files.
"""
import json
import os
import struct
import sys


def text(value):
    data = value if isinstance(value, bytes) else value.encode("cp1252")
    return struct.pack("<H", len(data)) + data


def array(elements, lower=1, dims=None):
    """A dynamic array: None for not dimensioned; else its elements' bytes."""
    if elements is None:
        return struct.pack("<H", 0)
    dims = dims or [(len(elements), lower)]
    head = struct.pack("<H", len(dims))
    for count, low in dims:
        head += struct.pack("<Ii", count, low)
    return head + b"".join(elements)


def column_label(label, column, fmt, width):
    return text(label) + struct.pack("<h", column) + text(fmt) + struct.pack("<h", width)


def label_set(labels, units, upper, lower=1, dims=None):
    return (array([column_label(*l) for l in labels] if labels is not None else None, lower, dims)
            + array([text(u) for u in units] if units is not None else None, lower)
            + struct.pack("<h", upper))


def experiment(name="run", when=46013.375, comment="", misc=(5, 1000, 30, 60, 10),
               label_dims=None, cages=32):
    out = text(name) + struct.pack("<d", when) + text(comment)
    out += struct.pack("<5i", *misc) + text("ref") + struct.pack("<h", 2)
    for unit in ("ml", "g", "min", "g", "kcal"):
        out += text(unit)
    out += struct.pack("<3f", 1.5, 2.25, -3.0) + text("m/s2") + struct.pack("<f", 0.5)
    out += text("yes") + struct.pack("<3i", 4, 0, 60) + text("notes, \"quoted\"") + text("cal")
    for i, label in enumerate(("Meta", "Feed", "Urine", "Drink", "Act", "Temp", "UDT")):
        dims = label_dims if i == 0 else None
        labels = [(label + " a", 1, "0.0", 8), (label + " b", 2, "", 6)]
        out += label_set(labels, ["u1", "u2"], 2, dims=dims)
    for cage in range(cages):
        out += text("on") + text("S%02d" % cage) + struct.pack("<2f", 20.5 + cage, 0.5)
        out += b"".join(text("L%d" % i) for i in range(8))
        out += b"".join(text("") for _ in range(8)) + struct.pack("<h", cage % 4)
    return out


def environment(name="room", when=46013.5, comments="", labels=(("t", 1, "0.0", 8),),
                units=("C",), lower=1):
    return (text(name) + struct.pack("<d", when) + text(comments)
            + label_set(list(labels), list(units), len(units), lower))


def main():
    root = sys.argv[1]
    bulk = int(sys.argv[sys.argv.index("--bulk") + 1]) if "--bulk" in sys.argv else 0
    tree = os.path.join(root, "archive")
    files = {}  # path below tree -> (expected kind, temporary copy)

    def put(path, data, kind, temporary=False):
        full = os.path.join(tree.encode(), path if isinstance(path, bytes) else path.encode())
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        files[path if isinstance(path, bytes) else path.encode()] = (kind, temporary)

    # Plain files of each kind, nested.
    for year in ("2019", "2020/q1", "2020/q2/deep/deeper"):
        for i in range(3):
            put(f"{year}/run-{i:03d}.dat", experiment(name=f"run {year} {i}"), "experiment")
            put(f"{year}/room-{i:03d}.dat", environment(name=f"room {year} {i}"), "environment")
    # An experiment file whose first bytes also read as an environment
    # record, one with a two-dimensional array: that one does not re-base,
    # so only the experiment reading translates.
    put("2021/looks-both.dat", experiment(misc=(2, 0, 0, 0, 0)), "experiment")
    # One whose environment reading has arrays not dimensioned: they do
    # not re-base either.
    put("2021/not-dimensioned.dat", experiment(misc=(0, 0, 0, 0, 0)), "experiment")
    # One that reads and translates as either kind: no kind is found.
    put("2021/either.dat", experiment(misc=(1, 0, 65536, 0, 0)), None)
    # An experiment file with a two-dimensional array: it decodes as an
    # experiment file only, and fails to re-base.
    put("2021/two-dim.dat", experiment(label_dims=[(1, 1), (2, 0)]), "experiment")
    # Odd values: texts beyond ASCII, a NaN.
    put("2021/odd-texts.dat", environment(name=b"caf\xe9 \x81", comments="line\nbreak"), "environment")
    # Broken ones.
    put("broken/cut-experiment.dat", experiment()[:100], None)
    put("broken/cut-environment.dat", environment()[:10], None)
    put("broken/empty.dat", b"", None)
    put("broken/junk.txt", b"cmake_minimum_required(VERSION 3.25)\n", None)
    put("broken/notes.txt", b"not data\n", None)
    # Odd names.
    put("names/x: 101 TranslateError: fake.dat", environment(), "environment")
    put("names/new\nline.dat", environment(), "environment")
    put("names/\"quoted.dat", environment(), "environment")
    put("names/comma, and \"quote\".dat", experiment(), "experiment")
    put(b"names/caf\xe9.dat", environment(), "environment")
    # Copies left by translations: one beside its source, one alone.
    put("copies/run-000.dat", experiment(), "experiment")
    put("copies/run-000.ctmp", experiment(), "experiment", temporary=True)
    put("copies/orphan.MTMP", environment(), "environment", temporary=True)
    # Links, and a loop: a walk that does not follow links skips them.
    os.makedirs(os.path.join(tree, "links"), exist_ok=True)
    os.symlink("../2019/run-000.dat", os.path.join(tree, "links", "to-file.dat"))
    os.symlink("../2019", os.path.join(tree, "links", "to-dir"))
    os.symlink("..", os.path.join(tree, "links", "loop"))
    for i in range(bulk):
        folder = f"bulk/{i // 100:04d}"
        if i % 2:
            put(f"{folder}/e{i:06d}.dat", environment(name=f"room {i}"), "environment")
        else:
            put(f"{folder}/x{i:06d}.dat", experiment(name=f"run {i}"), "experiment")

    manifest = [{"Path": os.fsdecode(os.path.join(tree.encode(), p)), "Bytes": list(os.path.join(tree.encode(), p)),
                 "Kind": kind, "Temporary": temporary}
                for p, (kind, temporary) in sorted(files.items())]
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f)


main()
