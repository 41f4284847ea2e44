#!/bin/bash
# Checks what the layers' unity builds rest on (cmake/TwLayer.cmake): a
# unity build compiles up to TW_UNITY_BATCH sources of a layer as one, so
#   - no two batched sources of one layer may define the same file-local
#     name (a function, variable, type, alias, template or unscoped
#     enumerator in an anonymous namespace, or a static function or
#     variable): in one batch that is a compile error, or another file's
#     overload picked without a word, and a new source changes which sources
#     share a batch;
#   - every batched source must compile alone: in a batch, an include it
#     lacks may be supplied by the source before it.
# Sources listed in tw_compile_alone are compiled alone by every build and
# are left out of both checks.
# It configures a clang tree of its own (TW_UNITY_CHECK_DIR, default
# build-unity-check; no tests), reads the batches from the unity sources
# CMake writes there, and compiles each batched source alone with its
# batch's compile command, -fsyntax-only, reading its file-local names from
# clang's syntax tree: one compile a source, a processor each.  Only a
# source with a static in column 0 (namespace scope, as clang-format lays it
# out) has its whole tree read; the others, their anonymous namespaces'
# declarations alone, which is much less to read.  Run from
# anywhere, without arguments; it prints every clash and every source that
# does not compile alone, and ends with status 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TW_UNITY_CHECK_DIR:-build-unity-check}
mkdir -p "$BUILD"
if ! CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_WERROR=ON -DTW_DEBUG_INFO=OFF -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF \
  >"$BUILD/configure.log" 2>&1; then
  cat "$BUILD/configure.log" >&2
  exit 1
fi
exec python3 - "$BUILD" <<'PY'
import json
import os
import re
import shlex
import subprocess
import sys
import threading
from concurrent.futures import ProcessPoolExecutor

build = sys.argv[1]
root = os.getcwd()

# A node of clang's text dump: "| |-Kind 0x..." (two characters a level).
NODE = re.compile(r"([| ]*)[|`]-(\w+)")
# A location that names its file ("/path:12:3"); "line:12:3" and "col:3"
# keep the file of the location printed before them, in the whole dump.
FILE_LOC = re.compile(r"(/[^\s:<>,]*|<scratch space>|<built-in>|<command line>):(\d+):\d+")
LINE_LOC = re.compile(r"(?<![\w/])line:(\d+):\d+")
ANY_LOC = re.compile(r"(?:/[^\s:<>,]*|<scratch space>|<built-in>|<command line>):\d+:\d+"
                     r"|<invalid sloc>|(?<![\w/])line:\d+:\d+|(?<![\w/])col:\d+")
FLAGS = {"imported", "hidden", "implicit", "used", "referenced", "invalid", "constexpr",
         "consteval", "multiversion"}
SCOPES = {"NamespaceDecl", "LinkageSpecDecl", "ExportDecl"}
TEMPLATES = {"FunctionTemplateDecl", "ClassTemplateDecl", "VarTemplateDecl",
             "TypeAliasTemplateDecl"}
NAMED = {"FunctionDecl", "VarDecl", "CXXRecordDecl", "RecordDecl", "EnumDecl", "TypedefDecl",
         "TypeAliasDecl", "NamespaceAliasDecl", "ConceptDecl"} | TEMPLATES


def top_level_const(type_text):
    t = re.sub(r"(\[\d*\])+$", "", type_text.split("':'")[0]).strip()
    if t.endswith("const"):
        return True
    return t.startswith("const ") and not re.search(r"[*&(]", t)


def main_file_part(source, dump):
    """Yields the dump from the top-level node that holds the first mention of
    source on: the included headers come first, and a location can only be
    relative to source ("line:12:3") after one that names it."""
    held = []
    for line in dump:
        if line[:1] in "|`":
            held = []
        held.append(line)
        if source in line:
            break
    yield from held
    yield from dump


def file_local_names(source, dump):
    """Yields (name, line, kind) of source's file-local names at namespace
    scope, from clang's text dump of its syntax tree."""
    cur_file, cur_line = None, 0
    stack = []  # (kind, anonymous namespace, scoped enum) a level
    for line in dump:
        m = NODE.match(line)
        head = re.split(r"['\"]", line, maxsplit=1)[0]
        for f in FILE_LOC.finditer(head):
            cur_file, cur_line = f.group(1), int(f.group(2))
        for f in LINE_LOC.finditer(head):
            cur_line = int(f.group(1))
        if not m:
            continue
        depth = len(m.group(1)) // 2 + 1
        kind = m.group(2)
        del stack[depth - 1:]
        stack.extend([("", False, False)] * (depth - 1 - len(stack)))
        words = decl_words(head)
        implicit = " implicit " in head
        anonymous = kind == "NamespaceDecl" and (not words or words[0] in ("inline", "original"))
        if kind in ("CXXRecordDecl", "RecordDecl") and words:
            words.pop(0)  # struct, class or union
        scoped = False
        if kind == "EnumDecl" and words and words[0] in ("class", "struct"):
            words.pop(0)
            scoped = True
        stack.append((kind, anonymous, scoped))
        if implicit or cur_file != source:
            continue
        outer = [k for k, _, _ in stack[:-1]]
        in_anonymous = any(a for _, a, _ in stack[:-1])
        name = words[0] if words and words[0] != "definition" else None
        tail = line.rsplit("'", 1)[-1].split() if "'" in line else []
        if kind == "EnumConstantDecl":
            # An unscoped enumerator is a name of the enclosing namespace.
            if (len(stack) >= 2 and stack[-2][0] == "EnumDecl" and not stack[-2][2]
                    and all(k in SCOPES for k in outer[:-1]) and in_anonymous):
                yield name, cur_line, "enumerator"
            continue
        if kind not in NAMED or not name:
            continue
        if outer and outer[-1] in TEMPLATES:
            outer = outer[:-1]  # the declaration a template declares
        if not all(k in SCOPES for k in outer):
            continue
        if in_anonymous:
            yield name, cur_line, kind
        elif kind == "FunctionDecl" and "static" in tail:
            yield name, cur_line, kind
        elif kind == "VarDecl" and "extern" not in tail and "inline" not in tail:
            type_text = re.search(r"'([^']*)'", line[len(head):] or "''")
            if "static" in tail or (type_text and top_level_const(type_text.group(1))):
                yield name, cur_line, kind


def decl_words(head):
    """The words of a node's line after its locations and flags: the name
    first (a record's or a scoped enumeration's keyword before it)."""
    locs = list(ANY_LOC.finditer(head))
    words = head[locs[-1].end():].lstrip(">").split() if locs else []
    while words and words[0] in FLAGS:
        words.pop(0)
    return words


def anonymous_names(source, text):
    """Yields (name, line, kind) of the names source declares in anonymous
    namespaces, from a dump of the declarations whose qualified names hold
    "(anonymous namespace)" (clang dumps each of them afresh, its first
    location naming its file)."""
    parts = re.split(r"^Dumping (.*):$", text, flags=re.M)
    for qualified, body in zip(parts[1::2], parts[2::2]):
        lines = body.strip("\n").split("\n")
        head = re.split(r"['\"]", lines[0], maxsplit=1)[0]
        where = FILE_LOC.search(head)
        if not where or where.group(1) != source or " implicit " in head:
            continue
        kind, line = head.split(" ", 1)[0], int(where.group(2))
        if kind.startswith("Using") or "(anonymous namespace)::" not in qualified:
            continue
        # An out-of-line member of a file-local class counts as its class.
        name = re.sub(r"<.*", "", qualified.split("(anonymous namespace)::", 1)[1].split("::")[0])
        words = decl_words(head)
        scoped = kind == "EnumDecl" and words[:1] in (["class"], ["struct"])
        if not name.startswith("("):
            yield name, line, kind
        if kind == "EnumDecl" and not scoped or kind == "NamespaceDecl":
            # Unscoped enumerators, and a named namespace's names, are names
            # of the enclosing anonymous namespace.
            for child in lines[1:]:
                m = re.match(r"[|`]-(\w+)", child)
                if m and (m.group(1) in NAMED or m.group(1) == "EnumConstantDecl"):
                    child_head = re.split(r"['\"]", child, maxsplit=1)[0]
                    child_words = decl_words(child_head)
                    if m.group(1) in ("CXXRecordDecl", "RecordDecl", "EnumDecl"):
                        child_words = [w for w in child_words if w not in ("struct", "class", "union")]
                    at = LINE_LOC.search(child_head)
                    if child_words and child_words[0] != "definition":
                        yield child_words[0], int(at.group(1)) if at else line, m.group(1)


def check(job):
    layer, source, args, directory = job
    with open(source, errors="replace") as f:
        # A static at namespace scope (clang-format leaves those in column
        # 0): the whole tree is read, not only the anonymous namespaces.
        whole = re.search(r"^static\b", f.read(), re.M) is not None
    command = args + ["-fsyntax-only", "-fno-color-diagnostics", "-Xclang", "-ast-dump"]
    if not whole:
        command += ["-Xclang", "-ast-dump-filter", "-Xclang", "(anonymous namespace)"]
    proc = subprocess.Popen(command + [source], cwd=directory, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace")
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()))
    reader.start()
    if whole:
        found = file_local_names(source, main_file_part(source, proc.stdout))
    else:
        found = anonymous_names(source, proc.stdout.read())
    names = {}
    for name, line, kind in found:
        names.setdefault(name, (line, kind))
    proc.wait()
    reader.join()
    return layer, source, proc.returncode, err[0], names


def compile_args(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD"):
            continue
        out.append(a)
    return out


def main():
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    unity = re.compile(r"/CMakeFiles/([^/]+)\.dir/Unity/unity_\d+_(?:cxx\.cxx|c\.c)$")
    jobs, layers = [], set()
    for entry in entries:
        m = unity.search(entry["file"])
        if not m:
            continue
        layers.add(m.group(1))
        args = compile_args(entry)
        with open(entry["file"]) as f:
            for source in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
                jobs.append((m.group(1), source, args, entry["directory"]))
    if not jobs:
        print(f"check-unity: no unity sources in {build} (TW_UNITY_BATCH 0?)")
        return 1
    # What the layers' compiles need first: the generated headers.
    subprocess.run(["ninja", "-C", build, "--quiet"] +
                   [f"cmake_object_order_depends_target_{l}" for l in sorted(layers)],
                   check=True, stdout=subprocess.DEVNULL)
    cpus = len(os.sched_getaffinity(0))
    failed = 0
    by_layer = {}
    rel = lambda p: os.path.relpath(p, root)
    with ProcessPoolExecutor(cpus) as pool:
        for layer, source, rc, err, names in pool.map(check, jobs):
            if rc != 0:
                failed += 1
                print(f"check-unity: {rel(source)} does not compile alone (layer {layer}):")
                print("\n".join(err.splitlines()[:40]))
            for name, (line, kind) in names.items():
                by_layer.setdefault(layer, {}).setdefault(name, []).append(
                    (rel(source), line, kind))
    for layer in sorted(by_layer):
        for name, where in sorted(by_layer[layer].items()):
            if len(where) > 1:
                failed += 1
                places = ", ".join(f"{s}:{l}" for s, l, _ in where)
                print(f"check-unity: layer {layer}: file-local name '{name}' in {places}")
    if failed:
        print(f"check-unity: {failed} problem(s) in the layers' unity batches: give a source's "
              "file-local names names of their own, or list the source in its layer's "
              "tw_compile_alone (cmake/TwLayer.cmake)")
        return 1
    print(f"check-unity: {len(jobs)} batched sources of {len(layers)} layers compile alone, "
          "no file-local name shared")
    return 0


sys.exit(main())
PY
