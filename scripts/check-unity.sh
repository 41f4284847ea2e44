#!/bin/bash
# Checks what the layers' unity builds rest on (cmake/TwLayer.cmake): a
# unity build compiles up to TW_UNITY_BATCH sources of a layer as one, so
# every batched source must leave nothing behind that changes the sources
# after it in its batch, and a new source changes which sources share a
# batch.  It fails on
#   - a file-local name that two batched sources of one layer both define:
#     in one batch that is a compile error, or another file's overload
#     picked without a word.  File-local: anything in an anonymous
#     namespace; a function or variable of internal linkage however it got
#     it (static in any position, a namespace-scope const or constexpr, a
#     parameter of a file-local type); a typedef, alias, namespace alias or
#     using-declaration at namespace scope; a variable template or concept
#     first declared in the source (libclang does not show their linkage);
#     the unscoped enumerators and anonymous unions' members of file-local
#     types.  Names are compared without their namespaces;
#   - a using directive at namespace scope: it changes name lookup in every
#     later source of the batch;
#   - a macro that a batched source defines and leaves defined at its end
#     (#undef it there; a header's macros are not the source's);
#   - a batched source that does not compile alone: in a batch, an include
#     it lacks may be supplied by the source before it;
#   - a line where a source's text shows, at namespace scope, what the
#     reader did not read (a static or using directive in column 0, a
#     #define, an anonymous namespace of which no name was read; lines that
#     the preprocessor left out excepted): a reader that reads nothing would
#     otherwise pass everything.
# Sources listed in tw_compile_alone are compiled alone by every build and
# are left out.
# It first runs its self-test (scripts/check-unity-selftest.sh: a scratch
# project with one planted fault of each kind, on which the check must fail
# naming each), unless TW_UNITY_CHECK_SELFTEST=0.  It then configures a
# clang tree of its own (TW_UNITY_CHECK_DIR, default build-unity-check; no
# tests), reads the batches from the unity sources CMake writes there, and
# parses each batched source alone with its batch's compile command through
# libclang (the C interface of the clang that compiles the tree), one a
# processor: one parse gives the errors and the syntax tree, of which the
# reader walks the namespace-scope declarations written in the source (one
# that a macro writes, where the macro is expanded), passing over the
# headers' without reading them.  TW_UNITY_CHECK_BLIND=1 makes the reader place
# nothing in any source, as a reader lost in a changed libclang would (the
# self-test's); the check must then fail.  Run from anywhere, without
# arguments; it prints every problem and ends with status 1 when there is
# one.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${TW_UNITY_CHECK_SELFTEST:-1}" != 0 ]; then
  scripts/check-unity-selftest.sh scripts/check-unity.sh
fi
BUILD=${TW_UNITY_CHECK_DIR:-build-unity-check}
mkdir -p "$BUILD"
if ! CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_WERROR=ON -DTW_DEBUG_INFO=OFF -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF \
  >"$BUILD/configure.log" 2>&1; then
  cat "$BUILD/configure.log" >&2
  exit 1
fi
exec python3 - "$BUILD" <<'PY'
import ctypes
import json
import multiprocessing
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

build = sys.argv[1]
root = os.getcwd()
blind = os.environ.get("TW_UNITY_CHECK_BLIND") == "1"


# libclang's C interface: its types and the functions the reader calls.
class Cursor(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("xdata", ctypes.c_int), ("data", ctypes.c_void_p * 3)]


class String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("flags", ctypes.c_uint)]


class Location(ctypes.Structure):
    _fields_ = [("ptr", ctypes.c_void_p * 2), ("data", ctypes.c_uint)]


class Range(ctypes.Structure):
    _fields_ = [("ptr", ctypes.c_void_p * 2), ("begin", ctypes.c_uint), ("end", ctypes.c_uint)]


class RangeList(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint), ("ranges", ctypes.POINTER(Range))]


VISITOR = ctypes.CFUNCTYPE(ctypes.c_int, Cursor, Cursor, ctypes.c_void_p)
P, U, I = ctypes.c_void_p, ctypes.c_uint, ctypes.c_int
UP = ctypes.POINTER(ctypes.c_uint)
FUNCTIONS = {
    "clang_createIndex": (P, [I, I]),
    "clang_parseTranslationUnit2FullArgv":
        (I, [P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), I, P, U, U, ctypes.POINTER(P)]),
    "clang_disposeTranslationUnit": (None, [P]),
    "clang_getNumDiagnostics": (U, [P]),
    "clang_getDiagnostic": (P, [P, U]),
    "clang_getDiagnosticSeverity": (I, [P]),
    "clang_formatDiagnostic": (String, [P, U]),
    "clang_disposeDiagnostic": (None, [P]),
    "clang_getCString": (ctypes.c_char_p, [String]),
    "clang_disposeString": (None, [String]),
    "clang_getFile": (P, [P, ctypes.c_char_p]),
    "clang_File_isEqual": (I, [P, P]),
    "clang_getTranslationUnitCursor": (Cursor, [P]),
    "clang_visitChildren": (U, [Cursor, VISITOR, P]),
    "clang_getCursorSpelling": (String, [Cursor]),
    "clang_getCursorLocation": (Location, [Cursor]),
    "clang_getCursorExtent": (Range, [Cursor]),
    "clang_getRangeStart": (Location, [Range]),
    "clang_getRangeEnd": (Location, [Range]),
    "clang_getExpansionLocation": (None, [Location, ctypes.POINTER(P), UP, UP, UP]),
    "clang_getCursorLinkage": (I, [Cursor]),
    "clang_getCanonicalCursor": (Cursor, [Cursor]),
    "clang_getCursorSemanticParent": (Cursor, [Cursor]),
    "clang_getCursorLexicalParent": (Cursor, [Cursor]),
    "clang_equalCursors": (U, [Cursor, Cursor]),
    "clang_getSpecializedCursorTemplate": (Cursor, [Cursor]),
    "clang_Cursor_isNull": (I, [Cursor]),
    "clang_EnumDecl_isScoped": (U, [Cursor]),
    "clang_Cursor_isAnonymousRecordDecl": (U, [Cursor]),
    "clang_getSkippedRanges": (ctypes.POINTER(RangeList), [P, P]),
    "clang_disposeSourceRangeList": (None, [ctypes.POINTER(RangeList)]),
}
PARSE_DETAILED_PREPROCESSING_RECORD = 0x01  # macro definitions and skipped ranges
DIAGNOSTIC_ERROR = 3
DIAGNOSTIC_FORMAT = 0x01 | 0x02 | 0x08  # file:line:column, and the warning's option
# Cursor kinds.
UNEXPOSED_DECL, STRUCT, UNION, CLASS, ENUM, FIELD, ENUMERATOR, FUNCTION, VARIABLE = range(1, 10)
TYPEDEF, NAMESPACE, LINKAGE_SPEC = 20, 22, 23
FUNCTION_TEMPLATE, CLASS_TEMPLATE, NAMESPACE_ALIAS = 30, 31, 33
USING_DIRECTIVE, USING_DECLARATION, TYPE_ALIAS = 34, 35, 36
MACRO_DEFINITION, TYPE_ALIAS_TEMPLATE, CONCEPT = 501, 601, 604
PREPROCESSING = range(500, 600)
# Linkage.
NO_LINKAGE, INTERNAL, UNIQUE_EXTERNAL = 1, 2, 3
# Names that no other source can refer to, of whatever linkage libclang
# gives: aliases, and (unexposed declarations to libclang 14, without their
# linkage) variable templates and concepts.
ALWAYS_FILE_LOCAL = {TYPEDEF, TYPE_ALIAS, TYPE_ALIAS_TEMPLATE, NAMESPACE_ALIAS, USING_DECLARATION,
                     UNEXPOSED_DECL, CONCEPT}
BY_LINKAGE = {STRUCT, UNION, CLASS, ENUM, FUNCTION, VARIABLE, FUNCTION_TEMPLATE, CLASS_TEMPLATE}
FILE_LOCAL_LINKAGE = {NO_LINKAGE, INTERNAL, UNIQUE_EXTERNAL}

lib = None
index = None


def load(path):
    """Loads libclang (seconds of relocations: once, before the workers are
    forked)."""
    global lib
    lib = ctypes.CDLL(path)
    for name, (restype, argtypes) in FUNCTIONS.items():
        f = getattr(lib, name)
        f.restype, f.argtypes = restype, argtypes


def start_worker():
    global index
    index = lib.clang_createIndex(0, 0)


def text(s):
    value = lib.clang_getCString(s)
    lib.clang_disposeString(s)
    return value.decode(errors="replace") if value else ""


def children(cursor):
    out = []

    def visit(child, parent, data):
        out.append(Cursor(child.kind, child.xdata, child.data))
        return 1  # the next sibling

    lib.clang_visitChildren(cursor, VISITOR(visit), None)
    return out


def expansion(location):
    """(file, line) where location was written, a macro's body where it was
    expanded."""
    f, line = ctypes.c_void_p(), ctypes.c_uint()
    lib.clang_getExpansionLocation(location, ctypes.byref(f), ctypes.byref(line), None, None)
    return f, line.value


class Reader:
    """What one source declares at namespace scope, read from its syntax
    tree: the file-local names, the using directives, the macros it defines
    (each with the line where it was written)."""

    def __init__(self, tu, source):
        self.main = lib.clang_getFile(tu, source.encode())
        self.names = {}  # name: first line
        self.added = 0  # file-local declarations read, a name's redeclarations too
        self.declared_lines = set()  # where a file-local declaration starts
        self.anonymous = []  # (line, names read inside) an anonymous namespace
        self.using = []
        self.defines = []  # (line, name)
        for cursor in children(lib.clang_getTranslationUnitCursor(tu)):
            if cursor.kind == MACRO_DEFINITION:
                line = self.line_in_source(cursor)
                if line:
                    self.defines.append((line, text(lib.clang_getCursorSpelling(cursor))))
            elif cursor.kind not in PREPROCESSING:
                self.declaration(cursor)

    def line_in_source(self, cursor):
        f, line = expansion(lib.clang_getCursorLocation(cursor))
        if blind or not f or not lib.clang_File_isEqual(f, self.main):
            return None
        return line

    def start_line(self, cursor):
        return expansion(lib.clang_getRangeStart(lib.clang_getCursorExtent(cursor)))[1]

    def add(self, cursor, name, line):
        self.names.setdefault(name, line)
        self.added += 1
        self.declared_lines.add(self.start_line(cursor))

    def declaration(self, cursor):
        line = self.line_in_source(cursor)
        if line is None:
            return
        kind = cursor.kind
        name = text(lib.clang_getCursorSpelling(cursor))
        if kind == NAMESPACE or kind == LINKAGE_SPEC or (kind == UNEXPOSED_DECL and not name):
            # A namespace, an extern "C" block (an unnamed unexposed
            # declaration to libclang 14), an export block.
            before = self.added
            for child in children(cursor):
                self.declaration(child)
            if kind == NAMESPACE and not name:
                self.anonymous.append((self.start_line(cursor), self.added - before))
            return
        if kind == USING_DIRECTIVE:
            self.using.append(line)
            return
        if not self.own(cursor):
            return
        # What an anonymous namespace declares has internal linkage.
        if not (kind in ALWAYS_FILE_LOCAL or
                (kind in BY_LINKAGE and lib.clang_getCursorLinkage(cursor) in FILE_LOCAL_LINKAGE)):
            return
        if name:
            self.add(cursor, name, line)
        if kind == ENUM and not lib.clang_EnumDecl_isScoped(cursor):
            members = ENUMERATOR
        elif kind in (STRUCT, UNION) and lib.clang_Cursor_isAnonymousRecordDecl(cursor):
            members = FIELD
        else:
            return
        # Unscoped enumerators and an anonymous union's members are names of
        # the enclosing namespace.
        for child in children(cursor):
            if child.kind == members:
                self.add(child, text(lib.clang_getCursorSpelling(child)),
                         self.line_in_source(child) or line)

    def own(self, cursor):
        """Whether cursor declares a name of the source's own: not a
        qualified definition of another scope's member (void ns::f(),
        std::hash<T>'s specialization), not a specialization, and first
        declared in the source (not a header's function defined here)."""
        if not lib.clang_equalCursors(lib.clang_getCursorSemanticParent(cursor),
                                      lib.clang_getCursorLexicalParent(cursor)):
            return False
        if not lib.clang_Cursor_isNull(lib.clang_getSpecializedCursorTemplate(cursor)):
            return False
        return self.line_in_source(lib.clang_getCanonicalCursor(cursor)) is not None


def skipped_lines(tu, main):
    """The line ranges of source that its conditions left out."""
    ranges = lib.clang_getSkippedRanges(tu, main)
    if not ranges:
        return []
    out = []
    for i in range(ranges.contents.count):
        r = ranges.contents.ranges[i]
        out.append((expansion(lib.clang_getRangeStart(r))[1],
                    expansion(lib.clang_getRangeEnd(r))[1]))
    lib.clang_disposeSourceRangeList(ranges)
    return out


# What the text shows at namespace scope (clang-format indents neither a
# namespace's declarations nor the directives), and what the reader must
# then have read on that line.
SHOWN = [
    (re.compile(rb"^(?:\[\[[^\]\n]*\]\][ \t]*)*static\b", re.M), "a static declaration"),
    (re.compile(rb"^using[ \t]+namespace\b", re.M), "a using directive"),
    (re.compile(rb"^[ \t]*#[ \t]*define[ \t]+(\w+)", re.M), "a #define"),
    (re.compile(rb"^namespace[ \t]*\{", re.M), "an anonymous namespace"),
]
UNDEF = re.compile(rb"^[ \t]*#[ \t]*undef[ \t]+(\w+)", re.M)


def check(job):
    layer, source, args, directory = job
    os.chdir(directory)
    argv = [a.encode() for a in args + ["-fsyntax-only", source]]
    tu = ctypes.c_void_p()
    failure = lib.clang_parseTranslationUnit2FullArgv(
        index, None, (ctypes.c_char_p * len(argv))(*argv), len(argv), None, 0,
        PARSE_DETAILED_PREPROCESSING_RECORD, ctypes.byref(tu))
    if failure:
        return layer, source, [f"libclang could not parse it (error {failure})"], {}, []
    errors, diagnostics = False, []
    for i in range(lib.clang_getNumDiagnostics(tu)):
        d = lib.clang_getDiagnostic(tu, i)
        errors |= lib.clang_getDiagnosticSeverity(d) >= DIAGNOSTIC_ERROR
        diagnostics.append(text(lib.clang_formatDiagnostic(d, DIAGNOSTIC_FORMAT)))
        lib.clang_disposeDiagnostic(d)
    read = Reader(tu, source)
    skipped = skipped_lines(tu, read.main)
    lib.clang_disposeTranslationUnit(tu)

    with open(source, "rb") as f:
        content = f.read()
    line_of = lambda m: content.count(b"\n", 0, m.start()) + 1
    live = lambda line: not any(a <= line <= b for a, b in skipped)
    problems = []
    for line in read.using:
        problems.append(f"{line}: a using directive at namespace scope: it changes name lookup "
                        "in every later source of its batch")
    undefined = {}
    for m in UNDEF.finditer(content):
        if live(line_of(m)):
            undefined[m.group(1).decode()] = line_of(m)
    last_define = {}
    for line, name in read.defines:
        last_define[name] = line
    for name, line in sorted(last_define.items(), key=lambda item: item[1]):
        if undefined.get(name, 0) < line:
            problems.append(f"{line}: macro '{name}' is still defined at the end of the source, "
                            "for every later source of its batch: #undef it there")
    seen = {
        "a static declaration": read.declared_lines,
        "a using directive": set(read.using),
        "a #define": {line for line, _ in read.defines},
        "an anonymous namespace": {line for line, count in read.anonymous if count},
    }
    for pattern, what in SHOWN:
        for m in pattern.finditer(content):
            line = line_of(m)
            if live(line) and line not in seen[what]:
                problems.append(f"{line}: the text shows {what} here, of which the reader read "
                                "nothing: the reader or its libclang is at fault, and the check "
                                "cannot be trusted")
    return layer, source, diagnostics if errors else None, read.names, problems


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


def libclang_of(compiler):
    """The libclang of the clang that compiles the tree (it lies beside
    that clang's resource folder)."""
    resources = subprocess.run([compiler, "-print-resource-dir"], check=True, text=True,
                               stdout=subprocess.PIPE).stdout.strip()
    for name in ("libclang.so.1", "libclang.so"):
        path = os.path.normpath(os.path.join(resources, "..", "..", name))
        if os.path.exists(path):
            return path
    sys.exit(f"check-unity: no libclang beside {compiler}'s resources ({resources})")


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
    read_names = 0
    rel = lambda p: os.path.relpath(p, root)
    load(libclang_of(jobs[0][2][0]))
    with ProcessPoolExecutor(cpus, mp_context=multiprocessing.get_context("fork"),
                             initializer=start_worker) as pool:
        for layer, source, diagnostics, names, problems in pool.map(check, jobs):
            if diagnostics is not None:
                failed += 1
                print(f"check-unity: {rel(source)} does not compile alone (layer {layer}):")
                print("\n".join(diagnostics[:40]))
            for problem in problems:
                failed += 1
                print(f"check-unity: {rel(source)}:{problem}")
            read_names += len(names)
            for name, line in names.items():
                by_layer.setdefault(layer, {}).setdefault(name, []).append((rel(source), line))
    for layer in sorted(by_layer):
        for name, where in sorted(by_layer[layer].items()):
            if len(where) > 1:
                failed += 1
                places = ", ".join(f"{s}:{l}" for s, l in where)
                print(f"check-unity: layer {layer}: file-local name '{name}' in {places}")
    if failed:
        print(f"check-unity: {failed} problem(s) in the layers' unity batches: give a source's "
              "file-local names names of their own, or list the source in its layer's "
              "tw_compile_alone (cmake/TwLayer.cmake); #undef a source's macros at its end; "
              "qualify names instead of a using directive")
        return 1
    print(f"check-unity: {len(jobs)} batched sources of {len(layers)} layers compile alone; "
          f"{read_names} file-local names read, none shared; no using directive or macro left "
          "to a later source")
    return 0


sys.exit(main())
PY
