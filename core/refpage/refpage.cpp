// Reference pages: the class-information table, the page name of an object
// name, and the reader that turns a page "NAME.zamref.xml" into a class
// reference dictionary.
#include "zam/zam.h"
#include "zam/zam_refpage.h"
#include "zam/zam_parameter.h"

#include "../objects/obex_method_internal.h"
#include "refpage_internal.h"

#include <cstdio>
#include <cstring>

namespace {

// Symbols that the reader compares by pointer. This works because gensym returns the same symbol
// for the same text, so tag and attribute names need no string comparison.
struct Syms {
    t_symbol *empty, *v19object, *digest, *description, *objarglist, *objarg, *objargs, *methodlist, *method,
        *methods, *arglist, *arg, *args, *attributelist, *attribute, *attributes, *seealsolist, *seealso,
        *seealsos, *name, *type, *optional, *fullname, *inlet, *id, *size, *get, *set, *defaultsym, *value,
        *alias, *invisible, *jboxattr, *jbox, *jpatcher, *patcher, *zam, *killjargon, *paraminspector,
        *vor_mop, *vorgroup_mop, *vorgroup_gl, *class3d;
};

// The table is built on the first call, not at static initialisation, so gensym is not called
// before something here needs a symbol. Later calls return the same table.
const Syms &S() {
    static const Syms s = [] {
        Syms y{};
        y.empty = gensym("");
        y.v19object = gensym("v19object");
        y.digest = gensym("digest");
        y.description = gensym("description");
        y.objarglist = gensym("objarglist");
        y.objarg = gensym("objarg");
        y.objargs = gensym("objargs");
        y.methodlist = gensym("methodlist");
        y.method = gensym("method");
        y.methods = gensym("methods");
        y.arglist = gensym("arglist");
        y.arg = gensym("arg");
        y.args = gensym("args");
        y.attributelist = gensym("attributelist");
        y.attribute = gensym("attribute");
        y.attributes = gensym("attributes");
        y.seealsolist = gensym("seealsolist");
        y.seealso = gensym("seealso");
        y.seealsos = gensym("seealsos");
        y.name = gensym("name");
        y.type = gensym("type");
        y.optional = gensym("optional");
        y.fullname = gensym("fullname");
        y.inlet = gensym("inlet");
        y.id = gensym("id");
        y.size = gensym("size");
        y.get = gensym("get");
        y.set = gensym("set");
        // The field cannot be called default, which is a C++ keyword. The symbol text is still
        // "default", and it serves both as the meta attribute's name and as the dictionary key.
        y.defaultsym = gensym("default");
        y.value = gensym("value");
        y.alias = gensym("alias");
        y.invisible = gensym("invisible");
        y.jboxattr = gensym("jboxattr");
        y.jbox = gensym("jbox");
        y.jpatcher = gensym("jpatcher");
        y.patcher = gensym("patcher");
        y.zam = gensym("zam");
        y.killjargon = gensym("killjargon");
        y.paraminspector = gensym("paraminspector");
        y.vor_mop = gensym("vor_mop");
        y.vorgroup_mop = gensym("vor.group-mop");
        y.vorgroup_gl = gensym("vor.group-gl");
        y.class3d = gensym("this_is_the_vor_class3d");
        return y;
    }();
    return s;
}

// Maps a class name to its reference dictionary. Group pages fetched by fallback_page are kept
// here too, under their page names.
t_hashtab *g_zam_class_info = nullptr;

// An element list of the XML tree, freed (without its elements) when it
// goes out of scope.
struct Elements {
    t_linklist *list = nullptr;
    explicit Elements(t_linklist *l) : list(l) {}
    ~Elements() {
        if (list) object_free(list);
    }
    // Copying is disabled because two owners would free the same list twice. descendants can still
    // return an Elements by value, since it returns a temporary that is built in place.
    Elements(const Elements &) = delete;
    Elements &operator=(const Elements &) = delete;
    // A missing list counts as zero, so a loop bounded by count() never reaches at() with a null
    // list.
    t_atom_long count() const { return list ? linklist_getsize(list) : 0; }
    t_xmltree_element *at(t_atom_long i) const {
        return static_cast<t_xmltree_element *>(linklist_getindex(list, i));
    }
};

// A null element gives an empty result. Callers can therefore pass on what first_under returned
// without checking whether the enclosing list element exists.
Elements descendants(t_xmltree_element *el, t_symbol *tag) {
    return Elements(el ? xmltree_element_getelementsbytagname(el, tag) : nullptr);
}

// The first element of that tag under el (el itself excluded), or null.
t_xmltree_element *first_under(t_xmltree_element *el, t_symbol *tag) {
    Elements all = descendants(el, tag);
    for (t_atom_long i = 0; i < all.count(); ++i)
        if (all.at(i) != el) return all.at(i);
    return nullptr;
}

// The attribute's atoms (a sysmem block the caller frees), *ac their
// count; none when the attribute is missing or empty.
t_atom *attr_atoms(t_xmltree_element *el, t_symbol *name, t_atom_long *ac) {
    *ac = 0;
    t_atom *av = nullptr;
    // On failure both outputs are reset, so whatever the call may have left in them is not used or
    // freed.
    if (xmltree_element_getattribute(el, name, ac, &av) != 0) {
        *ac = 0;
        av = nullptr;
    }
    // A block that holds no atoms is released here, because callers take null to mean "nothing to
    // read and nothing to free".
    if (*ac <= 0 && av) {
        sysmem_freeptr(av);
        av = nullptr;
    }
    if (!av) *ac = 0;
    return av;
}

// The whole text of the attribute's atoms, as a symbol (null when none).
t_symbol *attr_fulltext(t_xmltree_element *el, t_symbol *name) {
    t_atom_long ac = 0;
    t_atom *av = attr_atoms(el, name, &ac);
    if (!av) return nullptr;
    t_atom_long size = 0;
    char *text = nullptr;
    t_symbol *out = nullptr;
    // All atoms are joined into one text, so a name made of several atoms stays whole. Taking only
    // the first atom would cut it at the first space.
    if (atom_gettext(ac, av, &size, &text, 0) == 0 && text) {
        out = gensym(text);
        sysmem_freeptr(text);
    }
    sysmem_freeptr(av);
    return out;
}

// Appends the flattened text of the first such element under el when it
// is not empty.
void append_text_of_first(t_dictionary *d, t_symbol *key, t_xmltree_element *el) {
    // The key is both the tag to look for and the dictionary key to store under, so the text of a
    // "digest" element lands under "digest".
    t_xmltree_element *found = first_under(el, key);
    if (!found) return;
    t_atom_long len = 0;
    char *text = object_refpage_xmltree_text_fromelement(found, &len);
    if (!text) return;
    // Empty text adds no key at all, so a reader of the dictionary sees a missing entry and not an
    // empty string.
    if (text[0]) dictionary_appendstring(d, key, text);
    sysmem_freeptr(text);
}

// Appends a new empty dictionary under key and returns it (null when none
// could be made).
t_dictionary *append_dictionary(t_dictionary *d, t_symbol *key) {
    t_dictionary *sub = dictionary_new();
    if (!sub) return nullptr;
    // Once the append succeeds, the parent dictionary is responsible for sub. Only a failed append
    // leaves it to be freed here. The readers below follow the same rule for their entries.
    if (dictionary_appenddictionary(d, key, sub) != 0) {
        object_free(sub);
        return nullptr;
    }
    return sub;
}

// Fills "objargs" with one entry per named object argument. The section is missing when the page
// lists no arguments, but it can be present and empty when every item was skipped.
void read_objargs(t_dictionary *d, t_xmltree_element *root) {
    const Syms &y = S();
    Elements items = descendants(first_under(root, y.objarglist), y.objarg);
    if (!items.count()) return;
    t_dictionary *objargs = append_dictionary(d, y.objargs);
    if (!objargs) return;
    for (t_atom_long i = 0; i < items.count(); ++i) {
        t_xmltree_element *el = items.at(i);
        t_atom_long ac = 0;
        t_atom *av = attr_atoms(el, y.name, &ac);
        // Only the first atom becomes the key, while "fullname" below keeps the text of all of
        // them. A name with the atoms buffer and name is stored under buffer, with both words in
        // its full name.
        t_symbol *key = av ? atom_getsym(av) : nullptr;
        if (!key || key == y.empty) {
            // av may be set even though the key is unusable, so it has to be released before
            // moving on to the next item.
            if (av) sysmem_freeptr(av);
            continue;
        }
        t_dictionary *entry = dictionary_new();
        if (!entry) {
            sysmem_freeptr(av);
            continue;
        }
        t_atom_long size = 0;
        char *text = nullptr;
        if (atom_gettext(ac, av, &size, &text, 0) == 0 && text) {
            dictionary_appendstring(entry, y.fullname, text);
            sysmem_freeptr(text);
        }
        sysmem_freeptr(av);
        t_symbol *type = xmltree_element_getattribute_sym(el, y.type);
        if (type && type != y.empty) dictionary_appendsym(entry, y.type, type);
        dictionary_appendlong(entry, y.optional, xmltree_element_getattribute_long(el, y.optional));
        append_text_of_first(entry, y.digest, el);
        append_text_of_first(entry, y.description, el);
        if (dictionary_appenddictionary(objargs, key, entry) != 0) object_free(entry);
    }
}

// Called by read_methods for each method entry. It adds an "args" section to that entry only when
// the method's own argument list has items.
void read_args(t_dictionary *method, t_xmltree_element *el) {
    const Syms &y = S();
    Elements items = descendants(first_under(el, y.arglist), y.arg);
    if (!items.count()) return;
    t_dictionary *args = append_dictionary(method, y.args);
    if (!args) return;
    for (t_atom_long i = 0; i < items.count(); ++i) {
        t_xmltree_element *a = items.at(i);
        t_dictionary *entry = dictionary_new();
        if (!entry) continue;
        dictionary_appendsym(entry, y.name, xmltree_element_getattribute_sym(a, y.name));
        dictionary_appendsym(entry, y.type, xmltree_element_getattribute_sym(a, y.type));
        // Any nonzero value is stored as 1, unlike in read_objargs, which stores the number as it
        // was read.
        dictionary_appendlong(entry, y.optional, xmltree_element_getattribute_long(a, y.optional) ? 1 : 0);
        char key[32];
        // Arguments are keyed by their id written in decimal, so id 2 is found under the symbol
        // "2". The name is kept inside the entry, so an argument without a name can still be
        // stored.
        std::snprintf(key, sizeof key, "%ld", static_cast<long>(xmltree_element_getattribute_long(a, y.id)));
        if (dictionary_appenddictionary(args, gensym(key), entry) != 0) object_free(entry);
    }
}

void read_methods(t_dictionary *d, t_xmltree_element *root) {
    const Syms &y = S();
    Elements items = descendants(first_under(root, y.methodlist), y.method);
    if (!items.count()) return;
    t_dictionary *methods = append_dictionary(d, y.methods);
    if (!methods) return;
    for (t_atom_long i = 0; i < items.count(); ++i) {
        t_xmltree_element *el = items.at(i);
        t_symbol *name = xmltree_element_getattribute_sym(el, y.name);
        // The name is the dictionary key, so a method without one cannot be stored and is left
        // out.
        if (!name || name == y.empty) continue;
        t_dictionary *entry = dictionary_new();
        if (!entry) continue;
        append_text_of_first(entry, y.digest, el);
        append_text_of_first(entry, y.description, el);
        t_atom_long ac = 0;
        // The inlet attribute may list several inlets, so all its atoms are stored. Without the
        // attribute the method is recorded for inlet 0.
        t_atom *av = attr_atoms(el, y.inlet, &ac);
        if (av) {
            dictionary_appendatoms(entry, y.inlet, ac, av);
            sysmem_freeptr(av);
        } else {
            dictionary_appendlong(entry, y.inlet, 0);
        }
        read_args(entry, el);
        if (dictionary_appenddictionary(methods, name, entry) != 0) object_free(entry);
    }
}

// Fills "attributes" from the direct children of the first attribute list. An attribute can hold
// an attribute list of its own, whose items describe it: they can hide it from the dictionary or
// give its default value.
void read_attributes(t_dictionary *d, t_xmltree_element *root, t_symbol *pagename) {
    const Syms &y = S();
    t_xmltree_element *list = first_under(root, y.attributelist);
    // The search goes through all levels below the list, so it also returns the nested meta
    // attributes. The parent test in the loop removes those. list is not null there, because a
    // null list gives no items.
    Elements items = descendants(list, y.attribute);
    if (!items.count()) return;
    t_dictionary *attributes = append_dictionary(d, y.attributes);
    if (!attributes) return;
    for (t_atom_long i = 0; i < items.count(); ++i) {
        t_xmltree_element *el = items.at(i);
        // The meta attributes nested in an attribute are not attributes of
        // the class.
        if (el->node.parentnode != &list->node.ob) continue;
        bool skip = false;
        t_atom_long defc = 0;
        t_atom *defv = nullptr;
        Elements meta = descendants(first_under(el, y.attributelist), y.attribute);
        // The loop ends as soon as one meta attribute hides the attribute. A default may have been
        // read by then, so defv can be set even when skip is true.
        for (t_atom_long j = 0; j < meta.count() && !skip; ++j) {
            t_xmltree_element *m = meta.at(j);
            t_symbol *mname = xmltree_element_getattribute_sym(m, y.name);
            if (mname == y.alias || mname == y.invisible) {
                skip = true;
            } else if (mname == y.jboxattr) {
                // Attributes marked this way are kept on the jbox page only. On other pages they
                // are dropped.
                if (pagename != y.jbox) skip = true;
            } else if (mname == y.defaultsym) {
                // If there is more than one default, the last one counts. The earlier block is
                // freed first, and a last default without a value leaves defv null and defc 0.
                if (defv) sysmem_freeptr(defv);
                defv = attr_atoms(m, y.value, &defc);
            }
        }
        t_symbol *name = xmltree_element_getattribute_sym(el, y.name);
        // A null entry covers a hidden attribute, a missing name and a failed allocation alike.
        // All three fall through to the release of defv below, which is why the loop does not use
        // continue here.
        t_dictionary *entry = (!skip && name && name != y.empty) ? dictionary_new() : nullptr;
        if (entry) {
            append_text_of_first(entry, y.digest, el);
            append_text_of_first(entry, y.description, el);
            dictionary_appendsym(entry, y.type, xmltree_element_getattribute_sym(el, y.type));
            dictionary_appendlong(entry, y.size, xmltree_element_getattribute_long(el, y.size));
            dictionary_appendlong(entry, y.get, xmltree_element_getattribute_long(el, y.get));
            dictionary_appendlong(entry, y.set, xmltree_element_getattribute_long(el, y.set));
            if (defv) dictionary_appendatoms(entry, y.defaultsym, defc, defv);
            if (dictionary_appenddictionary(attributes, name, entry) != 0) object_free(entry);
        }
        if (defv) sysmem_freeptr(defv);
    }
}

void read_seealsos(t_dictionary *d, t_xmltree_element *root) {
    const Syms &y = S();
    Elements items = descendants(first_under(root, y.seealsolist), y.seealso);
    if (!items.count()) return;
    t_dictionary *seealsos = append_dictionary(d, y.seealsos);
    if (!seealsos) return;
    for (t_atom_long i = 0; i < items.count(); ++i) {
        // The whole name text is the key, so a reference of several words stays one entry. The
        // value 0 carries nothing: the section is used as a set of names.
        t_symbol *key = attr_fulltext(items.at(i), y.name);
        if (key && key != y.empty) dictionary_appendlong(seealsos, key, 0);
    }
}

// The group page that documents what x's own class does not.
t_symbol *fallback_page(t_object *x) {
    const Syms &y = S();
    // Tested first, so a parameter object gets the parameter page without the vor part being
    // initialised.
    if (object_parameter_is_parameter(x)) return y.paraminspector;
    if (!obex_vor_init()) return nullptr;
    using vorob_get_fn = void *(*)(void *);
    // The entry is cast to its real signature before it is called. A missing entry leaves wrapped
    // null, which ends the search below.
    auto get = reinterpret_cast<vorob_get_fn>(reinterpret_cast<void (*)(void)>(obex_vor_entry(3)));
    auto *wrapped = get ? static_cast<t_object *>(get(x)) : nullptr;
    // The magic number is checked before the class or the methods of wrapped are used, because the
    // pointer comes from an untyped call and must first be known to be a live object.
    if (!wrapped || wrapped->o_magic != ZAM_MAGIC) return nullptr;
    // The adornment is tested before the 3D method, so an object that has both gets the mop page.
    if (class_adornment_get(object_class(wrapped), y.vor_mop)) return y.vorgroup_mop;
    if (object_getmethod(wrapped, y.class3d)) return y.vorgroup_gl;
    return nullptr;
}

} // namespace

// Uses the first v19object element as the root and runs the section readers over it. Sections are
// independent: one that is missing from the page, or cannot be created, does not stop the others.
t_dictionary *refpage_dictionary_from_document(t_xmltree_document *doc, t_symbol *pagename) {
    if (!doc) return nullptr;
    const Syms &y = S();
    t_linklist *roots = xmltree_document_getelementsbytagname(doc, y.v19object);
    t_xmltree_element *root = roots ? static_cast<t_xmltree_element *>(linklist_getindex(roots, 0)) : nullptr;
    // Only the list is freed. The elements belong to the document, so root stays usable for as
    // long as doc does.
    if (roots) object_free(roots);
    if (!root) return nullptr;
    t_dictionary *d = dictionary_new();
    if (!d) return nullptr;
    dictionary_appendsym(d, y.v19object, xmltree_element_getattribute_sym(root, y.name));
    append_text_of_first(d, y.digest, root);
    append_text_of_first(d, y.description, root);
    read_objargs(d, root);
    read_methods(d, root);
    read_attributes(d, root, pagename ? pagename : y.empty);
    read_seealsos(d, root);
    return d;
}

t_hashtab *refpage_class_info_table() { return g_zam_class_info; }

extern "C" {

void object_refpage_init(void) {
    // A second call keeps the existing table and the pages already read into it.
    if (!g_zam_class_info) g_zam_class_info = hashtab_new(0);
}

// Clearing the pointer makes later lookups return null and lets object_refpage_init make a new
// table.
void object_refpage_free(void) {
    if (g_zam_class_info) {
        object_free(g_zam_class_info);
        g_zam_class_info = nullptr;
    }
    const Syms &y = S();
    // The message is sent only when an object is bound to the symbol "zam".
    if (t_object *zam = y.zam->s_thing) object_method_typed(zam, y.killjargon, 0, nullptr, nullptr);
}

// Returns the dictionary held by the table, so the caller must not free it. Without a table,
// before init or after free, the result is null and no page is read.
void *object_refpage_get_class_info_fromclassname(t_symbol *classname) {
    if (!g_zam_class_info || !classname || !classname->s_name[0]) return nullptr;
    t_object *d = nullptr;
    if (hashtab_lookup(g_zam_class_info, classname, &d) == 0) return d;
    // The table is filled as classes are asked for: the page of the class
    // (its page name through the object name table), read once.  A class
    // without a page is looked for again next time (a search-path lookup),
    // so that a page on a folder added later is found.
    t_dictionary *page = object_refpage_getdictionary(classname);
    if (!page) return nullptr;
    // The key is the name that was asked for, not the page name. Two class names that lead to the
    // same page are each read and stored on their own.
    if (hashtab_store(g_zam_class_info, classname, page) != 0) {
        object_free(page);
        return nullptr;
    }
    return page;
}

void *object_refpage_get_class_info(t_class *c) {
    return c ? object_refpage_get_class_info_fromclassname(c->c_sym) : nullptr;
}

// Looks up one item, such as a method name in "methods", on the group page chosen by
// fallback_page. The page goes through the class-information table, so it is read once. The result
// is part of that stored page and must not be freed.
t_object *object_refpage_get_fallback_dictionary_item(t_object *x, t_symbol *section, t_symbol *item) {
    if (!x || !section || !item) return nullptr;
    t_symbol *page = fallback_page(x);
    if (!page) return nullptr;
    auto *info = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(page));
    t_object *part = nullptr, *entry = nullptr;
    if (!info || dictionary_getdictionary(info, section, &part) != 0 || !part) return nullptr;
    if (dictionary_getdictionary(part, item, &entry) != 0) return nullptr;
    return entry;
}

// The object name table decides first, and jpatcher is turned into patcher only when the table
// gives no name. Any other name is returned unchanged.
t_symbol *object_refpage_objname2objname(t_symbol *objname) {
    if (!objname) return nullptr;
    const Syms &y = S();
    char help[NAMETAB_NAME_CHARS] = "";
    if (nametab_helpname(help, objname) && help[0]) return gensym(help);
    if (objname == y.jpatcher) return y.patcher;
    return objname;
}

// Reads the page from disk on every call and keeps no copy, so the caller frees the result. Use
// object_refpage_get_class_info_fromclassname for the stored version.
t_dictionary *object_refpage_getdictionary(t_symbol *pagename) {
    if (!pagename || !pagename->s_name[0]) return nullptr;
    t_symbol *page = object_refpage_objname2objname(pagename);
    char file[PATH_CHAR_MAX];
    // snprintf returns the length it needed, so a result of sizeof file or more means the name was
    // cut. Such a name is rejected, since the cut one could match another file.
    if (std::snprintf(file, sizeof file, "%s.zamref.xml", page->s_name) >= static_cast<int>(sizeof file))
        return nullptr;
    // Most classes have no page: look first, so that a missing page is not
    // reported by the XML reader.
    char found[PATH_CHAR_MAX];
    // The lookup works on its own copy, so file still holds the plain page name when it is passed
    // to the XML reader below.
    std::snprintf(found, sizeof found, "%s", file);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(found, &path, &type, nullptr, 0)) return nullptr;
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) return nullptr;
    t_atom name;
    atom_setsym(&name, gensym(file));
    t_dictionary *d = nullptr;
    // page is the translated name, so the jbox test in read_attributes sees the page's name and
    // not the class name that was asked for. A failed read leaves d null.
    if (xmltree_document_read(doc, nullptr, 1, &name) == 0) d = refpage_dictionary_from_document(doc, page);
    object_free(doc);
    return d;
}

} // extern "C"
