// The inspector box: from a selection change to a table whose rows are all
// in the model, for 1, 10 and 500 selected boxes.  As the shared inspector
// window does when the selection changes, each round makes a new inspector
// box for the selected boxes (a box dictionary with "inspectees" sent to
// the patcher) and counts the rows of its table; the box is freed outside
// the timed part.  The boxes are object boxes holding a small plug-in
// object with attributes in categories, so both row levels are built.  The
// reference does the same choice and order of names with plain containers:
// the attribute names of the first box and of its object, kept when every
// other box (object) has them, put into a std::vector and sorted by
// category, order and label with std::stable_sort.  "vs_ref" is the
// inspector's time over the reference's.
#include <benchmark/benchmark.h>

#include "bench/box_bench_support.h"

#include "zam/zam.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

t_symbol *S(const char *s) { return gensym(s); }

// The plug-in object inside each box: a dozen attributes in four
// categories, with orders and labels as real objects have them.
struct Thing {
    t_object ob;
    double gain, pan, width, height;
    t_atom_long steps, mode, channels, voices;
    t_symbol *name, *file;
    double color[4];
    double range[2];
};

t_class *s_thing_class = nullptr;

void *thing_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<Thing *>(object_alloc(s_thing_class));
    if (!x) return nullptr;
    x->name = S("thing");
    x->file = S("");
    return x;
}

void thing_class() {
    if (s_thing_class) return;
    t_class *c = class_new("inspbench_thing", as_method(thing_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
    struct A {
        const char *name, *type, *category, *label;
        size_t offset;
        int order;
    };
    const A attrs[] = {
        {"gain", "float64", "Value", "Gain", offsetof(Thing, gain), 1},
        {"pan", "float64", "Value", "Pan", offsetof(Thing, pan), 2},
        {"width", "float64", "Appearance", "Width", offsetof(Thing, width), 0},
        {"height", "float64", "Appearance", "Height", offsetof(Thing, height), 0},
        {"steps", "long", "Behavior", "Steps", offsetof(Thing, steps), -1},
        {"mode", "long", "Behavior", "Mode", offsetof(Thing, mode), 0},
        {"channels", "long", "Behavior", "Channels", offsetof(Thing, channels), 3},
        {"voices", "long", "Value", "Voices", offsetof(Thing, voices), 0},
        {"name", "symbol", "Value", "Name", offsetof(Thing, name), 0},
        {"file", "symbol", "File", "File", offsetof(Thing, file), 0},
    };
    for (const A &a : attrs) {
        class_addattr(c, attr_offset_new(a.name, S(a.type), 0, nullptr, nullptr, static_cast<long>(a.offset)));
        class_attr_addattr_format(c, a.name, "category", S("symbol"), 0, "s", S(a.category));
        class_attr_addattr_format(c, a.name, "label", S("symbol"), 0, "s", S(a.label));
        class_attr_addattr_format(c, a.name, "order", S("long"), 0, "l", static_cast<t_atom_long>(a.order));
    }
    class_addattr(c, attr_offset_array_new("color", S("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Thing, color)));
    class_attr_addattr_parse(c, "color", "category", S("symbol"), 0, "Color");
    class_attr_addattr_parse(c, "color", "style", S("symbol"), 0, "rgba");
    class_addattr(c, attr_offset_array_new("range", S("float64"), 2, 0, nullptr, nullptr, 0, offsetof(Thing, range)));
    class_register(S("box"), c);
    s_thing_class = c;
}

// A patcher of object boxes holding the plug-in object.
struct Patch {
    t_object *patcher = nullptr;
    std::vector<t_object *> boxes;
    explicit Patch(int n) {
        boxbench::up();
        jinspector_initclass();
        thing_class();
        t_dictionary *d = dictionary_sprintf("@defrect 0 0 1000 800");
        t_atom a;
        atom_setobj(&a, d);
        patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
        object_free(d);
        for (int i = 0; i < n; i++)
            if (t_object *b = newobject_sprintf(patcher, "@zamclass newobj @patching_rect %d %d 60. 22. @text inspbench_thing",
                                                10 + (i % 20) * 70, 10 + (i / 20) * 30))
                boxes.push_back(b);
    }
    ~Patch() { object_free(patcher); }
};

// The box dictionary of an inspector for the boxes, sent to the patcher as
// the shared window does.
t_object *make_inspector(t_object *patcher, const std::vector<t_object *> &boxes) {
    t_dictionary *box = dictionary_sprintf("@zamclass inspector @patching_rect 0. 0. 500. 400. @autosize 1 "
                                           "@fontname Arial @fontsize 14. @rowheight 21. @boxtarget 1 @attrvisible 0");
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    // References: the dictionary must not own the boxes.
    dictionary_appendatoms_flags(box, S("inspectees"), static_cast<t_atom_long>(atoms.size()), atoms.data(),
                                 DICTIONARY_ENTRY_REF);
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, S("box"), box);
    t_object *insp = newobject_fromdictionary(patcher, outer);
    object_free(outer);
    return insp;
}

// ---- The reference: the same names chosen and ordered with plain
// containers. ----

struct RefRow {
    std::string category, label;
    t_atom_long order;
    bool objlevel;
};

std::string aa_text(t_object *o, t_symbol *name, const char *aa, const char *fallback) {
    t_symbol *s = object_attr_getsym(object_attr_get(o, name), S(aa));
    return s && *s->s_name ? s->s_name : fallback;
}

void ref_names(t_object *first, const std::vector<t_object *> &others, bool objlevel, std::vector<RefRow> &out) {
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(first, &n, &names);
    for (t_atom_long i = 0; i < n; i++) {
        bool common = true;
        for (t_object *o : others)
            if (!object_attr_get(o, names[i])) {
                common = false;
                break;
            }
        if (!common) continue;
        out.push_back(RefRow{aa_text(first, names[i], "category", "zzz"), aa_text(first, names[i], "label", names[i]->s_name),
                             object_attr_attr_getlong(first, names[i], S("order")), objlevel});
    }
    if (names) sysmem_freeptr(names);
}

size_t reference_rows(const std::vector<t_object *> &boxes) {
    std::vector<RefRow> rows;
    std::vector<t_object *> objs;
    for (t_object *b : boxes) objs.push_back(jbox_get_object(b));
    ref_names(objs[0], std::vector<t_object *>(objs.begin() + 1, objs.end()), true, rows);
    ref_names(boxes[0], std::vector<t_object *>(boxes.begin() + 1, boxes.end()), false, rows);
    auto rank = [](t_atom_long o) { return o > 0 ? o : o == 0 ? INT64_MAX / 2 : INT64_MAX / 2 - o; };
    std::stable_sort(rows.begin(), rows.end(), [&](const RefRow &a, const RefRow &b) {
        if (a.objlevel != b.objlevel) return a.objlevel;
        if (int c = std::strcmp(a.category.c_str(), b.category.c_str())) return c < 0;
        if (rank(a.order) != rank(b.order)) return rank(a.order) < rank(b.order);
        return std::strcmp(a.label.c_str(), b.label.c_str()) < 0;
    });
    return rows.size();
}

void BM_SelectionToTable(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Patch patch(n);
    if (static_cast<int>(patch.boxes.size()) != n) {
        state.SkipWithError("boxes not made");
        return;
    }
    double ours = 0, reference = 0, rounds = 0;
    t_atom_long rows = 0;
    size_t refrows = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        t_object *insp = make_inspector(patch.patcher, patch.boxes);
        t_jdataview *dv = insp ? reinterpret_cast<t_jdataview *>(
                                     jinspector_getdataview(reinterpret_cast<t_jinspector *>(jbox_get_object(insp))))
                               : nullptr;
        rows = dv ? jdataview_getnumrows(dv) : 0;
        const double dt = seconds_since(t);
        state.SetIterationTime(dt);
        ours += dt;
        if (!insp || rows == 0) {
            state.SkipWithError("no table");
            break;
        }
        object_free(insp);
        t = Clock::now();
        refrows = reference_rows(patch.boxes);
        benchmark::DoNotOptimize(refrows);
        reference += seconds_since(t);
        rounds++;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["ref_rows"] = static_cast<double>(refrows);
    state.counters["vs_ref"] = reference > 0 ? ours / reference : 0;
    state.counters["ref_us"] = rounds > 0 ? reference * 1e6 / rounds : 0;
}
BENCHMARK(BM_SelectionToTable)->Arg(1)->Arg(10)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
