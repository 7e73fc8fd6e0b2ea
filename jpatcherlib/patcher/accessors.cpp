// The accessors of patchers, patcher views, boxes and text fields: each
// goes through the named attribute, so that setters, notifications and
// redraws always run.
#include "jpatcherlib/patcher/patcher_internal.h"

#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_filestate.h"

namespace {

// gensym gives one pointer per spelling, so symbols made here can be compared with ==, as
// jpatcher_is_patcher does with the class name.
t_symbol *S(const char *s) { return gensym(s); }

// A box font size outside these is not a size.
constexpr double kMinFontSize = 4.0;
constexpr double kMaxFontSize = 512.0;

// Looks the attribute up before reading it, so an object of a class without it gives 0 instead of
// reaching the getter. A null object, a missing attribute and a stored zero thus look the same to
// the caller.
char get_char(t_object *o, const char *attr) {
    return o && object_attr_get(o, S(attr)) ? static_cast<char>(object_attr_getchar(o, S(attr))) : 0;
}
// Does nothing when the object is null or its class has no such attribute, and reports neither
// case. A caller that must know whether the value took has to read it back.
void set_char(t_object *o, const char *attr, char c) {
    if (o && object_attr_get(o, S(attr))) object_attr_setchar(o, S(attr), c);
}
// Unlike get_char, this tests the object alone and leaves a missing attribute to the attribute
// service.
t_symbol *get_sym(t_object *o, const char *attr) { return o ? object_attr_getsym(o, S(attr)) : nullptr; }
t_object *get_obj(t_object *o, const char *attr) {
    return o ? static_cast<t_object *>(object_attr_getobj(o, S(attr))) : nullptr;
}

// Succeeds when the attribute yields exactly two values; on -1 neither output has been written.
// Either output may be null to skip it. Values pass through float, so a stored 0.1 comes back as
// about 0.100000001 and should not be compared exactly with the double that was set.
t_zam_err get_two(t_object *o, const char *attr, double *a, double *b) {
    if (!o) return -1;
    double v[2];
    if (object_attr_getdouble_array(o, S(attr), 2, v) != 2) return -1;
    if (a) *a = static_cast<float>(v[0]);
    if (b) *b = static_cast<float>(v[1]);
    return 0;
}
// Hands both doubles on without the float rounding of get_two and returns the attribute setter's
// own error.
t_zam_err set_two(t_object *o, const char *attr, double a, double b) {
    if (!o) return -1;
    const double v[2] = {a, b};
    return object_attr_setdouble_array(o, S(attr), 2, v);
}

} // namespace

extern "C" {

// ---- Patchers. ----

void jpatcher_set_locked(t_object *p, char c) { set_char(p, "locked", c); }
char jpatcher_get_presentation(t_object *p) { return get_char(p, "presentation"); }
void jpatcher_set_presentation(t_object *p, char c) { set_char(p, "presentation", c); }
// The getter asks jpatcher_getdirty, while the setter below writes the "dirty" attribute; a change
// to how the flag is kept has to suit both routes.
char jpatcher_get_dirty(t_object *p) { return static_cast<char>(jpatcher_getdirty(p)); }
void jpatcher_set_dirty(t_object *p, char c) { set_char(p, "dirty", c); }
char jpatcher_get_bglocked(t_object *p) { return get_char(p, "bglocked"); }
void jpatcher_set_bglocked(t_object *p, char c) { set_char(p, "bglocked", c); }
char jpatcher_get_imprint(t_object *p) { return get_char(p, "imprint"); }
void jpatcher_set_imprint(t_object *p, char c) { set_char(p, "imprint", c); }
char jpatcher_get_bghidden(t_object *p) { return get_char(p, "bghidden"); }
void jpatcher_set_bghidden(t_object *p, char c) { set_char(p, "bghidden", c); }
char jpatcher_get_fghidden(t_object *p) { return get_char(p, "fghidden"); }
void jpatcher_set_fghidden(t_object *p, char c) { set_char(p, "fghidden", c); }
char jpatcher_get_noedit(t_object *p) { return get_char(p, "noedit"); }
char jpatcher_get_cansave(t_object *p) { return get_char(p, "cansave"); }

t_atom_long jpatcher_get_fileversion(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    // x serves as the test that p really is a patcher; the value is still read through the
    // attribute. Anything else reports version 1, the number jpatcher_get_currentfileversion
    // gives.
    return x ? object_attr_getlong(p, S("fileversion")) : 1;
}
t_atom_long jpatcher_get_count(t_object *p) { return p ? object_attr_getlong(p, S("count")) : 0; }

// The default font falls back on the preference and then on Arial 12
// regular, so that a box always has a font to measure with.
t_atom_long jpatcher_get_default_fontface(t_object *p) {
    // Keeps the two lowest bits, so the result lies in 0 to 3: a stored 5 comes back as 1 and a
    // stored 4 as 0.
    return zam_jpatcher::P(p) ? (object_attr_getlong(p, S("default_fontface")) & 3) : 0;
}
double jpatcher_get_default_fontsize(t_object *p) {
    // The 0.0 used when p is not a patcher lies below kMinFontSize on purpose: the range test that
    // follows then turns it into the default.
    const double s = zam_jpatcher::P(p) ? static_cast<float>(object_attr_getfloat(p, S("default_fontsize"))) : 0.0;
    // A size out of range is replaced, not clamped: 3.5 and 600 both give 12, while 4 and 512
    // themselves pass. A NaN fails both comparisons and gives 12 too.
    return s >= kMinFontSize && s <= kMaxFontSize ? s : 12.0;
}
t_symbol *jpatcher_get_default_fontname(t_object *p) {
    t_symbol *s = zam_jpatcher::P(p) ? object_attr_getsym(p, S("default_fontname")) : nullptr;
    // The preference is asked when the patcher gave no usable name, and its answer must pass the
    // same test on the next line before it is preferred to Arial.
    if (!s || s == S("")) s = preferences_getsym("default_fontname");
    return s && s != S("") ? s : S("Arial");
}

t_symbol *jpatcher_get_title(t_object *p) { return get_sym(p, "title"); }
void jpatcher_set_title(t_object *p, t_symbol *s) {
    if (p) object_attr_setsym(p, S("title"), s);
}
t_symbol *jpatcher_get_name(t_object *p) { return get_sym(p, "name"); }
// "name" is read-only as an attribute; the accessor sets the field.
void jpatcher_set_name(t_object *p, t_symbol *s) {
    // Writing the field directly means no attribute setter runs for this change. A null s is
    // replaced by a symbol first, so this function does not leave a null name behind.
    if (t_jpatcher *x = zam_jpatcher::P(p)) x->name = s ? s : S("");
}
t_symbol *jpatcher_get_filepath(t_object *p) { return get_sym(p, "filepath"); }
t_symbol *jpatcher_get_filename(t_object *p) { return get_sym(p, "filename"); }
t_symbol *jpatcher_get_zamclass(t_object *p) { return get_sym(p, "zamclass"); }
t_symbol *jpatcher_get_parentclass(t_object *p) { return get_sym(p, "parentclass"); }
t_object *jpatcher_get_collective(t_object *p) { return get_obj(p, "collective"); }
t_object *jpatcher_get_firstobject(t_object *p) { return get_obj(p, "firstobject"); }
t_object *jpatcher_get_lastobject(t_object *p) { return get_obj(p, "lastobject"); }
t_object *jpatcher_get_firstline(t_object *p) { return get_obj(p, "firstline"); }
t_object *jpatcher_get_firstview(t_object *p) { return get_obj(p, "firstview"); }
t_zam_err jpatcher_get_bgcolor(t_object *p, t_jrgba *c) { return object_attr_getcolor(p, S("bgcolor"), c); }
t_zam_err jpatcher_set_bgcolor(t_object *p, const t_jrgba *c) { return object_attr_setcolor(p, S("bgcolor"), c); }
t_zam_err jpatcher_get_editing_bgcolor(t_object *p, t_jrgba *c) {
    return object_attr_getcolor(p, S("editing_bgcolor"), c);
}
t_zam_err jpatcher_get_rect(t_object *p, t_rect *r) { return object_attr_get_rect(p, S("rect"), r); }
t_zam_err jpatcher_set_rect(t_object *p, const t_rect *r) { return object_attr_set_rect(p, S("rect"), r); }
t_zam_err jpatcher_set_defrect(t_object *p, const t_rect *r) { return object_attr_set_rect(p, S("defrect"), r); }
// Compares the class name itself, so an object of any other class gives 0 even if it resembles a
// patcher.
t_atom_long jpatcher_is_patcher(t_object *o) { return o && object_classname(o) == S("jpatcher") ? 1 : 0; }
t_atom_long jpatcher_get_currentfileversion(void) { return 1; }
// Either of x and y may be null when one of the two spacings is enough; get_two skips it.
t_zam_err jpatcher_get_gridsize(t_object *p, double *x, double *y) { return get_two(p, "gridsize", x, y); }
t_zam_err jpatcher_set_gridsize(t_object *p, double x, double y) { return set_two(p, "gridsize", x, y); }

// ---- Patcher views. ----

char patcherview_get_presentation(t_object *v) { return get_char(v, "presentation"); }
void patcherview_set_presentation(t_object *v, char c) { set_char(v, "presentation", c); }
char patcherview_get_locked(t_object *v) { return get_char(v, "locked"); }
void patcherview_set_locked(t_object *v, char c) { set_char(v, "locked", c); }
char patcherview_get_visible(t_object *v) { return get_char(v, "visible"); }
void patcherview_set_visible(t_object *v, char c) { set_char(v, "visible", c); }
double patcherview_get_zoomfactor(t_object *v) {
    // 0 stands for a missing view or attribute, so test the result before dividing by it. The
    // factor is rounded to float on the way out.
    return v && object_attr_get(v, S("zoomfactor")) ? static_cast<float>(object_attr_getfloat(v, S("zoomfactor"))) : 0;
}
void patcherview_set_zoomfactor(t_object *v, double z) {
    if (v && object_attr_get(v, S("zoomfactor"))) object_attr_setfloat(v, S("zoomfactor"), z);
}
t_zam_err patcherview_get_rect(t_object *v, t_rect *r) { return object_attr_get_rect(v, S("rect"), r); }
t_zam_err patcherview_set_rect(t_object *v, const t_rect *r) { return object_attr_set_rect(v, S("rect"), r); }
t_object *patcherview_get_nextview(t_object *v) { return get_obj(v, "nextview"); }
t_object *patcherview_get_patcher(t_object *v) { return get_obj(v, "patcher"); }
t_object *patcherview_get_topview(t_object *v) { return get_obj(v, "topview"); }
// Goes from the view to its patcher, on to the top patcher, and there looks up the object stored
// under "_parameter_hub". A view of a nested patcher therefore reaches the hub kept at the top. If
// any link is missing the request ends quietly.
void patcherview_showparameters(t_object *v) {
    t_object *p = patcherview_get_patcher(v);
    t_object *top = p ? jpatcher_get_toppatcher(p) : nullptr;
    t_object *hub = nullptr;
    if (!top || object_obex_lookup(top, S("_parameter_hub"), &hub) != 0 || !hub) return;
    object_method(hub, S("show_window"));
}

// ---- Boxes. ----

t_zam_err jbox_get_patching_position(t_object *b, t_pt *pt) {
    // A null pt fails before the box is looked at, because the addresses of its members are needed
    // for the call. When get_two fails, pt keeps what it held.
    return pt ? get_two(b, "patching_position", &pt->x, &pt->y) : -1;
}
t_zam_err jbox_set_patching_position(t_object *b, const t_pt *pt) {
    return pt ? set_two(b, "patching_position", pt->x, pt->y) : -1;
}
t_zam_err jbox_get_presentation_position(t_object *b, t_pt *pt) {
    return pt ? get_two(b, "presentation_position", &pt->x, &pt->y) : -1;
}
t_zam_err jbox_set_presentation_position(t_object *b, const t_pt *pt) {
    return pt ? set_two(b, "presentation_position", pt->x, pt->y) : -1;
}

// Writes the presentation rectangle first and the patching one only if that worked. A failure in
// the first leaves the patching rectangle as it was; a failure in the second leaves the new
// presentation rectangle in place. jbox_set_position and jbox_set_size follow the same order.
t_zam_err jbox_set_rect(t_object *b, const t_rect *r) {
    const t_zam_err err = object_attr_set_rect(b, S("presentation_rect"), r);
    return err != 0 ? err : object_attr_set_rect(b, S("patching_rect"), r);
}
t_zam_err jbox_set_position(t_object *b, const t_pt *pt) {
    const t_zam_err err = jbox_set_presentation_position(b, pt);
    return err != 0 ? err : jbox_set_patching_position(b, pt);
}
t_zam_err jbox_set_size(t_object *b, const t_size *size) {
    // Tested here because width and height are read before set_two gets to check the box.
    if (!size) return -1;
    const t_zam_err err = set_two(b, "presentation_size", size->width, size->height);
    return err != 0 ? err : set_two(b, "patching_size", size->width, size->height);
}

void jbox_set_background(t_object *box, char c) {
    // The class test has to precede the cast below, which reads a t_jbox field directly.
    if (!box || !jbox_isjbox(box)) return;
    auto *b = reinterpret_cast<t_jbox *>(box);
    // Any nonzero value becomes 1, so that the comparison with the stored flag holds: passing 5 to
    // a box already at 1 changes nothing and runs no setter.
    c = c ? 1 : 0;
    if (b->b_background == c) return;
    // The attribute's setter keeps the patcher's count of background boxes.
    object_attr_setchar(box, S("background"), c);
}
void jbox_set_ignoreclick(t_object *b, char c) { set_char(b, "ignoreclick", c); }
void jbox_set_mousedragdelta(t_object *b, char c) { set_char(b, "mousedragdelta", c); }
void jbox_set_presentation(t_object *b, char c) { set_char(b, "presentation", c); }
void jbox_set_hinttrack(t_object *b, char c) { set_char(b, "hinttrack", c); }
char jbox_get_outline(t_object *b) { return get_char(b, "outline"); }
void jbox_set_outline(t_object *b, char c) {
    // Sent without the lookup that set_char makes, so a box class lacking "outline" is left to the
    // attribute service to deal with.
    if (b) object_attr_setchar(b, S("outline"), c);
}
void jbox_set_fontsize(t_object *b, double size) {
    if (b) object_attr_setfloat(b, S("fontsize"), size);
}
void jbox_set_fontname(t_object *b, t_symbol *name) {
    // A null name is ignored and the box keeps its current font; jbox_set_hint treats a null hint
    // the same way.
    if (b && name) object_attr_setsym(b, S("fontname"), name);
}
t_symbol *jbox_get_hint(t_object *b) { return get_sym(b, "hint"); }
void jbox_set_hint(t_object *b, t_symbol *s) {
    if (b && s) object_attr_setsym(b, S("hint"), s);
}
t_symbol *jbox_get_zamclass(t_object *b) { return get_sym(b, "zamclass"); }

t_object *jbox_get_autocompletion(t_object *b) {
    // The preference is a switch for all boxes: while it is off, no box is asked.
    if (!b || !preferences_getlong("autocompletion")) return nullptr;
    // The method is looked up first so that a box class without it gives null and is not sent a
    // message it does not know.
    method m = zgetfn(b, S("autocompletion"));
    if (!m) return nullptr;
    t_object *answer = nullptr;
    // The box answers through the pointer argument. If it writes nothing there, answer is still
    // null and so is the result.
    object_method(b, S("autocompletion"), &answer);
    return answer;
}

// ---- Text fields. ----

#define ZAM_TEXTFIELD_CHAR(name)                                                                                       \
    char textfield_get_##name(t_object *t) { return get_char(t, #name); }                                              \
    void textfield_set_##name(t_object *t, char c) { set_char(t, #name, c); }
// Each use defines a getter and setter pair and turns the same word into the attribute's name, so
// the word must match the attribute exactly: readonly gives textfield_get_readonly and
// textfield_set_readonly, both on "readonly". An attribute the field lacks reads as 0 and ignores
// writes, through get_char and set_char.
ZAM_TEXTFIELD_CHAR(editonclick)
ZAM_TEXTFIELD_CHAR(selectallonedit)
ZAM_TEXTFIELD_CHAR(noactivate)
ZAM_TEXTFIELD_CHAR(readonly)
ZAM_TEXTFIELD_CHAR(wordwrap)
ZAM_TEXTFIELD_CHAR(useellipsis)
ZAM_TEXTFIELD_CHAR(autoscroll)
ZAM_TEXTFIELD_CHAR(wantsreturn)
ZAM_TEXTFIELD_CHAR(wantstab)
ZAM_TEXTFIELD_CHAR(underline)
ZAM_TEXTFIELD_CHAR(justification)
ZAM_TEXTFIELD_CHAR(autofixwidth)
#undef ZAM_TEXTFIELD_CHAR

t_zam_err textfield_get_textcolor(t_object *t, t_jrgba *c) { return object_attr_getcolor(t, S("textcolor"), c); }
t_zam_err textfield_set_textcolor(t_object *t, const t_jrgba *c) { return object_attr_setcolor(t, S("textcolor"), c); }
t_zam_err textfield_get_bgcolor(t_object *t, t_jrgba *c) { return object_attr_getcolor(t, S("bgcolor"), c); }
t_zam_err textfield_set_bgcolor(t_object *t, const t_jrgba *c) { return object_attr_setcolor(t, S("bgcolor"), c); }
t_symbol *textfield_get_emptytext(t_object *t) { return get_sym(t, "emptytext"); }
void textfield_set_emptytext(t_object *t, t_symbol *s) {
    // A null s leaves the present text alone, so passing null does not clear it.
    if (t && s) object_attr_setsym(t, S("emptytext"), s);
}
t_object *textfield_get_owner(t_object *t) { return get_obj(t, "owner"); }

// The attribute holds left, top, right, bottom in that order and must yield all four values, or
// the result is -1 with no output written. Null outputs are skipped, and the values are rounded to
// float as in get_two.
t_zam_err textfield_get_textmargins(t_object *t, double *left, double *top, double *right, double *bottom) {
    if (!t) return -1;
    double v[4];
    if (object_attr_getdouble_array(t, S("textmargins"), 4, v) != 4) return -1;
    if (left) *left = static_cast<float>(v[0]);
    if (top) *top = static_cast<float>(v[1]);
    if (right) *right = static_cast<float>(v[2]);
    if (bottom) *bottom = static_cast<float>(v[3]);
    return 0;
}
t_zam_err textfield_set_textmargins(t_object *t, double left, double top, double right, double bottom) {
    if (!t) return -1;
    const double v[4] = {left, top, right, bottom};
    return object_attr_setdouble_array(t, S("textmargins"), 4, v);
}

} // extern "C"
