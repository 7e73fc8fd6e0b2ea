#!/usr/bin/env python3
"""Writes the help patchers of docs/help from the compact examples of
tools/help/examples.txt.

    make_help.py [EXAMPLES] [FOLDER]      write FOLDER/NAME.zamhelp for each
    make_help.py --check [EXAMPLES] [FOLDER]
                                          exit 1 when a file of FOLDER differs
                                          from what the examples make

The examples file is a list of help patchers, each opened by "== NAME" (the
help name of its class: the file is NAME.zamhelp).  Inside one:

    title TEXT          the first comment, at the top
    intro TEXT          a comment under the title (several lines allowed)
    LABEL: BOX TEXT     an object box; "<- SOURCE ..." at the end of the line
                        joins outlets of earlier boxes to it: "a" is outlet 0
                        of box a to inlet 0, "a:2" outlet 2 to inlet 0,
                        "a>1" outlet 0 to inlet 1, "a:2>1" outlet 2 to inlet 1
    LABEL= {JSON}       a box of another class, its dictionary given whole
                        (the id and the place are added); "<- ..." as above
    LABEL: p NAME [<- SOURCE ...] {
                        a subpatcher box whose boxes follow, up to a line "}"
    # TEXT              a comment beside the box before it
    column              the next boxes go into a new column at the right
    console TEXT        a line the console shows when the patcher opens,
                        written as the comment "Console: TEXT" (the test of
                        the shipped patchers checks each of them, in order)

A label is optional when no cord starts at the box.  The patchers are
written as the program writes JSON: tab indents, one value a line.
"""
import json
import os
import re
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

ROW = 34.0
TOP = 16.0
LEFT = 20.0
COLUMN = 250.0
NOTE_GAP = 24.0
CHAR = 7.0
TEXT_CHAR = 5.6
LINE = 14.0


def width_of(text, least=36.0):
    return float(max(least, round(len(text) * CHAR + 16.0)))


def comment(ident, text, x, y, w=None):
    """A comment box of the width w: its text broken into lines that fit
    (a loaded comment widens to its longest line)."""
    if w is None:
        w = min(520.0, width_of(text))
    per_line = max(8, int((w - 8.0) / TEXT_CHAR))
    lines = textwrap.wrap(text, per_line, break_long_words=False, break_on_hyphens=False) or [""]
    return {"box": {"zamclass": "comment", "id": ident, "text": "\n".join(lines),
                    "patching_rect": [x, y, w, LINE * len(lines) + 6.0]}}


SOURCE = re.compile(r"^([A-Za-z_][\w]*)(?::(\d+))?(?:>(\d+))?$")


class Patcher:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.boxes = []
        self.lines = []
        self.labels = {}
        self.count = 0
        self.title = None
        self.intro = []
        self.items = []  # ("box", dict, label, sources) / ("note", text) / ("column",)
        self.console = []

    def ident(self):
        self.count += 1
        return "obj-%d" % self.count

    def fail(self, message):
        raise SystemExit("%s: help patcher %s: %s" % (self.line, self.name, message))

    def build(self):
        """The patcher dictionary: title and intro at the top, the example
        below in its columns, the console lines under it."""
        y = TOP
        if self.title:
            self.boxes.append(comment(self.ident(), self.title, LEFT, y, 520.0))
            self.boxes[-1]["box"]["fontface"] = 1
            y += 26.0
        for text in self.intro:
            box = comment(self.ident(), text, LEFT, y, 520.0)
            self.boxes.append(box)
            y += box["box"]["patching_rect"][3] + 4.0
        top = y + 10.0
        x, y, bottom = LEFT, top, top
        previous = None
        for item in self.items:
            if item[0] == "column":
                x += COLUMN
                y = top
                previous = None
                continue
            if item[0] == "note":
                if previous is None:
                    self.fail("a note without a box before it")
                px, py, pw = previous
                self.boxes.append(comment(self.ident(), item[1], px + pw + 12.0, py, 220.0))
                continue
            _, box, label, sources = item
            ident = self.ident()
            text = box.get("text", "")
            w = box.pop("_width", None) or width_of(text)
            h = box.pop("_height", None) or 22.0
            box["id"] = ident
            box["patching_rect"] = [x, y, w, h]
            self.boxes.append({"box": box})
            if label:
                if label in self.labels:
                    self.fail("label %s used twice" % label)
                self.labels[label] = ident
            for s in sources:
                m = SOURCE.match(s)
                if not m:
                    self.fail("bad source %r" % s)
                src, outlet, inlet = m.group(1), int(m.group(2) or 0), int(m.group(3) or 0)
                if src not in self.labels:
                    self.fail("unknown label %s" % src)
                self.lines.append({"patchline": {"source": [self.labels[src], outlet],
                                                 "destination": [ident, inlet]}})
            previous = (x, y, w)
            y += h + ROW - 22.0
            bottom = max(bottom, y)
        y = bottom + 14.0
        if self.console:
            self.boxes.append(comment(self.ident(), "When the patcher opens, the console shows:", LEFT, y, 520.0))
            y += 22.0
            for text in self.console:
                self.boxes.append(comment(self.ident(), "Console: " + text, LEFT + 12.0, y, 508.0))
                y += 20.0
        # The window holds the canvas and its menu bar.
        height = max(200.0, y + 60.0)
        return {"fileversion": 1, "rect": [60.0, 90.0, 640.0, height],
                "boxes": self.boxes, "lines": self.lines}


def parse(path):
    """The help patchers of the examples file, by name, in order."""
    out = []
    stack = []
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (os.path.basename(path), number)
            line = raw.rstrip("\n")
            stripped = line.strip()
            if not stripped or stripped.startswith(";;"):
                continue
            if stripped.startswith("== "):
                if stack:
                    raise SystemExit("%s: a subpatcher is not closed" % where)
                current = Patcher(stripped[3:].strip(), where)
                out.append(current)
                continue
            if current is None:
                raise SystemExit("%s: text before the first help patcher" % where)
            target = stack[-1][0] if stack else current
            word, _, rest = stripped.partition(" ")
            if stripped == "}":
                if not stack:
                    target.fail("a } without a subpatcher")
                inner, box, label, sources, parent = stack.pop()
                box["patcher"] = inner.build()
                parent.items.append(("box", box, label, sources))
                continue
            if word == "title":
                target.title = rest
            elif word == "intro":
                target.intro.append(rest)
            elif word == "#":
                target.items.append(("note", rest))
            elif word == "console":
                current.console.append(rest)
            elif stripped == "column":
                target.items.append(("column",))
            else:
                m = re.match(r"^(?:([A-Za-z_]\w*)(:|=)\s*)?(.*)$", stripped)
                label, kind, body = m.group(1), m.group(2), m.group(3)
                opens = kind != "=" and body.endswith("{")
                if opens:
                    body = body[:-1].rstrip()
                sources = []
                if " <- " in body or body.startswith("<- "):
                    body, _, srcs = body.partition("<-")
                    body = body.strip()
                    sources = srcs.split()
                if kind == "=":
                    try:
                        box = json.loads(body)
                    except ValueError as e:
                        target.fail("%s: bad box dictionary: %s" % (where, e))
                elif opens:
                    if not (body.startswith("p ") or body.startswith("patcher ")):
                        target.fail("%s: only a subpatcher box opens a block" % where)
                    text = body
                    box = {"zamclass": "newobj", "text": text}
                    stack.append((Patcher(text, where), box, label, sources, target))
                    continue
                else:
                    box = {"zamclass": "newobj", "text": body}
                target.items.append(("box", box, label, sources))
    if stack:
        raise SystemExit("%s: a subpatcher is not closed at the end" % path)
    return out


def text_of(patcher):
    return json.dumps({"patcher": patcher.build()}, indent="\t", ensure_ascii=False) + "\n"


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    examples = args[0] if args else os.path.join(HERE, "examples.txt")
    folder = args[1] if len(args) > 1 else os.path.join(ROOT, "docs", "help")
    patchers = parse(examples)
    names = [p.name for p in patchers]
    twice = sorted({n for n in names if names.count(n) > 1})
    if twice:
        raise SystemExit("help patchers named twice: " + ", ".join(twice))
    differ = []
    for p in patchers:
        file = os.path.join(folder, p.name + ".zamhelp")
        text = text_of(p)
        if check:
            try:
                with open(file, encoding="utf-8") as f:
                    if f.read() != text:
                        differ.append(file)
            except OSError:
                differ.append(file)
        else:
            with open(file, "w", encoding="utf-8") as f:
                f.write(text)
    if check:
        for file in sorted(os.listdir(folder)):
            if file.endswith(".zamhelp") and file[:-8] not in names:
                differ.append(os.path.join(folder, file) + " (not made from the examples)")
        for d in differ:
            print("differs from the examples: " + d)
        return 1 if differ else 0
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
