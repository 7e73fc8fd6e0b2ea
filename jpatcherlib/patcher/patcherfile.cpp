// The patcher file: the writer that turns a patcher into its dictionary
// (settings in a fixed key order, boxes front-most first, cords newest
// first), the reader that fills a new patcher from one (settings, then the
// boxes, then the cords joined by box id), placeholder boxes for classes
// that cannot be made, the prototype writer, the palette query and the
// canonical order of a patcher dictionary.  Main thread only.
//
// Settings are written from the patcher's fields and read through the
// attribute of the same name when the class has one (so that its setter
// clips and notifies), else straight into the field.
#include "jpatcherlib/patcher/patcher_internal.h"
#include "jpatcherlib/patcher/depth_internal.h"
#include "core/files/collectives/patcher_links.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#include "core/data/dictionary_internal.h"
#include "core/files/replacefile_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zam_jpatcher;

namespace {


// Equal text gives the same t_symbol pointer from gensym, so the code below compares keys and
// class names by pointer. Holding the symbols here also saves a table lookup at each use.
struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *nobox = gensym("nobox");
    t_symbol *box = gensym("box");
    t_symbol *P = gensym("#P");
    t_symbol *patcher = gensym("patcher");
    t_symbol *boxes = gensym("boxes");
    t_symbol *lines = gensym("lines");
    t_symbol *patchline = gensym("patchline");
    t_symbol *jpatchline = gensym("jpatchline");
    t_symbol *juibogus = gensym("juibogus");
    t_symbol *bpatcher = gensym("bpatcher");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *appendtodictionary = gensym("appendtodictionary");
    t_symbol *restorefromdictionary = gensym("restorefromdictionary");
    t_symbol *saveattributes = gensym("saveattributes");
    t_symbol *attributedefiner = gensym("##attributedefiner##");
    t_symbol *fileversion = gensym("fileversion");
    t_symbol *appversion = gensym("appversion");
    t_symbol *major = gensym("major");
    t_symbol *minor = gensym("minor");
    t_symbol *revision = gensym("revision");
    t_symbol *rect = gensym("rect");
    t_symbol *bgcolor = gensym("bgcolor");
    t_symbol *bglocked = gensym("bglocked");
    t_symbol *defrect = gensym("defrect");
    t_symbol *openrect = gensym("openrect");
    t_symbol *openinpresentation = gensym("openinpresentation");
    t_symbol *default_fontsize = gensym("default_fontsize");
    t_symbol *default_fontface = gensym("default_fontface");
    t_symbol *default_fontname = gensym("default_fontname");
    t_symbol *gridonopen = gensym("gridonopen");
    t_symbol *gridsize = gensym("gridsize");
    t_symbol *gridsnaponopen = gensym("gridsnaponopen");
    t_symbol *toolbarvisible = gensym("toolbarvisible");
    t_symbol *toolbarheight = gensym("toolbarheight");
    t_symbol *toolbarid = gensym("toolbarid");
    t_symbol *boxanimatetime = gensym("boxanimatetime");
    t_symbol *imprint = gensym("imprint");
    t_symbol *enablehscroll = gensym("enablehscroll");
    t_symbol *enablevscroll = gensym("enablevscroll");
    t_symbol *devicewidth = gensym("devicewidth");
    t_symbol *dependencies = gensym("dependencies");
    t_symbol *name = gensym("name");
    t_symbol *type = gensym("type");
    t_symbol *globalpatchername = gensym("globalpatchername");
    t_symbol *defaultfocusbox = gensym("defaultfocusbox");
    t_symbol *title = gensym("title");
    t_symbol *visible = gensym("visible");
    t_symbol *parameters = gensym("parameters");
    t_symbol *arguments = gensym("arguments");
    t_symbol *filename = gensym("filename");
    t_symbol *vol = gensym("vol");
    t_symbol *zamclass = gensym("zamclass");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *patching_position = gensym("patching_position");
    t_symbol *replaced_args = gensym("replaced_args");
    t_symbol *realclass = gensym("realclass");
    t_symbol *instance_attributes = gensym("instance_attributes");
    t_symbol *source = gensym("source");
    t_symbol *destination = gensym("destination");
    t_symbol *preview_image = gensym("preview_image");
    t_symbol *png = gensym("png");
    t_symbol *atom = gensym("atom");
};
// The static is built at the first call rather than while the program loads, so no gensym runs
// before the symbol table can be expected to exist.
const Syms &syms() {
    static const Syms s;
    return s;
}

// The patcher whose save started, while a save is in progress.
t_object *s_jpatcher_saving = nullptr;

// The flag is set while the dictionary is still empty, and the writers below go on appending to it
// afterwards. Null passes through, so callers test only the result.
t_object *new_readonly_dictionary() {
    t_object *d = dictionary_new();
    if (d) dictionary_readonly(d, 1);
    return d;
}

// The type is tested first because the object field of an atom means something only for A_OBJ. A
// null object counts as no dictionary, so a true result can be used without a further test.
bool isdict(const t_atom *a) {
    if (atom_gettype(a) != A_OBJ) return false;
    auto *o = static_cast<t_object *>(atom_getobj(a));
    return o && object_classname(o) == syms().dictionary;
}

t_object *dict_of(const t_atom *a) { return isdict(a) ? static_cast<t_object *>(atom_getobj(a)) : nullptr; }

// A number in a patcher file may arrive as a long or a float (2 or 2.0), so both pass; the callers
// convert it with the atom getters.
bool isnumber(const t_atom *a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// The patcher's file name, else its name, else null.
const char *name_of(t_jpatcher *x) {
    if (x && x->filename && x->filename != syms().empty) return x->filename->s_name;
    if (x && x->name && x->name != syms().empty) return x->name->s_name;
    return nullptr;
}

// Posts an error about the patcher being read, naming its file.
void complain(t_jpatcher *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
// Text longer than 2047 characters is cut and still terminated. The finished text goes to error as
// an argument, not as the format, so a percent sign in a box or file name is printed as it stands.
void complain(t_jpatcher *x, const char *fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const char *file = x && x->filename && x->filename != syms().empty ? x->filename->s_name : "(no file)";
    error("patcher file %s: %s", file, text);
}

// ---- Writing. ----

void append_floats(t_object *d, t_symbol *key, const double *v, int n) {
    // The local array holds four atoms, so n must not exceed 4. The callers here pass 4 for
    // rectangles and colours and 2 for the grid size.
    t_atom a[4];
    for (int i = 0; i < n; i++) atom_setfloat(a + i, v[i]);
    dictionary_appendatoms(d, key, n, a);
}

void append_rect(t_object *d, t_symbol *key, const t_rect &r) {
    const double v[4] = {r.x, r.y, r.width, r.height};
    append_floats(d, key, v, 4);
}

// An empty or null symbol leaves the key out altogether. On reading, an absent key falls back to
// the class prototype and, failing that, leaves the field as it was.
void append_nonempty(t_object *d, t_symbol *key, t_symbol *s) {
    if (s && s != syms().empty) dictionary_appendsym(d, key, s);
}

t_object *first_view(t_jpatcher *x) {
    return x->views ? static_cast<t_object *>(linklist_getindex(x->views, 0)) : nullptr;
}


// The box's dictionary: its own writer when it has one, else the box
// header's.
void box_to_dictionary(t_object *box, t_object *bd) {
    if (zgetfn(box, syms().appendtodictionary)) object_method(box, syms().appendtodictionary, bd);
    else jbox_appendtodictionary(box, bd);
}

void line_to_dictionary(t_object *line, t_object *ld) {
    // A cord without this method leaves its dictionary empty, though its entry is still written.
    if (zgetfn(line, syms().appendtodictionary)) object_method(line, syms().appendtodictionary, ld);
}

// A new entry {entrykey: item dictionary} filled by the item; null when
// memory runs out.  Both dictionaries are read-only.
t_object *make_entry(t_symbol *entrykey, t_object *item, void (*fill)(t_object *, t_object *)) {
    t_object *entry = new_readonly_dictionary();
    t_object *inner = new_readonly_dictionary();
    // Either allocation may fail alone, so whichever dictionary was made is freed before giving
    // up.
    if (!entry || !inner) {
        if (entry) object_free(entry);
        if (inner) object_free(inner);
        return nullptr;
    }
    // The inner dictionary is attached first and filled afterwards through the same pointer. This
    // works because the entry holds that very dictionary, and from here on freeing the entry is
    // enough to free both.
    dictionary_appenddictionary(entry, entrykey, inner);
    fill(item, inner);
    return entry;
}

// Appends under key one entry {entrykey: item dictionary} for each item,
// counted first so that the atoms are allocated once.
t_zam_err append_entries(t_object *d, t_symbol *key, t_symbol *entrykey, const std::vector<t_object *> &items,
                         void (*fill)(t_object *, t_object *)) {
    const size_t count = items.size();
    // At least one atom is allocated even for an empty list, because an allocation of zero bytes
    // may return null and would be taken for lack of memory.
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>((count ? count : 1) * sizeof(t_atom))));
    if (!atoms) return ZAM_ERR_OUT_OF_MEM;
    size_t n = 0;
    for (t_object *item : items) {
        if (n >= count) {
            error("jpatcher_appendobjtoatomarray: overflow");
            continue;
        }
        // An item whose entry could not be made is left out without a gap: n counts the entries
        // made, not the items seen, so the n atoms appended are all set.
        if (t_object *entry = make_entry(entrykey, item, fill)) atom_setobj(atoms + n++, entry);
    }
    // With no items the key is still written, holding zero atoms. On success the entries belong to
    // d; on failure they are still owned here and must be freed one by one. The atom block itself
    // is only scratch and goes in both cases.
    const t_zam_err err = dictionary_appendatoms(d, key, static_cast<t_atom_long>(n), atoms);
    if (err != ZAM_ERR_NONE)
        for (size_t i = 0; i < n; i++) object_free(static_cast<t_object *>(atom_getobj(atoms + i)));
    sysmem_freeptr(atoms);
    return err;
}

// A mask of zero means that no mark level is open, and then no box counts as marked whatever bits
// it still carries.
bool marked(t_jpatcher *x, t_object *box) {
    return x->boxtempmask && (reinterpret_cast<t_jbox *>(box)->b_tempmark & x->boxtempmask);
}

// Boxes from the front-most (the end of the list) to the back-most.
std::vector<t_object *> boxes_to_write(t_jpatcher *x, bool onlymarked) {
    // The walk runs over a copy of the box list, so it does not depend on the list staying
    // unchanged while the boxes are written.
    std::vector<t_object *> all = items_of(x->boxes), out;
    out.reserve(all.size());
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!onlymarked || marked(x, *it)) out.push_back(*it);
    return out;
}

// Returning a reference lets the same helper set, clear and test the mark. A cord has this one
// mark field, used without the levels that box marks have.
t_atom_long &cordmark(t_object *l) { return reinterpret_cast<t_jpatchline *>(l)->tempmark; }

// Cords in line-list order (newest first): all, or only the marked ones.
t_zam_err append_lines(t_jpatcher *x, t_object *d, bool onlymarked) {
    std::vector<t_object *> all = items_of(x->lines), out;
    out.reserve(all.size());
    for (t_object *l : all)
        if (!onlymarked || cordmark(l)) out.push_back(l);
    return append_entries(d, syms().lines, syms().patchline, out, line_to_dictionary);
}

void write_settings(t_jpatcher *x, t_object *pd, bool visible) {
    const Syms &y = syms();
    dictionary_appendlong(pd, y.fileversion, x->fileversion);
    if (t_object *av = new_readonly_dictionary()) {
        // Each part of the version takes four bits of the low 16: 0x0123 gives major 1, minor 2
        // and revision 3. The top four bits are dropped, and a part above 15 could not be
        // expressed.
        const t_atom_long v = static_cast<unsigned short>(zamversion());
        dictionary_appendlong(av, y.major, (v >> 8) & 15);
        dictionary_appendlong(av, y.minor, (v >> 4) & 15);
        dictionary_appendlong(av, y.revision, v & 15);
        dictionary_appenddictionary(pd, y.appversion, av);
    }
    // The current rectangle is written twice, here as "rect" and below as "defrect", both from
    // x->defrect. The reader takes "rect" first and "defrect" second into that same field, so the
    // two have to agree.
    append_rect(pd, y.rect, x->defrect);
    // The colour is written when imprint is 1 or when the comparison with the defaults does not
    // report a match. Left out otherwise, it lets the patcher follow the default colour when it is
    // read back.
    if (x->imprint == 1 || !defaults_comparecolor(&x->ob, y.bgcolor, &x->bgcolor)) {
        const double c[4] = {x->bgcolor.red, x->bgcolor.green, x->bgcolor.blue, x->bgcolor.alpha};
        append_floats(pd, y.bgcolor, c, 4);
    }
    dictionary_appendlong(pd, y.bglocked, x->bglocked);
    append_rect(pd, y.defrect, x->defrect);
    append_rect(pd, y.openrect, x->openrect);
    dictionary_appendlong(pd, y.openinpresentation, x->openinpresentation);
    dictionary_appendfloat(pd, y.default_fontsize, x->default_fontsize);
    dictionary_appendlong(pd, y.default_fontface, x->default_fontface);
    // The key is written even for a null font name, as the empty symbol, because the append needs
    // a symbol to store.
    dictionary_appendsym(pd, y.default_fontname, x->default_fontname ? x->default_fontname : y.empty);
    dictionary_appendlong(pd, y.gridonopen, x->gridonopen);
    append_floats(pd, y.gridsize, x->gridsize, 2);
    dictionary_appendlong(pd, y.gridsnaponopen, x->gridsnaponopen);
    dictionary_appendlong(pd, y.toolbarvisible, x->toolbarvisible);
    dictionary_appendlong(pd, y.boxanimatetime, x->boxanimatetime);
    dictionary_appendlong(pd, y.imprint, x->imprint);
    dictionary_appendlong(pd, y.enablehscroll, x->enablehscroll);
    dictionary_appendlong(pd, y.enablevscroll, x->enablevscroll);
    dictionary_appendfloat(pd, y.devicewidth, x->devicewidth);
    // The dependencies are appended at this point, between the device width and the names, because
    // the order of the calls is the order of the keys in the file.
    jpatcher_savedependencies(&x->ob, pd);
    append_nonempty(pd, y.globalpatchername, x->globalpatchername);
    append_nonempty(pd, y.defaultfocusbox, x->defaultfocusbox);
    append_nonempty(pd, y.title, x->title);
    // Only a visible window is recorded; a hidden one is shown by the absence of the key.
    if (visible) dictionary_appendlong(pd, y.visible, 1);
}

// ---- Reading. ----

// The atoms under key in d, else in the class's prototype dictionary.
bool lookup(t_object *d, t_symbol *key, t_atom_long *ac, t_atom **av) {
    *ac = 0;
    *av = nullptr;
    // A key that is present but holds no atoms is treated like an absent one, so a true result
    // promises at least one atom and a non-null pointer.
    if (dictionary_getatoms(d, key, ac, av) == 0 && *ac > 0 && *av) return true;
    t_object *proto = dictionary_prototypefromclass(patcher_class());
    // The test against d avoids searching the same dictionary twice when the prototype itself is
    // being read.
    if (proto && proto != d && dictionary_getatoms(proto, key, ac, av) == 0 && *ac > 0 && *av) return true;
    return false;
}

// When neither the dictionary nor the prototype has the key, the field keeps its value. An
// attribute setter receives all the atoms and does its own checking; the field function runs only
// when the class has no such attribute, and then with at least one atom.
template <class F> void read_setting(t_jpatcher *x, t_object *d, t_symbol *key, F field) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!lookup(d, key, &ac, &av)) return;
    if (object_attr_get(x, key)) object_attr_setvalueof(x, key, ac, av);
    else field(ac, av);
}

auto into_char(char *f) {
    // Any nonzero number becomes 1, so a stored 5 does not leave a flag that fails a comparison
    // with 1.
    return [f](t_atom_long, t_atom *av) { *f = atom_getlong(av) ? 1 : 0; };
}
auto into_long(t_atom_long *f) {
    return [f](t_atom_long, t_atom *av) { *f = atom_getlong(av); };
}
auto into_double(double *f) {
    return [f](t_atom_long, t_atom *av) { *f = atom_getfloat(av); };
}
auto into_sym(t_symbol **f) {
    return [f](t_atom_long, t_atom *av) {
        t_symbol *s = atom_getsym(av);
        *f = s ? s : syms().empty;
    };
}
auto into_rect(t_rect *f) {
    return [f](t_atom_long ac, t_atom *av) {
        // A rectangle needs four numbers; with fewer, the field keeps its earlier value instead of
        // being filled in part. Atoms past the fourth are ignored.
        if (ac < 4) return;
        *f = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    };
}

void read_fontsize(t_jpatcher *x, t_object *d, t_atom_long fileversion) {
    const Syms &y = syms();
    // From version 1 on the stored size is used as it is. An older file goes the other way and
    // must give the size itself: that path reads d alone and does not consult the prototype.
    if (fileversion >= 1) {
        read_setting(x, d, y.default_fontsize, into_double(&x->default_fontsize));
        return;
    }
    t_atom a;
    if (dictionary_getatom(d, y.default_fontsize, &a) != 0 || !isnumber(&a)) return;
    // Old files give the size in points of the old screen: rescaled by the
    // font's height to character height.
    const double s = atom_getfloat(&a);
    double size = s;
    const char *fontname = x->default_fontname && x->default_fontname != y.empty ? x->default_fontname->s_name : "";
    // The default font name must already have been read, since the ratio depends on the font. With
    // size 12 and a ratio of 1.2 the result is 12 * 1.3333 / 1.2, about 13.33. When the font
    // cannot be made or its ratio is not positive, the stored number is kept unscaled.
    if (t_jfont *f = jfont_create(fontname, 0, 0, s)) {
        const double ratio = jfont_get_heighttocharheightratio(f);
        if (ratio > 0) size = s * 1.333333333333 / ratio;
        jfont_destroy(f);
    }
    x->default_fontsize = size;
}

void add_dependency(t_jpatcher *x, t_symbol *name, t_fourcc type) {
    if (!name) return;
    // The list is made at the first dependency, so a null list simply means that there are none.
    if (!x->dependencies) {
        x->dependencies = linklist_new();
        if (!x->dependencies) return;
        // The entries below are plain blocks from sysmem_newptr, not objects. The flag tells the
        // list so; without it, freeing the list would treat each block as an object.
        linklist_flags(x->dependencies, ZAM_ITEM_MEMORY);
    }
    for (t_object *o : items_of(x->dependencies)) {
        auto *e = reinterpret_cast<jpatcher_dependencyentry *>(o);
        // The same name may appear again with another type; only a matching pair of name and type
        // is a duplicate. Both fields compare directly, since names are interned symbols.
        if (e->name == name && e->type == type) return;
    }
    auto *e = static_cast<jpatcher_dependencyentry *>(sysmem_newptr(sizeof(jpatcher_dependencyentry)));
    if (!e) return;
    e->name = name;
    e->type = type;
    linklist_append(x->dependencies, e);
}

void clear_dependencies(t_jpatcher *x) {
    if (x->dependencies) object_free(x->dependencies);
    // With the pointer reset, a second clear does nothing and the next dependency starts a new
    // list.
    x->dependencies = nullptr;
}

// File identity from the loader's "filename" and "vol".
void read_fileidentity(t_jpatcher *x, t_object *d) {
    // This has to run before the boxes are made, because boxes_folder takes the folder from the
    // path set here. The dictionary's own values come first, then what was attached to the patcher
    // object under the same names.
    const Syms &y = syms();
    t_symbol *file = nullptr;
    t_atom_long vol = 0;
    bool havevol = false;
    if (dictionary_getsym(d, y.filename, &file) != 0 || !file || file == y.empty) {
        file = nullptr;
        t_object *o = nullptr;
        if (object_obex_lookup(x, y.filename, &o) == 0 && o) file = reinterpret_cast<t_symbol *>(o);
    }
    if (dictionary_getlong(d, y.vol, &vol) == 0) {
        havevol = true;
    } else {
        t_object *o = nullptr;
        if (object_obex_lookup(x, y.vol, &o) == 0) {
            // The folder number is stored in the pointer itself, so a null o is a valid zero. That
            // is why only the lookup's result is tested here, while the file name above also needs
            // a non-null object.
            vol = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(o));
            havevol = true;
        }
    }
    if (!havevol) vol = 0;
    // A file name counts only together with a nonzero folder. With a name and folder 0, filename
    // and name stay as they were and only the path becomes 0; with no name, the folder alone is
    // taken. The patcher's name is filled from the file only when it has none yet.
    if (file && vol != 0) {
        x->filename = file;
        if (!x->name || x->name == y.empty) x->name = file;
        x->path = static_cast<short>(vol);
    } else if (file) {
        x->path = 0;
    } else {
        x->path = static_cast<short>(vol);
    }
}

// Moves the values saved before "#" replacement back into the box
// dictionary and removes "replaced_args".
void restore_replaced_args(t_object *bd) {
    const Syms &y = syms();
    t_object *ra = nullptr;
    if (dictionary_getdictionary(bd, y.replaced_args, &ra) != 0 || !ra) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    // The keys are taken as a list up front, so the loop does not iterate over a dictionary while
    // entries are being deleted and added.
    if (dictionary_getkeys_ordered(ra, &n, &keys) == 0) {
        for (t_atom_long i = 0; i < n; i++) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            // A key "replaced_args" inside would free the dictionary read
            // here; the entry goes at the end anyway.
            if (keys[i] == y.replaced_args || dictionary_getatoms(ra, keys[i], &ac, &av) != 0) continue;
            // The atoms are copied before the old entry is deleted and the values are appended, so
            // the loop owns what it changes.
            std::vector<t_atom> copy(av, av + ac);
            // "replaced_args" goes with what it holds: an object among the
            // atoms is copied, so that each dictionary owns its own.
            for (t_atom &a : copy)
                if (atom_gettype(&a) == A_OBJ && a.a_w.w_obj) {
                    t_object *o = a.a_w.w_obj;
                    // An object that cannot be cloned is replaced by the empty symbol, which keeps
                    // the number and position of the other atoms.
                    auto *c = object_clonable(o) ? static_cast<t_object *>(object_clone(o)) : nullptr;
                    if (c) atom_setobj(&a, c);
                    else atom_setsym(&a, gensym(""));
                }
            dictionary_deleteentry(bd, keys[i]);
            // A single plain atom goes back as a simple value. Several atoms, or a single object,
            // go back as an array.
            if (copy.size() == 1 && atom_gettype(copy.data()) != A_OBJ) dictionary_appendatom(bd, keys[i], copy.data());
            else dictionary_appendatoms(bd, keys[i], static_cast<t_atom_long>(copy.size()), copy.data());
        }
        // The key list is released through ra, so this must come before "replaced_args" is
        // deleted, which takes ra with it.
        dictionary_freekeys(ra, n, keys);
    }
    dictionary_deleteentry(bd, y.replaced_args);
}

// Boxes are made with the patcher's folder as the default folder: its
// own, or for a patcher without a file built at top level the application
// folder; only a folder of the disk (a negative id) moves the default.
short boxes_folder(t_jpatcher *x) {
    short folder = x->path;
    // A folder of 0 in the result means that the default stays where it is. A path of -3 gives -3;
    // a path of 5 gives 0; a path of 0 looks at the application folder only when saved_P is null.
    if (folder == 0 && !x->saved_P) folder = path_getapppath();
    return folder < 0 ? folder : 0;
}

// True when the cord dictionary names both ends ("source" and
// "destination", a box and a number each) and the patcher has both boxes: a
// cord read from a dictionary is never left with one end.
bool ends_exist(t_jpatcher *x, t_object *ld) {
    const Syms &y = syms();
    for (t_symbol *key : {y.source, y.destination}) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // Both the box and the outlet or inlet number must be present, so an end such as ["obj-1"]
        // alone is refused, as is one whose first atom is not a symbol.
        if (dictionary_getatoms(ld, key, &ac, &av) != 0 || ac < 2 || !av) return false;
        if (atom_gettype(av) != A_SYM || !isnumber(av + 1)) return false;
        // A box may have received a new id when it was made, so the stored id goes through the
        // name-change log first. Only if no box has that id is the stored name tried as a
        // scripting name.
        t_symbol *id = jpatcher_getnamechange(&x->ob, atom_getsym(av));
        if (!jpatcher_getboxfromid(&x->ob, id) && !jpatcher_getnamedbox(&x->ob, atom_getsym(av))) return false;
    }
    return true;
}

// ---- Canonical order. ----

// Plain character order of signed bytes; a shorter text before a longer one
// with the same beginning.
bool text_less(const char *a, const char *b) {
    for (;; a++, b++) {
        // The casts give the same order whether plain char is signed or not. Bytes from 0x80 up
        // are negative, so a name beginning with 0xC3 (-61) comes before one beginning with "a"
        // (97). "box" comes before "boxes" because its end is reached first, and equal texts give
        // false, as a sort requires.
        const signed char ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca == 0 || cb == 0) return ca == 0 && cb != 0;
        if (ca != cb) return ca < cb;
    }
}

// A record of one dictionary entry, kept while the entry is out of the dictionary. The flags are
// part of it so that putting the entry back does not change how its value is held.
struct Entry {
    t_symbol *key;
    t_atom value;
    t_atom_long flags;
};

// Called once for each entry by dictionary_funall, with the vector as the extra argument. It only
// records; the dictionary must not change while it is being walked.
void *collect_entry(t_object *e, std::vector<Entry> *out) {
    auto *rec = reinterpret_cast<zam_dictionary_entry_rec *>(e);
    out->push_back({rec->key, rec->value, rec->flags});
    return nullptr;
}

// Reorders a dictionary's entries by key.
void sort_keys(t_object *d) {
    std::vector<Entry> entries;
    dictionary_funall(d, as_method(collect_entry), &entries);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return text_less(a.key->s_name, b.key->s_name); });
    // Every entry is taken out before the first goes back, since the new order comes from the
    // order of appending. The entries are chucked rather than deleted because the records still
    // point at any nested objects, which a delete would free.
    for (const Entry &e : entries) dictionary_chuckentry(d, e.key);
    for (Entry &e : entries) dictionary_appendatom_flags(d, e.key, &e.value, e.flags);
}

// The sort key of one cord, extracted once so that comparisons do not search the dictionaries
// again. The other fields mean something only when complete is true.
struct CordEnds {
    bool complete;
    t_symbol *from, *to;
    t_atom_long outlet, inlet;
};

CordEnds ends_of(const t_atom *entry) {
    const Syms &y = syms();
    CordEnds c{false, nullptr, nullptr, 0, 0};
    t_object *ld = nullptr;
    if (t_object *e = dict_of(entry)) dictionary_getdictionary(e, y.patchline, &ld);
    if (!ld) return c;
    t_atom_long sc = 0, dc = 0;
    t_atom *sv = nullptr, *dv = nullptr;
    if (dictionary_getatoms(ld, y.source, &sc, &sv) != 0 || dictionary_getatoms(ld, y.destination, &dc, &dv) != 0)
        return c;
    // An end with no atoms at all makes the cord incomplete. A missing number is tolerated and
    // counts as 0, and an end that is not a symbol sorts as the empty name.
    if (sc < 1 || dc < 1) return c;
    c.complete = true;
    c.from = atom_gettype(sv) == A_SYM ? atom_getsym(sv) : y.empty;
    c.to = atom_gettype(dv) == A_SYM ? atom_getsym(dv) : y.empty;
    c.outlet = sc > 1 ? atom_getlong(sv + 1) : 0;
    c.inlet = dc > 1 ? atom_getlong(dv + 1) : 0;
    return c;
}

bool cord_less(const CordEnds &a, const CordEnds &b) {
    // Incomplete cords go after all complete ones and compare as equal among themselves, so the
    // stable sort keeps them in their file order.
    if (!a.complete) return false;
    if (!b.complete) return true;
    if (a.from != b.from) return text_less(a.from->s_name, b.from->s_name);
    if (a.to != b.to) return text_less(a.to->s_name, b.to->s_name);
    // Names sort upwards but outlets and inlets downwards: between the same two boxes, a cord from
    // outlet 2 comes before one from outlet 0.
    if (a.outlet != b.outlet) return a.outlet > b.outlet;
    return a.inlet > b.inlet;
}

// ---- Messages. ----

void *newobject_method(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    // The error code is returned inside the pointer-sized result that the method table expects, so
    // a caller reads null as success here, not as the absence of a box; the box itself comes back
    // in rv.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_newobject(&x->ob, s, argc, argv, rv)));
}

void *newpatchline_method(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_newpatchline(&x->ob, s, argc, argv, rv)));
}

void *appendtodictionary_method(t_jpatcher *x, t_object *d) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_appendtodictionary(&x->ob, d)));
}

// "saveto" name path: writes the patcher to that file; 0 when written.
void *saveto_method(t_object *p, t_symbol *name, void *path, void *) {
    // The folder id arrives as a number in the pointer argument, not as an address, and is
    // narrowed back to a short. A null name gives -1 without touching the disk.
    const short id = static_cast<short>(reinterpret_cast<t_ptr_int>(path));
    const t_zam_err err = name ? jpatcher_saveto(p, name->s_name, id) : -1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(err));
}

} // namespace

// ---- Shared within the library. ----

void zam_jpatcher::filesettings_free(t_jpatcher *x) { clear_dependencies(x); }

// The two A_CANT entries take raw C pointers, which cannot be checked as atoms, so their callers
// must pass exactly the arguments the functions declare.
void zam_jpatcher::fileformat_addmethods(t_class *c) {
    class_addmethod(c, as_method(saveto_method), "saveto", A_CANT, 0);
    class_addmethod(c, as_method(newobject_method), "newobject", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(newpatchline_method), "newpatchline", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(appendtodictionary_method), "appendtodictionary", A_CANT, 0);
}

extern "C" {

// ---- Writing. ----

t_zam_err jpatcher_appendtodictionary(t_object *p, t_object *d) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!d || !x) return -1;
    // Writing may come back into this function for a patcher held in a box. Only the call that
    // found no save in progress sets the marker and clears it, so nested calls can tell that they
    // are not the outermost one.
    const bool started = !s_jpatcher_saving;
    if (started) s_jpatcher_saving = p;
    bool viewvisible = false;
    if (t_object *view = first_view(x)) {
        viewvisible = object_attr_getlong(view, y.visible) != 0;
        double r[4];
        // The window may have been moved since the patcher was read, so its rectangle replaces
        // defrect before the settings are written. If the view does not give all four numbers, the
        // stored rectangle stays.
        if (object_attr_getdouble_array(view, y.rect, 4, r) == 4) x->defrect = {r[0], r[1], r[2], r[3]};
    }
    t_object *pd = new_readonly_dictionary();
    if (!pd) {
        // The marker has to be cleared on this exit too; left set, the next save would take itself
        // for a nested one.
        if (started) s_jpatcher_saving = nullptr;
        return -1;
    }
    dictionary_appenddictionary(d, y.patcher, pd);
    // "visible" is meant for a subpatcher whose window is open. It is not written for the patcher
    // whose save started, for one without a box, or for one shown inside a bpatcher.
    const bool visible = viewvisible && x->box && object_classname(x->box) != y.bpatcher && p != s_jpatcher_saving;
    write_settings(x, pd, visible);
    // A patcher saved as a default carries its settings only: boxes, cords and parameters are
    // skipped. The steps after this block still run.
    if (x->savingdefault != 1) {
        jpatcher_doappendboxestodictionary(p, pd, 0);
        jpatcher_doappendlinestodictionary(p, pd, 0);
        if (t_object *hub = parameter_get_hub_for_patcher(p, 0)) object_method(hub, y.appendtodictionary, pd);
    }
    t_object *definer = nullptr;
    // The saved attributes go in last, after the fixed settings, the boxes and the cords, so their
    // keys end the dictionary unless already present.
    if (object_obex_lookup(x, y.attributedefiner, &definer) == 0 && definer)
        object_method(definer, y.saveattributes, p, pd);
    if (started) s_jpatcher_saving = nullptr;
    return 0;
}

// With onlymarked nonzero the caller must already have opened a mark level and set its bit; with
// boxtempmask at zero the list written is empty.
t_zam_err jpatcher_doappendboxestodictionary(t_object *p, t_object *d, t_atom_long onlymarked) {
    t_jpatcher *x = P(p);
    if (!x || !d) return -1;
    return append_entries(d, syms().boxes, syms().box, boxes_to_write(x, onlymarked != 0), box_to_dictionary);
}

t_zam_err jpatcher_appendboxestodictionary(t_object *p, t_object *d, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || !d || argc < 0 || (argc && !argv)) return -1;
    // A mark level of its own, so that a caller's marks survive.
    const t_atom_long oldlevel = x->boxtemplevel;
    const t_uint32 oldmask = x->boxtempmask;
    // Each level owns one bit: from level 0 this gives level 1 and mask 1, and a call made while
    // that level is open gets level 2 and mask 2. The level stops at 32, the width of the mask, so
    // the shift stays within range.
    if (x->boxtemplevel < 32) x->boxtemplevel++;
    x->boxtempmask = 1u << (x->boxtemplevel - 1);
    const t_uint32 mask = x->boxtempmask;
    // The bit may be left over from earlier use of this level, so it is cleared on every box
    // before the listed ones are marked.
    for (t_object *b : items_of(x->boxes)) reinterpret_cast<t_jbox *>(b)->b_tempmark &= ~mask;
    for (t_atom_long i = 0; i < argc; i++) {
        t_object *b = nullptr;
        if (atom_gettype(argv + i) == A_SYM) b = jpatcher_getboxfromid(p, atom_getsym(argv + i));
        else if (atom_gettype(argv + i) == A_OBJ) b = static_cast<t_object *>(atom_getobj(argv + i));
        // Boxes of other patchers are passed over. Because the list only sets marks, a box named
        // twice is written once, and the output follows the box order of the patcher, not the
        // order of the arguments.
        if (b && jbox_get_patcher(b) == p) reinterpret_cast<t_jbox *>(b)->b_tempmark |= mask;
    }
    const t_zam_err err = jpatcher_doappendboxestodictionary(p, d, 1);
    // The bit is cleared again and the old level and mask return whether or not the writing
    // succeeded, so the marks do not leak into a later use.
    for (t_object *b : items_of(x->boxes)) reinterpret_cast<t_jbox *>(b)->b_tempmark &= ~mask;
    x->boxtemplevel = oldlevel;
    x->boxtempmask = oldmask;
    return err;
}

t_zam_err jpatcher_doappendlinestodictionary(t_object *p, t_object *d, t_atom_long onlymarked) {
    t_jpatcher *x = P(p);
    if (!x || !d) return -1;
    return append_lines(x, d, onlymarked != 0);
}

t_zam_err jpatcher_appendlinestodictionary(t_object *p, t_object *d, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || !d || argc < 0 || (argc && !argv)) return -1;
    const std::vector<t_object *> all = items_of(x->lines);
    // Cords have a single mark, so any earlier marks are lost here, and those set below remain
    // after the call. The next call clears them.
    for (t_object *l : all) cordmark(l) = 0;
    // An object in the arguments might not be a cord of this patcher. Looking its address up in
    // the set decides that without reading it, and only then is its mark field written.
    const std::unordered_set<t_object *> listed(all.begin(), all.end());
    for (t_atom_long i = 0; i < argc; i++) {
        auto *l = atom_gettype(argv + i) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv + i)) : nullptr;
        if (l && listed.count(l)) cordmark(l) = 1;
    }
    return append_lines(x, d, true);
}

t_zam_err jpatcher_linestodictionaries(t_object *p, t_atom_long argc, t_atom *argv, t_atom **out) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !argv || !out || argc < 0) return -1;
    // The result runs parallel to the arguments: position i holds the entry for argument i, or
    // A_NOTHING when there is none. Even for zero arguments one atom is allocated, so success
    // comes with a block. The caller gets both the block and the dictionaries in it.
    auto *a = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>((argc ? argc : 1) * sizeof(t_atom))));
    if (!a) return -1;
    for (t_atom_long i = 0; i < argc; i++) {
        a[i].a_type = A_NOTHING;
        if (atom_gettype(argv + i) != A_OBJ) continue;
        auto *l = static_cast<t_object *>(atom_getobj(argv + i));
        if (!l || !x->lines || linklist_objptr2index(x->lines, l) < 0) continue;
        if (t_object *entry = make_entry(y.patchline, l, line_to_dictionary)) atom_setobj(a + i, entry);
    }
    *out = a;
    return 0;
}

t_zam_err jpatcher_savedependencies(t_object *p, t_object *pd) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    // No dependencies means no key in the file, which the reader takes as a reason to clear its
    // own list.
    if (!x || !pd || !x->dependencies || linklist_getsize(x->dependencies) == 0) return 0;
    std::vector<t_atom> atoms;
    for (t_object *o : items_of(x->dependencies)) {
        auto *e = reinterpret_cast<jpatcher_dependencyentry *>(o);
        t_object *dd = new_readonly_dictionary();
        if (!dd) continue;
        t_symbol *type = nullptr;
        // The type is stored as a readable symbol rather than as the number, and the reader
        // converts it back. A code without a symbol is written as the empty one.
        fileformat_filetypetosym(e->type, &type);
        dictionary_appendsym(dd, y.name, e->name);
        dictionary_appendsym(dd, y.type, type ? type : y.empty);
        t_atom a;
        atom_setobj(&a, dd);
        atoms.push_back(a);
    }
    dictionary_appendatoms(pd, y.dependencies, static_cast<t_atom_long>(atoms.size()), atoms.data());
    return 0;
}

t_zam_err jpatcher_restoredependencies(t_object *p, t_object *pd) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !pd) return 0;
    t_object *array = nullptr;
    // Only an absent or unusable entry empties the list. When the array is there, its items are
    // added to those already held, and add_dependency drops the duplicates.
    if (dictionary_getatomarray(pd, y.dependencies, &array) != 0 || !array) {
        clear_dependencies(x);
        return 0;
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atomarray_getatoms(array, &ac, &av) != 0) return 0;
    for (t_atom_long i = 0; i < ac; i++) {
        t_object *dd = dict_of(av + i);
        if (!dd) continue;
        t_symbol *name = nullptr, *type = nullptr;
        if (dictionary_getsym(dd, y.name, &name) != 0 || !name || name == y.empty) continue;
        // The code stays 0 when the file gives no type or the type is not recognised; the name is
        // recorded all the same.
        t_fourcc code = 0;
        if (dictionary_getsym(dd, y.type, &type) == 0 && type) fileformat_symtofiletype(type, &code);
        add_dependency(x, name, code);
    }
    return 0;
}

t_zam_err jpatcher_writeprototype(t_object *p, t_atom *box, t_object *image, const char *name, short path) {
    const Syms &y = syms();
    if (!P(p) || !box || !name) return -1;
    t_object *d = dictionary_new();
    if (!d) return ZAM_ERR_OUT_OF_MEM;
    // The box atom is passed as a list of one, so it may be an id symbol or the box object, and a
    // box of another patcher is not written.
    jpatcher_appendboxestodictionary(p, d, 1, box);
    if (image) {
        void *data = nullptr;
        t_atom_long size = 0;
        jgraphics_write_image_surface_to_filedata(reinterpret_cast<t_jsurface *>(image), JGRAPHICS_FILEFORMAT_PNG,
                                                  &data, &size);
        // The image is optional to the result: when it yields no data, the prototype is written
        // without a preview. The encoded bytes are a separate allocation and are freed here once
        // stored.
        if (data && size > 0) binarydata_appendtodictionary(static_cast<const char *>(data), size, y.preview_image, y.png, d);
        if (data) sysmem_freeptr(data);
    }
    t_object *w = jsonwriter_new();
    // Each step runs only if the one before it succeeded, so the first error is the one returned,
    // and the cleanup at the end is shared by all paths.
    t_zam_err err = w ? jsonwriter_writedictionary(w, d) : ZAM_ERR_OUT_OF_MEM;
    char **text = nullptr;
    if (err == 0) err = jsonwriter_getoutput(w, &text);
    if (err == 0 && text) {
        // The extension is added without a check: "knob" is written as "knob.zamproto", so callers
        // pass the name without it.
        const std::string file = std::string(name) + ".zamproto";
        err = zam_replacefile_writetext(file.c_str(), path, text, TEXT_LB_NATIVE);
        if (err != 0) object_error(nullptr, "error %d writing %s", static_cast<int>(err), file.c_str());
    }
    if (w) object_free(w);
    object_free(d);
    return err;
}

t_zam_err jpatcher_savetohandle(t_object *p, t_handle *h) {
    if (!h) return -1;
    *h = nullptr;
    // The nesting is measured before anything is built, so a patcher that is too deep fails with h
    // already null and no work to undo.
    if (!P(p) || !nesting_fits(tree_nesting(p), name_of(P(p)), "not saved")) return -1;
    t_object *d = dictionary_new();
    if (!d) return ZAM_ERR_OUT_OF_MEM;
    // The text the file writer writes, kept in memory (the patcher stays
    // as dirty as it was).
    t_zam_err err = jpatcher_appendtodictionary(p, d);
    t_object *w = err == 0 ? jsonwriter_new() : nullptr;
    char **text = nullptr;
    if (err == 0) err = w ? jsonwriter_writedictionary(w, d) : ZAM_ERR_OUT_OF_MEM;
    if (err == 0) err = jsonwriter_getoutput(w, &text);
    if (err == 0 && text && *text) {
        const size_t len = std::strlen(*text);
        // The handle is exactly as long as the text and holds no terminating zero: text of 100
        // characters gives 100 bytes. Readers must take the length from the handle's size.
        t_handle out = sysmem_newhandle(static_cast<t_ptr_size>(len));
        if (out) {
            std::memcpy(*out, *text, len);
            *h = out;
        } else {
            err = ZAM_ERR_OUT_OF_MEM;
        }
    } else if (err == 0) {
        // Missing or empty output counts as failure, so a result of 0 promises a handle with at
        // least one character.
        err = -1;
    }
    if (w) object_free(w);
    object_free(d);
    return err == 0 ? 0 : -1;
}

t_zam_err jpatcher_saveto(t_object *p, const char *filename, short path) {
    if (!P(p) || !filename || !filename[0]) return -1;
    // A file the program could not open again is not written: the one on
    // disk stays as it was.
    if (!nesting_fits(tree_nesting(p), filename, "not saved")) return -1;
    t_object *d = dictionary_new();
    if (!d) return ZAM_ERR_OUT_OF_MEM;
    t_zam_err err = jpatcher_appendtodictionary(p, d);
    if (err == 0) err = dictionary_write(d, filename, path);
    else error("%s: the patcher could not be written", filename);
    object_free(d);
    // Only a finished write clears the dirty state; after an error the patcher still counts as
    // having unsaved changes.
    if (err == 0) mark_clean(P(p));
    return err;
}

// ---- Reading. ----

t_zam_err jpatcher_fromdictionary(t_object *p, t_object *d) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !d) return -1;
    // 2. the load arguments, as an invisible instance attribute.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The arguments are attached before anything else because the paste at the end reads them back
    // through this attribute to fill in "#" values. Without arguments no attribute is added here.
    if (dictionary_getatoms(d, y.arguments, &ac, &av) == 0 && ac > 0 && av) {
        if (object_addattr_atoms(x, "arguments", y.atom, 0, ac, av) == 0)
            object_attr_addattr_parse(x, "arguments", "invisible", gensym("long"), 0, "1");
    }
    // 3. The file version (the font size depends on it).
    t_atom_long fileversion = 0;
    // A file without this key leaves the version at 0 and is therefore read as an old one, which
    // rescales its font sizes.
    dictionary_getlong(d, y.fileversion, &fileversion);
    // The boxes made below read it: an older file's box fonts are rescaled.
    x->fileversion = fileversion;
    // 4. The window rectangles.
    read_setting(x, d, y.rect, into_rect(&x->defrect));
    // This comes after "rect" so that "defrect" wins when both are present.
    read_setting(x, d, y.defrect, into_rect(&x->defrect));
    read_setting(x, d, y.openrect, into_rect(&x->openrect));
    // 5. The background colour, through the attribute when there is one.
    if (dictionary_hasentry(d, y.bgcolor) && dictionary_getatoms(d, y.bgcolor, &ac, &av) == 0 && ac > 0) {
        if (object_attr_get(x, y.bgcolor)) {
            object_attr_setvalueof(x, y.bgcolor, ac, av);
        } else {
            // A short colour is completed from these values: two atoms 0.2 and 0.4 give red 0.2,
            // green 0.4, blue 0 and alpha 1. Unlike most settings, the colour is taken from the
            // file alone, not from the prototype.
            double c[4] = {0, 0, 0, 1};
            for (t_atom_long i = 0; i < ac && i < 4; i++) c[i] = atom_getfloat(av + i);
            x->bgcolor = {c[0], c[1], c[2], c[3]};
        }
    }
    // 6.-7. The default font.
    read_setting(x, d, y.default_fontname, into_sym(&x->default_fontname));
    read_setting(x, d, y.default_fontface, into_long(&x->default_fontface));
    // This follows the font name because an old size is rescaled with the metrics of that font.
    read_fontsize(x, d, fileversion);
    // 8. The settings stored as they are.
    read_setting(x, d, y.bglocked, into_char(&x->bglocked));
    read_setting(x, d, y.boxanimatetime, into_long(&x->boxanimatetime));
    read_setting(x, d, y.openinpresentation, into_char(&x->openinpresentation));
    read_setting(x, d, y.globalpatchername, into_sym(&x->globalpatchername));
    read_setting(x, d, y.toolbarid, into_sym(&x->toolbarid));
    read_setting(x, d, y.toolbarheight, into_long(&x->toolbarheight));
    read_setting(x, d, y.gridonopen, into_char(&x->gridonopen));
    read_setting(x, d, y.gridsnaponopen, into_char(&x->gridsnaponopen));
    read_setting(x, d, y.toolbarvisible, into_char(&x->toolbarvisible));
    read_setting(x, d, y.enablehscroll, into_char(&x->enablehscroll));
    read_setting(x, d, y.enablevscroll, into_char(&x->enablevscroll));
    read_setting(x, d, y.defaultfocusbox, into_sym(&x->defaultfocusbox));
    read_setting(x, d, y.imprint, into_char(&x->imprint));
    read_setting(x, d, y.devicewidth, into_double(&x->devicewidth));
    // 9. The dependencies.
    jpatcher_restoredependencies(p, d);
    // 10. The grid size, as 32-bit floats.
    if (dictionary_getatoms(d, y.gridsize, &ac, &av) == 0 && ac == 2 && av) {
        // Going through float rounds the value to what 32 bits can hold, so 15.1 becomes about
        // 15.10000038 while whole numbers stay exact. An entry that does not hold exactly two
        // atoms is ignored.
        x->gridsize[0] = static_cast<double>(static_cast<float>(atom_getfloat(av)));
        x->gridsize[1] = static_cast<double>(static_cast<float>(atom_getfloat(av + 1)));
    }
    // 11. The name (the empty symbol unless it is a symbol).
    t_atom a;
    if (dictionary_getatom(d, y.name, &a) == 0) x->name = atom_gettype(&a) == A_SYM ? atom_getsym(&a) : y.empty;
    // 12. The title.
    read_setting(x, d, y.title, into_sym(&x->title));
    // 13. The open rectangle, where set, becomes the default rectangle.
    if (x->openrect.x != 0 && x->openrect.y != 0) {
        x->defrect.x = x->openrect.x;
        x->defrect.y = x->openrect.y;
    }
    if (x->openrect.width != 0 && x->openrect.height != 0) {
        x->defrect.width = x->openrect.width;
        x->defrect.height = x->openrect.height;
    }
    // 14. The first view takes the rectangle.
    if (t_object *view = first_view(x)) {
        // The rectangle is pushed to the window only now, when "rect", "defrect" and "openrect"
        // have all had their say.
        const double r[4] = {x->defrect.x, x->defrect.y, x->defrect.width, x->defrect.height};
        object_attr_setdouble_array(view, y.rect, 4, r);
    }
    // 15. The file's name and folder.
    read_fileidentity(x, d);
    // 16. The boxes and cords.
    jpatcher_pastefromdictionary(p, d);
    // 17. Read as a current-format file, with nothing to save.
    x->fileversion = 1;
    // This comes last because making boxes and setting attributes may mark the patcher as changed,
    // and a patcher just read has nothing to save.
    mark_clean(x);
    return 0;
}

} // extern "C"

namespace {

// The box a cord end names: the id through the name-change log, else the
// scripting name (as the cord itself finds it).
t_object *end_box(t_jpatcher *x, t_object *ld, t_symbol *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(ld, key, &ac, &av) != 0 || ac < 1 || !av || atom_gettype(av) != A_SYM) return nullptr;
    t_symbol *id = jpatcher_getnamechange(&x->ob, atom_getsym(av));
    if (t_object *b = jpatcher_getboxfromid(&x->ob, id)) return b;
    return jpatcher_getnamedbox(&x->ob, id);
}

// True when both ends of the cord dictionary are among the boxes made.
bool ends_made(t_jpatcher *x, t_object *ld, const std::unordered_set<t_object *> &made) {
    // Both ends must be boxes made in the present paste. A cord whose id happens to match a box
    // that was already there fails this test.
    const Syms &y = syms();
    for (t_symbol *key : {y.source, y.destination}) {
        t_object *b = end_box(x, ld, key);
        if (!b || !made.count(b)) return false;
    }
    return true;
}

t_zam_err paste(t_object *p, t_object *d, bool own_cords) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || !d) return -1;
    // The log maps stored ids to the ids the new boxes received, and the cords need it. A log
    // already open belongs to a caller and is shared; only the call that opened it closes it, on
    // the failure exit as well.
    const bool ownlog = !x->namechangelog;
    if (ownlog) jpatcher_beginlognamechanges(p);
    t_object *pd = nullptr;
    // Both shapes are accepted: a whole file with the settings under "patcher", or a bare
    // dictionary that holds "boxes" and "lines" directly.
    if (dictionary_getdictionary(d, y.patcher, &pd) != 0 || !pd) pd = d;
    // Nothing is pasted that would nest patchers deeper than the limit (a
    // patcher being made was measured, with all it holds, as it began).
    if (!x->constructing && !nesting_fits(nesting_depth(p) + dictionary_nesting(pd), name_of(x), "not pasted")) {
        if (ownlog) jpatcher_endlognamechanges(p);
        return -1;
    }

    t_object *params = nullptr;
    if (dictionary_getdictionary(pd, y.parameters, &params) == 0 && params) {
        // The parameters are cloned because "#" values are replaced in them, and the dictionary
        // being read must keep its original text.
        if (auto *copy = static_cast<t_object *>(object_clone(params))) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            // The arguments are found as the attribute that jpatcher_fromdictionary added. With
            // none, the copy goes to the hub with its "#" values unreplaced.
            if (object_attr_get(x, y.arguments) && object_attr_getvalueof(x, y.arguments, &ac, &av) == 0 && ac > 0) {
                t_atom_long n = 0;
                t_symbol **keys = nullptr;
                if (dictionary_getkeys_ordered(copy, &n, &keys) == 0) {
                    for (t_atom_long i = 0; i < n; i++)
                        dictionary_replaceargs(copy, keys[i], ac, av, '#', 0, nullptr, nullptr);
                    dictionary_freekeys(copy, n, keys);
                }
            }
            // The attribute getter allocated these atoms, and they are freed even when it returned
            // none that were usable.
            if (av) sysmem_freeptr(av);
            if (t_object *hub = parameter_get_hub_for_patcher(jpatcher_get_toppatcher(p), 1))
                object_method(hub, y.restorefromdictionary, copy);
            object_free(copy);
        }
    }

    t_atom_long ac = 0;
    t_atom *av = nullptr;
    std::unordered_set<t_object *> made;
    // Moved once for all the boxes rather than once for each.
    ScopedDefaultFolder folder(boxes_folder(x));
    if (dictionary_getatoms(pd, y.boxes, &ac, &av) == 0 && av) {
        // The array stays in place while its dictionaries are read: copy
        // the atoms first, since a box may change the patcher dictionary.
        std::vector<t_atom> boxes(av, av + ac);
        for (size_t i = 0; i < boxes.size(); i++) {
            if (!isdict(&boxes[i])) {
                complain(x, "box %zu is not a dictionary, skipped", i + 1);
                continue;
            }
            t_atom rv;
            atom_setobj(&rv, nullptr);
            // A nonzero result means that no box could be made from the entry, and the loop goes
            // on with the next. A zero result may still come with a null box, so only a real one
            // joins the set.
            if (jpatcher_newobject(p, y.patcher, 1, &boxes[i], &rv) != 0)
                complain(x, "box %zu has no \"zamclass\", skipped", i + 1);
            else if (t_object *box = static_cast<t_object *>(atom_getobj(&rv)))
                made.insert(box);
        }
    }
    // The cords come after all the boxes because they are joined by box id: a cord made earlier
    // could find an end that does not exist yet.
    if (dictionary_getatoms(pd, y.lines, &ac, &av) == 0 && av) {
        std::vector<t_atom> lines(av, av + ac);
        for (size_t i = 0; i < lines.size(); i++) {
            t_object *ld = nullptr;
            t_object *entry = dict_of(&lines[i]);
            if (!entry || dictionary_getdictionary(entry, y.patchline, &ld) != 0 || !ld) {
                complain(x, "patch cord %zu is not a cord dictionary, skipped", i + 1);
                continue;
            }
            t_atom rv;
            atom_setobj(&rv, nullptr);
            if (!own_cords || ends_made(x, ld, made)) jpatcher_newpatchline(p, y.patchline, 1, &lines[i], &rv);
            // jpatcher_newpatchline returns 0 whether or not it made a cord, so rv is what tells.
            // It was set to null above, which also covers a cord skipped because its ends are not
            // among the new boxes.
            if (!atom_getobj(&rv)) {
                t_atom_long sc = 0, dc = 0;
                t_atom *sv = nullptr, *dv = nullptr;
                // The message names both ends as far as they can be read, for instance "obj-3
                // outlet 0"; an end that is absent or incomplete stays "?".
                std::string from = "?", to = "?";
                if (dictionary_getatoms(ld, y.source, &sc, &sv) == 0 && sc >= 2)
                    from = std::string(atom_getsym(sv)->s_name) + " outlet " + std::to_string(atom_getlong(sv + 1));
                if (dictionary_getatoms(ld, y.destination, &dc, &dv) == 0 && dc >= 2)
                    to = std::string(atom_getsym(dv)->s_name) + " inlet " + std::to_string(atom_getlong(dv + 1));
                complain(x, "patch cord %zu from %s to %s not made", i + 1, from.c_str(), to.c_str());
            }
        }
    }
    if (ownlog) jpatcher_endlognamechanges(p);
    return 0;
}

} // namespace

namespace zam_jpatcher {
// With this entry point a cord is made only between boxes of the same paste, so pasting a part of
// a patcher cannot tie new boxes to old ones whose ids happen to match.
t_zam_err paste_own_cords(t_object *p, t_object *d) { return paste(p, d, true); }
} // namespace zam_jpatcher

extern "C" {

// Here a cord may also join a box that was in the patcher before, as long as the id or the
// scripting name leads to it.
t_zam_err jpatcher_pastefromdictionary(t_object *p, t_object *d) { return paste(p, d, false); }

t_zam_err jpatcher_newobject(t_object *p, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv) return -1;
    // 1. the bindings and the default folder the box is made in.
    t_object *savedP = y.P->s_thing;
    // Code that runs while the box is made finds its patcher through this binding. The earlier
    // value is kept because the call may come while another patcher is being built.
    y.P->s_thing = p;
    // During a paste the default folder has usually been moved already; the guard then sees the
    // same folder and does nothing, so the list is not copied for each box.
    ScopedDefaultFolder folder(boxes_folder(x));

    t_zam_err result = 0;
    t_object *box = nullptr;
    // The count before the attempt is compared afterwards, to tell a subpatcher refused for its
    // depth from a class that failed for another reason.
    const t_atom_long refusals = depth_refusals();
    if (t_object *d = dict_of(argv)) {
        // 2. A box dictionary names its class; a class that cannot make a box leaves a placeholder.
        t_object *bd = nullptr;
        if (dictionary_getdictionary(d, y.box, &bd) != 0 || !bd) bd = d;
        t_symbol *classname = nullptr;
        if (dictionary_getsym(bd, y.zamclass, &classname) != 0 || !classname || classname == y.empty) {
            result = -1;
        } else {
            t_class *c = class_findbyname_casefree(y.box, classname);
            // Classes with this flag get one atom, the box dictionary, and find the patcher in it
            // under "#P". The others get two atoms, the patcher and then the dictionary.
            if (c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY)) {
                // The patcher is entered as a reference, not as something the dictionary owns, so
                // deleting the entry afterwards does not free it.
                dictionary_appendobject_flags(bd, y.P, p, DICTIONARY_ENTRY_REF);
                t_atom a;
                atom_setobj(&a, bd);
                box = static_cast<t_object *>(object_new_typed(y.box, class_nameget(c), 1, &a));
                dictionary_deleteentry(bd, y.P);
                // The constructor needs the values with "#" already replaced, so the originals go
                // back only after it has run. The dictionary then again holds what the file said.
                restore_replaced_args(bd);
            } else if (c) {
                t_atom a[2];
                atom_setobj(a, p);
                atom_setobj(a + 1, bd);
                box = static_cast<t_object *>(object_new_typed(y.box, class_nameget(c), 2, a));
            }
            // A class of the "box" namespace that makes no patcher box (an
            // object that lives in an object box) cannot stand in the
            // patcher by itself: it is given up for a placeholder.
            if (box && !jbox_isjbox(box)) {
                // The object is freed before the placeholder is made, and setting box to null is
                // what leads into that branch.
                object_free(box);
                box = nullptr;
            }
            // A placeholder here would look like an unknown class and hide the real reason, so the
            // call fails with no box instead.
            if (!box && depth_refusals() != refusals) {
                // Refused for the depth of its subpatcher: no placeholder.
                result = -1;
            } else if (!box) {
                t_atom_long pc = 0;
                t_atom *pv = nullptr;
                if (!dictionary_hasentry(bd, y.patching_rect) &&
                    dictionary_getatoms(bd, y.patching_position, &pc, &pv) == 0 && pc >= 2) {
                    // A dictionary with only a position gets a full rectangle so that the
                    // placeholder has a size: a position of 30, 40 becomes 30, 40, 100, 20.
                    t_atom r[4];
                    atom_setfloat(r, atom_getfloat(pv));
                    atom_setfloat(r + 1, atom_getfloat(pv + 1));
                    atom_setfloat(r + 2, 100);
                    atom_setfloat(r + 3, 20);
                    dictionary_appendatoms(bd, y.patching_rect, 4, r);
                }
                box = jpatcher_makejuibogus(p, classname, bd);
            }
            // The offset applies to placeholders as well, so they keep their place among the other
            // boxes.
            if (box) jpatcher_offsetobject(p, box);
        }
    } else if (atom_gettype(argv) == A_SYM) {
        // 3. the patcher's own method of that name makes the box.
        t_symbol *sel = atom_getsym(argv);
        if (method m = zgetfn(&x->ob, sel)) {
            // The method gets the argument count and the atoms including the selector itself in
            // the first place, and must return the new box or null.
            box = static_cast<t_object *>(m(&x->ob, static_cast<t_ptr_int>(argc), argv));
        }
        result = box ? 0 : -1;
    } else {
        result = -1;
    }
    // 4. The new box is returned and logged (hidden while the patcher makes boxes hidden).
    if (rv) {
        // The bookkeeping depends on rv: a caller that passes null gets neither the new-object
        // record nor the hiding. newestbox is also set to null after a failure, so it does not go
        // on pointing at an earlier box.
        atom_setobj(rv, box);
        x->newestbox = box;
        if (box) {
            jpatcher_appendnewobject(p, box);
            if (x->creationhidden) reinterpret_cast<t_jbox *>(box)->b_hidden = 1;
        }
    }
    // 5. "#P" goes back.
    y.P->s_thing = savedP;
    (void)s;
    return result;
}

t_zam_err jpatcher_newpatchline(t_object *p, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    const Syms &y = syms();
    t_jpatcher *x = P(p);
    t_object *line = nullptr;
    t_object *d = x && argc >= 1 && argv ? dict_of(argv) : nullptr;
    t_object *ld = nullptr;
    // The ends are checked before the cord object is created, so one with a missing end is not
    // built and then undone. Success shows only in rv: the function returns 0 in either case.
    if (d && dictionary_getdictionary(d, y.patchline, &ld) == 0 && ld && ends_exist(x, ld)) {
        t_atom a[2];
        atom_setobj(a, p);
        atom_setobj(a + 1, ld);
        line = static_cast<t_object *>(object_new_typed(y.nobox, y.jpatchline, 2, a));
    }
    if (rv) atom_setobj(rv, line);
    return 0;
}

t_object *jpatcher_makejuibogus(t_object *p, t_symbol *classname, t_object *bd) {
    const Syms &y = syms();
    if (!P(p)) return nullptr;
    // The clone takes the additions below, so the caller's dictionary does not gain "#P" or
    // "realclass". Without a dictionary the placeholder starts from an empty one.
    t_object *copy = bd ? static_cast<t_object *>(object_clone(bd)) : dictionary_new();
    if (!copy) return nullptr;
    dictionary_readonly(copy, 1);
    dictionary_appendobject_flags(copy, y.P, p, DICTIONARY_ENTRY_REF);
    // The wanted class name is kept here because the box itself is made as a juibogus and would
    // otherwise lose it.
    dictionary_appendsym(copy, y.realclass, classname ? classname : y.empty);
    t_atom a;
    atom_setobj(&a, copy);
    auto *box = static_cast<t_object *>(object_new_typed(y.box, y.juibogus, 1, &a));
    // The copy is freed once the box is made, whether or not that worked. The patcher survives
    // this because "#P" was entered as a reference.
    object_free(copy);
    if (box) {
        reinterpret_cast<t_jbox *>(box)->b_bogus = 1;
        object_error(box, "%s: no such object", classname ? classname->s_name : "");
    }
    return box;
}

// ---- Palettes and canonical order. ----

t_zam_err jpatcher_dictionary_query(t_object *d, void *, t_symbol **required, t_symbol **optional,
                                    t_atom_long *count, t_atom **out) {
    const Syms &y = syms();
    if (count) *count = 0;
    t_object *pd = nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // A dictionary without a patcher or without "boxes" is an error. Boxes that simply match
    // nothing give 0 with a count of 0.
    if (!d || dictionary_getdictionary(d, y.patcher, &pd) != 0 || !pd || !dictionary_hasentry(pd, y.boxes))
        return -1;
    if (dictionary_getatoms(pd, y.boxes, &ac, &av) != 0 || !av) return 0;
    std::vector<t_atom> found;
    auto copykeys = [](t_object *from, t_object *to, t_symbol **keys) {
        if (!from || !keys) return;
        for (t_symbol **k = keys; *k; k++) {
            if (!dictionary_hasentry(from, *k)) continue;
            // dictionary_copyentries takes a list ended by null, so each key is wrapped in its own
            // two-element list. Keys that are absent are passed over first.
            t_symbol *one[2] = {*k, nullptr};
            dictionary_copyentries(from, to, one);
        }
    };
    for (t_atom_long i = 0; i < ac; i++) {
        t_object *entry = dict_of(av + i);
        t_object *bd = nullptr, *ia = nullptr;
        if (!entry || dictionary_getdictionary(entry, y.box, &bd) != 0 || !bd) continue;
        if (dictionary_getdictionary(bd, y.instance_attributes, &ia) != 0) ia = nullptr;
        bool all = true;
        // A required key may sit in the box dictionary or among its instance attributes. A null or
        // empty required list lets every box through.
        for (t_symbol **k = required; k && *k && all; k++)
            all = dictionary_hasentry(bd, *k) || (ia && dictionary_hasentry(ia, *k));
        if (!all) continue;
        t_object *nd = dictionary_new();
        if (!nd) continue;
        copykeys(bd, nd, required);
        copykeys(ia, nd, required);
        copykeys(bd, nd, optional);
        copykeys(ia, nd, optional);
        t_atom a;
        atom_setobj(&a, nd);
        found.push_back(a);
    }
    // With no match, out is left untouched, so callers must look at the count before they use the
    // array.
    if (found.empty()) return 0;
    // The vector ends with this function, so the atoms move to a block the caller can keep and
    // free. If that fails, the dictionaries collected so far are freed, since nobody else holds
    // them.
    auto *array = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(found.size() * sizeof(t_atom))));
    if (!array) {
        for (t_atom &a : found) object_free(static_cast<t_object *>(atom_getobj(&a)));
        return -1;
    }
    std::copy(found.begin(), found.end(), array);
    if (out) *out = array;
    else sysmem_freeptr(array);
    if (count) *count = static_cast<t_atom_long>(found.size());
    return 0;
}

t_zam_err jpatcher_sortdictionary(t_object *d) {
    const Syms &y = syms();
    t_object *pd = nullptr;
    if (!d || dictionary_getdictionary(d, y.patcher, &pd) != 0 || !pd) return -1;
    t_zam_err err = 0;
    t_object *array = nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatomarray(pd, y.boxes, &array) == 0 && array && atomarray_getatoms(array, &ac, &av) == 0) {
        for (t_atom_long i = 0; i < ac; i++) {
            t_object *entry = dict_of(av + i), *bd = nullptr;
            if (!entry || dictionary_getdictionary(entry, y.box, &bd) != 0 || !bd) continue;
            // A box that holds a subpatcher has the same shape as a file, with the settings under
            // "patcher", so bd can be passed down as it is. Its contents are sorted before its own
            // keys.
            if (dictionary_entryisdictionary(bd, y.patcher)) jpatcher_sortdictionary(bd);
            // Only the keys inside a box are reordered. The boxes keep their order in the array,
            // since that order records which lies in front.
            sort_keys(bd);
        }
    } else {
        // The error is remembered but the work goes on, so a patcher without "boxes" still gets
        // its cords sorted before -1 is returned.
        err = -1;
    }
    if (dictionary_getatomarray(pd, y.lines, &array) == 0 && array && atomarray_getatoms(array, &ac, &av) == 0) {
        std::vector<std::pair<CordEnds, t_atom>> cords;
        cords.reserve(static_cast<size_t>(ac));
        for (t_atom_long i = 0; i < ac; i++) {
            t_object *entry = dict_of(av + i), *ld = nullptr;
            if (entry && dictionary_getdictionary(entry, y.patchline, &ld) == 0 && ld) sort_keys(ld);
            // The key is taken together with the atom it belongs to, so sorting the pairs carries
            // the atoms along. An atom that is not a usable cord still gets a pair, which keeps
            // the count equal to ac.
            cords.emplace_back(ends_of(av + i), av[i]);
        }
        std::stable_sort(cords.begin(), cords.end(),
                         [](const auto &a, const auto &b) { return cord_less(a.first, b.first); });
        // The sorted atoms are written over the same array. Each one appears exactly once, so the
        // dictionaries they point to keep a single owner and nothing is freed or copied.
        for (t_atom_long i = 0; i < ac; i++) av[i] = cords[static_cast<size_t>(i)].second;
    } else {
        err = -1;
    }
    return err;
}

} // extern "C"

namespace zam_jpatcher {

ScopedDefaultFolder::ScopedDefaultFolder(short folder) {
    // Folder 0 stands for no wish to move, and a folder that is already the default needs no
    // change. Without these exits each nested guard would copy and restore the whole list.
    if (folder == 0 || folder == path_getdefault()) return;
    // The present list is saved before the default moves. If it cannot be copied, the default is
    // left alone, because there would be no way back.
    if (path_copylist(g_pathlist_default, &m_saved) != 0) return;
    m_moved = true;
    path_setdefault(folder, 0);
}

// Running as a destructor, the restore happens on every way out of the scope, early returns
// included. Nested guards undo themselves in reverse order, so each finds the list it saved.
ScopedDefaultFolder::~ScopedDefaultFolder() {
    if (!m_moved) return;
    path_setdefaultlist(m_saved);
    path_freelist(m_saved);
}

} // namespace zam_jpatcher
