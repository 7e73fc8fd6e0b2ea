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

Each box goes below the boxes that feed it, as near as it can to the outlet
of its first cord, where it overlaps no box and no cord runs across it, and
where none of its own cords runs across another box (the test of the
shipped patchers checks this with the program's own cord ends).  The cords
of one outlet keep the order in which they send (the program sends to the
rightmost inlet first), and inlet and outlet boxes keep their order.
"""
import json
import math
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
NOTE_GAP = 12.0
CHAR = 7.0
TEXT_CHAR = 5.6
LINE = 12.0
BOX_HEIGHT = 18.0
IO_SIZE = 25.0
GAP = ROW - BOX_HEIGHT
SPACE = 8.0       # kept between two boxes
CLEAR = 3.0       # kept between a cord and a box it passes
STEP = 2.0
REACH = 1400.0
RAY = 250.0       # what covering the way down of a cord still to come costs
DROP = ROW / 2    # the step down from the first place below the sources
DROP_COST = 50.0  # what each step down costs

# The inlets and outlets of the classes an example uses, for placing the
# boxes so that no cord runs across another box: (inlets, outlets), or a
# function of the arguments.
BINARY = (2, 1)
PORTS = {
    "t": lambda a: (1, len(a) or 2), "trigger": lambda a: (1, len(a) or 2),
    "b": lambda a: (1, int(a[0]) if a else 2), "bangbang": lambda a: (1, int(a[0]) if a else 2),
    "pack": lambda a: (max(2, len(a)), 1), "list": lambda a: (max(2, len(a)), 1),
    "unpack": lambda a: (1, len(a) or 2),
    "route": lambda a: (1, len(a) + 1), "messfilt": lambda a: (1, len(a) + 1),
    "sel": lambda a: (2, 2) if len(a) <= 1 else (1, len(a) + 1),
    "select": lambda a: (2, 2) if len(a) <= 1 else (1, len(a) + 1),
    "gate": lambda a: (2, int(a[0]) if a else 1),
    "switch": lambda a: ((int(a[0]) if a else 2) + 1, 1),
    "pvar": lambda a: (1, int(a[1]) if len(a) > 1 else 1),
    "menubar": lambda a: (1, int(a[0]) if a else 1),
    "print": (1, 0), "s": (1, 0), "send": (1, 0), "r": (0, 1), "receive": (0, 1),
    "active": (0, 1), "closebang": (0, 1), "freebang": (0, 1),
    "accum": (3, 1), "bag": BINARY, "random": BINARY, "setclock": BINARY,
    "i": BINARY, "int": BINARY, "f": BINARY, "float": BINARY,
    "fswap": (2, 2), "swap": (2, 2), "stripnote": (2, 2),
    "bendin": (1, 2), "bendout": (2, 0), "change": (1, 3), "ctlin": (1, 3), "ctlout": (3, 0),
    "ezquery": (1, 0), "follow": (1, 2), "grab": (1, 2), "key": (1, 4), "keyup": (1, 4),
    "midiformat": (7, 1), "midiout": (1, 0), "midiparse": (1, 7), "notein": (1, 3), "noteout": (3, 0),
    "opened": (1, 3), "pgmin": (1, 2), "pgmout": (2, 0), "polyin": (1, 3), "polyout": (3, 0),
    "seq": (1, 2), "thispatcher": (1, 2), "touchin": (1, 2), "touchout": (2, 0),
    "inlet": (0, 1), "outlet": (1, 0),
}
for op in "+ - * / % < > <= >= == != & | && || << >>".split():
    PORTS[op] = BINARY
CLASS_PORTS = {"inlet": (0, 1), "outlet": (1, 0), "preset": (1, 4), "tab": (0, 2), "jweb": (1, 1),
               "fpic": (0, 0), "zoomer": (0, 0), "searchentry": (0, 0), "comment": (0, 0)}
DOLLAR = re.compile(r"\$[if](\d+)")
MADE = re.compile(r"\bscript newdefault \S+ (\d+) (\d+) (.+)$")


def io_boxes(patcher):
    """How many inlet and outlet boxes a patcher dictionary holds."""
    ins = outs = 0
    for b in patcher.get("boxes", []):
        b = b["box"]
        kind = b.get("text") if b.get("zamclass") == "newobj" else b.get("zamclass")
        ins += kind == "inlet"
        outs += kind == "outlet"
    return ins, outs


def ports_of(box):
    """(inlets, outlets) of a box as the program makes it."""
    cls = box.get("zamclass")
    if "patcher" in box:
        return io_boxes(box["patcher"])
    if cls != "newobj":
        return CLASS_PORTS.get(cls, (1, 1))
    words = box.get("text", "").split() or [""]
    name, args = words[0], words[1:]
    if name in ("expr", "if"):
        return max([1] + [int(n) for n in DOLLAR.findall(box["text"])]), 1
    known = PORTS.get(name, (1, 1))
    return known(args) if callable(known) else known


def port_place(width, n, count):
    """The left edge and the width of inlet (outlet) n of count on a box of
    that width, from the box's left edge, as the program places it."""
    target, ratio, m = 9.0, 0.85, 9.5
    if count < 2:
        return m - target / 2, target
    w = min((width - 2 * m) * ratio / (count - ratio), target)
    if w < 4:
        w = 4.0
        if 4 * count > width - 2 * m + 4:
            m = max((width - 4 * (count - 1)) / 2, 0.0)
    return max(m + n * (width - 2 * m) / (count - 1) - w / 2, 0.0), w


def port_x(width, n, count):
    """The centre of inlet (outlet) n, where its cords end."""
    x, w = port_place(width, n, count)
    return x + w / 2


def fires_first(a, b):
    """True when an outlet sends to the inlet standing at a before the one
    at b: the one further right first, then, at the same x, the lower one."""
    d = a[0] - b[0] if a[0] != b[0] else a[1] - b[1]
    return math.trunc(d) > 0


def receiver(x, y, width, n, count):
    """Where the program takes an inlet to stand when it orders the cords of
    an outlet: the box's place and the inlet's whole x."""
    return (x + math.trunc(port_place(width, n, count)[0]), y)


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


def grown(r, d):
    return (r[0] - d, r[1] - d, r[2] + 2 * d, r[3] + 2 * d)


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def crosses(p, q, r):
    """True when the segment from p to q passes through the rectangle r."""
    t0, t1 = 0.0, 1.0
    dx, dy = q[0] - p[0], q[1] - p[1]
    for pi, qi in ((-dx, p[0] - r[0]), (dx, r[0] + r[2] - p[0]), (-dy, p[1] - r[1]), (dy, r[1] + r[3] - p[1])):
        if pi == 0:
            if qi <= 0:
                return False
            continue
        t = qi / pi
        if pi < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
        if t0 >= t1:
            return False
    return True


SOURCE = re.compile(r"^([A-Za-z_][\w]*)(?::(\d+))?(?:>(\d+))?$")


class Placed:
    """A box placed: its rectangle, its ports, its notes beside it."""
    def __init__(self, ident, rect, ports, notes):
        self.ident, self.rect, self.ports, self.notes = ident, rect, ports, notes

    def outlet(self, n):
        x, y, w, h = self.rect
        return (x + port_x(w, n, self.ports[1]), y + h - 1.0)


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

    def units(self):
        """The example's boxes with their notes, their cords resolved, and
        the column breaks: ("box", box, ident, cords, notes) with cords
        [(source ident, outlet, inlet)] and notes [(ident, text)], or
        ("column",)."""
        out = []
        for item in self.items:
            if item[0] == "column":
                out.append(("column",))
                continue
            if item[0] == "note":
                if not out or out[-1][0] != "box":
                    self.fail("a note without a box before it")
                out[-1][4].append((self.ident(), item[1]))
                continue
            _, box, label, sources = item
            ident = self.ident()
            cords = []
            for s in sources:
                m = SOURCE.match(s)
                if not m:
                    self.fail("bad source %r" % s)
                src, outlet, inlet = m.group(1), int(m.group(2) or 0), int(m.group(3) or 0)
                if src not in self.labels:
                    self.fail("unknown label %s" % src)
                cords.append((self.labels[src], outlet, inlet))
            if label:
                if label in self.labels:
                    self.fail("label %s used twice" % label)
                self.labels[label] = ident
            out.append(("box", box, ident, cords, []))
        return out

    def place(self, units, top):
        """Places each box (with its notes at its right) at the first place
        below its sources from which every cord reaches it without running
        across another box and where it covers no box and no cord: close to
        the outlet that feeds it, out of the way of the cords still to come
        that go further down.  The boxes of a "column" go to the right of
        everything before them."""
        placed = {}
        rects = []   # (rect, ident of the box it is or is the note of, is a note)
        # A box that the example makes by scripting as it runs keeps its
        # place free.
        for u in units:
            m = u[0] == "box" and MADE.search(u[1].get("text", ""))
            if m:
                rects.append(((float(m.group(1)), float(m.group(2)), width_of(m.group(3)), BOX_HEIGHT), None, True))
        cords = []   # (start, end, source ident, destination ident)
        depth, column, c = {}, {}, 0
        for u in units:
            if u[0] == "column":
                c += 1
            else:
                depth[u[2]] = 1 + max([depth[s] for s, _, _ in u[3]] or [-1])
                column[u[2]] = c
        waiting = {}  # source ident -> [(outlet, destination ident)] not yet drawn
        for u in units:
            if u[0] == "box":
                for src, outlet, _ in u[3]:
                    waiting.setdefault(src, []).append((outlet, u[2]))

        def ways(ident):
            """Where the cords still to come (but the box's own) will run,
            roughly: straight down to the row of their box (past this box
            when theirs comes later), or to the left of its column."""
            out = []
            for s, later in waiting.items():
                if s not in placed:
                    continue
                for o, d in later:
                    if d == ident:
                        continue
                    p = placed[s].outlet(o)
                    y = p[1] + (depth[d] - depth[s] - 1) * ROW + GAP
                    x = p[0] if column[d] == column[s] else LEFT + COLUMN * column[d] + 10.0
                    if x == p[0] and depth[d] > depth[ident]:
                        y = p[1] + 1e5  # below this box, wherever it goes
                    out.append((p, (x, y)))
            return out

        # Where the boxes stood when the examples were one box a row in
        # their columns: the cords of one outlet keep the order in which
        # they sent from there.
        old, c, y = {}, 0, top
        for u in units:
            if u[0] == "column":
                c, y = c + 1, top
                continue
            box = u[1]
            w = box.get("_width") or width_of(box.get("text", ""))
            old[u[2]] = (LEFT + COLUMN * c, y, w, ports_of(box)[0])
            y += (box.get("_height") or 22.0) + ROW - 22.0
        drawn = {}  # (source ident, outlet) -> [(receiver, destination ident, inlet)]
        left, previous_y, io_right, c = LEFT, top, {}, 0
        for u in units:
            if u[0] == "column":
                c += 1
                left = max([LEFT + COLUMN * c] + [r[0] + r[2] + 40.0 for r, _, _ in rects])
                previous_y = top
                continue
            _, box, ident, ins, notes = u
            text = box.get("text", "")
            kind = text if box.get("zamclass") == "newobj" else box.get("zamclass")
            if box.get("zamclass") == "newobj" and text in ("inlet", "outlet"):
                w = h = IO_SIZE
            else:
                w = box.pop("_width", None) or width_of(text)
                h = box.pop("_height", None) or (BOX_HEIGHT if box.get("zamclass") == "newobj" else 22.0)
            ports = ports_of(box)
            for src, outlet, inlet in ins:
                if outlet >= placed[src].ports[1] or inlet >= ports[0]:
                    self.fail("the cord from %s:%d to %s>%d meets no port" % (src, outlet, ident, inlet))
            made = [comment(n, t, 0.0, 0.0, 220.0) for n, t in notes]
            heights = [c["box"]["patching_rect"][3] for c in made]
            # Inlet and outlet boxes keep their order from left to right.
            least_x = max(left, io_right.get(kind, left))
            if ins:
                y0 = max(placed[s].rect[1] + placed[s].rect[3] for s, _, _ in ins) + GAP
                src, outlet, inlet = ins[0]
                want = placed[src].outlet(outlet)[0] - port_x(w, inlet, ports[0])
            else:
                y0, want = previous_y, least_x
            rays = ways(ident)
            best = None
            xs = sorted((least_x + STEP * k for k in range(int(REACH / STEP))), key=lambda x: (abs(x - want), x))
            for row in range(120):
                y = y0 + row * DROP
                if best and best[0] <= row * DROP_COST:
                    break
                for x in xs:
                    cost = row * DROP_COST + abs(x - want)
                    if best and cost >= best[0]:
                        break
                    r = (x, y, w, h)
                    mine = [r] + [(x + w + NOTE_GAP, y, 220.0, hh) for hh in heights]
                    cost += RAY * sum(1 for p, q in rays if crosses(p, q, (x - 6, y, w + 12, h)))
                    if best and cost >= best[0]:
                        continue
                    if any(overlap(grown(m, SPACE / 2), grown(o, SPACE / 2)) for m in mine for o, _, _ in rects):
                        continue
                    if any(crosses(p, q, grown(m, CLEAR)) for p, q, _, _ in cords for m in mine):
                        continue
                    new = [(placed[s].outlet(o), (x + port_x(w, i, ports[0]), y), s) for s, o, i in ins]
                    if any(crosses(p, q, grown(o, CLEAR)) for p, q, s in new for o, owner, note in rects
                           if note or owner != s):
                        continue
                    if any(crosses(p, q, grown(m, CLEAR)) for p, q, _ in new for m in mine[1:]):
                        continue
                    if any(fires_first(receiver(x, y, w, i, ports[0]), at) !=
                           fires_first(receiver(ox, oy, ow, i, on), receiver(*old[d][:3], j, old[d][3]))
                           for s, o, i in ins for at, d, j in drawn.get((s, o), [])
                           for ox, oy, ow, on in [old[ident]]):
                        continue
                    best = (cost, r, mine, new)
            if not best:
                self.fail("no place for the box %s" % ident)
            _, r, mine, new = best
            placed[ident] = Placed(ident, r, ports, notes)
            box["id"] = ident
            box["patching_rect"] = list(r)
            self.boxes.append({"box": box})
            rects.append((r, ident, False))
            for (n, t), m in zip(notes, mine[1:]):
                self.boxes.append(comment(n, t, m[0], m[1], 220.0))
                rects.append((m, ident, True))
            for p, q, s in new:
                cords.append((p, q, s, ident))
            for s, o, i in ins:
                drawn.setdefault((s, o), []).append((receiver(r[0], r[1], w, i, ports[0]), ident, i))
                self.lines.append({"patchline": {"source": [s, o], "destination": [ident, i]}})
                waiting[s].remove((o, ident))
            if kind in ("inlet", "outlet"):
                io_right[kind] = r[0] + r[2] + SPACE
            previous_y = r[1]
        return max([r[1] + r[3] for r, _, _ in rects] or [top]), max([r[0] + r[2] for r, _, _ in rects] or [LEFT])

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
        bottom, right = self.place(self.units(), y + 10.0)
        y = bottom + 14.0 + GAP
        if self.console:
            self.boxes.append(comment(self.ident(), "When the patcher opens, the console shows:", LEFT, y, 520.0))
            y += 22.0
            for text in self.console:
                self.boxes.append(comment(self.ident(), "Console: " + text, LEFT + 12.0, y, 508.0))
                y += 20.0
        # The window holds the canvas and its menu bar.
        height = max(200.0, y + 60.0)
        width = max(640.0, right + 40.0)
        return {"fileversion": 1, "rect": [60.0, 90.0, width, height],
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
