// Colours, rectangles, points and sizes through attributes and dictionary
// entries, the old colour indexes, the clipboard's data types, the help
// and query entry points and small utilities of the patcher library.
#include "jpatcherlib/patcher/patcher_internal.h"

#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_json.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_refpage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads exactly n values of the attribute as floats.
t_zam_err get_values(void *o, t_symbol *attr, int n, double *out) {
    // The output is written only when the attribute holds exactly n values: a colour attribute
    // that answers three atoms gives -1 and leaves out as it was.
    if (!o || !attr || !out) return -1;
    // A zero count with a null pointer leaves it to the getter to supply the memory, so av belongs
    // to this function and each return after the call has to free it.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    const t_zam_err err = object_attr_getvalueof(o, attr, &ac, &av);
    if (err != 0) {
        // A getter can fail after it has allocated, so the error path frees too.
        if (av) sysmem_freeptr(av);
        return err;
    }
    const bool ok = ac == n && av;
    if (ok)
        for (int i = 0; i < n; i++) out[i] = static_cast<float>(atom_getfloat(av + i));
    if (av) sysmem_freeptr(av);
    return ok ? 0 : -1;
}

// n may be at most 4, the size of the local array; the callers below pass 2 or 4. The attribute's
// own setter decides the result.
t_zam_err set_values(void *o, t_symbol *attr, int n, const double *v) {
    if (!o || !attr || !v) return -1;
    t_atom a[4];
    for (int i = 0; i < n; i++) atom_setfloat(a + i, v[i]);
    return object_attr_setvalueof(o, attr, n, a);
}

// Reads at least n atoms of a dictionary entry.
t_zam_err entry(t_object *d, t_symbol *key, t_atom_long n, t_atom_long *ac, t_atom **av) {
    *ac = 0;
    *av = nullptr;
    // The caller gets ac and av already cleared on this path. n is a minimum here, not an exact
    // count as in get_values: a rectangle entry of five atoms is accepted and its fifth is
    // ignored. The atoms are not freed by the readers that use this.
    if (!d || !key) return -1;
    const t_zam_err err = dictionary_getatoms(d, key, ac, av);
    if (err != 0) return err;
    return *ac >= n && *av ? 0 : -1;
}

// The limits are applied before the cast because converting an out-of-range double to an integer
// type is undefined. The fraction is dropped, so 32767.9 gives 32767, and 300 * 257 = 77100 gives
// 65535.
unsigned short clamp16(double v) { return static_cast<unsigned short>(std::max(0.0, std::min(65535.0, v))); }

} // namespace

extern "C" {

// ---- Attribute values. ----

t_zam_err object_attr_getcolor(void *o, t_symbol *attr, t_jrgba *c) {
    double v[4];
    if (!c) return -1;
    const t_zam_err err = get_values(o, attr, 4, v);
    // The colour is assigned only on success, so a caller may preset a default in c and ignore the
    // error. The rectangle, point and size getters below keep the same rule.
    if (err == 0) *c = {v[0], v[1], v[2], v[3]};
    return err;
}
t_zam_err object_attr_setcolor(void *o, t_symbol *attr, const t_jrgba *c) {
    if (!c) return -1;
    const double v[4] = {c->red, c->green, c->blue, c->alpha};
    return set_values(o, attr, 4, v);
}
t_zam_err object_attr_get_rect(void *o, t_symbol *attr, t_rect *r) {
    double v[4];
    if (!r) return -1;
    const t_zam_err err = get_values(o, attr, 4, v);
    if (err == 0) *r = {v[0], v[1], v[2], v[3]};
    return err;
}
t_zam_err object_attr_set_rect(void *o, t_symbol *attr, const t_rect *r) {
    if (!r) return -1;
    // The order is x, y, width, height, not the left, top, right, bottom of the t_qdrect entries
    // further down.
    const double v[4] = {r->x, r->y, r->width, r->height};
    return set_values(o, attr, 4, v);
}
t_zam_err object_attr_getpt(void *o, t_symbol *attr, t_pt *pt) {
    double v[2];
    if (!pt) return -1;
    const t_zam_err err = get_values(o, attr, 2, v);
    if (err == 0) *pt = {v[0], v[1]};
    return err;
}
t_zam_err object_attr_setpt(void *o, t_symbol *attr, const t_pt *pt) {
    if (!pt) return -1;
    const double v[2] = {pt->x, pt->y};
    return set_values(o, attr, 2, v);
}
t_zam_err object_attr_getsize(void *o, t_symbol *attr, t_size *size) {
    double v[2];
    if (!size) return -1;
    const t_zam_err err = get_values(o, attr, 2, v);
    if (err == 0) *size = {v[0], v[1]};
    return err;
}
t_zam_err object_attr_setsize(void *o, t_symbol *attr, const t_size *size) {
    if (!size) return -1;
    const double v[2] = {size->width, size->height};
    return set_values(o, attr, 2, v);
}

t_zam_err jrgba_attr_get(t_jrgba *field, t_atom_long *argc, t_atom **argv) {
    if (!field || !argc || !argv) return -1;
    // An array the caller brings with room for four atoms is filled in place; with a null array or
    // a smaller count a new one is requested.
    if (!*argv || *argc < 4) {
        char alloc = 0;
        if (atom_alloc_array(4, argc, argv, &alloc) != 0) return -1;
    }
    *argc = 4;
    atom_setfloat(*argv, field->red);
    atom_setfloat(*argv + 1, field->green);
    atom_setfloat(*argv + 2, field->blue);
    atom_setfloat(*argv + 3, field->alpha);
    return 0;
}
t_zam_err jrgba_attr_set(t_jrgba *field, t_atom_long argc, t_atom *argv) {
    // All four components are required, so three values are refused and the field keeps its
    // colour. Extra values are ignored, and the components are stored without limiting them to
    // 0..1.
    if (!field || argc < 4 || !argv) return -1;
    *field = {atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2), atom_getfloat(argv + 3)};
    return 0;
}

// ---- Colour indexes. ----

void set_jrgba_from_palette_index(short index, t_jrgba *c) {
    if (!c) return;
    // Starting from black gives a defined result, opaque black, should the palette call leave rgb
    // untouched.
    RGBColor rgb{0, 0, 0};
    palette_getcolor(nullptr, index, &rgb);
    *c = {rgb.red / 65535.0, rgb.green / 65535.0, rgb.blue / 65535.0, 1.0};
}

void set_jrgba_from_boxcolor_index(t_atom_long index, t_jrgba *c) {
    static const unsigned char table[16][3] = {
        {255, 255, 255}, {204, 156, 97},  {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
        {40, 204, 140},  {74, 156, 97},   {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
        {102, 102, 204}, {153, 102, 153}, {255, 92, 174},  {255, 138, 215}};
    if (!c) return;
    // Indexes count from 1, so index 2 reads row 1. Anything outside 1..16, such as 0 or 17, falls
    // back to row 0, the same colour as index 1.
    const unsigned char *t = table[index >= 1 && index <= 16 ? index - 1 : 0];
    *c = {t[0] / 255.0, t[1] / 255.0, t[2] / 255.0, 1.0};
}

t_atom_long get_boxcolor_index_from_jrgba(const t_jrgba *c) {
    if (!c) return -1;
    // Adding 0.5 before the truncating cast rounds to the nearest step: 0.5 becomes 32767.5 + 0.5
    // = 32768. Values outside 0..1 end at 0 or 65535. Alpha plays no part in the lookup.
    auto w = [](double v) { return static_cast<unsigned short>(std::max(0.0, std::min(65535.0, v * 65535 + 0.5))); };
    const RGBColor rgb{w(c->red), w(c->green), w(c->blue)};
    return boxcolor_rgb2index(&rgb);
}

// ---- Dictionary entries. ----

void rgbtoatoms(const RGBColor *rgb, t_atom *atoms, t_atom_long flags) {
    if (!rgb || !atoms) return;
    // Bit 0 of flags chooses the form: four floats in 0..1 with an alpha of 1, or three integers
    // in 0..255. The caller's array needs room for four atoms in the first form. A reader has to
    // pass the same flag, since the atoms themselves are not examined to tell the forms apart.
    if (flags & 1) {
        atom_setfloat(atoms, rgb->red / 65535.0);
        atom_setfloat(atoms + 1, rgb->green / 65535.0);
        atom_setfloat(atoms + 2, rgb->blue / 65535.0);
        atom_setfloat(atoms + 3, 1.0);
    } else {
        // The high byte is kept. atomstorgb multiplies by 257 on the way back, so a byte value
        // survives the round trip: 128 * 257 = 32896, and 32896 >> 8 = 128.
        atom_setlong(atoms, rgb->red >> 8);
        atom_setlong(atoms + 1, rgb->green >> 8);
        atom_setlong(atoms + 2, rgb->blue >> 8);
    }
}

t_zam_err dictionary_appendrgbcolor(t_object *d, t_symbol *key, const RGBColor *rgb, t_atom_long flags) {
    if (!d || !key || !rgb) return -1;
    t_atom a[4];
    rgbtoatoms(rgb, a, flags);
    // The count has to follow the form rgbtoatoms wrote, because in the integer form a[3] is never
    // set.
    return dictionary_appendatoms(d, key, (flags & 1) ? 4 : 3, a);
}

void atomstorgb(t_atom_long argc, const t_atom *argv, RGBColor *rgb, t_atom_long flags) {
    if (!rgb) return;
    unsigned short v[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        // Components that are missing stay 0, so an entry with only one value gives a colour with
        // green and blue at 0.
        if (!argv || i >= argc) break;
        // The float form truncates, so 0.5 gives 32767; the integer form maps 255 to 255 * 257 =
        // 65535, the full range.
        if (flags & 1) v[i] = clamp16(std::trunc(atom_getfloat(argv + i) * 65535));
        else v[i] = clamp16(static_cast<double>(atom_getlong(argv + i)) * 257);
    }
    *rgb = {v[0], v[1], v[2]};
}

t_zam_err dictionary_getdefrgbcolor(t_object *d, t_symbol *key, RGBColor *rgb, const RGBColor *def,
                                    t_atom_long flags) {
    if (!rgb) return -1;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // A missing entry is not an error: the default is taken, or rgb is left alone when there is
    // none, and the result is 0 either way. Only a null rgb gives -1.
    if (!d || !key || dictionary_getatoms(d, key, &ac, &av) != 0) {
        if (def) *rgb = *def;
        return 0;
    }
    // The default is not mixed into an entry that exists but is too short; its missing components
    // become 0.
    atomstorgb(ac, av, rgb, flags);
    return 0;
}

void jrgbatoatoms(const t_jrgba *c, t_atom *atoms) {
    if (!c || !atoms) return;
    atom_setfloat(atoms, c->red);
    atom_setfloat(atoms + 1, c->green);
    atom_setfloat(atoms + 2, c->blue);
    atom_setfloat(atoms + 3, c->alpha);
}

t_zam_err dictionary_appendjrgba(t_object *d, t_symbol *key, const t_jrgba *c) {
    if (!d || !key || !c) return -1;
    t_atom a[4];
    jrgbatoatoms(c, a);
    return dictionary_appendatoms(d, key, 4, a);
}

void atomstojrgba(long argc, t_atom *argv, t_jrgba *c) {
    if (!c) return;
    // With the count at 0 each component takes its fallback, which gives opaque black.
    if (!argv) argc = 0;
    c->red = argc > 0 ? atom_getfloat(argv) : 0;
    c->green = argc > 1 ? atom_getfloat(argv + 1) : 0;
    c->blue = argc > 2 ? atom_getfloat(argv + 2) : 0;
    // A missing alpha means opaque, so an entry of three values, as the integer form of an RGB
    // colour has, still gives a visible colour.
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1;
}

t_zam_err dictionary_getdefjrgba(t_object *d, t_symbol *key, t_jrgba *c, const t_jrgba *def) {
    if (!c) return -1;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Absence counts as success, as in dictionary_getdefrgbcolor: c takes the default or keeps its
    // value.
    if (!d || !key || dictionary_getatoms(d, key, &ac, &av) != 0) {
        if (def) *c = *def;
        return 0;
    }
    atomstojrgba(static_cast<long>(ac), av, c);
    return 0;
}

t_zam_err dictionary_appendtrect(t_object *d, t_symbol *key, const t_rect *r) {
    if (!d || !key || !r) return -1;
    t_atom a[4];
    atom_setfloat(a, r->x);
    atom_setfloat(a + 1, r->y);
    atom_setfloat(a + 2, r->width);
    atom_setfloat(a + 3, r->height);
    return dictionary_appendatoms(d, key, 4, a);
}

t_zam_err dictionary_gettrect(t_object *d, t_symbol *key, t_rect *r) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!r) return -1;
    const t_zam_err err = entry(d, key, 4, &ac, &av);
    // r is written only after the entry is known to hold four atoms, so a failed read leaves it
    // unchanged. The values pass through single precision, as they do in get_values.
    if (err != 0) return err;
    *r = {static_cast<float>(atom_getfloat(av)), static_cast<float>(atom_getfloat(av + 1)),
          static_cast<float>(atom_getfloat(av + 2)), static_cast<float>(atom_getfloat(av + 3))};
    return 0;
}

t_zam_err dictionary_appendtpt(t_object *d, t_symbol *key, const t_pt *pt) {
    if (!d || !key || !pt) return -1;
    t_atom a[2];
    atom_setfloat(a, pt->x);
    atom_setfloat(a + 1, pt->y);
    return dictionary_appendatoms(d, key, 2, a);
}

t_zam_err dictionary_gettpt(t_object *d, t_symbol *key, t_pt *pt) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!pt) return -1;
    const t_zam_err err = entry(d, key, 2, &ac, &av);
    if (err != 0) return err;
    *pt = {static_cast<float>(atom_getfloat(av)), static_cast<float>(atom_getfloat(av + 1))};
    return 0;
}

t_zam_err dictionary_appendqdrect(t_object *d, t_symbol *key, const t_qdrect *r) {
    if (!d || !key || !r) return -1;
    t_atom a[4];
    // The edges are stored as integers, with right and bottom in place of a width and height, so
    // such an entry cannot be read back with dictionary_gettrect.
    atom_setlong(a, r->left);
    atom_setlong(a + 1, r->top);
    atom_setlong(a + 2, r->right);
    atom_setlong(a + 3, r->bottom);
    return dictionary_appendatoms(d, key, 4, a);
}

t_zam_err dictionary_getqdrect(t_object *d, t_symbol *key, t_qdrect *r) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!r) return -1;
    const t_zam_err err = entry(d, key, 4, &ac, &av);
    if (err != 0) return err;
    // The fields are 16 bits wide, so coordinates have to lie within -32768..32767 to come back
    // unchanged.
    r->left = static_cast<short>(atom_getlong(av));
    r->top = static_cast<short>(atom_getlong(av + 1));
    r->right = static_cast<short>(atom_getlong(av + 2));
    r->bottom = static_cast<short>(atom_getlong(av + 3));
    return 0;
}

// ---- Help, reference pages and queries. ----

void object_gethelpfilename(void *, char *) {}
void openhelp(const char *) {}
void object_openhelp(void *) {}
void object_getrefpagefilename(void *, char *) {}
void openrefpage(const char *) {}
void object_openrefpage(void *) {}
void object_openquery(void *) {}
// The class's help patcher comes to the front (an open window of it is
// reused): "<help name>.zamhelp" or else "<help name>.help" on the search
// path, where the help name is the one the object name table records for
// the name (an alias or an operator shares the help patcher of its group),
// else the name itself.
void classname_openhelp(const char *name) {
    if (!name || !*name) return;
    t_symbol *help = object_refpage_objname2objname(gensym(name));
    // Both suffixes are tried for the recorded name before the name itself gets its turn. If foo
    // is recorded under bar, the order is bar.zamhelp, bar.help, foo.zamhelp, foo.help.
    for (const char *base : {help ? help->s_name : name, name}) {
        for (const char *suffix : {".zamhelp", ".help"}) {
            char file[PATH_CHAR_MAX];
            // snprintf returns the length it wanted to write, so a result of at least the buffer
            // size means the name was cut; the search then ends without a message.
            if (snprintf(file, sizeof file, "%s%s", base, suffix) >= static_cast<int>(sizeof file)) return;
            if (stringload_unique(file, 1)) return;
        }
        // The second round would only repeat the first when the table gave no other name.
        if (!help || std::strcmp(help->s_name, name) == 0) break;
    }
    error("%s: no help file found", name);
}
void classname_openrefpage(const char *) {}

void classname_openquery(const char *name) {
    t_object *zam = gensym("zam")->s_thing;
    if (!name || !zam) return;
    // The name is one word of the query text, whatever characters it holds.
    std::string text = "@default_query \"ezquery text contains ";
    for (const char *c = name; *c; c++) {
        // A backslash before a quote or backslash keeps it from ending the quoted argument early:
        // a"b goes in as a\"b. The closing quote is added after the loop.
        if (*c == '"' || *c == '\\') text += '\\';
        text += *c;
    }
    text += "\"";
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text.c_str()) == 0 && av)
        object_method_typed(zam, gensym("newfilebrowser"), ac, av, nullptr);
    // atom_setparse allocates the array, and it is released here whether or not the parse
    // succeeded.
    if (av) sysmem_freeptr(av);
}

// ---- Small utilities. ----

t_atom_long jclipboard_datatypes(void) {
    t_object *clip = static_cast<t_object *>(object_new(gensym("nobox"), gensym("clipboard")));
    if (!clip) return 0;
    t_atom_long types = 0;
    // Each type is a separate bit, so the order of asking does not affect the result: types 2 and
    // 8 together give 10. The number is widened to pointer size because the message call passes
    // its arguments untyped.
    for (t_atom_long t : {2, 4, 16, 8, 1})
        if (object_method(clip, gensym("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(t)))) types |= t;
    object_free(clip);
    return types;
}

void atom_copy(t_atom_long argc, const t_atom *src, t_atom *dst) {
    // The count is narrowed to 16 bits, so it has to stay at or below 32767; zero and negative
    // counts copy nothing.
    const short n = static_cast<short>(argc);
    if (n <= 0 || !src || !dst) return;
    // memmove lets src and dst overlap, so atoms can be shifted within one array.
    std::memmove(dst, src, static_cast<size_t>(n) * sizeof(t_atom));
}

void postargs(t_atom_long argc, const t_atom *argv) {
    const short n = static_cast<short>(argc);
    std::string line = " ";
    // With a null argv the loop is skipped and the line posted is a single space.
    for (short i = 0; argv && i < n; i++) {
        line += atom_string(argv + i);
        line += ' ';
    }
    poststring(line.c_str());
}

void postdictionary(t_object *d) {
    if (!d) return;
    t_object *w = jsonwriter_new();
    if (!w) return;
    char **text = nullptr;
    // Each step runs only if the one before succeeded, so a failed write posts nothing; the writer
    // is freed in either case.
    if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &text) == 0 && text && *text)
        poststring(*text);
    object_free(w);
}

t_object *atom_getobjclass(const t_atom *a, t_symbol *classname) {
    if (!a || atom_gettype(a) != A_OBJ) return nullptr;
    auto *o = static_cast<t_object *>(atom_getobj(a));
    // The magic number is checked before the class is asked for, since an A_OBJ atom may hold a
    // pointer that is not an object of this kind.
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC) return nullptr;
    // Symbols are unique per name, so comparing the pointers compares the class names.
    return object_classname(o) == classname ? o : nullptr;
}

t_zam_err atom_arg_getobjclass(t_object **out, t_atom_long index, t_atom_long argc, const t_atom *argv,
                               t_symbol *classname) {
    // These failures leave out untouched. Once the index is valid, out is written even on a
    // mismatch, and is then null along with the -1.
    if (!out || !argv || argc == 0 || index < 0 || index >= argc) return -1;
    *out = atom_getobjclass(argv + index, classname);
    return *out ? 0 : -1;
}

method my_object_getmethod(void *o, t_symbol *s) {
    method m = object_getmethod(o, s);
    // method_false stands for a method that was not found; turning it into null lets callers use a
    // plain null test.
    return m == method_false ? nullptr : m;
}

} // extern "C"
