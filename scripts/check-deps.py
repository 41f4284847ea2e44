#!/usr/bin/env python3
"""Checks that scripts/install-deps.sh installs what the build looks for.

Reads every find_package, pkg_check_modules (and the build's
tw_require_package), find_program, find_library and find_path call of the
CMake files, and every import of the project's Python files of a module from
outside Python's standard library; finds on this machine the file each one
stands for (a module: the file Debian's python3, which runs the scripts,
imports), asks dpkg which package owns it, and checks that install-deps.sh
installs that package or one that depends on it (recommended packages left
out, as install-deps.sh leaves them out).  Run it after install-deps.sh, from
anywhere.  It prints one line per call or module and ends with status 1 when
any is not covered.
"""
import ast
import glob
import itertools
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What a find module of CMake's own looks for: a file that the package the
# module stands for installs.  A package with a CMake configuration file of
# its own needs no row: its <Name>Config.cmake is looked for.
FIND_MODULES = {
    "OpenSSL": ("header", "openssl/ssl.h"),
    "Python3": ("program", "python3"),
    "Threads": ("header", "pthread.h"),
    "PkgConfig": ("program", "pkg-config"),
    "GTest": ("config", "GTest"),
}
# Packages of this project itself, found in an installed tree of it.
OWN_PACKAGES = {"Tarnwell"}
# The Python that runs the scripts whose modules come from Debian packages:
# another python3 first on PATH (a version manager's) sees none of them.
SYSTEM_PYTHON = "/usr/bin/python3"

CALL = re.compile(
    r"\b(find_package|pkg_check_modules|tw_require_package|find_program|find_library|find_path)"
    r"\s*\(([^()]*)\)",
    re.S,
)
KEYWORDS = {
    "REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "COMPONENTS", "OPTIONAL_COMPONENTS",
    "CONFIG", "MODULE", "NO_MODULE", "EXACT", "NO_DEFAULT_PATH", "NO_CACHE", "Interpreter",
    "Development", "HINTS", "PATHS", "PATH_SUFFIXES",
}


def source_files(wanted):
    for top, dirs, files in os.walk(ROOT):
        # Build trees and the repository's own records hold no sources.
        dirs[:] = [d for d in dirs if not (top == ROOT and (d.startswith("build") or d == ".git"))]
        for name in files:
            if wanted(name):
                yield os.path.relpath(os.path.join(top, name), ROOT)


def cmake_files():
    return source_files(lambda name: name == "CMakeLists.txt" or name.endswith(".cmake"))


def words(args):
    text = re.sub(r"#[^\n]*", "", args)
    return [w.strip('"') for w in text.split()]


def calls():
    """(file, call, what to look for): one row per file looked for."""
    for rel in sorted(cmake_files()):
        with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
            text = f.read()
        for m in CALL.finditer(text):
            kind, args = m.group(1), words(m.group(2))
            if not args or any("${" in a for a in args[:2]):
                continue  # the generic helper's own body, or a computed name
            if kind == "find_package":
                name = args[0]
                if name in OWN_PACKAGES:
                    continue
                yield rel, f"find_package({name})", FIND_MODULES.get(name, ("config", name))
            elif kind == "pkg_check_modules":
                for module in [a for a in args[1:] if a not in KEYWORDS]:
                    yield rel, f"pkg_check_modules({module})", ("pkgconfig", module)
            elif kind == "tw_require_package":
                yield rel, f"tw_require_package({args[1]})", ("pkgconfig", args[1])
            else:
                names = args[2:] if len(args) > 2 and args[1] == "NAMES" else args[1:2]
                names = [n for n in names if n not in KEYWORDS]
                what = {"find_program": "program", "find_library": "library",
                        "find_path": "header"}[kind]
                yield rel, f"{kind}({' '.join(names)})", (what, names)


def imports():
    """(file, import, what to look for): one row per module from outside
    Python's standard library that a Python file imports (its own folder's
    modules left out)."""
    for rel in sorted(source_files(lambda name: name.endswith(".py"))):
        with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
            tree = ast.parse(f.read(), rel)
        folder = os.path.dirname(os.path.join(ROOT, rel))
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                modules = [alias.name for alias in node.names]
            elif isinstance(node, ast.ImportFrom) and node.level == 0:
                modules = [node.module]
            else:
                continue
            for module in modules:
                top = module.split(".")[0]
                if (top not in sys.stdlib_module_names and
                        not os.path.exists(os.path.join(folder, top + ".py"))):
                    yield rel, f"import {module}", ("python", module)


# Prints the file that SYSTEM_PYTHON imports for a module, or nothing.
FIND_MODULE = """
import importlib.util, sys
try:
    spec = importlib.util.find_spec(sys.argv[1])
except ImportError:
    spec = None
print(spec.origin if spec and spec.origin else "")
"""


def lib_dirs():
    arch = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True).stdout
    return [f"/usr/lib/{arch.strip()}", "/usr/lib", "/lib"]


def locate(what):
    kind, name = what
    if kind == "program":
        for n in [name] if isinstance(name, str) else name:
            # The system's folders only: a program elsewhere on PATH (a
            # version manager's) would hide a missing package.
            found = shutil.which(n, path="/usr/bin:/bin:/usr/sbin:/sbin")
            if found:
                return found
    elif kind == "header":
        for n in [name] if isinstance(name, str) else name:
            for d in ["/usr/include", f"{lib_dirs()[0].replace('/lib/', '/include/')}"]:
                if os.path.exists(os.path.join(d, n)):
                    return os.path.join(d, n)
    elif kind == "library":
        for n in name:
            for d in lib_dirs():
                for candidate in [n, f"lib{n}.so"]:
                    if os.path.exists(os.path.join(d, candidate)):
                        return os.path.join(d, candidate)
    elif kind == "pkgconfig":
        r = subprocess.run(["pkg-config", "--variable=pcfiledir", name], capture_output=True,
                           text=True)
        if r.returncode == 0 and r.stdout.strip():
            return os.path.join(r.stdout.strip(), name + ".pc")
    elif kind == "python" and os.path.exists(SYSTEM_PYTHON):
        r = subprocess.run([SYSTEM_PYTHON, "-c", FIND_MODULE, name], capture_output=True,
                           text=True)
        if r.returncode == 0 and os.path.isfile(r.stdout.strip()):
            return r.stdout.strip()
    elif kind == "config":
        for d in lib_dirs()[:2] + ["/usr/share"]:
            for pattern in [f"{d}/cmake/{name}*/{name}Config.cmake",
                            f"{d}/cmake/{name}*/{name.lower()}-config.cmake"]:
                hits = glob.glob(pattern)
                if hits:
                    return hits[0]
    return None


def owners(paths):
    """Package of each path (or of the file a link leads to), from one dpkg -S."""
    asked = sorted({q for p in paths for q in (p, os.path.realpath(p))})
    r = subprocess.run(["dpkg", "-S"] + asked, capture_output=True, text=True)
    found = {}
    for line in r.stdout.splitlines():
        pkgs, _, path = line.partition(": ")
        found.setdefault(path.strip(), pkgs.split(",")[0].split(":")[0].strip())
    return {p: found.get(p) or found.get(os.path.realpath(p)) for p in paths}


def installed_by_script():
    with open(os.path.join(ROOT, "scripts", "install-deps.sh"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"apt-get install[^\n]*--no-install-recommends(.*?)>/dev/null", text, re.S)
    if not m:
        sys.exit("check-deps: no apt-get install line in scripts/install-deps.sh")
    return [w for w in m.group(1).replace("\\", " ").split() if ":" not in w]


def closure(packages):
    r = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                        "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"]
                       + packages, capture_output=True, text=True, check=True)
    names = set()
    for line in r.stdout.splitlines():
        word = line.split(":", 1)[-1].strip() if ":" in line else line.strip()
        names.add(word.strip("<>").split(":")[0])
    return names


def main():
    listed = installed_by_script()
    covered = closure(listed)
    rows = []
    seen = set()
    for rel, call, what in itertools.chain(calls(), imports()):
        if call not in seen:
            seen.add(call)
            rows.append((rel, call, locate(what)))
    owner = owners([path for _, _, path in rows if path])
    bad = 0
    for rel, call, path in rows:
        if path is None:
            print(f"MISSING  {call} in {rel}: nothing on this machine answers it")
            bad += 1
            continue
        pkg = owner[path]
        if pkg is None:
            print(f"UNOWNED  {call} in {rel}: {path} belongs to no package")
            bad += 1
        elif pkg not in covered:
            print(f"NOT IN install-deps.sh  {call} in {rel}: {path} comes from {pkg}")
            bad += 1
        else:
            print(f"ok       {call}: {pkg} ({path})")
    if bad:
        print(f"check-deps: {bad} call(s) not covered by scripts/install-deps.sh")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
