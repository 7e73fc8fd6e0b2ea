// Object introspection: quick references, attribute dumps and console
// messages posted later on the main thread.
#include "zam/zam.h"
#include "zam/zam_quickref.h"
#include "zam/zam_refpage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lists what an object offers as short text lines, prints attribute tables to the console, and
// queues posts for later. object_obex_quickref_extended sorts the attribute names, filters and
// formats each one, then adds the messages, whose argument text passes through one static buffer.
// The printing functions go through print_attr_table and print_attr, which call each other to
// descend into the attributes of attributes. error_sym and post_sym defer to the same function,
// and an atom of 1 or 0 tells it which kind of post to make.
struct Syms {
    t_symbol *invisible, *jboxattr, *style, *enumindex, *enumvals, *hidefromquickref, *getsize, *gettype, *empty,
        *undocumented, *classname;
};
// The symbols are looked up once, on the first call. The initialisers match the members of Syms by
// position, so both lists must change together.
const Syms &S() {
    static const Syms s = {gensym("invisible"),        gensym("jboxattr"), gensym("style"),
                           gensym("enumindex"),        gensym("enumvals"), gensym("hidefromquickref"),
                           gensym("getsize"),          gensym("gettype"),  gensym(""),
                           gensym("undocumented"),     gensym("classname")};
    return s;
}

// An attribute is itself an object that can carry attributes. A missing one reads as 0, so a flag
// that was never added counts as off.
t_atom_long attr_long(t_object *attr, t_symbol *name) {
    if (!object_attr_get(attr, name)) return 0;
    return object_attr_getlong(attr, name);
}

t_symbol *attr_sym(t_object *attr, t_symbol *name) {
    if (!object_attr_get(attr, name)) return nullptr;
    return object_attr_getsym(attr, name);
}

// The text of enum value n of the attribute, or empty.
std::string enum_text(t_object *attr, t_atom_long n) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    std::string out;
    // An index outside the list gives the empty text: with two values, 0 and 1 are found and 2 is
    // not.
    if (object_attr_getvalueof(attr, S().enumvals, &ac, &av) == ZAM_ERR_NONE && av && n >= 0 && n < ac) {
        t_atom_long size = 0;
        char *text = nullptr;
        if (atom_gettext(1, av + n, &size, &text, 0) == ZAM_ERR_NONE && text) out = text;
        if (text) sysmem_freeptr(text);
    }
    if (av) sysmem_freeptr(av);
    return out;
}

// Lines past the limit are dropped silently, which keeps the result within an array of
// ZAM_QUICKREF_MAXLINES entries.
void append_line(std::vector<t_symbol *> &out, const std::string &s) {
    if (out.size() < ZAM_QUICKREF_MAXLINES) out.push_back(gensym(s.c_str()));
}

void print_attr(t_object *attr, void *x, int level);

void print_attr_table(t_hashtab *t, void *x, int level) {
    if (!t) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(t, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *a = nullptr;
        if (hashtab_lookup(t, keys[i], &a) == ZAM_ERR_NONE && a) print_attr(a, x, level);
    }
    // Only the key array belongs to this function; the attributes stay in the table.
    if (keys) sysmem_freeptr(keys);
}

t_hashtab *instance_attrs(void *x) {
    t_object *o = nullptr;
    if (!x || object_obex_lookup(x, gensym("attributes"), &o) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_hashtab *>(o);
}

void print_attr(t_object *attr, void *x, int level) {
    std::string indent(static_cast<size_t>(5 * level), ' ');
    auto *a = reinterpret_cast<t_attr *>(attr);
    auto *type = static_cast<t_symbol *>(object_method(attr, S().gettype));
    std::string line = indent + "attribute: name=" + (a->name ? a->name->s_name : "undefined") +
                       " type=" + (type && type->s_name ? type->s_name : "undefined");
    if (x) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (attr_get(attr, x, &ac, &av) == ZAM_ERR_NONE && av) {
            // A non-null text pointer and a non-zero size make atom_gettext write into this buffer
            // instead of allocating one. The leading zero byte keeps the value empty if nothing is
            // written.
            char buf[4096];
            t_atom_long size = sizeof buf;
            char *text = buf;
            buf[0] = 0;
            atom_gettext(ac, av, &size, &text, 0);
            line += std::string(" value=") + buf;
        }
        if (av) sysmem_freeptr(av);
    }
    cpost("%s\n", line.c_str());
    // The attribute now takes the place of the object, so the values of its own attributes are
    // read from it. The descent ends at an attribute without an instance table.
    print_attr_table(instance_attrs(attr), attr, level + 1);
}

void *post_later(t_object *x, t_symbol *s, short argc, t_atom *argv) {
    const bool is_error = argc > 0 && argv && atom_getlong(argv) != 0;
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    if (is_error) object_error(x, "%s", s ? s->s_name : "");
    else object_post(x, "%s", s ? s->s_name : "");
    return nullptr;
}

// Holds 136 bytes. The longest word, "float [0.0]", takes 13 with its separator, so eight of them
// need 104 characters with the brackets, plus the terminator.
char s_argstring[8 * 16 + 8];

} // namespace

extern "C" {

// Answers 1 when a sorts before b or equals it, not a three-way result. The order is by byte, so
// capitals come before small letters.
t_atom_long symbol_compare(void *a, void *b) {
    return std::strcmp(static_cast<t_symbol *>(a)->s_name, static_cast<t_symbol *>(b)->s_name) <= 0 ? 1 : 0;
}

t_atom_long quickref_symcompare(void *a, void *b) { return symbol_compare(a, b); }

t_zam_err symbolarray_sort(t_atom_long count, t_symbol **symbols) {
    if (count <= 0 || !symbols) return ZAM_ERR_NONE;
    t_linklist *l = linklist_new();
    if (!l) return ZAM_ERR_GENERIC;
    // Marks the items as plain data, so that freeing the list leaves the symbols alone.
    linklist_flags(l, ZAM_ITEM_DATA);
    for (t_atom_long i = 0; i < count; i++) linklist_append(l, symbols[i]);
    linklist_sort(l, symbol_compare);
    for (t_atom_long i = 0; i < count; i++) symbols[i] = static_cast<t_symbol *>(linklist_getindex(l, i));
    object_free(l);
    return ZAM_ERR_NONE;
}

t_symbol *attr2maxtype(t_symbol *type) {
    if (!type) return type;
    const char *n = type->s_name;
    if (!std::strcmp(n, "char") || !std::strcmp(n, "long")) return gensym("int");
    if (!std::strcmp(n, "float32") || !std::strcmp(n, "float64")) return gensym("float");
    return type;
}

// The result lies in the shared buffer and lasts until the next call, so copy it before calling
// again. A_LONG followed by A_DEFFLOAT gives "[int, float [0.0]]"; no types give the empty text.
const char *obex_messlist_argstring(const char *types) {
    std::string s;
    int n = 0;
    while (types && n < ZAM_MSG_TYPES && types[n]) n++;
    if (n > 0) {
        s = "[";
        for (int i = 0; i < n; i++) {
            const char *word = nullptr;
            switch (static_cast<unsigned char>(types[i])) {
            case A_LONG: word = "int"; break;
            case A_FLOAT: word = "float"; break;
            case A_SYM:
            case A_DEFSYM: word = "symbol"; break;
            case A_DEFLONG: word = "int [0]"; break;
            case A_DEFFLOAT: word = "float [0.0]"; break;
            case A_GIMME: word = "variable"; break;
            default: break;
            }
            if (word) {
                s += word;
                if (i + 1 < n) s += ", ";
            }
        }
        s += "]";
    }
    std::snprintf(s_argstring, sizeof s_argstring, "%s", s.c_str());
    return s_argstring;
}

void object_obex_quickref(void *x, t_atom_long *count, t_symbol **lines) {
    // 3 is 1 + 2: attributes the user cannot set are listed too, and a blank line precedes each
    // heading.
    object_obex_quickref_extended(x, 3, count, lines);
}

// lines needs room for ZAM_QUICKREF_MAXLINES symbols. Flag 1 keeps attributes the user cannot set,
// 2 puts a blank line before headings, 4 is passed on to attr_gettext, and 8 keeps those marked
// jboxattr.
void object_obex_quickref_extended(void *x, t_atom_long flags, t_atom_long *count, t_symbol **lines) {
    if (count) *count = 0;
    if (!x || !count || !lines) return;
    std::vector<t_symbol *> out;
    const Syms &y = S();

    // Attributes.
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(x, &n, &names);
    if (n > 0 && names) {
        const size_t headings = out.size();
        if (flags & 2) append_line(out, "");
        append_line(out, "Attributes:");
        const size_t first = out.size();
        symbolarray_sort(n, names);
        for (t_atom_long i = 0; i < n; i++) {
            t_object *attr = object_attr_get(x, names[i]);
            if (!attr) continue;
            const bool canset = object_attr_usercanset(x, names[i]) != 0;
            const bool canget = object_attr_usercanget(x, names[i]) != 0;
            if (attr_long(attr, y.invisible) || attr_long(attr, y.hidefromquickref)) continue;
            if (!canset && !(flags & 1)) continue;
            if (attr_long(attr, y.jboxattr) && !(flags & 8)) continue;
            auto *type = static_cast<t_symbol *>(object_method(attr, y.gettype));
            t_symbol *shown = attr2maxtype(type);
            std::string line = std::string("    ") + names[i]->s_name + " [" + (shown ? shown->s_name : "");
            const t_atom_long size =
                static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(attr, y.getsize)));
            // A size of 1 with type long closes as "[int]"; a size of 4 gives "[int array[4]]".
            if (size <= 1) line += "]";
            else line += " array[" + std::to_string(size) + "]]";
            if (canget) {
                t_atom_long tsize = 0;
                char *text = nullptr;
                if (attr_gettext(attr, x, &tsize, &text, 4, 32, (flags & 4) ? 1 : 0) == ZAM_ERR_NONE && text &&
                    text[0]) {
                    line += std::string(" (val = ") + text;
                    const char *tn = type && type->s_name ? type->s_name : "";
                    // Tests the attribute's own type, since shown has already turned both long and
                    // char into int. With the values "off" and "on", a stored 1 reads "(val = 1
                    // [on])".
                    if ((!std::strcmp(tn, "long") || !std::strcmp(tn, "char")) && attr_sym(attr, y.style) == y.enumindex) {
                        const std::string e = enum_text(attr, object_attr_getlong(x, names[i]));
                        if (!e.empty()) line += " [" + e + "]";
                    }
                    line += ")";
                }
                if (text) sysmem_freeptr(text);
            }
            if (!canget || !canset) line += canset ? " (set)" : " (get)";
            append_line(out, line);
        }
        // No attribute passed the filters, so the heading and its blank line are taken back.
        if (out.size() == first) out.resize(headings);
    }
    if (names) sysmem_freeptr(names);

    // Messages.
    std::vector<std::string> msgs;
    t_class *c = object_class(x);
    t_linklist *ml = nullptr;
    if (c) object_refpage_messlist(c, static_cast<t_object *>(x), c->c_messlist, c->c_messcount, &ml, 9);
    if (ml) {
        linklist_sort(ml, object_refpage_messlist_sort);
        const t_atom_long mc = linklist_getsize(ml);
        for (t_atom_long i = 0; i < mc && msgs.size() < ZAM_QUICKREF_MAXLINES; i++) {
            auto *m = static_cast<t_messlist *>(linklist_getindex(ml, i));
            // One byte longer than the copied types and zeroed, so the text is terminated even
            // when every type slot is used.
            char types[ZAM_MSG_TYPES + 1] = {0};
            std::memcpy(types, m->m_type, ZAM_MSG_TYPES);
            msgs.push_back(std::string("    ") + m->m_sym->s_name + " " + obex_messlist_argstring(types));
        }
        // Drops the list without freeing the message entries it points to.
        linklist_chuck(ml);
    }
    // The section is left out when fewer than two lines remain, so a heading is not squeezed into
    // the last one.
    if (out.size() < ZAM_QUICKREF_MAXLINES - 1 && !msgs.empty()) {
        if (flags & 2) append_line(out, "");
        append_line(out, "Messages:");
        for (const std::string &m : msgs) append_line(out, m);
    }
    for (size_t i = 0; i < out.size(); i++) lines[i] = out[i];
    *count = static_cast<t_atom_long>(out.size());
}

void class_print_attrs(t_class *c) {
    if (!c) return;
    cpost("CLASS: %s\n", c->c_sym && c->c_sym->s_name ? c->c_sym->s_name : "undefined");
    // There is no instance here, so the null object makes print_attr leave out the values.
    print_attr_table(static_cast<t_hashtab *>(c->c_attributes), nullptr, 1);
}

void object_print_attrs(void *x) {
    if (!x) return;
    cpost("OBJECT: ptr=%lx class=%s\n", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(x)),
          object_classname(x)->s_name);
    // Attributes added to this one object are kept apart from the class's, and get their heading
    // only when there are some.
    t_hashtab *local = instance_attrs(x);
    if (local && hashtab_getsize(local) > 0) {
        cpost("     OBJECT LOCAL ATTRIBUTES:\n");
        print_attr_table(local, x, 1);
    }
    cpost("     CLASS ATTRIBUTES:\n");
    if (t_class *c = object_class(x)) print_attr_table(static_cast<t_hashtab *>(c->c_attributes), x, 1);
}

void error_sym(void *x, t_symbol *s) {
    t_atom a;
    // The 1 makes post_later call object_error; post_sym sends 0 for an ordinary post. The text
    // itself travels as the symbol s.
    atom_setlong(&a, 1);
    defer_medium(x, as_method(post_later), s, 1, &a);
}

void post_sym(void *x, t_symbol *s) {
    t_atom a;
    atom_setlong(&a, 0);
    defer_medium(x, as_method(post_later), s, 1, &a);
}

} // extern "C"
