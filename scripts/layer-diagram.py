#!/usr/bin/env python3
"""Draws the engine layer's diagram in docs/architecture.md from the build's own list of wings.

The wings, what each uses, which the top assembly links and which build alone has them come from
cmake/Wings.cmake (the list both the native and the web build read); what each wing is for, from
the title of its README.md. The diagram goes between the two marker lines of the page.

    scripts/layer-diagram.py          rewrite the diagram in docs/architecture.md
    scripts/layer-diagram.py --check  exit 1, showing the difference, when the page has drifted
"""
import difflib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
WINGS = ROOT / "cmake" / "Wings.cmake"
DOC = ROOT / "docs" / "architecture.md"
BEGIN = "<!-- layers: drawn by scripts/layer-diagram.py from cmake/Wings.cmake; edit those, not this -->"
END = "<!-- layers end -->"


def read_wings():
    """The declared wings in their order: name, uses, in the assembly, the one build that has it."""
    wings = []
    for number, line in enumerate(WINGS.read_text().splitlines(), 1):
        m = re.fullmatch(r"guide_declare_wing\(([a-z]+)((?: [A-Za-z]+)*)\)", line.strip())
        if not m:
            if line.startswith("guide_declare_wing("):
                sys.exit(f"{WINGS}:{number}: a declaration this script cannot read: {line}")
            continue
        words = m.group(2).split()
        uses, assembly, only, key = [], False, "", None
        for word in words:
            if word == "USES" or word == "ONLY":
                key = word
            elif word == "ASSEMBLY":
                assembly, key = True, None
            elif key == "USES":
                uses.append(word)
            elif key == "ONLY":
                only, key = word, None
            else:
                sys.exit(f"{WINGS}:{number}: unexpected word {word!r}: {line}")
        wings.append({"name": m.group(1), "uses": uses, "assembly": assembly, "only": only})
    if not wings:
        sys.exit(f"{WINGS}: no guide_declare_wing lines")
    return wings


def title(wing):
    readme = ROOT / "src" / "platform" / wing / "README.md"
    first = readme.read_text().splitlines()[0] if readme.exists() else ""
    m = re.fullmatch(rf"# {wing}: (.+)", first)
    if not m:
        sys.exit(f"{readme}: the first line should read '# {wing}: what the wing is for'")
    return m.group(1)


def diagram(wings):
    floor = {}
    for w in wings:  # a wing comes after the wings it uses (cmake/Wings.cmake checks it)
        floor[w["name"]] = 1 + max((floor[u] for u in w["uses"]), default=-1)
    width = max(len(w["name"]) for w in wings)
    lines = ["```", "floor  wing" + " " * (width - 4) + "  what it is for (its README)"]
    for level in range(max(floor.values()), -1, -1):
        for w in (w for w in wings if floor[w["name"]] == level):
            notes = []
            if w["uses"]:
                notes.append("uses " + " ".join(w["uses"]))
            if w["only"]:
                notes.append(f"{w['only']} build only")
            if not w["assembly"]:
                notes.append("not in the top assembly")
            lines.append(f"  {level:>2}   {w['name']:<{width}}  {title(w['name'])}")
            if notes:
                lines.append(" " * (9 + width) + "  (" + "; ".join(notes) + ")")
        if level:
            lines.append("")
    assembly = " ".join(w["name"] for w in wings if w["assembly"])
    lines += ["", "Platform.cpp, the top assembly (guide_platform), links: " + assembly, "```"]
    return lines


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__)
    page = DOC.read_text().splitlines()
    try:
        start, stop = page.index(BEGIN), page.index(END)
    except ValueError:
        sys.exit(f"{DOC}: the marker lines of the layer diagram are missing:\n{BEGIN}\n{END}")
    drawn = diagram(read_wings())
    if page[start + 1:stop] == drawn:
        return 0
    if check:
        diff = difflib.unified_diff(page[start + 1:stop], drawn, "docs/architecture.md", "cmake/Wings.cmake",
                                    lineterm="")
        print("docs/architecture.md: the layer diagram differs from the build's wings "
              "(scripts/layer-diagram.py redraws it):")
        print("\n".join(diff))
        return 1
    DOC.write_text("\n".join(page[:start + 1] + drawn + page[stop:]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
