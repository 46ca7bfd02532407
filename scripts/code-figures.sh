#!/usr/bin/env bash
# The size of the C++ sources at a glance: the longest functions (file, name, lines) and the
# longest files, from a brace-matching scan of every .cpp and .h under the repository root (or
# the folder given). Left out: build trees (build*/), the tests (tests/ folders, *_test.cpp) and
# the fuzzers, which are not the product's code; --with-tests counts them too.
#
#   scripts/code-figures.sh [--with-tests] [--top N] [FOLDER]
set -euo pipefail

with_tests=0
top=5
root=""
while [ $# -gt 0 ]; do
    case "$1" in
    --with-tests) with_tests=1 ;;
    --top) top="$2"; shift ;;
    -h | --help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) root="$1" ;;
    esac
    shift
done
root="${root:-$(cd "$(dirname "$0")/.." && pwd)}"

exec python3 - "$root" "$with_tests" "$top" <<'PY'
import os, re, sys

root, with_tests, top = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3])

def sources():
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        parts = [] if rel == "." else rel.split(os.sep)
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build")
                         and (with_tests or d not in ("tests", "fuzz")))
        for f in sorted(files):
            if not f.endswith((".cpp", ".h")):
                continue
            if not with_tests and f.endswith(("_test.cpp", "_tests.cpp")):
                continue
            yield os.path.join(*parts, f) if parts else f

def blank_out(text):
    """The text with comments, strings and character literals replaced by spaces (lines kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i)); i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j])); i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i-1].isalnum() or text[i-1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                j = n if end < 0 else end + len(m.group(1)) + 2
                out.append(re.sub(r"[^\n]", " ", text[i:j])); i = j
            else:
                out.append(c); i += 1
        elif c in "\"'":
            if c == "'" and i > 0 and text[i-1].isalnum():  # digit separator: 1'000
                out.append(" "); i += 1; continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j])); i = j
        else:
            out.append(c); i += 1
    return "".join(out)

# What stands before a function body's "{": a name, its parameters, then qualifiers.
head = re.compile(r"([~\w:<>]+(?:\s*operator\s*[^\s(]+)?)\s*\(([^;{}]|\n)*\)\s*"
                  r"(?:const|noexcept|override|final|mutable|->\s*[\w:<>&*\s,]+|\s)*"
                  r"(?::[^;{}]*)?$", re.S)
keywords = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof"}

functions, files = [], []
for path in sources():
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    files.append((text.count("\n"), path))
    code = blank_out(text)
    stack = []  # (offset of "{", name of the function it opens or None)
    for i, c in enumerate(code):
        if c == "{":
            name = None
            # Only a body not inside another function's counts (lambdas belong to their function).
            if not any(s[1] for s in stack):
                before = code[max(0, i - 600):i]
                cut = max(before.rfind(";"), before.rfind("}"), before.rfind("{"))
                m = head.search(before[cut + 1:])
                if m:
                    word = m.group(1).split("::")[-1]
                    if word not in keywords:
                        name = m.group(1)
            stack.append((i, name))
        elif c == "}" and stack:
            start, name = stack.pop()
            if name:
                first = code.count("\n", 0, start) + 1
                last = code.count("\n", 0, i) + 1
                functions.append((last - first + 1, path, name, first))

print(f"Longest functions (of {len(functions)}):")
for lines, path, name, first in sorted(functions, key=lambda f: (-f[0], f[1], f[3]))[:top]:
    print(f"  {lines:5d}  {path}:{first}  {name}")
print(f"Longest files (of {len(files)}, {sum(f[0] for f in files)} lines):")
for lines, path in sorted(files, key=lambda f: (-f[0], f[1]))[:top]:
    print(f"  {lines:5d}  {path}")
PY
