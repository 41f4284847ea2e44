"""The reader of the check of the layers' unity builds (scripts/check-unity.sh).

Run as `/usr/bin/python3 scripts/check_unity.py BUILD` from the source tree,
BUILD being the clang tree that check-unity.sh configured.  It reads each
layer's batches from the unity sources CMake wrote in BUILD, and parses every
batched source alone with its batch's compile command, one a processor,
through clang.cindex: Debian's Python binding (python3-clang-14) of the
libclang of the clang that compiles the tree.  One parse gives the compile's
errors and the syntax tree, whose namespace-scope declarations written in the
source the reader walks (namespaces, anonymous namespaces and extern "C"
blocks included; one that a macro writes, where the macro is expanded),
passing over the headers' declarations.

It prints each batched source that does not compile alone, each file-local
name that two batched sources of a layer share, each using directive at
namespace scope, each macro a source leaves defined, and each line whose text
shows at namespace scope what the reader did not read; it ends with status 1
when there is one.  TW_UNITY_CHECK_BLIND=1 makes the reader place nothing in
any source, as a reader lost in a changed libclang would (the self-test's,
scripts/check-unity-selftest.sh).

Debian installs the binding for its own python3: another python3 first on
PATH (a version manager's) does not see it.
"""
import ctypes
import json
import multiprocessing
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

try:
    from clang import cindex
except ImportError as error:
    sys.exit(f"check-unity: {sys.executable} cannot import clang.cindex, libclang's Python "
             f"binding ({error}): install python3-clang-14 (scripts/install-deps.sh)")

from clang.cindex import Cursor, CursorKind, LinkageKind, conf

BLIND = os.environ.get("TW_UNITY_CHECK_BLIND") == "1"


class SourceRangeList(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint), ("ranges", ctypes.POINTER(cindex.SourceRange))]


# What the reader calls that the binding of libclang 14 leaves out: the parse
# that takes the compile command whole (the compiler first) and answers an
# error code, a file's identity, an anonymous struct or union (the binding's
# is_anonymous also holds for an unnamed type that declares a variable, whose
# members are not the namespace's), and the lines the preprocessor left out.
EXTRA_FUNCTIONS = [
    ("clang_parseTranslationUnit2FullArgv",
     [cindex.Index, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int,
      ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.POINTER(cindex.c_object_p)],
     ctypes.c_int),
    ("clang_File_isEqual", [cindex.c_object_p, cindex.c_object_p], ctypes.c_int),
    ("clang_Cursor_isAnonymousRecordDecl", [Cursor], ctypes.c_uint),
    ("clang_getSkippedRanges", [cindex.TranslationUnit, cindex.File],
     ctypes.POINTER(SourceRangeList)),
    ("clang_disposeSourceRangeList", [ctypes.POINTER(SourceRangeList)], None),
]

# libclang 14 shows a concept as an unexposed declaration; later ones give it
# a kind of its own, which this binding does not name.
CONCEPT_DECL = getattr(CursorKind, "CONCEPT_DECL", None) or CursorKind(604)
# An extern "C" block, and an export block: unnamed unexposed declarations to
# libclang 14.
BLOCKS = {CursorKind.NAMESPACE, CursorKind.LINKAGE_SPEC}
# The preprocessor's records that the reader passes over: every header's
# macro expansions and includes are among the translation unit's children.
PASSED_OVER = {CursorKind.PREPROCESSING_DIRECTIVE.value, CursorKind.MACRO_INSTANTIATION.value,
               CursorKind.INCLUSION_DIRECTIVE.value}
# Names that no other source can refer to, of whatever linkage libclang
# gives: aliases, and (unexposed declarations to libclang 14, without their
# linkage) variable templates and concepts.
ALWAYS_FILE_LOCAL = {CursorKind.TYPEDEF_DECL, CursorKind.TYPE_ALIAS_DECL,
                     CursorKind.TYPE_ALIAS_TEMPLATE_DECL, CursorKind.NAMESPACE_ALIAS,
                     CursorKind.USING_DECLARATION, CursorKind.UNEXPOSED_DECL, CONCEPT_DECL}
BY_LINKAGE = {CursorKind.STRUCT_DECL, CursorKind.UNION_DECL, CursorKind.CLASS_DECL,
              CursorKind.ENUM_DECL, CursorKind.FUNCTION_DECL, CursorKind.VAR_DECL,
              CursorKind.FUNCTION_TEMPLATE, CursorKind.CLASS_TEMPLATE}
FILE_LOCAL_LINKAGE = {LinkageKind.NO_LINKAGE, LinkageKind.INTERNAL, LinkageKind.UNIQUE_EXTERNAL}

PARSE_DETAILED_PREPROCESSING_RECORD = 0x01  # macro definitions and skipped ranges
DIAGNOSTIC_FORMAT = (cindex.Diagnostic.DisplaySourceLocation | cindex.Diagnostic.DisplayColumn |
                     cindex.Diagnostic.DisplayOption)

index = None  # each worker's


def load_libclang(path):
    """Points the binding at libclang and loads it (seconds of relocations:
    once, before the workers are forked)."""
    cindex.Config.set_library_file(path)
    try:
        lib = conf.lib
        for function in EXTRA_FUNCTIONS:
            cindex.register_function(lib, function, False)
    except cindex.LibclangError as error:
        sys.exit(f"check-unity: clang.cindex cannot use {path}: {error}")


def start_worker():
    global index
    index = cindex.Index.create()


def children(cursor, passed_over=frozenset()):
    """cursor's children but those of the kinds passed over (their numbers).
    Cursor.get_children wraps and compares every child: under a translation
    unit, thousands of the headers' macro records.  The visitor reads the
    kind's number: an error inside it would end the visit without a word."""
    out = []

    def visit(child, parent, data):
        if child._kind_id not in passed_over:
            child._tu = cursor._tu
            out.append(child)
        return 1  # the next sibling

    conf.lib.clang_visitChildren(cursor, cindex.callbacks["cursor_visit"](visit), None)
    return out


class Reader:
    """What one source declares at namespace scope, read from its syntax
    tree: the file-local names, the using directives, the macros it defines
    (each with the line where it was written)."""

    def __init__(self, tu, source):
        self.main = cindex.File.from_name(tu, source)
        self.names = {}  # name: first line
        self.added = 0  # file-local declarations read, a name's redeclarations too
        self.declared_lines = set()  # from a file-local declaration's start to its name
        self.anonymous = []  # (line, names read inside) an anonymous namespace
        self.using = []
        self.defines = []  # (line, name)
        for cursor in children(tu.cursor, PASSED_OVER):
            if cursor.kind == CursorKind.MACRO_DEFINITION:
                line = self.line_in_source(cursor)
                if line:
                    self.defines.append((line, cursor.spelling))
            else:
                self.declaration(cursor)

    def line_at(self, location):
        """The line of the source where location was written (a macro's
        body: where it was expanded), or None outside the source.  Most
        locations asked for lie in headers: their file alone is asked for
        first, without the objects SourceLocation.file makes."""
        if BLIND:
            return None
        f = cindex.c_object_p()
        conf.lib.clang_getInstantiationLocation(location, ctypes.byref(f), None, None, None)
        if not f or not conf.lib.clang_File_isEqual(f, self.main):
            return None
        return location.line

    def line_in_source(self, cursor):
        return self.line_at(cursor.location)

    def add(self, cursor, name, line):
        self.names.setdefault(name, line)
        self.added += 1
        self.mark(cursor, line)

    def mark(self, cursor, line):
        """Notes the lines of a declaration read, from its start (a
        template's head, a static on a line of its own) to line, its
        name's."""
        start = cursor.extent.start.line
        self.declared_lines.update(range(start, max(start, line) + 1))

    def declaration(self, cursor):
        line = self.line_in_source(cursor)
        if line is None:
            return
        kind = cursor.kind
        name = cursor.spelling
        if kind in BLOCKS or (kind == CursorKind.UNEXPOSED_DECL and not name):
            self.block(cursor, kind, name)
        elif kind == CursorKind.USING_DIRECTIVE:
            self.using.append(line)
        elif self.own(cursor) and self.file_local(cursor, kind):
            if name:
                self.add(cursor, name, line)
            self.members(cursor, kind, line)

    def block(self, cursor, kind, name):
        """A namespace, an extern "C" block, an export block."""
        before = self.added
        for child in children(cursor):
            self.declaration(child)
        if kind == CursorKind.NAMESPACE and not name:
            self.anonymous.append((cursor.extent.start.line, self.added - before))

    @staticmethod
    def file_local(cursor, kind):
        # What an anonymous namespace declares has internal linkage.
        return kind in ALWAYS_FILE_LOCAL or (kind in BY_LINKAGE and
                                             cursor.linkage in FILE_LOCAL_LINKAGE)

    def members(self, cursor, kind, line):
        """Unscoped enumerators and an anonymous union's members are names
        of the enclosing namespace."""
        if kind == CursorKind.ENUM_DECL and not cursor.is_scoped_enum():
            wanted = CursorKind.ENUM_CONSTANT_DECL
        elif (kind in (CursorKind.STRUCT_DECL, CursorKind.UNION_DECL) and
              conf.lib.clang_Cursor_isAnonymousRecordDecl(cursor)):
            wanted = CursorKind.FIELD_DECL
        else:
            return
        self.mark(cursor, line)
        for child in children(cursor):
            if child.kind == wanted:
                self.add(child, child.spelling, self.line_in_source(child) or line)

    def own(self, cursor):
        """Whether cursor declares a name of the source's own: not a
        qualified definition of another scope's member (void ns::f(),
        std::hash<T>'s specialization), not a specialization, and first
        declared in the source (not a header's function defined here)."""
        if cursor.semantic_parent != cursor.lexical_parent:
            return False
        if conf.lib.clang_getSpecializedCursorTemplate(cursor) is not None:
            return False
        return self.line_in_source(cursor.canonical) is not None


def skipped_lines(tu, main):
    """The line ranges of source that its conditions left out."""
    ranges = conf.lib.clang_getSkippedRanges(tu, main)
    if not ranges:
        return []
    out = [(r.start.line, r.end.line)
           for r in ranges.contents.ranges[:ranges.contents.count]]
    conf.lib.clang_disposeSourceRangeList(ranges)
    return out


def parse(args, source):
    """(libclang's error code, the translation unit) of source compiled with
    args, the compile command whole."""
    argv = [a.encode() for a in args + ["-fsyntax-only", source]]
    tu = cindex.c_object_p()
    failure = conf.lib.clang_parseTranslationUnit2FullArgv(
        index, None, (ctypes.c_char_p * len(argv))(*argv), len(argv), None, 0,
        PARSE_DETAILED_PREPROCESSING_RECORD, ctypes.byref(tu))
    return failure, None if failure else cindex.TranslationUnit(tu, index)


def read_source(args, source):
    """(the compile's diagnostics, or None when it has no error; the Reader;
    the skipped line ranges) of source parsed alone."""
    failure, tu = parse(args, source)
    if failure:
        return [f"libclang could not parse it (error {failure})"], None, []
    errors, diagnostics = False, []
    for d in tu.diagnostics:
        errors |= d.severity >= cindex.Diagnostic.Error
        diagnostics.append(d.format(DIAGNOSTIC_FORMAT))
    read = Reader(tu, source)
    return diagnostics if errors else None, read, skipped_lines(tu, read.main)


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


class Text:
    """A source's text, and the lines of it that the preprocessor kept."""

    def __init__(self, source, skipped):
        with open(source, "rb") as f:
            self.content = f.read()
        self.skipped = skipped

    def line_of(self, match):
        return self.content.count(b"\n", 0, match.start()) + 1

    def live(self, line):
        return not any(a <= line <= b for a, b in self.skipped)


def using_problems(read):
    return [f"{line}: a using directive at namespace scope: it changes name lookup in every "
            "later source of its batch" for line in read.using]


def macro_problems(read, text):
    undefined = {}
    for m in UNDEF.finditer(text.content):
        if text.live(text.line_of(m)):
            undefined[m.group(1).decode()] = text.line_of(m)
    last_define = {}
    for line, name in read.defines:
        last_define[name] = line
    return [f"{line}: macro '{name}' is still defined at the end of the source, for every "
            "later source of its batch: #undef it there"
            for name, line in sorted(last_define.items(), key=lambda item: item[1])
            if undefined.get(name, 0) < line]


def unread_problems(read, text):
    """The lines where the text shows what the reader did not read."""
    seen = {
        "a static declaration": read.declared_lines,
        "a using directive": set(read.using),
        "a #define": {line for line, _ in read.defines},
        "an anonymous namespace": {line for line, count in read.anonymous if count},
    }
    problems = []
    for pattern, what in SHOWN:
        for m in pattern.finditer(text.content):
            line = text.line_of(m)
            if text.live(line) and line not in seen[what]:
                problems.append(f"{line}: the text shows {what} here, of which the reader read "
                                "nothing: the reader or its libclang is at fault, and the check "
                                "cannot be trusted")
    return problems


def check(job):
    """(layer, source, the diagnostics when it does not compile alone, its
    file-local names, its other problems) of one batched source."""
    layer, source, args, directory = job
    os.chdir(directory)
    diagnostics, read, skipped = read_source(args, source)
    if read is None:
        return layer, source, diagnostics, {}, []
    text = Text(source, skipped)
    problems = using_problems(read) + macro_problems(read, text) + unread_problems(read, text)
    return layer, source, diagnostics, read.names, problems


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


UNITY_SOURCE = re.compile(r"/CMakeFiles/([^/]+)\.dir/Unity/unity_\d+_(?:cxx\.cxx|c\.c)$")


def batched_sources(build):
    """(jobs: (layer, source, compile command, folder) for every batched
    source, the layers)."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    jobs, layers = [], set()
    for entry in entries:
        m = UNITY_SOURCE.search(entry["file"])
        if not m:
            continue
        layers.add(m.group(1))
        args = compile_args(entry)
        with open(entry["file"]) as f:
            for source in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
                jobs.append((m.group(1), source, args, entry["directory"]))
    return jobs, layers


def shared_names(by_layer):
    """The lines that name each file-local name two sources of a layer
    share."""
    out = []
    for layer in sorted(by_layer):
        for name, where in sorted(by_layer[layer].items()):
            if len(where) > 1:
                places = ", ".join(f"{s}:{l}" for s, l in where)
                out.append(f"check-unity: layer {layer}: file-local name '{name}' in {places}")
    return out


def main():
    build = sys.argv[1]
    root = os.getcwd()
    jobs, layers = batched_sources(build)
    if not jobs:
        print(f"check-unity: no unity sources in {build} (TW_UNITY_BATCH 0?)")
        return 1
    # What the layers' compiles need first: the generated headers.
    subprocess.run(["ninja", "-C", build, "--quiet"] +
                   [f"cmake_object_order_depends_target_{l}" for l in sorted(layers)],
                   check=True, stdout=subprocess.DEVNULL)
    failed = 0
    by_layer = {}
    read_names = 0
    rel = lambda p: os.path.relpath(p, root)
    load_libclang(libclang_of(jobs[0][2][0]))
    with ProcessPoolExecutor(len(os.sched_getaffinity(0)),
                             mp_context=multiprocessing.get_context("fork"),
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
    shared = shared_names(by_layer)
    failed += len(shared)
    for line in shared:
        print(line)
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


if __name__ == "__main__":
    sys.exit(main())
