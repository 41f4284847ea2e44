"""The reader of the check of exceptions that leave the exports (scripts/check-escapes.sh).

Run as `python3 scripts/check_escapes.py BUILD TREE` from the source tree,
BUILD being the clang tree of LLVM bitcode that check-escapes.sh configured
and TREE the built tree whose libraries' exports it reads.  For each client
library it builds the objects of the library's layers in BUILD, links them
into one module, reads the module's text (llvm-dis) and works out, for every
function, which exceptions can leave it, to a fixed point over the call graph
(check-escapes.sh's header says how each kind of call counts).  It prints,
for each library, where the exceptions that can leave an export start, the
exports they reach and the calls from one of them, and ends with status 1
when there is one.  TW_ESCAPE_CHECK_PRECONDITIONS=1, TW_ESCAPE_CHECK_INDIRECT=1
and TW_ESCAPE_CHECK_EXPORTS=1 list more, to be read by hand.
"""
import json
import os
import re
import subprocess
import sys

# The layers of each library, as libs/CMakeLists.txt links them.
LIBRARIES = {
    "twkrpc": ["host", "net", "transport", "rpc_records", "rpc_login_certs", "rpc", "cli",
               "twkrpc"],
    "twkts": ["host", "net", "transport", "rpc_records", "rpc_login_certs", "threadsafe",
              "twkts"],
}

# The standard library's exception types, each with its base.
STD_BASES = {
    "St9bad_alloc": "St9exception",
    "St20bad_array_new_length": "St9bad_alloc",
    "St11logic_error": "St9exception",
    "St12length_error": "St11logic_error",
    "St12out_of_range": "St11logic_error",
    "St16invalid_argument": "St11logic_error",
    "St12domain_error": "St11logic_error",
    "St13runtime_error": "St9exception",
    "St11range_error": "St13runtime_error",
    "St14overflow_error": "St13runtime_error",
    "St15underflow_error": "St13runtime_error",
    "St12system_error": "St13runtime_error",
    "NSt8ios_base7failureB5cxx11E": "St12system_error",
    "NSt15regex_constants10error_typeE": "St9exception",
    "St11regex_error": "St13runtime_error",
    "St17bad_function_call": "St9exception",
    "St8bad_cast": "St9exception",
    "St10bad_typeid": "St9exception",
    "St16nested_exception": "St9exception",
    "St18bad_variant_access": "St9exception",
    "St19bad_optional_access": "St9exception",
    "std": "St9exception",  # an undeclared throw of the standard library
}

# Declared-only functions of the standard library that throw nothing,
# though their declarations do not say so.
STD_NOTHROW = re.compile(
    r"^_ZSt(18_Rb_tree_increment|18_Rb_tree_decrement|29_Rb_tree_insert_and_rebalance|"
    r"28_Rb_tree_rebalance_for_erase)|^_ZNSt8__detail15_List_node_base|"
    r"^_ZNKSt8__detail20_Prime_rehash_policy|^_ZdlPv|^_ZdaPv|^_ZSt9terminatev$|"
    r"^_ZNSt9exceptionD|^_ZNKSt9exception4what|^_ZNSt6chrono3_V212(system|steady)_clock3nowEv$|"
    # The pthread calls under a lock and a once flag do not fail for the
    # library's mutexes and flags; what a once flag runs is called through
    # a pointer, and so not followed.
    r"^_ZNSt(5|15recursive_)mutex4lockEv$|"
    r"^_ZNSt11unique_lockISt(5|15recursive_)mutexE(4lock|6unlock)Ev$|"
    r"^_ZSt9call_once")
# What operator new and the __throw_ helpers throw.
STD_THROWS = [
    (re.compile(r"^_Zn[wa][mj]"), {"St9bad_alloc"}),
    (re.compile(r"^_ZSt17__throw_bad_allocv"), {"St9bad_alloc"}),
    (re.compile(r"^_ZSt28__throw_bad_array_new_lengthv"), {"St20bad_array_new_length"}),
    (re.compile(r"^_ZSt20__throw_length_error"), {"St12length_error"}),
    (re.compile(r"^_ZSt(20|24)__throw_out_of_range"), {"St12out_of_range"}),
    (re.compile(r"^_ZSt24__throw_invalid_argument"), {"St16invalid_argument"}),
    (re.compile(r"^_ZSt19__throw_logic_error"), {"St11logic_error"}),
    (re.compile(r"^_ZSt20__throw_system_error"), {"St12system_error"}),
    (re.compile(r"^_ZSt25__throw_bad_function_callv"), {"St17bad_function_call"}),
    (re.compile(r"^_ZSt16__throw_bad_castv"), {"St8bad_cast"}),
    (re.compile(r"^_ZSt19__throw_regex_error"), {"St11regex_error"}),
    (re.compile(r"^_ZSt(19|21)__throw_(range|overflow)_error"), {"St13runtime_error"}),
]
TERMINATE = "terminate"
# What the standard library throws when a caller breaks a precondition it
# checks: a size beyond max_size (length_error), a position beyond the end
# (out_of_range), a std::string made from a null pointer (logic_error), a
# text stoi and its kin cannot read (invalid_argument), an empty
# std::function called.  Where the library's own code makes the arguments
# they cannot fire, and this reading cannot tell that from where they can:
# they are listed apart (TW_ESCAPE_CHECK_PRECONDITIONS=1), to be read by
# hand, and fail nothing.
PRECONDITION = {"St12length_error", "St12out_of_range", "St11logic_error", "St16invalid_argument",
                "St17bad_function_call"}
# The standard library's own functions (std::, __gnu_cxx::, operator new).
STD_NAME = re.compile(r"^_Z(NK?)?(St|S[absiod]|9__gnu_cxx)|^_Zn[wa]|^__cxa|^llvm\.")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def objects(build, layers):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    outs = []
    for e in entries:
        out = re.search(r" -o (\S+)", e["command"]).group(1)
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
        if m and m.group(1) in layers:
            outs.append(out)
    return outs


def exports(tree, lib):
    path = [os.path.join(tree, "lib", f) for f in os.listdir(os.path.join(tree, "lib"))
            if f.startswith(f"lib{lib}-") and f.endswith(".so")][0]
    names = set()
    for line in run(["nm", "-D", "--defined-only", path], capture_output=True,
                    text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWw":
            names.add(parts[2].split("@")[0])
    return names


CALL = re.compile(r"\b(?:(?:tail|musttail|notail) )?(call|invoke)\b(.*)$")
NAME = r'(?:[-\w.$]+|"[^"]+")'
CALLEE = re.compile(r"(@" + NAME + r"|%" + NAME + r"|\basm\b)\s*\(")
BITCAST_CALLEE = re.compile(r"\bbitcast \([^@%]*(@" + NAME + r")")
TYPEINFO = re.compile(r"@_ZTI([\w]+)")
REFERENCE = re.compile(r"@(" + NAME + r")")


class Function:
    def __init__(self, name, attrs):
        self.name = name
        self.attrs = attrs
        self.sites = []  # (callee or None, invoke pad label or None, site attrs, thrown type)
        self.pads = {}  # label -> (clauses, terminates)


class Module:
    """What the reading needs of a module's text (llvm-dis): the defined
    functions with their call sites and landing pads, the declared ones, the
    attribute groups, the aliases, the type-info records' bases and the
    functions whose address is taken."""

    def __init__(self, ll):
        self.groups = {}  # attribute group: whether it says nounwind
        self.aliases = {}
        self.defined = {}
        self.declared = {}  # name: its attribute groups
        self.typeinfo_bases = {}
        # Every function named other than as a call's callee (a store, an
        # argument, a table such as a vtable): its address is taken.
        self.referenced = set()
        self.fn = None  # the function whose body is being read
        self.block = None
        self.pad = None  # the landing pad of the block, [clauses, terminates]
        self.pending_invoke = None  # an invoke whose unwind label is on the next line
        with open(ll) as f:
            for line in f:
                self.read(line)
        self.resolve_aliases()

    def read(self, line):
        if not line.startswith("define ") and not line.startswith("declare "):
            self.note_references(line)
        if self.fn is None:
            self.top_level(line)
        elif line.startswith("}"):
            self.fn = None
        else:
            self.body(line)

    def note_references(self, line):
        named = set(m.strip('"') for m in REFERENCE.findall(line))
        c = CALL.search(line)
        if c:
            m = CALLEE.search(c.group(2))
            if m and m.group(1).startswith("@"):
                named.discard(m.group(1)[1:].strip('"'))
        self.referenced |= named

    def top_level(self, line):
        if line.startswith("define "):
            head = line[: line.rfind("{")]
            name = re.search(r"@(" + NAME + r")\(", head).group(1).strip('"')
            self.fn = Function(name, re.findall(r"#(\d+)", head))
            self.defined[name] = self.fn
            self.block = "0"
            self.pad = None
        elif line.startswith("declare "):
            name = re.search(r"@(" + NAME + r")\(", line).group(1).strip('"')
            self.declared[name] = re.findall(r"#(\d+)", line)
        elif line.startswith("attributes #"):
            m = re.match(r"attributes #(\d+) = \{(.*)\}", line)
            self.groups[m.group(1)] = "nounwind" in m.group(2).split()
        elif re.match(r"@" + NAME + r" = .*\balias\b", line):
            m = re.match(r"@(" + NAME + r") = .*\s(@" + NAME + r")\s*$", line)
            if m:
                self.aliases[m.group(1).strip('"')] = m.group(2)[1:].strip('"')
        elif line.startswith("@_ZTI"):
            m = re.match(r"@_ZTI(\w+) = .*", line)
            if m:
                bases = [b for b in TYPEINFO.findall(line) if b != m.group(1)]
                self.typeinfo_bases[m.group(1)] = bases

    def body(self, line):
        m = re.match(r"^([-\w.$]+):", line)
        if m:
            self.block = m.group(1)
            self.pad = None
            return
        s = line.strip()
        if self.pending_invoke is not None and self.finish_invoke(s):
            return
        if "landingpad" in s and "= landingpad" in s:
            self.pad = [[], False]
            self.fn.pads[self.block] = self.pad
        elif self.pad is not None and (s.startswith("catch ") or s.startswith("filter ") or
                                       s == "cleanup"):
            self.clause(s)
        else:
            self.call(s)

    def finish_invoke(self, s):
        """Gives the pending invoke its unwind label, which s may hold;
        whether it did."""
        u = re.search(r"unwind label %(" + NAME + r")", s)
        callee, site_attrs, thrown = self.pending_invoke
        self.pending_invoke = None
        self.fn.sites.append((callee, u.group(1).strip('"') if u else None, site_attrs, thrown))
        return u is not None

    def clause(self, s):
        if s.startswith("catch "):
            t = TYPEINFO.search(s)
            self.pad[0].append(t.group(1) if t else None)  # None: catch (...)
        elif s.startswith("filter "):
            self.pad[0].append("filter")

    def call(self, s):
        c = CALL.search(s)
        if not c or s.startswith(";"):
            return
        rest = c.group(2)
        callee = callee_of(rest)
        if callee is None:
            return
        site_attrs = re.findall(r"#(\d+)", rest[rest.rfind(")"):]) if ")" in rest else []
        thrown = None
        if callee == "@__cxa_throw":
            t = TYPEINFO.search(rest)
            thrown = t.group(1) if t else "std"
        if self.pad is not None and callee in ("@__clang_call_terminate", "@_ZSt9terminatev"):
            self.pad[1] = True
        name = callee[1:] if callee.startswith("@") else None
        if c.group(1) == "invoke":
            u = re.search(r"unwind label %(" + NAME + r")", rest)
            if u:
                self.fn.sites.append((name, u.group(1).strip('"'), site_attrs, thrown))
            else:
                self.pending_invoke = (name, site_attrs, thrown)
        else:
            self.fn.sites.append((name, None, site_attrs, thrown))

    def resolve_aliases(self):
        # A complete-object constructor or destructor is often an alias of
        # the base-object one.
        for fn in self.defined.values():
            fn.sites = [(self.aliases.get(c, c) if c else c, p, a, t) for c, p, a, t in fn.sites]
        for alias, target in self.aliases.items():
            if target in self.defined:
                self.defined[alias] = self.defined[target]


def callee_of(rest):
    """The callee of a call's text after call or invoke: @name, %value
    (through a pointer), or None (inline assembly, or none found)."""
    b = BITCAST_CALLEE.search(rest)
    m = CALLEE.search(rest)
    callee = None
    if m:
        callee = m.group(1)
        if callee == "asm":
            return None
    if b and (m is None or rest.find("bitcast (") < rest.find(m.group(0))):
        callee = b.group(1)
    if callee is not None and callee.startswith('@"'):
        callee = "@" + callee[2:-1]
    return callee


def link_module(build, lib):
    """Builds the objects of lib's layers and links them into one module;
    the path of the module's text."""
    objs = objects(build, LIBRARIES[lib])
    run(["ninja", "-C", build] + objs, stdout=subprocess.DEVNULL)
    bc = os.path.join(build, f"{lib}-escapes.bc")
    ll = os.path.join(build, f"{lib}-escapes.ll")
    run(["llvm-link", "-o", bc] + [os.path.join(build, o) for o in objs])
    run(["llvm-dis", "-o", ll, bc])
    return ll


def ours(name):
    return not STD_NAME.match(name)


class Escapes:
    """Which exceptions can leave each function of a module, worked out to
    a fixed point over the call graph.

    throws[f]: (kind, origin) -> the callee that passes it on (None at a
    throw).  The origin is the function of the library where the exception
    starts: the one that throws, or that calls the standard library
    function that does (None while it is still inside the standard
    library)."""

    def __init__(self, module):
        self.module = module
        self.bases = module.typeinfo_bases
        for k, v in STD_BASES.items():
            self.bases.setdefault(k, [v])
        self.throws = {name: {} for name in module.defined}
        # caught_in[f]: what f's catch clauses took, which a throw; in a
        # handler passes on again (only catch (...) handlers rethrow here).
        self.caught_in = {name: {} for name in module.defined}
        self.indirect = {}  # function: its calls through a pointer
        while self.sweep():
            pass

    def ancestors(self, t):
        seen = [t]
        i = 0
        while i < len(seen):
            for b in self.bases.get(seen[i], []):
                if b not in seen:
                    seen.append(b)
            i += 1
        return seen

    def caught(self, kind, clauses):
        if kind == TERMINATE:
            return False
        for c in clauses:
            if c is None:
                return True
            if c != "filter" and c in self.ancestors(kind):
                return True
        return False

    def nounwind(self, attrs):
        return any(self.module.groups.get(a, False) for a in attrs)

    def declared_throws(self, name):
        if name.startswith("llvm.") or self.nounwind(self.module.declared.get(name, [])):
            return set()
        for pattern, kinds in STD_THROWS:
            if pattern.search(name):
                return kinds
        if not name.startswith("_Z") or STD_NOTHROW.search(name):
            return set()
        return {"std"}

    def sweep(self):
        """One pass over every function; whether anything changed."""
        changed = False
        for name, fn in self.module.defined.items():
            if self.nounwind(fn.attrs) and not fn.pads:
                continue
            for site in fn.sites:
                changed = self.site(name, fn, site) or changed
        return changed

    def site(self, name, fn, site):
        """Passes on what a call site of fn lets out; whether anything
        changed."""
        callee, pad_label, site_attrs, thrown = site
        if self.nounwind(site_attrs) and thrown is None:
            return False
        if callee is None:
            self.indirect[name] = self.indirect.get(name, 0) + 1
            return False
        if STD_NOTHROW.search(callee):
            return False
        pairs = self.let_out(name, callee, thrown)
        changed = False
        if pad_label is not None:
            pairs, changed = self.through_pad(name, fn.pads.get(pad_label, ([], False)), pairs)
        out = self.throws[name]
        for pair, via in pairs.items():
            if pair not in out:
                out[pair] = via
                changed = True
        return changed

    def let_out(self, name, callee, thrown):
        """What a call from name lets out before a landing pad: (kind,
        origin) -> the callee that passes it on."""
        here = name if ours(name) else None
        if thrown is not None:
            return {(thrown, here): None}
        if callee == "__cxa_rethrow":
            return dict(self.caught_in[name])
        if callee in self.module.defined:
            return {(k, o if o is not None else here): callee for k, o in self.throws[callee]}
        return {(k, here): callee for k in self.declared_throws(callee)}

    def through_pad(self, name, pad, pairs):
        """(What leaves a landing pad of name, whether it caught anything
        new): a catch (...) that only terminates turns what it takes into
        "terminate"."""
        clauses, terminates = pad
        left, changed = {}, False
        for (k, o), via in pairs.items():
            if not self.caught(k, clauses):
                left[(k, o)] = via
            elif terminates and None in clauses and len(clauses) == 1:
                left[(TERMINATE, o)] = via
            elif (k, o) not in self.caught_in[name]:
                self.caught_in[name][(k, o)] = via
                changed = True
        return left, changed

    def pointed(self):
        """The library's functions whose address is taken."""
        return {n for n in self.module.referenced if n in self.module.defined and ours(n)}


def analyse(build, lib):
    escapes = Escapes(Module(link_module(build, lib)))
    return escapes.throws, escapes.indirect, escapes.pointed()


def chain(throws, name, pair):
    steps = [name]
    while True:
        via = throws.get(steps[-1], {}).get(pair)
        if via is None or via in steps:
            return steps
        steps.append(via)
        if via == pair[1]:
            # At the origin: the standard library's function it calls.
            nxt = throws.get(via, {}).get(pair)
            if nxt is not None:
                steps.append(nxt)
            return steps


def demangle(names):
    out = run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def report(throws, names, title):
    # One paragraph a place where exceptions start: the kinds, how many
    # exports they leave and which, and the calls from one of them to it.
    print(f"{title}: {len(names)}")
    origins = {}
    for n in names:
        for pair in throws[n]:
            o = origins.setdefault(pair[1], {"kinds": set(), "exports": set(), "pair": pair})
            o["kinds"].add(pair[0])
            o["exports"].add(n)
    for origin, o in sorted(origins.items(), key=lambda i: (-len(i[1]["exports"]), str(i[0]))):
        exps = sorted(o["exports"])
        print(f"{demangle([origin])[0] if origin else '(the standard library)'}")
        print(f"  throws: {' '.join(sorted(o['kinds']))}")
        more = f" and {len(exps) - 8} more" if len(exps) > 8 else ""
        print(f"  leaves {len(exps)}: {' '.join(exps[:8])}{more}")
        print("  by: " + " -> ".join(demangle(chain(throws, exps[0], o["pair"]))))


def check_library(build, tree, lib, show):
    """Reports what can leave lib's exports; whether an exception can."""
    throws, indirect, pointed = analyse(build, lib)
    exported = exports(tree, lib)
    hard = {n: {p: v for p, v in throws[n].items() if p[0] not in PRECONDITION}
            for n in exported if n in throws}
    soft = {n: {p: v for p, v in throws[n].items() if p[0] in PRECONDITION}
            for n in exported if n in throws}
    leaving = sorted(n for n in hard if hard[n])
    report(hard, leaving, f"== lib{lib}: exports that an exception can leave")
    if "preconditions" in show:
        report(soft, sorted(n for n in soft if soft[n]),
               f"== lib{lib}: exports whose standard library checks of a precondition can throw")
    if "exports" in show:
        print(f"== lib{lib}: each export and what can leave it")
        for n in sorted(n for n in exported if throws.get(n)):
            print(f"  {n}: {' '.join(sorted({k for k, _ in throws[n]}))}")
            for pair in sorted(hard[n], key=str):
                print("    by: " + " -> ".join(demangle(chain(throws, n, pair))))
    if "indirect" in show:
        # The calls through a pointer are not followed: these are what such
        # a call may reach that an exception can leave, to be read by hand.
        print(f"== lib{lib}: functions of the library that a pointer may call and an "
              "exception can leave")
        for n in sorted(pointed):
            kinds = sorted({k for k, _ in throws.get(n, {}) if k not in PRECONDITION})
            if kinds:
                print(f"  {demangle([n])[0]}: {' '.join(kinds)}")
        print(f"== lib{lib}: functions that call through a pointer: {len(indirect)}")
    return bool(leaving)


def main():
    build, tree = sys.argv[1], sys.argv[2]
    show = {what for what in ("indirect", "exports", "preconditions")
            if os.environ.get(f"TW_ESCAPE_CHECK_{what.upper()}") == "1"}
    failed = False
    for lib in LIBRARIES:
        failed = check_library(build, tree, lib, show) or failed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
