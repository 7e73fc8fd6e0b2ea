// Scripting a patcher ("script") and finding boxes by name paths and box
// ids through subpatchers, parents, global patcher names and the voices of
// "poly~" boxes.  Names of any length are kept in growing strings.
#include "jpatcherlib/patcher/patcher_messages_internal.h"
#include "jpatcherlib/patcher/arrange_internal.h"

#include "zam/zam_jpatcher_script.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_jpatcher;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Interned symbols kept as pointers, so the comparisons below are pointer comparisons instead of
// string comparisons.
struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *parent = gensym("parent");
    t_symbol *global = gensym("global");
    t_symbol *poly = gensym("poly~");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *parentpatcher = gensym("parentpatcher");
    t_symbol *P = gensym("#P");
    t_symbol *hidden = gensym("hidden");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *zamclass = gensym("zamclass");
    t_symbol *newobj = gensym("newobj");
    t_symbol *varname = gensym("varname");
    t_symbol *patching_position = gensym("patching_position");
    t_symbol *text = gensym("text");
    t_symbol *box = gensym("box");
    t_symbol *replace = gensym("replace");
    t_symbol *connect = gensym("connect");
    t_symbol *disconnect = gensym("disconnect");
    t_symbol *list = gensym("list");
    t_symbol *int_ = gensym("int");
    t_symbol *float_ = gensym("float");
};
// The table is a function-local static, so gensym runs for it at the first call and not while the
// library is being loaded.
const Syms &syms() {
    static const Syms s;
    return s;
}

// The separator of name paths.
constexpr char kSeparator = ':';

// Membership goes by pointer in the patcher's own box list, where a negative index means absent. A
// box inside a subpatcher is therefore not a box of p.
bool is_box_of(t_object *p, t_object *candidate) {
    t_jpatcher *x = P(p);
    return x && x->boxes && candidate && linklist_objptr2index(x->boxes, candidate) >= 0;
}

// The voice form: from the end back to the second character, a '.'
// followed by a whole number greater than 0; the base name and the number,
// or false when there is none.
bool voice_form(const std::string &s, std::string *base, long *voice) {
    // The index stops at 1, so a name that starts with its sole '.' has no voice form, since the
    // base would be empty. In effect the last '.' decides: from any earlier one the rest still
    // contains a '.', which the digit test refuses. "synth.3" gives "synth" and 3, while "a.2.x"
    // gives false.
    for (size_t i = s.size(); i-- > 1;) {
        if (s[i] != '.') continue;
        const std::string digits = s.substr(i + 1);
        // At most nine digits are taken, so the largest value is 999999999, which strtol can
        // return even where long has 32 bits.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long n = std::strtol(digits.c_str(), nullptr, 10);
        // Voices count from 1, so "synth.0" is left to be an ordinary name.
        if (n <= 0) continue;
        *base = s.substr(0, i);
        *voice = n;
        return true;
    }
    return false;
}

// Voice n (from 1) of the box's "poly~" object, or null.
t_object *voice_of(t_object *box, long n) {
    // A box without an object and an object of another class both give null, so callers can pass
    // any box they found.
    t_object *o = box ? jbox_get_object(box) : nullptr;
    if (!o || object_classname(o) != syms().poly) return nullptr;
    // Voices are numbered from 1 in names but from 0 in the index handed to object_subpatcher:
    // "synth.3" asks for index 2.
    t_atom_long index = n - 1;
    return object_subpatcher(o, &index, nullptr);
}

// The parent of a patcher for name paths: its parent patcher or, for a
// patcher inside a "poly~" (its associated object), the patcher that
// object answers to "parentpatcher".
t_object *path_parent(t_object *p) {
    // The direct parent wins. The associated object is asked only when there is none.
    if (t_object *q = jpatcher_get_parentpatcher(p)) return q;
    t_object *assoc = jpatcher_get_assoc(p);
    // The method is looked up before it is called, so a "poly~" that has no "parentpatcher" simply
    // ends the climb with null.
    if (assoc && object_classname(assoc) == syms().poly && zgetfn(assoc, syms().parentpatcher)) {
        t_object *q = nullptr;
        object_method(assoc, syms().parentpatcher, &q);
        // The answer is passed on only if P() accepts it as a patcher, because the path walk goes
        // on to look up names in it.
        return P(q) ? q : nullptr;
    }
    return nullptr;
}

// Null covers a missing table, a null name, an unknown name and an entry that P() does not accept
// as a patcher, so callers have one test to make.
t_object *global_patcher(t_symbol *name) {
    t_hashtab *t = globalpatchernames();
    t_object *q = nullptr;
    if (!t || !name || hashtab_lookup(t, name, &q) != 0) return nullptr;
    return P(q) ? q : nullptr;
}

// The elements of a path (Data model of name paths).
std::vector<t_symbol *> split_path(t_symbol *name) {
    std::vector<t_symbol *> out;
    if (!name) return out;
    const char *s = name->s_name;
    // A leading separator stands for the "global" element: ":main:dial" becomes global, main,
    // dial, the same as "global:main:dial".
    if (*s == kSeparator) out.push_back(syms().global);
    std::string cur;
    // The loop also visits the terminating zero, which closes the last element the way a separator
    // would.
    for (const char *c = s;; c++) {
        if (*c == kSeparator || *c == 0) {
            // Empty elements are dropped, so "a::b" and "a:b:" both give a, b, and an empty name
            // gives no elements at all.
            if (!cur.empty()) out.push_back(gensym(cur.c_str()));
            cur.clear();
            if (*c == 0) break;
        } else {
            cur += *c;
        }
    }
    return out;
}

// Counts up to the null terminator, which the array must have. A null array counts as 0.
size_t count_of(t_symbol **elements) {
    size_t n = 0;
    while (elements && elements[n]) n++;
    return n;
}

// The text atoms of a box: those it kept, else its text read as atoms
// (into *owned, freed by the caller).
bool box_text_atoms(t_object *box, t_atom_long *ac, t_atom **av, t_atom **owned) {
    *owned = nullptr;
    auto *b = reinterpret_cast<t_jbox *>(box);
    // Atoms the box kept are lent and stay the box's. *owned remains null, which tells the caller
    // not to free them.
    if (b->b_textatoms) {
        *ac = b->b_textatoms->a_argc;
        *av = b->b_textatoms->a_argv;
        return true;
    }
    const char *text = jbox_get_text(box);
    if (!text) return false;
    t_atom_long n = 0;
    t_atom *a = nullptr;
    // The parser allocates the atoms here, so on success they are also handed out through *owned
    // and the caller must free them.
    if (atom_setparse(&n, &a, text) != 0) return false;
    *ac = n;
    *av = a;
    *owned = a;
    return true;
}

// Types must agree before values are compared, so the int 1 does not match the float 1.0. Symbols
// compare by pointer, which is enough because gensym returns one pointer per name.
bool same_atom(const t_atom &a, const t_atom &b) {
    if (a.a_type != b.a_type) return false;
    switch (a.a_type) {
    case A_LONG: return atom_getlong(&a) == atom_getlong(&b);
    case A_FLOAT: return atom_getfloat(&a) == atom_getfloat(&b);
    case A_SYM: return atom_getsym(&a) == atom_getsym(&b);
    default: return a.a_w.w_obj == b.a_w.w_obj;
    }
}

bool atoms_match(t_atom_long ac, const t_atom *av, t_atom_long argc, const t_atom *argv) {
    // The lengths must be equal, which also keeps the loop below inside both arrays.
    if (ac != argc) return false;
    for (t_atom_long i = 0; i < ac; i++)
        if (!same_atom(av[i], argv[i])) return false;
    return true;
}

// The code is widened to a pointer-sized integer first, so that -1 keeps its sign in the returned
// pointer.
void *as_result(t_zam_err e) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(e)); }

// ---- The subcommands of "script". ----

struct Script {
    t_object *p;
    // Set by the "script hidden ..." form. The subcommands that make boxes or cords read it.
    bool hidden;
    long argc;   // the atoms after the subcommand
    t_atom *argv;

    // Reads atom i as a symbol without checking it, so the subcommand must have passed args()
    // first.
    t_object *named(long i) const { return jpatcher_getnamedbox(p, atom_getsym(argv + i)); }
    // True when at least n atoms are there and the first n have exactly the listed types. Further
    // atoms are allowed, and an int is not accepted where a float is listed or the reverse. The
    // types are read as int, which is what an enum or integer constant becomes when passed through
    // "...".
    bool args(t_atom_long n, ...) const {
        if (argc < n || (n > 0 && !argv)) return false;
        va_list ap;
        va_start(ap, n);
        // A mismatch is recorded instead of returned at once, so that va_end is reached on each
        // path after va_start.
        bool ok = true;
        for (t_atom_long i = 0; i < n; i++)
            if (atom_gettype(argv + i) != static_cast<long>(va_arg(ap, int))) ok = false;
        va_end(ap);
        return ok;
    }
};

// Takes a name, then a message and its arguments. The message is sent to the patcher as if by old
// text, and the box that results gets the name.
t_zam_err script_new(const Script &c) {
    if (!c.args(2, A_SYM, A_SYM)) return -1;
    t_jpatcher *x = P(c.p);
    t_symbol *name = atom_getsym(c.argv);
    // Cleared first, so that a box made by some earlier message cannot be taken for the result of
    // this one.
    g_zam_newest = nullptr;
    const t_atom_long oldhidden = x->creationhidden;
    if (c.hidden) x->creationhidden = 1;
    // "#P" is bound to this patcher while the message runs. The old binding is put back
    // afterwards, which keeps nested scripting working.
    t_object *savedP = syms().P->s_thing;
    syms().P->s_thing = c.p;
    // Typed dispatch that also reaches the patcher's messages answering
    // through a result atom ("newobject").
    t_atom rv;
    // Marked as nothing beforehand, so a message that leaves the result alone is told apart from
    // one that answers an object.
    rv.a_type = A_NOTHING;
    rv.a_w.w_obj = nullptr;
    object_method_typed(c.p, atom_getsym(c.argv + 1), c.argc - 2, c.argv + 2, &rv);
    // Both the binding and the hidden setting are restored before the result is examined, so the
    // error returns below cannot leave them changed.
    syms().P->s_thing = savedP;
    x->creationhidden = oldhidden;
    // What the message answered when it is a box of this patcher, else the
    // newest object made.
    t_object *r = rv.a_type == A_OBJ ? static_cast<t_object *>(rv.a_w.w_obj) : nullptr;
    t_object *box = is_box_of(c.p, r) ? r : g_zam_newest;
    if (!box) return -1;
    // Only the fallback can fail this test, since the answered object was already checked. The
    // newest object may have been made in another patcher, and naming it here would register a
    // foreign box.
    if (!is_box_of(c.p, box)) {
        object_error(c.p, "instantiating object via scripting: name=%s", name->s_name);
        return -1;
    }
    jpatcher_forceboxname(c.p, box, name);
    return 0;
}

// All atoms are joined into one box text, and the patcher builds the box from it. No name is
// forced afterwards, in contrast to "new".
t_zam_err script_newobject(const Script &c) {
    if (!c.args(1, A_SYM)) return -1;
    char *text = nullptr;
    t_atom_long size = 0;
    if (atom_gettext(c.argc, c.argv, &size, &text, 0) != 0 || !text) return -1;
    t_object *b = newobject_fromboxtext(c.p, text);
    sysmem_freeptr(text);
    return b ? 0 : -1;
}

// The box dictionary is built entry by entry, so that a name or a text of
// any length and holding any characters reaches the box as it stands.
t_zam_err script_newdefault(const Script &c) {
    // Index of the first atom of the box text. "newdefault osc 100 200 cycle~ 440" has a position,
    // so the text starts at atom 3 and reads "cycle~ 440"; "newdefault osc cycle~ 440" starts it
    // at atom 1.
    long textat = 0;
    bool position = false;
    // The coordinates must be both ints or both floats. A mixed pair matches neither form, and as
    // its second atom is not a symbol it fails the short form as well.
    if (c.args(4, A_SYM, A_LONG, A_LONG, A_SYM) || c.args(4, A_SYM, A_FLOAT, A_FLOAT, A_SYM)) {
        position = true;
        textat = 3;
    } else if (c.args(2, A_SYM, A_SYM)) {
        textat = 1;
    } else {
        return -1;
    }
    const Syms &y = syms();
    t_object *bd = dictionary_new();
    if (!bd) return -1;
    dictionary_appendsym(bd, y.zamclass, y.newobj);
    dictionary_appendsym(bd, y.varname, atom_getsym(c.argv));
    // The hidden state travels in the dictionary, so the patcher's creationhidden need not be
    // changed and restored as in "new".
    dictionary_appendlong(bd, y.hidden, c.hidden ? 1 : 0);
    if (position) {
        t_atom xy[2];
        atom_setfloat(xy, atom_getfloat(c.argv + 1));
        atom_setfloat(xy + 1, atom_getfloat(c.argv + 2));
        dictionary_appendatoms(bd, y.patching_position, 2, xy);
    }
    char *text = nullptr;
    t_atom_long size = 0;
    // Until the box dictionary is put into the outer one it has to be freed by itself on each
    // failure.
    if (atom_gettext(c.argc - textat, c.argv + textat, &size, &text, 0) != 0 || !text) {
        object_free(bd);
        return -1;
    }
    // An empty text is left out of the dictionary instead of being stored as an empty entry.
    if (*text) dictionary_appendstring(bd, y.text, text);
    sysmem_freeptr(text);
    t_object *outer = dictionary_new();
    if (!outer) {
        object_free(bd);
        return -1;
    }
    // The box description is wrapped under "box". From here on just the outer dictionary is freed,
    // and the inner one goes with it.
    dictionary_appenddictionary(outer, y.box, bd);
    t_object *b = newobject_fromdictionary(c.p, outer);
    object_free(outer);
    return b ? 0 : -1;
}

// Gives a name to a box that already exists. "class foo metro 500" names the first box whose whole
// text is "metro 500", while "nth foo metro 2" names the second metro whatever its arguments.
t_zam_err script_find(const Script &c, bool nth) {
    if (nth ? !c.args(3, A_SYM, A_SYM, A_LONG) : !c.args(2, A_SYM, A_SYM)) return -1;
    t_object *b = nth ? jpatcher_nthintobox(c.p, 2, c.argv + 1) : jpatcher_classintobox(c.p, c.argc - 1, c.argv + 1);
    if (!b) return -1;
    jpatcher_forceboxname(c.p, b, atom_getsym(c.argv));
    return 0;
}

enum class Cord { connect, connectcolor, disconnect };

t_zam_err script_cord(const Script &c, Cord kind) {
    // The first four atoms are source name, outlet, destination name and inlet. "connectcolor"
    // needs an int colour as a fifth.
    if (!c.args(4, A_SYM, A_LONG, A_SYM, A_LONG)) return -1;
    if (kind == Cord::connectcolor && !c.args(5, A_SYM, A_LONG, A_SYM, A_LONG, A_LONG)) return -1;
    t_object *src = c.named(0), *dst = c.named(2);
    const t_atom_long outlet = atom_getlong(c.argv + 1), inlet = atom_getlong(c.argv + 3);
    if (kind != Cord::disconnect) {
        // The null tests come before the call, so that jbox_outletcanconnecttoinlet sees two boxes
        // and indices that are not negative.
        if (!(outlet >= 0 && inlet >= 0 && src && dst && jbox_outletcanconnecttoinlet(dst, src, outlet, inlet))) {
            // A refusal because the cord is already there counts as success, so running the same
            // script twice raises no error.
            if (src && dst && jpatcher_getpatchline(c.p, src, outlet, dst, inlet)) return 0;
            // Posted as an error, and answered as a failure, so that a
            // patch that scripts its cords learns that one was not made.
            object_error(c.p, "script connect: can't make connection (%s %ld -> %s %ld)",
                         atom_getsym(c.argv)->s_name, static_cast<long>(outlet), atom_getsym(c.argv + 2)->s_name,
                         static_cast<long>(inlet));
            return -1;
        }
    }
    // The cord is described in the form jpatcher_connect reads, with objects in place of box
    // indices. The fifth atom is optional.
    t_atom a[5];
    atom_setobj(a, src);
    atom_setlong(a + 1, outlet);
    atom_setobj(a + 2, dst);
    atom_setlong(a + 3, inlet);
    long n = 4;
    // A fifth atom of -1 asks jpatcher_connect for a hidden cord. Without it the cord follows the
    // patcher's creationhidden.
    if (kind == Cord::connect && c.hidden) atom_setlong(a + n++, -1);
    if (kind == Cord::connectcolor) atom_setlong(a + n++, atom_getlong(c.argv + 4));
    if (kind == Cord::disconnect) {
        // Disconnecting skipped the checks above, so the boxes are tested for null here, before
        // they are used.
        if (!src || !dst || jpatcher_disconnect(c.p, syms().disconnect, n, a) != 0) {
            object_error(c.p, "script disconnect: connection not found");
            return -1;
        }
        // The outlet is told after the cord is gone, so that whatever it does in response sees the
        // new state.
        if (void *o = jbox_getoutlet(src, outlet)) outlet_notify(o);
        return 0;
    }
    if (jpatcher_connect(c.p, syms().connect, n, a) != 0) return -1;
    void *o = jbox_getoutlet(src, outlet);
    // The cord exists by now, so a missing outlet costs the notification but not the success
    // result.
    if (!o) {
        if (kind == Cord::connect) object_error(c.p, "script connect: NULL outlet returned");
        return 0;
    }
    outlet_notify(o);
    return 0;
}

t_zam_err script_delete(const Script &c) {
    if (!c.args(1, A_SYM)) return -1;
    t_object *b = c.named(0);
    if (!b) return -1;
    // The name is taken away while the box still exists. After jpatcher_deleteobj the pointer must
    // not be used.
    jpatcher_deleteboxname(c.p, b);
    return jpatcher_deleteobj(c.p, b);
}

t_zam_err script_send(const Script &c, bool tobox) {
    if (!c.args(1, A_SYM)) return -1;
    t_object *b = c.named(0);
    if (!b) return -1;
    // A box name with no message after it is accepted and sends nothing.
    if (c.argc < 2) return 0;
    if (tobox) jpatcher_sendbox(c.p, b, c.argc - 1, c.argv + 1);
    else jpatcher_sendobj(c.p, b, c.argc - 1, c.argv + 1);
    return 0;
}

// Shared frame of the simple box commands: check the atoms, find the box by name, run f on it. n
// picks the form: 1 is a name, 2 a name and an int, anything else a name and two ints. f may read
// those atoms unchecked, and it is not run when the box is missing.
template <class F> t_zam_err with_box(const Script &c, t_atom_long n, F f) {
    if (n == 1 ? !c.args(1, A_SYM) : n == 2 ? !c.args(2, A_SYM, A_LONG) : !c.args(3, A_SYM, A_LONG, A_LONG))
        return -1;
    t_object *b = c.named(0);
    if (!b) return -1;
    f(b);
    return 0;
}

t_zam_err script_offsetfrom(const Script &c) {
    if (!c.args(5, A_SYM, A_SYM, A_LONG, A_LONG, A_LONG)) return -1;
    t_object *b = c.named(0), *ref = c.named(1);
    if (!b || !ref) return -1;
    // b's own rectangle is read first and just x and y are replaced, so its size survives the
    // move.
    t_rect r{}, rr{};
    jbox_get_patching_rect(b, &r);
    jbox_get_patching_rect(ref, &rr);
    const double dx = atom_getlong(c.argv + 3), dy = atom_getlong(c.argv + 4);
    // Flag 0 measures from the reference box's upper left corner, any other value from its lower
    // right. With a reference at (100, 50) sized 60 by 20 and offsets 10 and 5, the box lands at
    // (110, 55) or at (170, 75).
    if (atom_getlong(c.argv + 2) == 0) {
        r.x = rr.x + dx;
        r.y = rr.y + dy;
    } else {
        r.x = rr.x + rr.width + dx;
        r.y = rr.y + rr.height + dy;
    }
    jbox_set_patching_rect(b, &r);
    return 0;
}

// Builds the new box with an ordinary message, writes it to a dictionary, removes the built one
// and lets the patcher's "replace" put the dictionary's content in the place of the old box.
t_zam_err script_replace(const Script &c) {
    if (!c.args(2, A_SYM, A_SYM)) return -1;
    t_object *old = c.named(0);
    if (!old) return -1;
    // Starts logging what the message makes. There is no return between this and
    // jpatcher_endlognewobjects, so the two stay paired.
    jpatcher_beginlognewobjects(c.p);
    t_atom rv;
    rv.a_type = A_NOTHING;
    rv.a_w.w_obj = nullptr;
    t_object *savedP = syms().P->s_thing;
    syms().P->s_thing = c.p;
    object_method_typed(c.p, atom_getsym(c.argv + 1), c.argc - 2, c.argv + 2, &rv);
    syms().P->s_thing = savedP;
    t_atom_long n = 0;
    t_atom *made = nullptr;
    // Stays -1 unless "replace" is reached, so a message that made nothing, or made its first box
    // elsewhere, is reported as a failure.
    t_zam_err err = -1;
    if (jpatcher_getnewobjects(c.p, &n, &made) == 0 && n > 0 && made) {
        auto *first = static_cast<t_object *>(atom_getobj(made));
        if (first && is_box_of(c.p, first)) {
            t_symbol *name = atom_getsym(c.argv);
            // The old box gives up the name before the new one takes it. This happens before the
            // dictionary is written, so the name is part of what is written.
            jpatcher_deleteboxname(c.p, old);
            jpatcher_forceboxname(c.p, first, name);
            t_object *d = dictionary_new();
            if (d) {
                // Must come before the deletion below, since it reads the boxes being written.
                jpatcher_appendboxestodictionary(c.p, d, n, made);
                jpatcher_deleteobj(c.p, first);
                t_atom a[2];
                atom_setobj(a, d);
                atom_setobj(a + 1, old);
                err = object_method_typed(c.p, syms().replace, 2, a, nullptr);
                object_free(d);
            }
        }
    }
    if (made) sysmem_freeptr(made);
    jpatcher_endlognewobjects(c.p);
    return err;
}

} // namespace

extern "C" {

// ---- Name paths. ----

t_atom_long jpatcher_namepath_symarray_new(t_symbol *name, t_symbol ***array) {
    // Returns the number of elements without the terminator. With 0, *array is null: that covers a
    // null or empty name and a failed allocation. A returned array belongs to the caller, who
    // gives it to jpatcher_namepath_symarray_free.
    if (!array) return 0;
    *array = nullptr;
    const std::vector<t_symbol *> e = split_path(name);
    if (e.empty()) return 0;
    // One slot more than there are elements, for the terminating null that count_of relies on.
    auto **a = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_int>((e.size() + 1) * sizeof(t_symbol *))));
    if (!a) return 0;
    for (size_t i = 0; i < e.size(); i++) a[i] = e[i];
    a[e.size()] = nullptr;
    *array = a;
    return static_cast<t_atom_long>(e.size());
}

void jpatcher_namepath_symarray_free(t_symbol **array) {
    if (array) sysmem_freeptr(array);
}

t_object *jpatcher_subpatcherfrombox(t_object *box) {
    t_object *o = box ? jbox_get_object(box) : nullptr;
    // A box can be its own object, and then there is no separate patcher inside it to look for.
    if (!o || o == box) return nullptr;
    if (object_classname(o) == syms().jpatcher && P(o)) return o;
    // A "poly~" named without a voice number stands for its first voice. For other classes
    // voice_of gives null.
    return voice_of(box, 1);
}

t_object *jpatcher_getnamedbox_ex(t_object *p, t_symbol *name, t_object **sub) {
    if (sub) *sub = nullptr;
    if (!P(p) || !name) return nullptr;
    // The whole name is tried first, so a box really named "synth.3" wins over voice 3 of a box
    // named "synth".
    if (t_object *b = jpatcher_getnamedbox(p, name)) return b;
    std::string base;
    long voice = 0;
    if (!voice_form(name->s_name, &base, &voice)) return nullptr;
    t_object *b = jpatcher_getnamedbox(p, gensym(base.c_str()));
    if (!b) return nullptr;
    // The box is returned even if it has no such voice. *sub then stays null, and the caller
    // decides what that means.
    if (t_object *v = voice_of(b, voice); v && sub) *sub = v;
    return b;
}

// Walks the elements from p, entering one patcher per step, and looks up the last one as a box. A
// null return is not necessarily a failure: a path that ends at a patcher returns null but sets
// *patcher. *attr is written just for an attribute match, so the caller should clear it
// beforehand.
t_object *jpatcher_resolvebox_symarray_ex(t_object *p, t_symbol **elements, t_symbol **attr, t_object **patcher) {
    if (patcher) *patcher = nullptr;
    const size_t n = count_of(elements);
    if (!P(p) || n == 0) return nullptr;
    const Syms &y = syms();
    t_object *cur = p;
    for (size_t i = 0; i + 1 < n; i++) {
        t_symbol *e = elements[i];
        t_object *next = nullptr;
        // Before the last position "parent" means the enclosing patcher, even if a box here has
        // that name.
        if (e == y.parent) {
            next = path_parent(cur);
        } else if (e == y.global && i == 0) {
            // "global" uses up the following element as the name of a top patcher. For global,
            // main, synth, freq the lookup is for main, the extra increment skips it, and the next
            // round enters synth.
            next = global_patcher(elements[i + 1]);
            // The path was just "global:name", so it denotes a patcher and there is no box to
            // return.
            if (i + 2 == n) {
                if (patcher) *patcher = next;
                return nullptr;
            }
            i++;
        } else {
            t_object *voice = nullptr;
            t_object *b = jpatcher_getnamedbox_ex(cur, e, &voice);
            if (!b) return nullptr;
            next = voice ? voice : jpatcher_subpatcherfrombox(b);
            // A box that cannot be entered may still be followed by one last element that names an
            // attribute of its object. With "dial:size", if dial holds no patcher but its object
            // has an attribute "size", the dial box is returned and *attr is set. A box that can
            // be entered is not tested for attributes.
            if (!next && i + 2 == n) {
                t_object *o = jbox_get_object(b);
                if (o && object_attr_get(o, elements[i + 1])) {
                    if (attr) *attr = elements[i + 1];
                    if (patcher) *patcher = cur;
                    return b;
                }
            }
        }
        if (!next) return nullptr;
        cur = next;
    }
    t_object *voice = nullptr;
    if (t_object *b = jpatcher_getnamedbox_ex(cur, elements[n - 1], &voice)) {
        // For the last element in voice form the patcher reported is that voice, otherwise the one
        // that contains the box.
        if (patcher) *patcher = voice ? voice : cur;
        return b;
    }
    // In last place a box named "parent" comes first. Failing that, the path denotes the enclosing
    // patcher.
    if (elements[n - 1] == y.parent && patcher) *patcher = path_parent(cur);
    return nullptr;
}

t_object *jpatcher_resolvebox_symarray(t_object *p, t_symbol **elements, t_symbol **attr) {
    return jpatcher_resolvebox_symarray_ex(p, elements, attr, nullptr);
}

t_object *jpatcher_resolvebox_ex(t_object *p, t_symbol *name, t_symbol **attr, t_object **patcher) {
    if (patcher) *patcher = nullptr;
    if (!P(p) || !name) return nullptr;
    // The undivided name is tried before splitting, so a box whose name contains ':' can still be
    // found.
    if (t_object *b = jpatcher_getnamedbox(p, name)) {
        if (patcher) *patcher = p;
        return b;
    }
    t_symbol **e = nullptr;
    jpatcher_namepath_symarray_new(name, &e);
    t_object *b = e ? jpatcher_resolvebox_symarray_ex(p, e, attr, patcher) : nullptr;
    jpatcher_namepath_symarray_free(e);
    return b;
}

// Does the same lookup as jpatcher_resolvebox_ex for callers that do not need the patcher.
t_object *jpatcher_resolvebox(t_object *p, t_symbol *name, t_symbol **attr) {
    if (!P(p) || !name) return nullptr;
    if (t_object *b = jpatcher_getnamedbox(p, name)) return b;
    t_symbol **e = nullptr;
    jpatcher_namepath_symarray_new(name, &e);
    t_object *b = e ? jpatcher_resolvebox_symarray_ex(p, e, attr, nullptr) : nullptr;
    jpatcher_namepath_symarray_free(e);
    return b;
}

t_object *jpatcher_resolveobj(t_object *p, t_symbol *name, t_symbol **attr) {
    t_object *b = jpatcher_resolvebox(p, name, attr);
    return b ? jbox_get_object(b) : nullptr;
}

t_object *jpatcher_resolvepatcher(t_object *p, t_symbol *name) {
    if (!P(p) || !name) return nullptr;
    t_object *voice = nullptr;
    // A direct match settles the search. If that box holds no patcher the answer is null, and the
    // name is not split and tried as a path.
    if (t_object *b = jpatcher_getnamedbox_ex(p, name, &voice)) return voice ? voice : jpatcher_subpatcherfrombox(b);
    t_symbol **e = nullptr;
    jpatcher_namepath_symarray_new(name, &e);
    // Receives the patcher when the path leads to no box, as with "parent" or ":main".
    t_object *found = nullptr;
    t_object *b = e ? jpatcher_resolvebox_symarray_ex(p, e, nullptr, &found) : nullptr;
    jpatcher_namepath_symarray_free(e);
    return b ? jpatcher_subpatcherfrombox(b) : found;
}

// Follows box ids instead of names. "parent" and "global" have no special meaning here, so a path
// can lead downwards but not up.
t_object *jpatcher_resolvebox_boxpath_symarray(t_object *p, t_symbol **elements) {
    const size_t n = count_of(elements);
    if (!P(p) || n == 0) return nullptr;
    t_object *cur = p;
    for (size_t i = 0; i + 1 < n; i++) {
        t_object *voice = nullptr;
        t_object *b = jpatcher_getboxfromid_ex(cur, elements[i], &voice);
        if (!b) return nullptr;
        cur = voice ? voice : jpatcher_subpatcherfrombox(b);
        // Each box before the last must hold a patcher, or the path ends here.
        if (!cur) return nullptr;
    }
    t_object *voice = nullptr;
    return jpatcher_getboxfromid_ex(cur, elements[n - 1], &voice);
}

t_object *jpatcher_resolvebox_boxpath(t_object *p, t_symbol *path) {
    if (!P(p) || !path) return nullptr;
    // Like names, the whole path is tried as a single id before it is split.
    if (t_object *b = jpatcher_getboxfromid(p, path)) return b;
    t_symbol **e = nullptr;
    jpatcher_namepath_symarray_new(path, &e);
    t_object *b = e ? jpatcher_resolvebox_boxpath_symarray(p, e) : nullptr;
    jpatcher_namepath_symarray_free(e);
    return b;
}

t_object *jpatcher_resolveobj_boxpath(t_object *p, t_symbol *path) {
    t_object *b = jpatcher_resolvebox_boxpath(p, path);
    return b ? jbox_get_object(b) : nullptr;
}

// ---- Messages to boxes. ----

void jpatcher_sendmessage(t_object *receiver, t_atom_long argc, t_atom *argv) {
    if (!receiver || argc < 1 || !argv) return;
    const Syms &y = syms();
    // typedmess takes its count as a short. Longer messages are cut to 32767 atoms, as a plain
    // cast could turn the count negative.
    const short n = static_cast<short>(argc > 32767 ? 32767 : argc);
    switch (atom_gettype(argv)) {
    // A lone number goes out as "int" or "float". Several atoms starting with a number go out as
    // "list".
    case A_LONG: typedmess(receiver, n > 1 ? y.list : y.int_, n, argv); break;
    case A_FLOAT: typedmess(receiver, n > 1 ? y.list : y.float_, n, argv); break;
    // A leading symbol is the message name itself, so it is removed from the arguments and the
    // count drops by one.
    case A_SYM: typedmess(receiver, atom_getsym(argv), static_cast<short>(n - 1), argv + 1); break;
    default: break;
    }
}

void jpatcher_sendbox(t_object *, t_object *box, t_atom_long argc, t_atom *argv) {
    if (box) jpatcher_sendmessage(box, argc, argv);
}

void jpatcher_sendobj(t_object *, t_object *box, t_atom_long argc, t_atom *argv) {
    if (!box) return;
    t_object *o = jbox_get_object(box);
    // A box with no object of its own gets the message itself.
    jpatcher_sendmessage(o ? o : box, argc, argv);
}

// ---- Finding boxes by class. ----

t_object *jpatcher_classintobox(t_object *p, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    // The first atom must be the class name. It stays part of the comparison below, because the
    // box text starts with it too.
    if (!x || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    t_symbol *cls = atom_getsym(argv);
    for (t_object *b : items_of(x->boxes)) {
        t_object *o = jbox_get_object(b);
        // The class test comes first because it is cheap, while reading the text may have to parse
        // and allocate.
        if (!o || object_classname(o) != cls) continue;
        t_atom_long ac = 0;
        t_atom *av = nullptr, *owned = nullptr;
        if (!box_text_atoms(b, &ac, &av, &owned)) continue;
        const bool match = atoms_match(ac, av, argc, argv);
        // Freed before the result is acted on, so the match and the miss both release parsed
        // atoms.
        if (owned) sysmem_freeptr(owned);
        if (match) return b;
    }
    return nullptr;
}

t_object *jpatcher_nthintobox(t_object *p, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc < 2 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    t_symbol *cls = atom_getsym(argv);
    t_atom_long n = atom_getlong(argv + 1);
    if (n < 1) return nullptr;
    for (t_object *b : items_of(x->boxes)) {
        t_object *o = jbox_get_object(b);
        // The countdown comes last in the condition, so n drops just for boxes of the class. With
        // n = 2 the first match leaves 1 and the second reaches 0 and is returned. The order is
        // that of the patcher's box list.
        if (o && object_classname(o) == cls && --n == 0) return b;
    }
    return nullptr;
}

t_atom_long jpatcher_atombuf_match(void *atombuf, t_atom_long argc, t_atom *argv) {
    auto *ab = static_cast<t_atombuf *>(atombuf);
    // Two empty sequences match, and argv may be null in that case.
    if (!ab || ab->a_argc != argc || (argc > 0 && !argv)) return 0;
    for (t_atom_long i = 0; i < argc; i++) {
        const t_atom &a = ab->a_argv[i], &b = argv[i];
        if (a.a_type != b.a_type) return 0;
        // The same 32-bit value: a long, a float's bits or a pointer's low word.
        t_uint32 va = 0, vb = 0;
        if (a.a_type == A_LONG) {
            va = static_cast<t_uint32>(a.a_w.w_long);
            vb = static_cast<t_uint32>(b.a_w.w_long);
        } else if (a.a_type == A_FLOAT) {
            std::memcpy(&va, &a.a_w.w_float, sizeof va);
            std::memcpy(&vb, &b.a_w.w_float, sizeof vb);
        } else {
            va = static_cast<t_uint32>(reinterpret_cast<t_ptr_uint>(a.a_w.w_obj));
            vb = static_cast<t_uint32>(reinterpret_cast<t_ptr_uint>(b.a_w.w_obj));
        }
        if (va != vb) return 0;
    }
    return 1;
}

// The counterpart of Script::args for outside callers: extra atoms are allowed, types must be
// exact, and a negative n is refused.
t_atom_long jpatcher_script_validate_args(t_atom_long argc, t_atom *argv, t_atom_long n, ...) {
    if (argc < n || n < 0 || (n > 0 && !argv)) return 0;
    va_list ap;
    va_start(ap, n);
    t_atom_long ok = 1;
    for (t_atom_long i = 0; i < n; i++)
        if (atom_gettype(argv + i) != static_cast<long>(va_arg(ap, int))) ok = 0;
    va_end(ap);
    return ok;
}

t_zam_err jpatcher_getboxes(t_object *p, t_atom_long *count, t_atom **boxes) {
    if (!count || !boxes) return -1;
    *count = 0;
    *boxes = nullptr;
    t_linklist *l = jpatcher_getboxlist(p);
    if (!l) return -1;
    const std::vector<t_object *> all = items_of(l);
    // An empty patcher is a success with count 0 and no array, so callers must go by the count
    // before reading *boxes.
    if (all.empty()) return 0;
    t_atom_long n = 0;
    // The size goes into a local, so *count still says 0 if the allocation fails.
    if (const t_zam_err e = jpatcher_atomrealloc(static_cast<t_atom_long>(all.size()), &n, boxes); e != 0) return e;
    for (size_t i = 0; i < all.size(); i++) atom_setobj(*boxes + i, all[i]);
    *count = n;
    return 0;
}

// ---- The old text "connect" line. ----

t_zam_err jpatcher_connect(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x) return -1;
    // A box is given either by its number in the patcher, as in old text, or directly as an
    // object, as script_cord does.
    auto box_at = [&](const t_atom *a) -> t_object * {
        if (atom_gettype(a) == A_LONG) return jpatcher_getnthobject(p, atom_getlong(a));
        if (atom_gettype(a) == A_OBJ) return static_cast<t_object *>(atom_getobj(a));
        return nullptr;
    };
    // Checks source, outlet, destination, inlet and an optional int colour. The atom count is
    // tested first, so no missing atom is read.
    const bool valid = argc >= 4 && argv && (atom_gettype(argv) == A_LONG || atom_gettype(argv) == A_OBJ) &&
                       atom_gettype(argv + 1) == A_LONG &&
                       (atom_gettype(argv + 2) == A_LONG || atom_gettype(argv + 2) == A_OBJ) &&
                       atom_gettype(argv + 3) == A_LONG && (argc < 5 || atom_gettype(argv + 4) == A_LONG);
    if (!valid) {
        object_post(p, "patcher: connect: invalid arguments");
        return -1;
    }
    t_atom_long color = 0, hidden = x->creationhidden;
    if (argc >= 5) {
        const t_atom_long c = atom_getlong(argv + 4);
        // A fifth atom overrides creationhidden both ways: -1 gives a hidden cord of colour 0,
        // while 5 gives a visible cord of colour 5.
        hidden = c < 0 ? 1 : 0;
        color = c < 0 ? 0 : c;
    }
    t_object *from = box_at(argv), *to = box_at(argv + 2);
    // A paste of old text joins only the boxes it made.
    if (!oldtext_may_change(p, from) || !oldtext_may_change(p, to)) return -1;
    return jpatcher_connectobj(p, from, atom_getlong(argv + 1), to, atom_getlong(argv + 3), 1, color, hidden);
}

// ---- "script". ----

t_zam_err jpatcher_script(t_object *p, t_symbol *, long argc, t_atom *argv) {
    if (!P(p) || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return -1;
    t_symbol *cmd = atom_getsym(argv);
    // The subcommand is left out, so the handlers count their atoms from 0. "hidden" moves the
    // start one further: "hidden connect a 0 b 0" has 6 atoms and leaves 4.
    Script c{p, false, argc - 1, argv + 1};
    if (cmd == S("hidden")) {
        if (argc < 2 || atom_gettype(argv + 1) != A_SYM) return -1;
        cmd = atom_getsym(argv + 1);
        c = Script{p, true, argc - 2, argv + 2};
    }
    const std::string k = cmd->s_name;
    if (k == "new") return script_new(c);
    if (k == "newobject") return script_newobject(c);
    if (k == "newdefault") return script_newdefault(c);
    if (k == "class") return script_find(c, false);
    if (k == "nth") return script_find(c, true);
    if (k == "connect") return script_cord(c, Cord::connect);
    if (k == "connectcolor") return script_cord(c, Cord::connectcolor);
    if (k == "disconnect") return script_cord(c, Cord::disconnect);
    if (k == "delete") return script_delete(c);
    if (k == "send") return script_send(c, false);
    if (k == "sendbox") return script_send(c, true);
    if (k == "move")
        return with_box(c, 3, [&](t_object *b) {
            // Sets an absolute position. The rectangle is read first to keep the size, whereas
            // "offset" below moves by a distance.
            t_rect r{};
            jbox_get_patching_rect(b, &r);
            r.x = atom_getlong(c.argv + 1);
            r.y = atom_getlong(c.argv + 2);
            jbox_set_patching_rect(b, &r);
        });
    if (k == "offset")
        return with_box(c, 3, [&](t_object *b) {
            jpatcher_movebox(p, b, syms().patching_rect, atom_getlong(c.argv + 1), atom_getlong(c.argv + 2));
        });
    if (k == "hide" || k == "show")
        return with_box(c, 1, [&](t_object *b) { jbox_set_hidden(b, k == "hide" ? 1 : 0); });
    if (k == "ignoreclick" || k == "respondtoclick")
        return with_box(c, 1, [&](t_object *b) { jbox_set_ignoreclick(b, k == "ignoreclick" ? 1 : 0); });
    if (k == "bringtofront") return with_box(c, 1, [](t_object *b) { jbox_bringtofront(b); });
    if (k == "sendtoback") return with_box(c, 1, [](t_object *b) { jbox_sendtoback(b); });
    if (k == "background")
        return with_box(c, 2, [&](t_object *b) {
            // Only the low byte of the number is used, so 256 counts as 0.
            jbox_set_background(b, static_cast<char>(atom_getlong(c.argv + 1) & 0xff));
        });
    if (k == "size")
        return with_box(c, 3, [&](t_object *b) {
            jbox_set_patching_size(b, atom_getlong(c.argv + 1), atom_getlong(c.argv + 2));
        });
    if (k == "offsetfrom") return script_offsetfrom(c);
    if (k == "replace") return script_replace(c);
    // An unknown subcommand is answered with -1 and posts nothing.
    return -1;
}

// ---- The patcher's messages. ----

ZAM_JPATCHER_SIG_GIMME(script) { return as_result(jpatcher_script(p, s, argc, argv)); }

ZAM_JPATCHER_SIG_GIMME(connect) { return as_result(jpatcher_connect(p, s, argc, argv)); }

// (count pointer, symbol array pointer): the scripting names.
ZAM_JPATCHER_SIG_CANT(getboxnames) {
    (void)c, (void)d;
    t_jpatcher *x = P(p);
    auto *count = static_cast<t_atom_long *>(a);
    auto **names = static_cast<t_symbol ***>(b);
    if (!x || !count || !names) return as_result(-1);
    *count = 0;
    // A patcher without a name table has no names, which is a success with count 0. *names is not
    // written then, so the caller must look at the count first.
    if (!x->varnames) return as_result(0);
    return as_result(hashtab_getkeys(x->varnames, count, names));
}

} // extern "C"
