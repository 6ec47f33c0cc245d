#!/usr/bin/env python3
"""scripts/check-file-local-names on pairs of small sources.

Each case is two sources of one target and the names the check must report.
The compiler is the oracle for the case itself: the two sources are
compiled as one batch, as a unity build would, and must fail exactly where
the case says they do (a name repeated as an overload compiles, yet the
rule refuses it: which overload a call reaches would depend on the batch).

Usage: check_file_local_names_test.py SOURCE_DIR CXX
"""

import importlib.machinery
import io
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

SOURCE_DIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
CXX = sys.argv[2] if len(sys.argv) > 2 else "g++"
check = importlib.machinery.SourceFileLoader(
    "check_file_local_names", str(SOURCE_DIR / "scripts/check-file-local-names")).load_module()

# (what, source a, source b, names reported, whether the two compile as one batch)
CASES = [
    # ---- Names the check must report.
    ("the same function in two anonymous namespaces",
     "namespace n { namespace { bool isFolder(const char* p) { return p; } } }",
     "namespace n { namespace {\nbool isFolder(const char* p) { return !p; }\n} }",
     {"n::isFolder"}, False),
    ("a static function and an anonymous one",
     "namespace n { static int twice(int x) { return 2 * x; } }",
     "namespace n { namespace { int twice(int x) { return x + x; } } int use() { return twice(1); } }",
     {"n::twice"}, False),
    ("two constants of one name and different values",
     "namespace n { constexpr int kMaxSpellings = 8; }",
     "namespace n { namespace { constexpr unsigned long kMaxSpellings = 4; } auto use = kMaxSpellings; }",
     {"n::kMaxSpellings"}, False),
    ("static variables, brace and parenthesis initialised",
     "static int counter = 0; static long total{1};",
     "namespace { int counter(3); } long total(4);",
     {"counter", "total"}, False),
    ("a lambda held by a constant",
     "const auto twice = [](int x) { return 2 * x; };",
     "namespace { auto twice = [](int x) { return x + x; }; } int use = twice(1);",
     {"twice"}, False),
    ("types, unscoped enumerators and a variable after a type's body",
     "namespace n { namespace { struct Names { int a; }; enum Kind { kFile, kFolder }; } "
     "static struct { int a; } table; }",
     "namespace n { class Names { int b; }; enum { kFolder = 3 }; struct Row { int a; } table[2]; }",
     {"n::Names", "n::kFolder", "n::table"}, False),
    ("a template function and a template specialisation",
     "namespace n { template <typename T> struct Is {}; namespace { template <typename T> T same(T x) { return x; } } "
     "template <> struct Is<int> { int a; }; }",
     "namespace n { template <typename T> struct Is; namespace { template <class T>\nT same(T x) { return x; } } "
     "template <> struct Is<int> { int b; }; }",
     {"n::same", "n::Is<int>"}, False),
    ("a name in a namespace nested in an anonymous one",
     "namespace n { namespace { namespace detail { int depth = 1; } } }",
     "namespace n { namespace { namespace detail { int depth = 2; } } }",
     {"n::detail::depth"}, False),
    ("aliases of different types, and using-declarations of different types",
     "namespace n { using Id = int; typedef long Size; namespace a { struct State {}; } using a::State; }",
     "namespace n { using Id = long; typedef int Size; namespace b { struct State {}; } using b::State; }",
     {"n::Id", "n::Size", "n::State"}, False),
    ("a using-declaration beside a definition",
     "namespace n { namespace t { int f(int); } using t::f; }",
     "namespace n { static int f(int x) { return x; } }",
     {"n::f"}, False),
    ("a definition after a constructor's member initialisers is still seen",
     "namespace { struct P { P(); int a_, b_; }; P::P() : a_{1}, b_(2) {} int kept = 0; }",
     "namespace { int kept = 1; }",
     {"kept"}, False),
    ("overloads in two sources: legal, and refused",
     "namespace n { namespace { int grouped(int count) { return count; } } }",
     "namespace n { namespace { int grouped(const char* text) { return *text; } } }",
     {"n::grouped"}, True),
    # ---- Legal sources the check must let pass.
    ("the same name in different namespaces",
     "namespace a { namespace { int isFolder(int x) { return x; } } }",
     "namespace b { namespace { int isFolder(int x) { return x; } } } static int isFolder(int x) { return x; }",
     set(), True),
    ("members, locals and parameters",
     "namespace n { struct A { static int make(int size) { static int calls = 0; return size + calls; } int size; }; "
     "inline int run() { int local = 1; auto inner = [](int size) { return size; }; return inner(local); } }",
     "namespace n { struct B { static int make(int size) { return size; } int size; }; "
     "inline int walk() { int local = 2; for (int i = 0; i < 2; ++i) local += i; return local; } }",
     set(), True),
    ("members defined outside their classes",
     "namespace n { struct A { static int count; void run(); A(); int a_; }; int A::count = 0; void A::run() {} "
     "A::A() : a_{1} {} }",
     "namespace n { struct B { static int count; void run(); }; int B::count = 1; void B::run() {} }",
     set(), True),
    ("declarations without definitions",
     "namespace n { struct Fwd; class Other; int declared(int); extern const int kShared; "
     "extern \"C\" { int cfunc(int); } static_assert(sizeof(int) == 4); }",
     "namespace n { struct Fwd; class Other; int declared(int); extern const int kShared; "
     "extern \"C\" { int cfunc(int); } static_assert(sizeof(int) == 4); }",
     set(), True),
    ("external functions, overloaded",
     "namespace n { int f(int x) { return x; } }",
     "namespace n { int f(long x) { return static_cast<int>(x); } }",
     set(), True),
    ("the same alias and the same using-declaration, spelled two ways",
     "namespace a { namespace b { struct X {}; } } namespace n { using Clock = long; using Row = a::b::X; "
     "namespace t { inline int g() { return 0; } } using t::g; }",
     "namespace n { using Clock = long; namespace ab = a::b; using Row = ab::X; using n::t::g; }",
     set(), True),
    ("macro uses, operators and scoped enumerators",
     "#define TEST(a, b) void a##_##b()\nnamespace { TEST(Suite, One) {} struct A {}; bool operator==(A, A) { "
     "return true; } enum class Kind { kFile }; }",
     "#define TEST(a, b) void a##_##b()\nnamespace { TEST(Suite, Two) {} struct B {}; bool operator==(B, B) { "
     "return true; } enum class Mode { kFile }; }",
     set(), True),
    ("names only in comments, strings and preprocessor lines",
     "// static int hidden = 1;\n/* namespace { int hidden2; } */\n#define OPEN {\n"
     "const char* const kTextA = R\"x({ namespace { int hidden3; } )x\";\nconstexpr long kBigA = 1'000'000;\n"
     "constexpr char kBraceA = '{';",
     "static const char* const kTextB = \"static int hidden = 1; {\";\n#define CLOSE }\n"
     "constexpr long kBigB = 0x1'0000;\nconstexpr char kBraceB = '}';",
     set(), True),
    ("a name defined twice in one source counts once",
     "#if 1\nstatic int once = 1;\n#else\nstatic int once = 2;\n#endif",
     "int other = 0;",
     set(), True),
]


def compiles_as_one_batch(a, b):
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        (folder / "a.cpp").write_text(a + "\n")
        (folder / "b.cpp").write_text(b + "\n")
        (folder / "unity.cxx").write_text('#include "a.cpp"\n#include "b.cpp"\n')
        run = subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-x", "c++", str(folder / "unity.cxx")],
                             capture_output=True, text=True)
        return run.returncode == 0


class Cases(unittest.TestCase):
    def test_reported_names(self):
        for what, a, b, names, _ in CASES:
            with self.subTest(what):
                found = check.clashes(["a.cpp", "b.cpp"], read={"a.cpp": a, "b.cpp": b}.get)
                self.assertEqual({name for _, _, name, _ in found}, names)
                self.assertTrue(all(path == "b.cpp" and other == "a.cpp" for path, _, _, other in found))

    def test_cases_agree_with_the_compiler(self):
        for what, a, b, _, compiles in CASES:
            with self.subTest(what):
                self.assertEqual(compiles_as_one_batch(a, b), compiles)

    def test_lines_name_the_second_definition(self):
        found = check.clashes(["a.cpp", "b.cpp"], read={"a.cpp": CASES[0][1], "b.cpp": CASES[0][2]}.get)
        self.assertEqual(found, [("b.cpp", 2, "n::isFolder", "a.cpp")])


class Program(unittest.TestCase):
    """The script over a configured build's batch files."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.build = self.folder / "build"

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.folder)])

    def source(self, name, text):
        path = self.folder / name
        path.write_text(text)
        return path

    def batch(self, target, number, *sources):
        unity = self.build / "Sources" / target / "CMakeFiles" / f"{target}.dir" / "Unity"
        unity.mkdir(parents=True, exist_ok=True)
        (unity / f"unity_{number}_cxx.cxx").write_text(
            "/* generated by CMake */\n\n" + "".join(f'#include "{s}"\n\n' for s in sources))

    def run_check(self):
        out = io.StringIO()
        with redirect_stderr(out):
            status = check.main(["check-file-local-names", str(self.build)])
        return status, out.getvalue()

    def test_a_clash_across_the_batches_of_a_target_fails(self):
        a = self.source("A.cpp", "namespace { int isFolder = 1; }")
        b = self.source("B.cpp", "\nnamespace { int isFolder = 2; }")
        self.batch("core", 0, a)
        self.batch("core", 1, b)
        status, said = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn(f"{b}:2: isFolder is file-local here and in {a}, both of target core", said)

    def test_other_targets_and_generated_sources_are_apart(self):
        a = self.source("A.cpp", "namespace { int isFolder = 1; }")
        b = self.source("B.cpp", "namespace { int isFolder = 2; }")
        self.batch("core", 0, a, self.build / "Generated.cpp")  # not made before the build
        self.batch("host", 0, b)
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_build_tree_nested_in_it_is_apart(self):
        a = self.source("A.cpp", "namespace { int isFolder = 1; }")
        self.batch("core", 0, a)
        nested = self.build / "Tests" / "plain"
        unity = nested / "CMakeFiles" / "core.dir" / "Unity"
        unity.mkdir(parents=True)
        (nested / "CMakeCache.txt").write_text("")
        (unity / "unity_0_cxx.cxx").write_text(f'#include "{a}"\n')
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_build_folder_without_batches_is_refused(self):
        self.build.mkdir()
        status, said = self.run_check()
        self.assertEqual(status, 2)
        self.assertIn("configure it first", said)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
