// The object box ("newobj"): the text typed into it becomes an object
// through the creation object "#N", a subpatcher for "p" and "patcher", a
// box of a user-interface class named by the text (the swap), or a
// placeholder.  New text replaces the box through the patcher.  The box
// saves its object's state into the box dictionary and converts the object
// lines of the old text format.  Main thread only.
#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/box/jbox_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "jpatcherlib/patcher/depth_internal.h"

#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_jnewobj.h"
#include "zam/zam_loader_patcher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_box;

extern "C" {
char g_jnewobj_fresh_poundb = 0;
}

namespace {

// An object box: a text field holding its text as atoms, inlets and outlets
// drawn when locked, its background filled.  The font-attribute bit does
// nothing in jbox_new; the word keeps it as object boxes always passed it.
constexpr t_atom_long kObjectBoxFlags =
    JBOX_FLAG_TEXTFIELD | JBOX_FLAG_TEXTATOMS | JBOX_FLAG_DRAWIOLOCKED | JBOX_FLAG_DRAWBACKGROUND | JBOX_FLAG_FONTATTR;

struct Syms {
    t_symbol *B = gensym("#B");
    t_symbol *D = gensym("#D");
    t_symbol *N = gensym("#N");
    t_symbol *P = gensym("#P");
    t_symbol *box = gensym("box");
    t_symbol *nobox = gensym("nobox");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *jpatchline = gensym("jpatchline");
    t_symbol *jbogus = gensym("jbogus");
    t_symbol *p = gensym("p");
    t_symbol *patcher = gensym("patcher");
    t_symbol *donewobj = gensym("donewobj");
    t_symbol *noeval = gensym("noeval");
    t_symbol *save = gensym("save");
    t_symbol *save2 = gensym("save2");
    t_symbol *appendtodictionary = gensym("appendtodictionary");
    t_symbol *saved_object_attributes = gensym("saved_object_attributes");
    t_symbol *frozen_object_attributes = gensym("frozen_object_attributes");
    t_symbol *saved_attribute_attributes = gensym("saved_attribute_attributes");
    t_symbol *frozen = gensym("frozen");
    t_symbol *arguments = gensym("arguments");
    t_symbol *vol = gensym("vol");
    t_symbol *zamclass = gensym("zamclass");
    t_symbol *newobject = gensym("newobject");
    t_symbol *patching_position = gensym("patching_position");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_position = gensym("presentation_position");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *id = gensym("id");
    t_symbol *varname = gensym("varname");
    t_symbol *hidden = gensym("hidden");
    t_symbol *orderfront = gensym("orderfront");
    t_symbol *orderbefore = gensym("orderbefore");
    t_symbol *presentation = gensym("presentation");
    t_symbol *text = gensym("text");
    t_symbol *frozen_text = gensym("frozen_text");
    t_symbol *gettextptr = gensym("gettextptr");
    t_symbol *boxes = gensym("boxes");
    t_symbol *linecount = gensym("linecount");
    t_symbol *presentation_linecount = gensym("presentation_linecount");
    t_symbol *fontname = gensym("fontname");
    t_symbol *fontsize = gensym("fontsize");
    t_symbol *color = gensym("color");
    t_symbol *bgcolor = gensym("bgcolor");
    t_symbol *dblclick = gensym("dblclick");
    t_symbol *mousedoubleclick = gensym("mousedoubleclick");
    t_symbol *sqlstring = gensym("sqlstring");
    t_symbol *ezquery = gensym("ezquery");
    t_symbol *getsize = gensym("getsize");
    t_symbol *getatoms = gensym("getatoms");
    t_symbol *getindex = gensym("getindex");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *empty = gensym("");
};

const Syms &syms() {
    static const Syms s;
    return s;
}

t_class *s_class = nullptr;
// The shared completion query object, made on the first query.
t_object *s_query = nullptr;

t_jbox *JB(t_jnewobj *x) { return &x->j_box; }
t_object *OB(t_jnewobj *x) { return reinterpret_cast<t_object *>(x); }

// The object the box holds, null when none.
// The box as this class allocates it: the public header, then the saved
// messages of a loaded box when they made no object, kept as they were read
// so that saving the placeholder writes them back instead of losing them.
struct t_jnewobj_box {
    t_jnewobj pub;
    t_atombuf *unmade_save;
};

t_atombuf *&unmade_save(t_jnewobj *x) { return reinterpret_cast<t_jnewobj_box *>(x)->unmade_save; }

t_object *held(t_jnewobj *x) {
    t_object *o = x->j_box.b_object;
    return o && o != OB(x) ? o : nullptr;
}

t_atom_long dict_long(t_object *d, t_symbol *key, t_atom_long absent) {
    t_atom_long v = absent;
    if (!d || dictionary_getlong(d, key, &v) != 0) return absent;
    return v;
}

bool is_subpatcher_word(t_symbol *s) { return s == syms().p || s == syms().patcher; }

t_symbol *first_symbol(const t_atombuf *ab) {
    if (!ab || ab->a_argc < 1 || atom_gettype(ab->a_argv) != A_SYM) return nullptr;
    return atom_getsym(ab->a_argv);
}

bool text_is_subpatcher(t_jnewobj *x) { return is_subpatcher_word(first_symbol(x->j_box.b_textatoms)); }

// The user-interface box class of that name (case does not matter; a
// class not loaded yet is loaded), or null.
t_class *ui_class(t_symbol *name) {
    if (!name || name == syms().empty) return nullptr;
    t_class *c = class_findbyname_casefree(syms().box, name);
    return c && class_is_ui(c) ? c : nullptr;
}

// The object's own method for s; the do-nothing handlers that every
// object answers with count as none.
method own_method(t_object *o, t_symbol *s) {
    method m = o ? zgetfn(o, s) : nullptr;
    if (m == as_method(nullfn) || m == as_method(method_false)) return nullptr;
    return m;
}

// Saved state may only reach the creation object (which makes the object
// the data describe), the box being made ("#B"), the object it holds and
// the objects inside the box's patcher and its subpatchers: data read from
// a file must not message any other name, least of all the global "zam"
// object, nor the patcher itself (which could remove the box being made).
bool receiver_allowed(t_jnewobj *x, t_symbol *name) {
    const Syms &y = syms();
    if (name == y.N || name == y.B) return true;
    t_object *thing = name ? name->s_thing : nullptr;
    if (!thing) return false;
    if (thing == OB(x) || thing == held(x)) return true;
    t_object *top = x->j_box.b_patcher;
    return top && thing != top && zam_box::object_inside(thing, top);
}

// Evaluates saved messages, each to the receiver its first atom names,
// sending only those whose receiver is allowed and posting the others.
void eval_saved(t_jnewobj *x, t_atombuf *ab) {
    if (!ab) return;
    const t_atom_long n = ab->a_argc;
    const t_atom *av = ab->a_argv;
    for (t_atom_long i = 0; i < n;) {
        const short t = atom_gettype(av + i);
        if (t == A_SEMI || t == A_COMMA) {
            i++;
            continue;
        }
        t_atom_long end = i;
        while (end < n && atom_gettype(av + end) != A_SEMI) end++;
        const t_atom_long len = end < n ? end - i + 1 : end - i;
        if (t != A_SYM) {
            object_error(OB(x), "saved state: a message without a receiver name is ignored");
        } else if (!receiver_allowed(x, atom_getsym(av + i))) {
            object_error(OB(x), "saved state: message to \"%s\" refused (neither this box nor a name of its patcher)",
                         atom_getsym(av + i)->s_name);
        } else if (t_atombuf *one = atombuf_new(len, av + i)) {
            atombuf_eval(one, 0, nullptr, nullptr);
            atombuf_free(one);
        }
        i += len > 0 ? len : 1;
    }
}

// The saved atoms under key as an atom buffer with separators and dollar
// arguments in their own kinds; null when there are none.
t_atombuf *saved_atoms(t_object *d, t_symbol *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) != 0 || ac <= 0 || !av) return nullptr;
    // Saved messages are words, numbers and separators; a dictionary or an
    // array among them is a damaged file, and the box is made from its text.
    for (t_atom_long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_OBJ) {
            error("saved state \"%s\" holds a value that is no message atom: ignored", key->s_name);
            return nullptr;
        }
    t_atombuf *ab = atombuf_new(ac, av);
    if (ab) atombuf_set(ab, 0, 0);
    return ab;
}

// ---- Creation. ----

// The subpatcher of a "p" box: the saved contents, or a new patcher whose
// window opens at once, unlocked.
// False when the subpatcher was refused for its depth.
bool make_subpatcher(t_jnewobj *x, t_object *d) {
    const Syms &y = syms();
    t_object *pd = nullptr;
    bool fresh = false;
    if (dictionary_getdictionary(d, y.patcher, &pd) == 0 && pd && object_classname(pd) == y.dictionary) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (t_object *parent = x->j_box.b_patcher) {
            if (object_attr_get(parent, y.arguments) && object_attr_getvalueof(parent, y.arguments, &ac, &av) == 0 &&
                ac > 0 && av)
                dictionary_appendatoms(pd, y.arguments, ac, av);
            if (av) sysmem_freeptr(av);
        }
        dictionary_appendlong(pd, y.vol, 0);
    } else {
        pd = reinterpret_cast<t_object *>(dictionary_sprintf("@visible 1 @locked 0"));
        fresh = true;
    }
    if (!pd) return true;
    t_atom a;
    atom_setobj(&a, pd);
    const t_atom_long refusals = zam_jpatcher::depth_refusals();
    auto *sub = static_cast<t_object *>(object_new_typed(y.nobox, y.jpatcher, 1, &a));
    if (sub) g_zam_newest = sub;
    dictionary_deleteentry(pd, y.arguments);
    if (fresh) object_free(pd);
    return sub || zam_jpatcher::depth_refusals() == refusals;
}

// Copies an entry of the old dictionary when the new one lacks it.
void copy_missing(t_object *from, t_object *to, t_symbol *key) {
    if (dictionary_hasentry(to, key) || !dictionary_hasentry(from, key)) return;
    // A copy of the entry: an array or a dictionary held there is cloned,
    // since each dictionary frees what its entries hold.
    t_symbol *keys[] = {key, nullptr};
    dictionary_copyentries(from, to, keys);
}

void copy_position(t_object *from, t_object *to, t_symbol *position, t_symbol *rect) {
    if (dictionary_hasentry(to, position) || dictionary_hasentry(to, rect)) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if ((dictionary_getatoms(from, position, &ac, &av) != 0 || ac < 2 || !av) &&
        (dictionary_getatoms(from, rect, &ac, &av) != 0 || ac < 2 || !av))
        return;
    t_atom pt[2];
    atom_setfloat(pt, atom_getfloat(av));
    atom_setfloat(pt + 1, atom_getfloat(av + 1));
    dictionary_appendatoms(to, position, 2, pt);
}

// Hands the box's place to a box of the user-interface class its text
// names: the box is freed and the patcher makes the other box.
t_object *swap(t_jnewobj *x, t_object *d, t_class *c) {
    const Syms &y = syms();
    t_object *patcher = x->j_box.b_patcher;
    t_atombuf *ab = x->j_box.b_textatoms;
    t_object *nd = dictionary_new();
    if (!nd) {
        object_free(x);
        return nullptr;
    }
    dictionary_appendsym(nd, y.zamclass, class_nameget(c));
    if (ab && ab->a_argc > 1) {
        const t_atom_long rest = ab->a_argc - 1;
        attr_args_dictionary(nd, static_cast<short>(rest > 32767 ? 32767 : rest), ab->a_argv + 1);
    }
    if (patcher) dictionary_appendobject_flags(nd, y.P, patcher, DICTIONARY_ENTRY_REF);
    copy_position(d, nd, y.patching_position, y.patching_rect);
    copy_position(d, nd, y.presentation_position, y.presentation_rect);
    for (t_symbol *key : {y.id, y.varname, y.hidden, y.orderfront, y.orderbefore, y.presentation})
        copy_missing(d, nd, key);
    dictionary_copyunique_defaults(nd, c);
    object_free(x);
    t_object *result = nullptr;
    if (patcher) {
        dictionary_deleteentry(nd, y.P);
        t_atom a, rv;
        atom_setobj(&a, nd);
        atom_setobj(&rv, nullptr);
        // The patcher moves the box by its paste offset once, when the
        // object box's own creation answers it: not here as well.
        t_jpatcher *px = zam_jpatcher::P(patcher);
        double offset[2] = {0, 0};
        if (px) std::swap(offset, px->pasteoffset);
        if (object_method_typed(patcher, y.newobject, 1, &a, &rv) == 0 && atom_gettype(&rv) == A_OBJ)
            result = static_cast<t_object *>(atom_getobj(&rv));
        if (px) std::swap(offset, px->pasteoffset);
    }
    object_free(nd);
    return result;
}

// Evaluates the text with the creation object as receiver, "#D" bound to
// the box dictionary.
void make_from_text(t_jnewobj *x, t_object *d, t_object *registry) {
    const Syms &y = syms();
    t_atombuf *ab = x->j_box.b_textatoms;
    t_symbol *name = first_symbol(ab);
    if (!name) {
        char *text = nullptr;
        t_atom_long size = 0;
        atom_gettext(1, ab->a_argv, &size, &text, 0);
        object_error(OB(x), "%s: No such object", text ? text : "");
        if (text) sysmem_freeptr(text);
        return;
    }
    if (!registry) return;
    t_object *saved = y.D->s_thing;
    y.D->s_thing = d;
    atombuf_eval(ab, 0, nullptr, registry);
    y.D->s_thing = saved;
}

// The object's "#B" and "#P" once the box holds it.
void adopt(t_jnewobj *x, t_object *o) {
    const Syms &y = syms();
    jbox_setinlet(OB(x), o);
    t_object *b = nullptr;
    if (object_obex_lookup(o, y.B, &b) == 0 && b == OB(x)) return;
    if (b) object_obex_chuck(o, y.B);
    object_obex_store(o, y.B, OB(x));
    t_object *p = nullptr;
    if ((object_obex_lookup(o, y.P, &p) != 0 || !p) && x->j_box.b_patcher)
        object_obex_store(o, y.P, x->j_box.b_patcher);
}

void set_attribute_from(t_object *o, t_object *sub, t_symbol *key, bool freeze) {
    std::vector<t_atom> v;
    if (!object_attr_get(o, key) || !plain_atoms(sub, key, v)) return;
    object_attr_setvalueof(o, key, static_cast<t_atom_long>(v.size()), v.data());
    if (freeze) object_attr_freeze(o, key, 1);
}

void restore_attributes(t_object *o, t_object *d, t_symbol *key, bool freeze) {
    t_object *sub = nullptr;
    if (dictionary_getdictionary(d, key, &sub) != 0 || !sub) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(sub, &n, &keys) != 0 || !keys) return;
    for (t_atom_long i = 0; i < n; i++) set_attribute_from(o, sub, keys[i], freeze);
    dictionary_freekeys(sub, n, keys);
}

// The saved state of a loaded box: "save2" messages, saved and frozen
// attributes, saved attribute-attributes.
void restore_state(t_jnewobj *x, t_object *d) {
    const Syms &y = syms();
    if (t_atombuf *ab = saved_atoms(d, y.save2)) {
        eval_saved(x, ab);
        atombuf_free(ab);
    }
    t_object *o = held(x);
    if (!o) return;
    restore_attributes(o, d, y.saved_object_attributes, false);
    restore_attributes(o, d, y.frozen_object_attributes, true);
    t_object *saa = nullptr;
    if (dictionary_getdictionary(d, y.saved_attribute_attributes, &saa) == 0 && saa)
        apply_attribute_attributes(o, saa);
}

void finish(t_jnewobj *x, t_object *d) {
    if (t_object *tf = x->j_box.b_textfield) {
        object_attr_setchar(tf, gensym("editwhenunlocked"), 1);
        object_attr_setchar(tf, gensym("autofixwidth"), 1);
        object_attr_setchar(tf, gensym("editonclick"), 0);
        object_attr_setchar(tf, gensym("wantsreturn"), 0);
    }
    t_object *o = held(x);
    if (o && object_classname(o) == syms().jpatcher && text_is_subpatcher(x))
        atombuf_eval(x->j_box.b_textatoms, 0, nullptr, o);
    attr_dictionary_process(x, d);
    // Saved messages are kept only for a placeholder, which writes them back.
    if (unmade_save(x) && !x->j_box.b_bogus) {
        atombuf_free(unmade_save(x));
        unmade_save(x) = nullptr;
    }
    jbox_ready(JB(x));
}

// The bindings the constructor raises, put back on every way out.
struct Bindings {
    t_object *poundb = syms().B->s_thing;
    ~Bindings() {
        syms().B->s_thing = poundb;
        g_jnewobj_fresh_poundb = 0;
    }
};

// ---- Saving. ----

std::vector<t_symbol *> sorted_attribute_names(t_object *o) {
    std::vector<t_symbol *> out;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(o, &n, &names) != 0 || !names) return out;
    out.assign(names, names + n);
    sysmem_freeptr(names);
    std::sort(out.begin(), out.end(), [](t_symbol *a, t_symbol *b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    return out;
}

void save_attributes(t_object *o, t_object *d, t_symbol *key, t_symbol *mark, bool frozen) {
    t_object *sub = nullptr;
    for (t_symbol *name : sorted_attribute_names(o)) {
        if (object_attr_attr_getlong(o, name, mark) == 0) continue;
        if (!sub && !(sub = dictionary_new())) return;
        append_attribute_value(sub, o, name, frozen);
    }
    if (!sub) return;
    dictionary_readonly(sub, 1);
    if (dictionary_appenddictionary(d, key, sub) != 0) object_free(sub);
}

using SaveFn = void *(*)(t_object *, void *);

// What the object's own method of that name writes into a message buffer,
// as atoms; null when it has no such method.
t_atombuf *written_by(t_object *o, t_symbol *name) {
    method m = own_method(o, name);
    void *b = m ? binbuf_new() : nullptr;
    if (!b) return nullptr;
    reinterpret_cast<SaveFn>(m)(o, b);
    t_atombuf *ab = atombuf_frombinbuf(b, 0, 0, 0);
    freeobject(static_cast<t_object *>(b));
    return ab;
}

void *m_jsave(t_jnewobj *x, t_object *d) {
    const Syms &y = syms();
    t_object *o = held(x);
    if (!o || !d) return nullptr;
    if (object_classname(o) == y.jpatcher && !text_is_subpatcher(x)) return nullptr;
    if (t_atombuf *ab = written_by(o, y.save)) {
        if (ab->a_argc > 0) dictionary_appendatoms(d, y.save, ab->a_argc, ab->a_argv);
        atombuf_free(ab);
    } else if (t_atombuf *kept = unmade_save(x); kept && x->j_box.b_bogus && kept->a_argc > 0) {
        dictionary_appendatoms(d, y.save, kept->a_argc, kept->a_argv);
    }
    if (t_atombuf *ab = written_by(o, y.save2)) {
        std::vector<t_atom> out(static_cast<size_t>(ab->a_argc) * 2 + 1);
        const t_atom_long n = atombuf_save(ab, out.data(), static_cast<t_atom_long>(out.size()));
        if (n > 0) dictionary_appendatoms(d, y.save2, n, out.data());
        atombuf_free(ab);
    }
    if (method m = own_method(o, y.appendtodictionary)) reinterpret_cast<SaveFn>(m)(o, d);
    save_attributes(o, d, y.saved_object_attributes, y.save, false);
    save_attributes(o, d, y.frozen_object_attributes, y.frozen, true);
    write_saved_attribute_attributes(o, d);
    return nullptr;
}

// ---- Re-instantiation. ----

void append_attr(t_object *box, t_object *d, t_symbol *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(box, key, &ac, &av) == 0 && ac > 0 && av) dictionary_appendatoms(d, key, ac, av);
    if (av) sysmem_freeptr(av);
}

void *m_enter(t_jnewobj *x) {
    const Syms &y = syms();
    t_object *tf = x->j_box.b_textfield;
    if (!tf) {
        error("jnewobj_enter: no textfield!");
        return nullptr;
    }
    char *textptr = nullptr;
    t_ptr_uint capacity = 0;
    object_method(tf, y.gettextptr, &textptr, &capacity);
    if (!textptr) {
        error("jnewobj_enter: textPtr is NULL!");
        return nullptr;
    }
    char word[1024];
    std::strncpy(word, textptr, sizeof word - 1);
    word[sizeof word - 1] = 0;
    word[std::strcspn(word, " \t\r\n")] = 0;
    t_symbol *first = gensym(word);
    const bool subpatcher = is_subpatcher_word(first);
    const bool ui = !subpatcher && ui_class(first);
    const std::string text = textptr;

    // A subpatcher box that stays one only takes the new name.
    if (held(x) && text_is_subpatcher(x) && subpatcher) {
        if (object_attr_get(x, y.frozen_text)) {
            auto *s = static_cast<t_object *>(object_attr_getobj(x, y.frozen_text));
            object_deleteattr(x, y.frozen_text);
            if (s) object_free(s);
        }
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (atom_setparse(&ac, &av, text.c_str()) == 0) {
            if (t_atombuf *ab = atombuf_new(ac, av)) {
                if (x->j_box.b_textatoms) atombuf_free(x->j_box.b_textatoms);
                x->j_box.b_textatoms = ab;
                atombuf_eval(ab, 0, nullptr, held(x));
            }
        }
        if (av) sysmem_freeptr(av);
        return nullptr;
    }

    auto *d = reinterpret_cast<t_object *>(dictionary_sprintf("@zamclass newobj"));
    if (!d) return nullptr;
    t_object *box = OB(x);
    if (!ui) {
        append_attr(box, d, y.patching_rect);
        append_attr(box, d, y.presentation_rect);
        dictionary_appendlong(d, y.linecount, -1);
        dictionary_appendlong(d, y.presentation_linecount, -1);
        for (const char *k : {"fontname", "fontsize", "fontface", "color", "bgcolor", "textcolor", "background",
                              "hidden", "ignoreclick"})
            append_attr(box, d, gensym(k));
        if (x->j_box.b_varname && x->j_box.b_varname != y.empty) dictionary_appendsym(d, y.varname, x->j_box.b_varname);
        if (*jbox_get_annotation(box)) dictionary_appendsym(d, gensym("annotation"), gensym(jbox_get_annotation(box)));
        if (*jbox_get_hintstring(box)) dictionary_appendsym(d, gensym("hint"), gensym(jbox_get_hintstring(box)));
    }
    dictionary_appendstring(d, y.text, text.c_str());
    t_object *one = dictionary_new();
    t_object *wrapper = dictionary_new();
    if (!one || !wrapper) {
        if (one) object_free(one);
        if (wrapper) object_free(wrapper);
        object_free(d);
        return nullptr;
    }
    dictionary_appenddictionary(one, y.box, d);
    t_atom a;
    atom_setobj(&a, one);
    dictionary_appendatoms(wrapper, y.boxes, 1, &a);
    y.D->s_thing = d;
    jbox_swapme(box, wrapper); // frees this box
    y.D->s_thing = nullptr;
    object_free(wrapper);
    return nullptr;
}

// ---- Other messages. ----

void *m_paint(t_jnewobj *) { return nullptr; }
void *m_nothing(t_jnewobj *) { return nullptr; }

void *m_getdrawparams(t_jnewobj *x, t_object *, t_jboxdrawparams *params) {
    if (!params) return nullptr;
    params->d_inletheight = 3;
    params->d_inletvoffset = 0;
    params->d_outletheight = 3;
    params->d_outletvoffset = 0;
    params->d_cornersize = 10;
    params->d_borderthickness = 3;
    params->d_bordercolor = x->j_box.b_color;
    if (x->j_box.b_bogus) jpatcher_get_boguscolor(&params->d_boxfillcolor);
    else params->d_boxfillcolor = x->j_bgcolor;
    return nullptr;
}

void *m_color(t_jnewobj *x, t_atom_long n) {
    t_jrgba c;
    set_jrgba_from_boxcolor_index(n + 1, &c);
    double v[4] = {c.red, c.green, c.blue, c.alpha};
    t_atom a[4];
    for (int i = 0; i < 4; i++) atom_setfloat(a + i, v[i]);
    object_attr_setvalueof(x, syms().color, 4, a);
    return nullptr;
}

void *m_postname(t_jnewobj *x, t_symbol **answer) {
    if (!answer) return nullptr;
    if (x->j_box.b_bogus) {
        t_symbol *s = first_symbol(x->j_box.b_textatoms);
        *answer = s ? s : syms().empty;
    } else {
        t_object *o = held(x);
        *answer = o ? object_classname(o) : syms().empty;
    }
    return nullptr;
}

void *m_autocompletion(t_jnewobj *x, t_object **answer) {
    if (answer) *answer = OB(x);
    return nullptr;
}

void *m_mousedoubleclick(t_jnewobj *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    const Syms &y = syms();
    t_object *o = held(x);
    if (!o) return nullptr;
    if (method m = zgetfn(o, y.dblclick)) {
        using Fn = void *(*)(t_object *, t_object *, t_pt, t_atom_long);
        reinterpret_cast<Fn>(m)(o, view, pt, modifiers);
    } else if (method m2 = zgetfn(o, y.mousedoubleclick)) {
        using Fn = void *(*)(t_object *, t_pt, t_atom_long);
        reinterpret_cast<Fn>(m2)(o, pt, modifiers);
    }
    return nullptr;
}

void *m_drag_newobj_message(t_jnewobj *x, t_object *drag, t_atom_long index, void *, t_symbol *selector) {
    t_object *o = held(x);
    if (!o || !selector) return nullptr;
    const char *name = jdrag_getitemstring(drag, index, 0, 0);
    if (!name || !*name) return nullptr;
    t_atom a;
    atom_setsym(&a, gensym(name));
    object_method_typed(o, selector, 1, &a, nullptr);
    return nullptr;
}

void *m_notify(t_jnewobj *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jbox_notify(JB(x), s, msg, sender, data)));
}

void *m_getimage(t_jnewobj *) { return nullptr; }

// ---- Completion. ----

// The typed text as a literal in a pattern whose escape character is "?".
std::string like_literal(const char *text) {
    std::string out;
    for (const char *c = text; *c; c++) {
        if (*c == '\'') out += "''";
        else if (*c == '%' || *c == '_' || *c == '?') {
            out += '?';
            out += *c;
        } else {
            out += *c;
        }
    }
    return out;
}

// The query of the names that begin with the typed text, in the language of
// the program's query object "ezquery" (one table "objects" of the box
// classes registered, one column "name").
std::string completion_query(const char *text) {
    return "SELECT DISTINCT name FROM objects WHERE name LIKE '" + like_literal(text) +
           "%' ESCAPE '?' ORDER BY name ASC";
}

void *m_autocompletion_query(t_jnewobj *, const char *text, t_atom_long *count, t_symbol ***names) {
    const Syms &y = syms();
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!text || !count || !names) return nullptr;
    if (!s_query) s_query = static_cast<t_object *>(object_new_typed(y.box, y.ezquery, 0, nullptr));
    if (!s_query) return nullptr;
    const std::string q = completion_query(text);
    t_atom result;
    atom_setobj(&result, nullptr);
    object_method(s_query, y.sqlstring, q.c_str(), &result);
    auto *r = atom_gettype(&result) == A_OBJ ? static_cast<t_object *>(atom_getobj(&result)) : nullptr;
    if (!r) return nullptr;
    const auto size = reinterpret_cast<t_ptr_int>(object_method(r, y.getsize));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (size > 0) object_method(r, y.getatoms, &ac, &av);
    const size_t len = std::strlen(text);
    std::vector<t_symbol *> keep;
    for (t_atom_long i = 0; av && i < ac; i++) {
        if (atom_gettype(av + i) != A_OBJ || !atom_getobj(av + i)) continue;
        auto *row = static_cast<t_object *>(atom_getobj(av + i));
        auto *name = static_cast<t_symbol *>(object_method(row, y.getindex, static_cast<t_ptr_int>(0)));
        if (name && std::strncmp(name->s_name, text, len) == 0) keep.push_back(name);
    }
    if (keep.empty()) return nullptr;
    auto *out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(keep.size() * sizeof(t_symbol *))));
    if (!out) return nullptr;
    std::copy(keep.begin(), keep.end(), out);
    *count = static_cast<t_atom_long>(keep.size());
    *names = out;
    return nullptr;
}

// ---- Attributes. ----

t_zam_err bordercolor_get(t_jnewobj *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return object_attr_getvalueof(x, syms().color, argc, argv);
}
t_zam_err bordercolor_set(t_jnewobj *x, t_object *, t_atom_long argc, t_atom *argv) {
    return object_attr_setvalueof(x, syms().color, argc, argv);
}

void add_attributes(t_class *c) {
    auto meta = [c](const char *name, const char *key, const char *type, const char *text) {
        class_attr_addattr_parse(c, name, key, gensym(type), 0, text);
    };
    meta("patching_rect", "default", "atom", "0. 0. 100. 0.");
    meta("color", "defaultname", "float64", ".8 .84 .71 1.");
    meta("color", "label", "symbol", "\"Border Color\"");
    meta("color", "msgattrname", "symbol", "bordercolor");
    class_parameter_register_default_color(c, syms().color, gensym("control_bg"));
    if (t_object *a = attribute_new("bordercolor", gensym("float64"), 0, as_method(bordercolor_get), as_method(bordercolor_set))) {
        if (class_addattr(c, a) != 0) object_free(a);
    }
    meta("bordercolor", "alias", "symbol", "color");
    meta("bordercolor", "save", "long", "0");
    meta("bordercolor", "nodefaultname", "long", "1");
    meta("bordercolor", "invisible", "long", "1");
    meta("textcolor", "defaultname", "float64", "0. 0. 0. 1.");
    class_parameter_register_default_color(c, gensym("textcolor"), gensym("control_fg"));
    if (t_object *a = attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                            static_cast<t_atom_long>(offsetof(t_jnewobj, j_bgcolor)))) {
        if (class_addattr(c, a) != 0) object_free(a);
    }
    meta("bgcolor", "defaultname", "float64", "1. 1. 1. 1.");
    meta("bgcolor", "save", "long", "1");
    meta("bgcolor", "paint", "long", "1");
    meta("bgcolor", "style", "symbol", "rgba");
    meta("bgcolor", "label", "symbol", "\"Background Color\"");
    meta("bgcolor", "category", "symbol", "Color");
    class_parameter_register_default_color(c, syms().bgcolor, gensym("control_text_bg"));
}

void *jnewobj_free(t_jnewobj *x) {
    if (t_object *o = held(x)) {
        jbox_setinlet(OB(x), nullptr);
        object_free(o);
    }
    x->j_box.b_object = nullptr;
    if (x->j_box.b_textatoms) atombuf_free(x->j_box.b_textatoms);
    x->j_box.b_textatoms = nullptr;
    if (unmade_save(x)) atombuf_free(unmade_save(x));
    unmade_save(x) = nullptr;
    jbox_free(JB(x));
    return nullptr;
}

} // namespace

extern "C" {

void *jnewobj_new(t_symbol *, long argc, t_atom *argv) {
    const Syms &y = syms();
    // 1. A box dictionary is needed; "donewobj" marks an old-format box whose object the next saved message makes.
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_class) return nullptr;
    const t_atom_long donewobj = dict_long(d, y.donewobj, 0);
    // 2. The box, bound to "#B" (and marked fresh) while its object is made; a white background.
    auto *x = static_cast<t_jnewobj *>(object_alloc(s_class));
    if (!x) return nullptr;
    Bindings bindings;
    y.B->s_thing = OB(x);
    g_jnewobj_fresh_poundb = 1;
    x->j_bgcolor = {1, 1, 1, 1};
    // 3. The box header, with a text field that keeps its text as atoms.
    if (jbox_new(JB(x), kObjectBoxFlags, argc, argv) != 0) {
        finish(x, d);
        return x;
    }
    // 4. What the text says: the creation object, whether to evaluate it, its first word.
    t_object *registry = y.N->s_thing;
    const t_atom_long noeval = dict_long(d, y.noeval, 0);
    if (!donewobj) g_zam_newest = nullptr;
    t_atombuf *ab = x->j_box.b_textatoms;
    t_symbol *name = first_symbol(ab);
    // 5. Outside a file being loaded, a word naming a user-interface class makes a box of that class instead.
    if (g_jpatcher_loaddepth == 0) {
        if (t_class *c = ui_class(name)) return swap(x, d, c);
    }
    // 6. The object: a subpatcher, the saved messages of a loaded box, or the text evaluated.
    bool empty = false;
    if (!donewobj && is_subpatcher_word(name)) {
        // A subpatcher refused for its depth: no box either.
        if (!make_subpatcher(x, d)) {
            object_free(x);
            return nullptr;
        }
    } else if (t_atombuf *saved = saved_atoms(d, y.save)) {
        // As read (dollar arguments not replaced), for a placeholder to write back.
        unmade_save(x) = atombuf_new(saved->a_argc, saved->a_argv);
        t_atom_long pac = 0;
        t_atom *pav = nullptr;
        t_object *patcher = x->j_box.b_patcher;
        if (patcher && object_attr_get(patcher, y.arguments) &&
            object_attr_getvalueof(patcher, y.arguments, &pac, &pav) == 0 && pac > 0 && pav)
            atombuf_replaceargs(saved, pac, pav, '$', 0);
        if (pav) sysmem_freeptr(pav);
        t_object *before = y.D->s_thing;
        y.D->s_thing = d;
        eval_saved(x, saved);
        y.D->s_thing = before;
        atombuf_free(saved);
    } else if (!donewobj) {
        if (ab && (atombuf_misc(ab) & 2)) {
            object_error(OB(x), "object box has comma or semicolon");
        } else if (noeval || !ab || ab->a_argc == 0) {
            empty = true;
        } else {
            make_from_text(x, d, registry);
        }
    }
    if (!empty) {
        // 7. Text that made nothing leaves a placeholder object, as does
        // an object the box cannot hold (a user-interface object its own
        // text made goes on to a box of its class below; one that was there
        // before, for the next saved message, is some other box).
        if (g_zam_newest && (donewobj || !class_is_ui(object_class(g_zam_newest))) &&
            !zam_box::may_hold(x->j_box.b_patcher, g_zam_newest))
            g_zam_newest = nullptr;
        if (!g_zam_newest && registry) {
            typedmess(registry, y.jbogus, 0, nullptr);
            x->j_box.b_bogus = 1;
        }
        // 8. A user-interface object goes into a box of its own class; any other object goes into this box.
        if (t_object *o = g_zam_newest) {
            if (class_is_ui(object_class(o))) {
                object_free(o);
                g_zam_newest = nullptr;
                if (t_class *c = ui_class(name)) return swap(x, d, c);
                // A user-interface object made under a name that is no
                // such class has no box to go into.
                if (registry) typedmess(registry, y.jbogus, 0, nullptr);
                x->j_box.b_bogus = 1;
                if (g_zam_newest && !class_is_ui(object_class(g_zam_newest))) adopt(x, g_zam_newest);
            } else {
                adopt(x, o);
            }
            g_zam_newest = nullptr;
        }
        // 9. The saved state goes back onto the object.
        restore_state(x, d);
    }
    // 10.-12. Text-field settings, a subpatcher's arguments, the box's attributes; the box is ready.
    finish(x, d);
    return x;
}

t_atom_long jnewobj_stdargs(t_object *d, t_symbol *selector, long argc, t_atom *argv) {
    const Syms &y = syms();
    if (!d) return 0;
    if (argc < 0 || !argv) argc = 0;
    t_object *patcher = nullptr;
    if (dictionary_getobject(d, y.P, &patcher) != 0) patcher = nullptr;
    // 2. A "newobj" box is made by the message that follows it.
    if (selector == gensym("newobj")) dictionary_appendlong(d, y.donewobj, 1);
    // 3. The position and width from the first three numbers (as 16-bit values); no height.
    auto s16 = [&](long i) { return static_cast<double>(static_cast<short>(i < argc ? atom_getlong(argv + i) : 0)); };
    t_atom r[4];
    atom_setfloat(r, s16(0));
    atom_setfloat(r + 1, s16(1));
    atom_setfloat(r + 2, s16(2));
    atom_setfloat(r + 3, 0);
    dictionary_appendatoms(d, y.patching_rect, 4, r);
    // 4. The font from the packed font word: number in the high half, size in the low.
    if (argc > 3) {
        const auto word = static_cast<t_uint32>(atom_getlong(argv + 3));
        const auto number = static_cast<short>(word >> 16);
        double size = fontinfo_getsize(static_cast<short>(word & 0xFFFF));
        t_symbol *fname = fontinfo_getname(number);
        if (patcher) jpatcher_getboxfont(patcher, number, &size, &fname);
        dictionary_appendsym(d, y.fontname, fname ? fname : gensym("Arial"));
        dictionary_appendfloat(d, y.fontsize, size);
    }
    // 5. The patcher's line count.
    if (patcher) dictionary_appendlong(d, y.linecount, jpatcher_getlinecount(patcher));
    // 6. The remaining atoms are the box text.
    if (argc > 4) {
        const t_atom_long n = argc - 4;
        std::vector<t_atom> text(argv + 4, argv + 4 + n);
        if (t_atombuf *ab = atombuf_new(n, text.data())) {
            atombuf_set(ab, 0, 0);
            char *out = nullptr;
            t_atom_long size = 0;
            atom_gettext(ab->a_argc, ab->a_argv, &size, &out, 0);
            if (out && *out) dictionary_appendstring(d, y.text, out);
            if (out) sysmem_freeptr(out);
            atombuf_free(ab);
        }
    }
    return 0;
}

t_atom_long isnewex(void *o) { return o && s_class && object_class(static_cast<t_object *>(o)) == s_class ? 1 : 0; }

void jnewobj_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("newobj", as_method(jnewobj_new), as_method(jnewobj_free), sizeof(t_jnewobj_box), nullptr, A_GIMME, 0);
    if (!c) return;
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_COLOR | JBOX_FLAG_FIXWIDTH);
    add_attributes(c);
    class_addmethod(c, as_method(m_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(m_getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, as_method(m_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, as_method(m_nothing), "preset", 0);
    class_addmethod(c, as_method(m_color), "color", A_LONG, 0);
    class_addmethod(c, as_method(m_getimage), "getimage", A_CANT, 0);
    class_addmethod(c, as_method(m_nothing), "setimage", A_CANT, 0);
    class_addmethod(c, as_method(m_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    class_addmethod(c, as_method(m_enter), "enter", A_CANT, 0);
    class_addmethod(c, as_method(m_enter), "pupdate", A_CANT, 0);
    class_addmethod(c, as_method(m_postname), "postname", A_CANT, 0);
    class_addmethod(c, as_method(m_autocompletion), "autocompletion", A_CANT, 0);
    class_addmethod(c, as_method(m_autocompletion_query), "autocompletion_query", A_CANT, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_drag_newobj_message), "drag_newobj_message", A_CANT, 0);
    class_addmethod(c, as_method(jnewobj_stdargs), "stdargs", A_CANT, 0);
    if (class_register(syms().box, c) != 0) {
        class_free(c);
        return;
    }
    s_class = c;
    class_alias(c, gensym("newex"));
}

} // extern "C"

// The patcher that an object belongs to: a box's patcher, the patcher
// itself, or the patcher stored with the object when it was made.
t_object *zam_box::object_patcher(t_object *o) {
    if (!o) return nullptr;
    if (object_classname(o) == syms().jpatcher) return o;
    if (jbox_isjbox(o)) return jbox_get_patcher(o);
    t_object *p = nullptr;
    if (object_obex_lookup(o, syms().P, &p) == 0 && p) return p;
    t_object *b = nullptr;
    if (object_obex_lookup(o, syms().B, &b) == 0 && b && jbox_isjbox(b)) return jbox_get_patcher(b);
    return nullptr;
}

t_object *zam_box::holding_box(t_object *o) {
    t_object *b = nullptr;
    if (object_obex_lookup(o, syms().B, &b) == 0 && b && jbox_isjbox(b) && jbox_get_object(b) == o) return b;
    return nullptr;
}

bool zam_box::may_hold(t_object *p, t_object *o) {
    if (!o || jbox_isjbox(o) || object_classname(o) == syms().jpatchline || holding_box(o)) return false;
    for (int depth = 0; p && depth < 4096; depth++) {
        if (p == o) return false;
        if (t_object *parent = jpatcher_get_parentpatcher(p)) {
            p = parent;
        } else {
            t_object *b = holding_box(p);
            p = b ? jbox_get_patcher(b) : nullptr;
        }
    }
    return true;
}

bool zam_box::object_inside(t_object *o, t_object *top) {
    t_object *p = object_patcher(o);
    for (int depth = 0; p && depth < 1024; depth++, p = jpatcher_get_parentpatcher(p))
        if (p == top) return true;
    return false;
}
