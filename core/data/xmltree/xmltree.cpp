// XML documents as trees of node objects: the six node classes, tree edits,
// node values, character data, elements and attributes.  Reading and
// writing documents live in xmltree_io.cpp.
#include "core/data/xmltree/xmltree_internal.h"
#include "core/data/xmltree/xmltree_nodes_internal.h"
#include "core/data/dictionary_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_attr.h"
#include "zam/zam_binbuf.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"
#include "zam/zam_systhread.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace xmlt {

// The symbols are looked up once, on the first call, and kept in a local static. Node types and
// names are compared by pointer, which works because gensym returns the same symbol for the same
// text.
Syms &syms() {
    static Syms s = [] {
        Syms y;
        y.document = gensym("document");
        y.element = gensym("element");
        y.attribute = gensym("attribute");
        y.text = gensym("text");
        y.comment = gensym("comment");
        y.cdata = gensym("cdata");
        y.empty = gensym("");
        y.utf8 = gensym("utf-8");
        return y;
    }();
    return s;
}

namespace {

// Indexed by the enum below. An entry stays null until its class is registered, which make uses to
// tell whether xmltree_init still has to run.
t_class *s_classes[6];
// The order must match the array of classes at the end of xmltree_init, or make would allocate one
// kind of node with the class of another.
enum { DOC, ELEM, ATTR, TEXT, COMMENT, CDATA };

// The limit on atoms parsed from text and on arrays given to the typed array setters. Atoms passed
// straight to xmltree_node_nodevalue are not cut.
constexpr t_atom_long kMaxArray = 2048;

// text needs no terminator, since one is added after the n bytes. With n 0 text is not read, and
// the result is an empty text in a block of its own.
char *copy_bytes(const char *text, size_t n) {
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (!p) return nullptr;
    if (n) std::memcpy(p, text, n);
    p[n] = 0;
    return p;
}

// Frees the objects held in the node's value atoms and the value itself.
void clear_value(t_xmltree_node *x) {
    if (x->argv) {
        for (t_atom_long i = 0; i < x->argc; ++i)
            if (x->argv[i].a_type == A_OBJ && x->argv[i].a_w.w_obj) object_free(x->argv[i].a_w.w_obj);
        // The array is freed after the objects in it, because the loop still reads their pointers
        // from it.
        sysmem_freeptr(x->argv);
    }
    if (x->valuetext) sysmem_freeptr(x->valuetext);
    x->argv = nullptr;
    x->argc = 0;
    x->valuetext = nullptr;
    // The kind says which field holds the value: 0 for none, 1 for atoms in argv, 2 for text in
    // valuetext. It must change together with those fields, as the readers trust it.
    x->valuekind = 0;
}

// The node's value parsed into atoms (at most kMaxArray) when it is text.
std::vector<t_atom> parse_text(const char *text) {
    std::vector<t_atom> out;
    if (!text) return out;
    // readatom writes each token into this buffer, which is allocated on the heap rather than the
    // stack.
    std::vector<char> token(CMDLEX_TOKENSIZE);
    char *p = const_cast<char *>(text);
    t_atom_long pos = 0, len = static_cast<t_atom_long>(std::strlen(text));
    t_atom a;
    // readatom moves p and pos on with each atom and ends the loop when it returns zero. The size
    // test comes first, so nothing is read once kMaxArray atoms are held.
    while (static_cast<t_atom_long>(out.size()) < kMaxArray && readatom(token.data(), &p, &pos, len, &a))
        out.push_back(a);
    return out;
}

// The value atoms: held atoms, or the text parsed.
std::vector<t_atom> value_atoms(t_xmltree_node *x) {
    // The result is a copy of the atoms, but objects in them still belong to the node and must not
    // be freed by the caller. Text is parsed anew on each call and the node keeps its text form.
    if (!x) return {};
    if (x->valuekind == 1 && x->argv) return std::vector<t_atom>(x->argv, x->argv + x->argc);
    if (x->valuekind == 2) return parse_text(x->valuetext);
    return {};
}

void *make(int kind) {
    // The classes are made on first use, so a node can be created without an earlier call to
    // xmltree_init. If the class is still missing afterwards, the result is null.
    if (!s_classes[kind]) xmltree_init();
    return s_classes[kind] ? object_alloc(s_classes[kind]) : nullptr;
}

// Unlinks child from the list of its current parent without freeing it, so
// that moving a node never leaves it owned by two lists.
void relink(t_xmltree_node *parent);

void detach(t_xmltree_node *child) {
    auto *old = reinterpret_cast<t_xmltree_node *>(child->parentnode);
    // A node without a parent is in no child list, so there is nothing to undo. This is the case
    // for a node fresh from a factory.
    if (!old || !old->childnodes) return;
    linklist_chuckobject(old->childnodes, child);
    // The old parent's list is relinked first, which joins the neighbours of the removed child:
    // from A, B, C without B, A and C now point at each other. The child's own links are cleared
    // after that, as relink no longer reaches it.
    relink(old);
    child->parentnode = child->previoussibling = child->nextsibling = nullptr;
}

// Sets only the upward links; the sibling links come from relink, which the callers run next. A
// document has no owner document of its own, so its direct children get the parent itself as
// owner.
void adopt(t_xmltree_node *parent, t_xmltree_node *child) {
    child->parentnode = &parent->ob;
    child->ownerdocument = parent->ownerdocument ? parent->ownerdocument : &parent->ob;
}

// Sets the sibling links and the first and last child from the list.
void relink(t_xmltree_node *parent) {
    // The list is the one source of order, and the links are worked out from it again after each
    // edit. For A, B the loop gives A a null previous and B as next, B gets A and null, and
    // firstchild and lastchild become A and B. An empty or null list leaves both null.
    t_linklist *l = parent->childnodes;
    parent->firstchild = parent->lastchild = nullptr;
    t_xmltree_node *prev = nullptr;
    for (t_llelem *e = l ? l->l_head : nullptr; e; e = e->next) {
        auto *n = static_cast<t_xmltree_node *>(e->thing);
        // The cast relies on the object header being at the start of the node, and it keeps a null
        // prev null.
        n->previoussibling = reinterpret_cast<t_object *>(prev);
        n->nextsibling = e->next ? static_cast<t_object *>(e->next->thing) : nullptr;
        if (!prev) parent->firstchild = &n->ob;
        prev = n;
    }
    parent->lastchild = reinterpret_cast<t_object *>(prev);
}

// Walks the tree depth first, a node before its children, so matches come out in document order.
// The starting node is tested too, and only the name is compared, not the node type.
void collect(t_xmltree_node *x, t_symbol *name, t_linklist **out) {
    if (x->name == name) {
        // The list is made at the first match, so a search without matches leaves *out null rather
        // than giving an empty list.
        if (!*out) {
            *out = linklist_new();
            linklist_flags(*out, ZAM_ITEM_REF);
        }
        linklist_append(*out, x);
    }
    for (t_llelem *e = x->childnodes ? x->childnodes->l_head : nullptr; e; e = e->next)
        collect(static_cast<t_xmltree_node *>(e->thing), name, out);
}

template <typename T>
T first_as(t_xmltree_node *x, T (*get)(const t_atom *), T none) {
    // A missing node, a node without a value and a text that gives no atoms all end in an empty
    // vector, and so return none.
    std::vector<t_atom> v = value_atoms(x);
    return v.empty() ? none : get(&v[0]);
}

template <typename T>
t_atom_long array_out(const std::vector<t_atom> &v, t_atom_long n, T *values, T (*get)(const t_atom *)) {
    // Writes at most n values but returns how many atoms there are: with 5 atoms and n 3, three
    // are written and 5 is returned. A null values array just counts, so a caller can ask for the
    // size first.
    for (t_atom_long i = 0; values && i < n && i < static_cast<t_atom_long>(v.size()); ++i)
        values[i] = get(&v[static_cast<size_t>(i)]);
    return static_cast<t_atom_long>(v.size());
}

template <typename T>
t_zam_err array_in(t_xmltree_node *x, t_atom_long n, T *values, t_zam_err (*set)(t_atom *, T)) {
    if (!x) return -1;
    if (n > kMaxArray) n = kMaxArray;
    // A negative count or a missing array becomes an empty value, which clears the node instead of
    // failing. A count of 3000 was already cut to 2048.
    if (n < 0 || (n && !values)) n = 0;
    std::vector<t_atom> v(static_cast<size_t>(n));
    for (t_atom_long i = 0; i < n; ++i) set(&v[static_cast<size_t>(i)], values[i]);
    return xmltree_node_nodevalue(x, nullptr, n, v.data());
}

t_zam_err set_one_atom(t_xmltree_node *x, const t_atom &a) {
    if (!x) return -1;
    // xmltree_node_nodevalue takes a pointer to atoms that are not const, so it is given a copy.
    t_atom copy = a;
    return xmltree_node_nodevalue(x, nullptr, 1, &copy);
}

// These wrappers, and the setters further down, give the templates functions with exactly the
// signatures their parameters name.
t_atom_long atom_getlong_w(const t_atom *a) { return atom_getlong(a); }
t_atom_float atom_getfloat_w(const t_atom *a) { return atom_getfloat(a); }
t_symbol *atom_getsym_w(const t_atom *a) { return atom_getsym(a); }

// Replaces the data of a character node.
void set_data(t_xmltree_charnode *x, char *data, size_t len) {
    // The node takes over data, and len leaves out the terminator. The old block is freed here, so
    // new data must be fully built before the call and must not be the old block. Null and 0 just
    // release the data.
    if (x->data) sysmem_freeptr(x->data);
    x->data = data;
    x->length = static_cast<t_atom_long>(len);
}

// The attribute node of that name, or null.
t_xmltree_attribute *find_attr(t_xmltree_element *el, t_symbol *name) {
    if (!el || !el->node.attributes) return nullptr;
    // The first attribute with the name wins. The setters look here before they add one, so that
    // an element does not get two attributes of the same name.
    for (t_llelem *e = el->node.attributes->l_head; e; e = e->next) {
        auto *a = static_cast<t_xmltree_attribute *>(e->thing);
        if (a->node.name == name) return a;
    }
    return nullptr;
}

// The two functions below adapt the node value calls to attribute accessors, so reading or setting
// the nodevalue attribute follows the same rules on copying and ownership as a direct call.
t_zam_err nodevalue_attr_get(t_xmltree_node *x, void *attr, t_atom_long *ac, t_atom **av) {
    return xmltree_node_getnodevalue(x, attr, ac, av);
}

t_zam_err nodevalue_attr_set(t_xmltree_node *x, void *attr, t_atom_long ac, t_atom *av) {
    return xmltree_node_nodevalue(x, attr, ac, av);
}

// Registers an attribute read straight from the struct at the given offset. Without a set function
// none is passed on; the document's filename is the one that gives its own.
void add_offset_attr(t_class *c, const char *name, t_symbol *type, size_t offset, method set = nullptr) {
    class_addattr(c, attr_offset_new(name, type, 0, nullptr, set, static_cast<t_atom_long>(offset)));
}

t_class *new_class(const char *name, method mnew, method mfree, size_t size) {
    return class_new(name, mnew, mfree, static_cast<t_atom_long>(size), nullptr, 0);
}

void add(t_class *c, method m, const char *name) { class_addmethod(c, m, name, A_CANT, 0); }

t_zam_err set_float_w(t_atom *a, t_atom_float v) { return atom_setfloat(a, v); }
t_zam_err set_long_w(t_atom *a, t_atom_long v) { return atom_setlong(a, v); }
t_zam_err set_sym_w(t_atom *a, t_symbol *v) { return atom_setsym(a, v); }

} // namespace

// The atoms in order, each followed by one space, the last space removed.
std::string atoms_text(t_atom_long argc, const t_atom *argv) {
    std::string out;
    char buf[64];
    for (t_atom_long i = 0; i < argc; ++i) {
        const t_atom &a = argv[i];
        switch (a.a_type) {
        case A_LONG: std::snprintf(buf, sizeof buf, "%" PRId32, a.a_w.w_long); out += buf; break;
        case A_FLOAT: {
            // %f writes six decimals and the trailing zeros are then removed, but the point stays:
            // 2.5 becomes "2.5" and 2.0 becomes "2.".
            std::snprintf(buf, sizeof buf, "%f", static_cast<double>(a.a_w.w_float));
            std::string f = buf;
            if (f.find('.') != std::string::npos)
                while (!f.empty() && f.back() == '0') f.pop_back();
            out += f;
            break;
        }
        case A_SYM: out += a.a_w.w_sym ? a.a_w.w_sym->s_name : ""; break;
        case A_OBJ: {
            // An object is written as its class name, or as "pointer" when it is null or has no
            // class, so the text cannot be turned back into the object.
            t_class *c = a.a_w.w_obj ? object_class(a.a_w.w_obj) : nullptr;
            out += c ? object_classname(a.a_w.w_obj)->s_name : "pointer";
            break;
        }
        case A_DOLLAR: std::snprintf(buf, sizeof buf, "$%" PRId32, a.a_w.w_long); out += buf; break;
        case A_DOLLSYM: out += '$'; out += a.a_w.w_sym ? a.a_w.w_sym->s_name : ""; break;
        // The continue skips the space after the switch as well, so a separator leaves no double
        // space: 1, a comma and 2 give "1 2".
        default: continue; // separators are left out
        }
        out += ' ';
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string value_text(t_xmltree_node *x) {
    // Text is returned exactly as it was set, without a pass through the atoms that could change
    // its spacing or number format.
    if (x->valuekind == 2 && x->valuetext) return x->valuetext;
    if (x->valuekind == 1) return atoms_text(x->argc, x->argv);
    return std::string();
}

// x must be null or a node. Any of the node structs will do, as each starts with the common node
// part where nodetype is found.
bool is_kind(void *x, t_symbol *type) {
    return x && reinterpret_cast<t_xmltree_node *>(x)->nodetype == type;
}

void charnode_append_bytes(t_xmltree_charnode *x, const char *text, size_t n) {
    if (!n) return;
    // The old and new bytes are joined in a new block, and set_data frees the old one only
    // afterwards, so text may point into the node's own data. Appending "lo" to "hel" allocates 3
    // + 2 + 1 bytes. If the allocation fails, the old data stays.
    size_t old = x->data ? static_cast<size_t>(x->length) : 0;
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(old + n + 1)));
    if (!p) return;
    if (old) std::memcpy(p, x->data, old);
    std::memcpy(p + old, text, n);
    p[old + n] = 0;
    set_data(x, p, old + n);
}

} // namespace xmlt

using namespace xmlt;

namespace {
template <typename T>
t_zam_err set_attr_array(t_xmltree_element *el, t_symbol *name, t_atom_long n, T *values,
                                t_zam_err (*set)(t_atom *, T)) {
    if (!el || !name) return -1;
    if (n > kMaxArray) n = kMaxArray;
    // The same limits as for node values. A count of 0 still reaches xmltree_element_setattribute,
    // so the attribute is created if needed and left without a value.
    if (n < 0 || (n && !values)) n = 0;
    std::vector<t_atom> v(static_cast<size_t>(n));
    for (t_atom_long i = 0; i < n; ++i) set(&v[static_cast<size_t>(i)], values[i]);
    return ::xmltree_element_setattribute(el, name, n, v.data());
}


} // namespace

extern "C" {

void xmltree_node_addinterface(t_class *c) {
    // Called once for each node class, directly or through xmltree_charnode_addinterface. The
    // offsets below count from the start of t_xmltree_node, so that struct must stay the first
    // member of every node struct.
    if (!c) return;
    add(c, as_method(xmltree_node_insertbefore), "insertbefore");
    add(c, as_method(xmltree_node_replacechild), "replacechild");
    add(c, as_method(xmltree_node_removechild), "removechild");
    add(c, as_method(xmltree_node_appendchild), "appendchild");
    add(c, as_method(xmltree_node_haschildnodes), "haschildnodes");
    add(c, as_method(xmltree_node_clonenode), "clonenode");
    add(c, as_method(xmltree_node_removeallchildren), "removeallchildren");
    add(c, as_method(xmltree_node_setnodevalasstring), "setnodevalueasstring");
    add(c, as_method(xmltree_node_getnodevalasstring), "getnodevalueasstring");
    add(c, as_method(xmltree_node_nodevalue), "setnodevalueasatoms");
    add(c, as_method(xmltree_node_getnodevalue), "getnodevalueasatoms");
    t_symbol *sym = gensym("symbol"), *obj = gensym("object");
    add_offset_attr(c, "nodename", sym, offsetof(t_xmltree_node, name));
    // The value goes through accessors, not a plain read at the offset, because it may be held as
    // text and must then be parsed, and because setting it has to free the old one.
    class_addattr(c, attr_offset_new("nodevalue", gensym("atom"), 0, as_method(nodevalue_attr_get),
                                     as_method(nodevalue_attr_set),
                                     static_cast<t_atom_long>(offsetof(t_xmltree_node, argv))));
    add_offset_attr(c, "nodetype", sym, offsetof(t_xmltree_node, nodetype));
    add_offset_attr(c, "parentnode", obj, offsetof(t_xmltree_node, parentnode));
    add_offset_attr(c, "childnodes", obj, offsetof(t_xmltree_node, childnodes));
    add_offset_attr(c, "firstchild", obj, offsetof(t_xmltree_node, firstchild));
    add_offset_attr(c, "lastchild", obj, offsetof(t_xmltree_node, lastchild));
    add_offset_attr(c, "previoussibling", obj, offsetof(t_xmltree_node, previoussibling));
    add_offset_attr(c, "nextsibling", obj, offsetof(t_xmltree_node, nextsibling));
    add_offset_attr(c, "attributes", obj, offsetof(t_xmltree_node, attributes));
    add_offset_attr(c, "ownerdocument", obj, offsetof(t_xmltree_node, ownerdocument));
}

void xmltree_charnode_addinterface(t_class *c) {
    if (!c) return;
    // The character classes get the node interface from here, so xmltree_init must not add it to
    // them a second time.
    xmltree_node_addinterface(c);
    add(c, as_method(xmltree_charnode_substringdata), "substringdata");
    add(c, as_method(xmltree_charnode_appenddata), "appenddata");
    add(c, as_method(xmltree_charnode_insertdata), "insertdata");
    add(c, as_method(xmltree_charnode_deletedata), "deletedata");
    add(c, as_method(xmltree_charnode_replacedata), "replacedata");
    // The offset lies in t_xmltree_charnode, beyond the common node part, so this attribute fits
    // only the text, comment and CDATA classes.
    add_offset_attr(c, "length", gensym("long"), offsetof(t_xmltree_charnode, length));
}

void xmltree_init(void) {
    // The document class stands for all six: once it is registered, later calls return at once.
    if (s_classes[DOC]) return;
    syms();
    t_class *d = new_class("xmltree_document", as_method(xmltree_document_new),
                           as_method(xmltree_document_free), sizeof(t_xmltree_document));
    t_class *e = new_class("xmltree_element", as_method(xmltree_element_new), as_method(xmltree_element_free),
                           sizeof(t_xmltree_element));
    t_class *a = new_class("xmltree_attribute", as_method(xmltree_attribute_new),
                           as_method(xmltree_attribute_free), sizeof(t_xmltree_attribute));
    t_class *t = new_class("xmltree_text", as_method(xmltree_text_new), as_method(xmltree_text_free),
                           sizeof(t_xmltree_charnode));
    t_class *m = new_class("xmltree_comment", as_method(xmltree_comment_new),
                           as_method(xmltree_comment_free), sizeof(t_xmltree_charnode));
    t_class *k = new_class("xmltree_cdata", as_method(xmltree_cdata_new), as_method(xmltree_cdata_free),
                           sizeof(t_xmltree_charnode));
    // No class is registered unless all six could be made, since a tree needs the different kinds
    // together.
    if (!d || !e || !a || !t || !m || !k) {
        error("xmltree: could not make the node classes");
        return;
    }
    xmltree_node_addinterface(d);
    class_addmethod(d, as_method(xmltree_document_read), "read", A_GIMME, 0);
    class_addmethod(d, as_method(xmltree_document_write), "write", A_GIMME, 0);
    class_addmethod(d, as_method(xmltree_document_print), "print", 0);
    add(d, as_method(xmltree_document_createelement), "createelement");
    add(d, as_method(xmltree_document_createtextnode), "createtextnode");
    add(d, as_method(xmltree_document_createcomment), "createcomment");
    add(d, as_method(xmltree_document_createcdatasection), "createcdatasection");
    add(d, as_method(xmltree_document_createheader), "createheader");
    add(d, as_method(xmltree_document_createprocessinginstruction), "createprocessinginstruction");
    add(d, as_method(xmltree_document_createattribute), "createattribute");
    add(d, as_method(xmltree_document_getelementsbytagname), "getelementsbytagname");
    add(d, as_method(xmltree_document_read_frombuffer), "readbuffer");
    // A set function is given, so that a new file name goes through xmltree_document_filename
    // instead of being written straight into the field.
    add_offset_attr(d, "filename", gensym("symbol"), offsetof(t_xmltree_document, filename),
                    as_method(xmltree_document_filename));

    xmltree_node_addinterface(e);
    add(e, as_method(xmltree_element_getattribute), "getattribute");
    add(e, as_method(xmltree_element_setattribute), "setattribute");
    add(e, as_method(xmltree_element_removeattribute), "removeattribute");
    add(e, as_method(xmltree_element_getattributenode), "getattributenode");
    add(e, as_method(xmltree_element_setattributenode), "setattributenode");
    add(e, as_method(xmltree_element_removeattributenode), "removeattributenode");
    add(e, as_method(xmltree_element_getelementsbytagname), "getelementsbytagname");
    // A second name for the field behind nodename, so a change through one shows in the other.
    add_offset_attr(e, "tagname", gensym("symbol"), offsetof(t_xmltree_node, name));

    xmltree_node_addinterface(a);
    add_offset_attr(a, "name", gensym("symbol"), offsetof(t_xmltree_node, name));
    add_offset_attr(a, "specified", gensym("long"), offsetof(t_xmltree_attribute, specified));

    xmltree_charnode_addinterface(t);
    add(t, as_method(xmltree_text_splittext), "splittext");
    xmltree_charnode_addinterface(m);
    xmltree_charnode_addinterface(k);
    add(k, as_method(xmltree_cdata_splittext), "splittext");

    // The same order as the enum, because the index is used for s_classes.
    t_class *all[6] = {d, e, a, t, m, k};
    for (int i = 0; i < 6; ++i) {
        if (class_register(gensym("nobox"), all[i]) != ZAM_ERR_NONE) {
            class_free(all[i]);
            continue;
        }
        // Stored only after registration succeeded. A class that failed is freed and its entry
        // stays null, so make returns null for that kind while the others keep working.
        s_classes[i] = all[i];
    }
}

// ---- Construction. ----

void xmltree_node_new(t_xmltree_node *x, t_symbol *type) {
    if (!x) return;
    // object_alloc is not relied on to clear the memory: each field is set here, and the free
    // functions can then test the pointers. Both lists stay null until a first child or attribute
    // is added.
    x->name = syms().empty;
    x->argc = 0;
    x->argv = nullptr;
    x->valuetext = nullptr;
    x->nodetype = type;
    x->parentnode = x->firstchild = x->lastchild = x->previoussibling = x->nextsibling = nullptr;
    x->childnodes = nullptr;
    x->attributes = nullptr;
    x->ownerdocument = nullptr;
    x->valuekind = 0;
}

void xmltree_charnode_new(t_xmltree_charnode *x, t_symbol *type) {
    if (!x) return;
    xmltree_node_new(&x->node, type);
    // A character node has no name of its own and takes the symbol of its type, so a text node is
    // named "text".
    x->node.name = type;
    x->length = 0;
    // Data begins as an empty text in its own block, not as null. It is null only if that
    // allocation failed, which the functions below also accept.
    x->data = copy_bytes("", 0);
}

t_xmltree_document *xmltree_document_new(void) {
    auto *x = static_cast<t_xmltree_document *>(make(DOC));
    if (!x) return nullptr;
    xmltree_node_new(&x->node, syms().document);
    x->filename = syms().empty;
    x->path = 0;
    x->currentnode = nullptr;
    x->depth = 0;
    x->header = 0;
    x->encoding = syms().utf8;
    x->pi = 0;
    x->pitarget = x->pidata = syms().empty;
    // xmltree_document_free tests this pointer, so it has to be null until there is a converter.
    x->converter = nullptr;
    return x;
}

t_xmltree_element *xmltree_element_new(void) {
    auto *x = static_cast<t_xmltree_element *>(make(ELEM));
    if (!x) return nullptr;
    xmltree_node_new(&x->node, syms().element);
    x->flags = 0;
    return x;
}

t_xmltree_attribute *xmltree_attribute_new(void) {
    auto *x = static_cast<t_xmltree_attribute *>(make(ATTR));
    if (!x) return nullptr;
    xmltree_node_new(&x->node, syms().attribute);
    x->specified = 0;
    return x;
}

// Text, comment and CDATA nodes share one struct and differ only in class and type symbol, so one
// function makes all three.
static t_xmltree_charnode *charnode_make(int kind, t_symbol *type) {
    auto *x = static_cast<t_xmltree_charnode *>(make(kind));
    if (x) xmltree_charnode_new(x, type);
    return x;
}

t_xmltree_text *xmltree_text_new(void) { return charnode_make(TEXT, syms().text); }
t_xmltree_comment *xmltree_comment_new(void) { return charnode_make(COMMENT, syms().comment); }
t_xmltree_cdata *xmltree_cdata_new(void) { return charnode_make(CDATA, syms().cdata); }

void xmltree_node_free(t_xmltree_node *x) {
    if (!x) return;
    // The lists own the nodes in them, so freeing a node takes its whole subtree and its
    // attributes along. The node's own memory is left alone, since this runs as part of the class
    // free method.
    if (x->childnodes) object_free(x->childnodes);
    if (x->attributes) object_free(x->attributes);
    x->childnodes = x->attributes = nullptr;
    x->firstchild = x->lastchild = nullptr;
    clear_value(x);
}

void xmltree_charnode_free(t_xmltree_charnode *x) {
    if (!x) return;
    xmltree_node_free(&x->node);
    // Setting null data frees the block and puts the length back to 0.
    set_data(x, nullptr, 0);
}

void xmltree_document_free(t_xmltree_document *x) {
    if (!x) return;
    // The converter belongs to the document and is freed before the shared node part.
    if (x->converter) object_free(x->converter);
    x->converter = nullptr;
    xmltree_node_free(&x->node);
}
void xmltree_element_free(t_xmltree_element *x) { xmltree_node_free(reinterpret_cast<t_xmltree_node *>(x)); }
void xmltree_attribute_free(t_xmltree_attribute *x) { xmltree_node_free(reinterpret_cast<t_xmltree_node *>(x)); }
void xmltree_text_free(t_xmltree_text *x) { xmltree_charnode_free(x); }
void xmltree_comment_free(t_xmltree_comment *x) { xmltree_charnode_free(x); }
void xmltree_cdata_free(t_xmltree_cdata *x) { xmltree_charnode_free(x); }

// ---- Factories. ----

static t_object *owner_of(t_xmltree_document *doc) { return doc ? &doc->node.ob : nullptr; }

t_xmltree_element *xmltree_document_createelement(t_xmltree_document *doc, t_symbol *name) {
    t_xmltree_element *x = xmltree_element_new();
    if (!x) return nullptr;
    if (name) x->node.name = name;
    // The node knows its document but is not in the tree yet: it has no parent until one of the
    // tree edits places it, and until then the document does not free it.
    x->node.ownerdocument = owner_of(doc);
    return x;
}

t_xmltree_attribute *xmltree_document_createattribute(t_xmltree_document *doc, t_symbol *name) {
    t_xmltree_attribute *x = xmltree_attribute_new();
    if (!x) return nullptr;
    if (name) x->node.name = name;
    x->node.ownerdocument = owner_of(doc);
    return x;
}

static t_xmltree_charnode *charnode_with(t_xmltree_charnode *x, t_xmltree_document *doc, const char *text) {
    // Passes on a failed creation, so the three factories below need no test of their own. A null
    // text leaves the node with its empty data.
    if (!x) return nullptr;
    x->node.ownerdocument = owner_of(doc);
    if (text) xmltree_charnode_appenddata(x, text);
    return x;
}

t_xmltree_text *xmltree_document_createtextnode(t_xmltree_document *doc, const char *text) {
    return charnode_with(xmltree_text_new(), doc, text);
}
t_xmltree_comment *xmltree_document_createcomment(t_xmltree_document *doc, const char *text) {
    return charnode_with(xmltree_comment_new(), doc, text);
}
t_xmltree_cdata *xmltree_document_createcdatasection(t_xmltree_document *doc, const char *text) {
    return charnode_with(xmltree_cdata_new(), doc, text);
}

// ---- Tree edits. ----

t_zam_err xmltree_node_appendchild(t_xmltree_node *parent, t_xmltree_node *child) {
    if (!parent || !child || child == parent) return -1;
    critical_enter(nullptr);
    // Done before the append, so a node from elsewhere is moved and not shared. A node already
    // under this parent goes to the end: appending A to A, B gives B, A.
    detach(child);
    if (!parent->childnodes) parent->childnodes = linklist_new();
    t_zam_err r = -1;
    if (parent->childnodes && linklist_append(parent->childnodes, child) >= 0) {
        // The links change only when the list took the child. relink runs last, as it reads the
        // finished list.
        adopt(parent, child);
        relink(parent);
        r = 0;
    }
    critical_exit(nullptr);
    return r;
}

t_zam_err xmltree_node_insertbefore(t_xmltree_node *parent, t_xmltree_node *child, t_xmltree_node *ref) {
    // The child cannot be its own reference, since detaching it would take the reference out of
    // the list.
    if (!parent || !child || child == parent || child == ref) return -1;
    critical_enter(nullptr);
    detach(child);
    if (!parent->childnodes) parent->childnodes = linklist_new();
    t_zam_err r = -1;
    if (parent->childnodes) {
        // The index test makes sure that ref is a child of this parent before it is used as a
        // position.
        bool placed = ref && linklist_objptr2index(parent->childnodes, ref) >= 0 &&
                      linklist_insertbeforeobjptr(parent->childnodes, child, ref);
        // A null or foreign ref puts the child first. With A, B and ref B the new child gives A,
        // C, B; with a null ref it gives C, A, B.
        if (!placed) placed = linklist_insertindex(parent->childnodes, child, 0) >= 0;
        if (placed) {
            adopt(parent, child);
            relink(parent);
            r = 0;
        }
    }
    critical_exit(nullptr);
    return r;
}

t_zam_err xmltree_node_replacechild(t_xmltree_node *parent, t_xmltree_node *child, t_xmltree_node *old) {
    if (!parent || !parent->childnodes || !old) return -1;
    // No replacement, or a node replaced by itself, changes nothing and counts as success.
    if (!child || child == old) return 0;
    critical_enter(nullptr);
    if (linklist_objptr2index(parent->childnodes, old) >= 0) {
        // The child is detached first, in case it already sits in this list or under another
        // parent.
        detach(child);
        linklist_insertbeforeobjptr(parent->childnodes, child, old);
        adopt(parent, child);
        // The index is looked up again because both steps above can move old: in A, old the new
        // child takes index 1 and old is now at 2.
        t_atom_long i = linklist_objptr2index(parent->childnodes, old);
        // Deleted, not chucked as in detach, so old does not stay with the caller.
        if (i >= 0) linklist_deleteindex(parent->childnodes, i);
        relink(parent);
    }
    critical_exit(nullptr);
    return 0;
}

t_zam_err xmltree_node_removechild(t_xmltree_node *parent, t_xmltree_node *child) {
    if (!parent || !parent->childnodes || !child) return -1;
    critical_enter(nullptr);
    t_atom_long i = linklist_objptr2index(parent->childnodes, child);
    if (i >= 0) {
        // The list deletes the child, so the caller must not use it afterwards. To keep a node,
        // move it with one of the other edits instead.
        linklist_deleteindex(parent->childnodes, i);
        relink(parent);
    }
    critical_exit(nullptr);
    return 0;
}

t_zam_err xmltree_node_removeallchildren(t_xmltree_node *node) {
    if (!node) return -1;
    if (node->childnodes) object_free(node->childnodes);
    // The next appended or inserted child makes a new list. The value and the attributes of the
    // node are not touched.
    node->childnodes = nullptr;
    node->firstchild = node->lastchild = nullptr;
    return 0;
}

t_atom_long xmltree_node_haschildnodes(t_xmltree_node *node) {
    // The size is tested as well, because a list stays in place after its last child was removed.
    return node && node->childnodes && linklist_getsize(node->childnodes) > 0 ? 1 : 0;
}

t_zam_err xmltree_node_clonenode(t_xmltree_node *, t_atom_long) { return 0; }
t_zam_err xmltree_text_splittext(t_xmltree_text *, t_atom_long) { return 0; }
t_zam_err xmltree_cdata_splittext(t_xmltree_cdata *, t_atom_long) { return 0; }

t_linklist *xmltree_document_getelementsbytagname(t_xmltree_document *doc, t_symbol *name) {
    t_linklist *out = nullptr;
    // The list is new for each call and null when nothing matches or an argument is null. Later
    // tree edits do not update it.
    if (doc && name) collect(&doc->node, name, &out);
    return out;
}

t_linklist *xmltree_element_getelementsbytagname(t_xmltree_element *el, t_symbol *name) {
    t_linklist *out = nullptr;
    // Unlike a search of the descendants alone, this includes el itself when its own name matches.
    if (el && name) collect(&el->node, name, &out);
    return out;
}

t_atom_long xmltree_element_symcompare(t_xmltree_element *el, t_symbol *name) {
    // A null name matches nothing, not even an element without a name.
    return el && name && el->node.name == name ? 1 : 0;
}
t_atom_long xmltree_attr_symcompare(t_xmltree_attribute *attr, t_symbol *name) {
    return attr && name && attr->node.name == name ? 1 : 0;
}

// ---- Node value. ----

t_zam_err xmltree_node_nodevalue(t_xmltree_node *node, void *, t_atom_long argc, t_atom *argv) {
    if (!node) return -1;
    // The atoms may come from the node's own value: copy them first.
    std::vector<t_atom> in;
    if (argc > 0 && argv) in.assign(argv, argv + argc);
    // Objects kept in both the old and the new value stay alive.
    for (t_atom_long i = 0; node->valuekind == 1 && i < node->argc; ++i)
        for (const t_atom &a : in)
            if (node->argv[i].a_type == A_OBJ && a.a_type == A_OBJ && a.a_w.w_obj == node->argv[i].a_w.w_obj)
                node->argv[i].a_type = A_NOTHING;
    // Runs after the retagging above: if the old value holds objects X and Y and the new one holds
    // X, X now has type A_NOTHING and only Y is freed.
    clear_value(node);
    // No atoms means no value, so calling with a count of 0 is the way to clear a node.
    if (in.empty()) return 0;
    auto *p = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(in.size() * sizeof(t_atom))));
    if (!p) return ZAM_ERR_OUT_OF_MEM;
    std::memcpy(p, in.data(), in.size() * sizeof(t_atom));
    node->argv = p;
    node->argc = static_cast<t_atom_long>(in.size());
    // Set after the array is in place. If the allocation fails, the node is left with no value,
    // not with the old one.
    node->valuekind = 1;
    return 0;
}

t_zam_err xmltree_node_getnodevalue(t_xmltree_node *node, void *, t_atom_long *argc, t_atom **argv) {
    if (!node || !argc || !argv) return -1;
    // A node without a value succeeds but leaves *argc and *argv as they were, so a caller should
    // set them to 0 and null before the call.
    if (node->valuekind == 0) return 0;
    std::vector<t_atom> v = value_atoms(node);
    t_atom_long n = static_cast<t_atom_long>(v.size());
    // With an array from the caller, *argc is its room: 5 atoms into room for 3 gives the first
    // three, and *argc stays 3. Otherwise a new array is made, which the caller has to free.
    if (*argc > 0 && *argv) {
        if (n > *argc) n = *argc;
    } else {
        *argv = n ? static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom))) : nullptr;
        if (n && !*argv) return ZAM_ERR_OUT_OF_MEM;
    }
    // Objects are copied as pointers only and still belong to the node.
    if (n) std::memcpy(*argv, v.data(), static_cast<size_t>(n) * sizeof(t_atom));
    *argc = n;
    return 0;
}

t_zam_err xmltree_node_setnodevalasstring(t_xmltree_node *node, const char *text) {
    if (!node) return -1;
    // Copied before the old value is cleared, because text may be the node's own value text. A
    // null text is stored as an empty one, which is still a value of kind 2.
    char *copy = copy_bytes(text ? text : "", text ? std::strlen(text) : 0);
    if (!copy) return ZAM_ERR_OUT_OF_MEM;
    clear_value(node);
    node->valuetext = copy;
    node->valuekind = 2;
    return 0;
}

t_zam_err xmltree_node_getnodevalasstring(t_xmltree_node *node, t_atom_long *len, char **text) {
    if (!node || !len || !text) return -1;
    std::string s = value_text(node);
    if (*text && *len > 0) {
        // *len counts the terminator both ways: with *len 4, "hello" is cut to "hel" and *len
        // comes back as 4. A null or empty buffer gets a new block with the whole text instead.
        size_t n = s.size() < static_cast<size_t>(*len - 1) ? s.size() : static_cast<size_t>(*len - 1);
        std::memcpy(*text, s.data(), n);
        (*text)[n] = 0;
        *len = static_cast<t_atom_long>(n + 1);
        return 0;
    }
    *text = copy_bytes(s.data(), s.size());
    if (!*text) return ZAM_ERR_OUT_OF_MEM;
    *len = static_cast<t_atom_long>(s.size() + 1);
    return 0;
}

// The three readers below use the first atom only and fall back to the empty symbol or 0, so a
// missing value cannot be told from a stored one of that kind.
t_symbol *xmltree_node_getnodevalue_sym(t_xmltree_node *node) { return first_as(node, atom_getsym_w, syms().empty); }
t_atom_long xmltree_node_getnodevalue_long(t_xmltree_node *node) { return first_as<t_atom_long>(node, atom_getlong_w, 0); }
t_atom_float xmltree_node_getnodevalue_float(t_xmltree_node *node) {
    return first_as<t_atom_float>(node, atom_getfloat_w, 0);
}

t_zam_err xmltree_node_nodevalue_sym(t_xmltree_node *node, t_symbol *value) {
    t_atom a;
    // A null symbol is stored as the empty symbol, so the node then has a value of one atom, not
    // none.
    atom_setsym(&a, value ? value : syms().empty);
    return set_one_atom(node, a);
}
t_zam_err xmltree_node_nodevalue_long(t_xmltree_node *node, t_atom_long value) {
    t_atom a;
    atom_setlong(&a, value);
    return set_one_atom(node, a);
}
t_zam_err xmltree_node_nodevalue_float(t_xmltree_node *node, t_atom_float value) {
    t_atom a;
    atom_setfloat(&a, value);
    return set_one_atom(node, a);
}

// The array readers return the full number of atoms, which may be more than n, so a caller must
// use the smaller of the two when it walks the array.
t_atom_long xmltree_node_getnodevalue_sym_array(t_xmltree_node *node, t_atom_long n, t_symbol **values) {
    return array_out(value_atoms(node), n, values, atom_getsym_w);
}
t_atom_long xmltree_node_getnodevalue_long_array(t_xmltree_node *node, t_atom_long n, t_atom_long *values) {
    return array_out(value_atoms(node), n, values, atom_getlong_w);
}
t_atom_long xmltree_node_getnodevalue_float_array(t_xmltree_node *node, t_atom_long n, t_atom_float *values) {
    return array_out(value_atoms(node), n, values, atom_getfloat_w);
}
// The array setters replace the whole value. They convert the values to atoms in a temporary
// vector, so the caller's array is not kept.
t_zam_err xmltree_node_nodevalue_sym_array(t_xmltree_node *node, t_atom_long n, t_symbol **values) {
    return array_in<t_symbol *>(node, n, values, set_sym_w);
}
t_zam_err xmltree_node_nodevalue_long_array(t_xmltree_node *node, t_atom_long n, t_atom_long *values) {
    return array_in<t_atom_long>(node, n, values, set_long_w);
}
t_zam_err xmltree_node_nodevalue_float_array(t_xmltree_node *node, t_atom_long n, t_atom_float *values) {
    return array_in<t_atom_float>(node, n, values, set_float_w);
}

// ---- Character data. ----

t_zam_err xmltree_charnode_appenddata(t_xmltree_charnode *node, const char *text) {
    if (!node || !text) return -1;
    charnode_append_bytes(node, text, std::strlen(text));
    return 0;
}

// Brings an offset into 0 to length: with length 5, -2 gives 0 and 9 gives 5. The string calls
// below would throw on a position past the end.
static size_t clamp_offset(t_xmltree_charnode *node, t_atom_long offset) {
    size_t len = node->data ? static_cast<size_t>(node->length) : 0;
    if (offset < 0) return 0;
    return static_cast<size_t>(offset) > len ? len : static_cast<size_t>(offset);
}

t_zam_err xmltree_charnode_insertdata(t_xmltree_charnode *node, t_atom_long offset, const char *text) {
    if (!node || !text) return -1;
    // The edit is made on a copy, so text may point into the node's own data, and a failed
    // allocation leaves the node unchanged.
    std::string s(node->data ? node->data : "", node->data ? static_cast<size_t>(node->length) : 0);
    s.insert(clamp_offset(node, offset), text);
    char *p = copy_bytes(s.data(), s.size());
    if (!p) return ZAM_ERR_OUT_OF_MEM;
    set_data(node, p, s.size());
    return 0;
}

t_zam_err xmltree_charnode_deletedata(t_xmltree_charnode *node, t_atom_long offset, t_atom_long count) {
    if (!node) return -1;
    std::string s(node->data ? node->data : "", node->data ? static_cast<size_t>(node->length) : 0);
    size_t at = clamp_offset(node, offset);
    // erase stops at the end of the string, so a count that is too large removes the rest. A count
    // of 0 or less removes nothing: "hello" with offset 1 and count 3 becomes "ho".
    if (count > 0) s.erase(at, static_cast<size_t>(count));
    char *p = copy_bytes(s.data(), s.size());
    if (!p) return ZAM_ERR_OUT_OF_MEM;
    set_data(node, p, s.size());
    return 0;
}

t_zam_err xmltree_charnode_replacedata(t_xmltree_charnode *node, t_atom_long offset, t_atom_long count,
                                       const char *text) {
    if (!node) return -1;
    // Deleting first frees the old data, so text must not point into it. "hello" with offset 1,
    // count 3 and text "ipp" goes through "ho" to "hippo". A null text leaves just the deletion.
    xmltree_charnode_deletedata(node, offset, count);
    return text ? xmltree_charnode_insertdata(node, offset, text) : 0;
}

char *xmltree_charnode_substringdata(t_xmltree_charnode *node, t_atom_long offset, t_atom_long count) {
    if (!node || !node->data) return nullptr;
    size_t at = clamp_offset(node, offset);
    // at is at most the length, so this cannot wrap below zero. "hello" with offset 3 and count 10
    // has room 2 and gives "lo".
    size_t room = static_cast<size_t>(node->length) - at;
    size_t n = count <= 0 ? 0 : (static_cast<size_t>(count) < room ? static_cast<size_t>(count) : room);
    // The result is a new block for the caller to free, also when it is empty.
    return copy_bytes(node->data + at, n);
}

// ---- Elements and attributes. ----

t_zam_err xmltree_element_getattribute(t_xmltree_element *el, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    t_xmltree_attribute *a = find_attr(el, name);
    // A missing attribute is an error here, while one without a value returns 0 and leaves the
    // caller's count and array unchanged.
    if (!a) return -1;
    return xmltree_node_getnodevalue(&a->node, nullptr, argc, argv);
}

t_zam_err xmltree_element_setattribute(t_xmltree_element *el, t_symbol *name, t_atom_long argc, t_atom *argv) {
    if (!el || !name) return -1;
    // An existing attribute keeps its node and only gets a new value, so pointers to that node
    // stay valid.
    t_xmltree_attribute *a = find_attr(el, name);
    if (!a) {
        a = xmltree_document_createattribute(
            reinterpret_cast<t_xmltree_document *>(el->node.ownerdocument), name);
        if (!a) return -1;
        if (!el->node.attributes) el->node.attributes = linklist_new();
        if (!el->node.attributes || linklist_append(el->node.attributes, a) < 0) {
            // The list did not take the new attribute, so nothing else would free it.
            object_free(a);
            return -1;
        }
    }
    return xmltree_node_nodevalue(&a->node, nullptr, argc, argv);
}

t_zam_err xmltree_element_removeattribute(t_xmltree_element *el, t_symbol *name) {
    t_xmltree_attribute *a = find_attr(el, name);
    if (!a) return -1;
    t_atom_long i = linklist_objptr2index(el->node.attributes, a);
    // The list deletes the attribute node, so pointers from xmltree_element_getattributenode are
    // no longer valid after this.
    if (i >= 0) linklist_deleteindex(el->node.attributes, i);
    return 0;
}

t_xmltree_attribute *xmltree_element_getattributenode(t_xmltree_element *el, t_symbol *name) {
    // The node still belongs to the element and must not be freed by the caller.
    return find_attr(el, name);
}

t_zam_err xmltree_element_setattributenode(t_xmltree_element *el, t_xmltree_attribute *attr) {
    if (!el || !attr) return -1;
    t_xmltree_attribute *old = find_attr(el, attr->node.name);
    // Setting the same node again must stop here, as the next step would delete it.
    if (old == attr) return 0;
    // Takes out another attribute of that name first, so that the name stays unique and find_attr
    // finds the new one.
    if (old) xmltree_element_removeattribute(el, attr->node.name);
    if (!el->node.attributes) el->node.attributes = linklist_new();
    if (!el->node.attributes) return -1;
    linklist_append(el->node.attributes, attr);
    // An attribute is reached through the attributes list alone and has no parent in the tree of
    // children.
    attr->node.parentnode = nullptr;
    if (!attr->node.ownerdocument) attr->node.ownerdocument = el->node.ownerdocument;
    return 0;
}

t_zam_err xmltree_element_removeattributenode(t_xmltree_element *el, t_xmltree_attribute *attr) {
    if (el && attr) xmltree_element_removeattribute(el, attr->node.name);
    return 0;
}

// A missing attribute and one without a value both give an empty vector, so the typed readers
// below return the same fallback for either.
static std::vector<t_atom> attr_atoms(t_xmltree_element *el, t_symbol *name) {
    t_xmltree_attribute *a = find_attr(el, name);
    return a ? value_atoms(&a->node) : std::vector<t_atom>();
}

t_symbol *xmltree_element_getattribute_sym(t_xmltree_element *el, t_symbol *name) {
    std::vector<t_atom> v = attr_atoms(el, name);
    return v.empty() ? syms().empty : atom_getsym(&v[0]);
}
t_atom_long xmltree_element_getattribute_long(t_xmltree_element *el, t_symbol *name) {
    std::vector<t_atom> v = attr_atoms(el, name);
    return v.empty() ? 0 : atom_getlong(&v[0]);
}
t_atom_float xmltree_element_getattribute_float(t_xmltree_element *el, t_symbol *name) {
    std::vector<t_atom> v = attr_atoms(el, name);
    return v.empty() ? 0 : atom_getfloat(&v[0]);
}

t_zam_err xmltree_element_setattribute_sym(t_xmltree_element *el, t_symbol *name, t_symbol *value) {
    // A single value is passed as an array of one. The address of the parameter is enough, because
    // the value is copied into an atom before the call returns.
    return xmltree_element_setattribute_sym_array(el, name, 1, &value);
}
t_zam_err xmltree_element_setattribute_long(t_xmltree_element *el, t_symbol *name, t_atom_long value) {
    return xmltree_element_setattribute_long_array(el, name, 1, &value);
}
t_zam_err xmltree_element_setattribute_float(t_xmltree_element *el, t_symbol *name, t_atom_float value) {
    return xmltree_element_setattribute_float_array(el, name, 1, &value);
}

t_atom_long xmltree_element_getattribute_sym_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                   t_symbol **values) {
    // As with node values, a missing attribute gives 0 and otherwise the full number of atoms,
    // whatever n is.
    return array_out(attr_atoms(el, name), n, values, atom_getsym_w);
}
t_zam_err xmltree_element_setattribute_sym_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                 t_symbol **values) {
    return set_attr_array<t_symbol *>(el, name, n, values, set_sym_w);
}
t_atom_long xmltree_element_getattribute_long_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                    t_atom_long *values) {
    return array_out(attr_atoms(el, name), n, values, atom_getlong_w);
}
t_zam_err xmltree_element_setattribute_long_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                  t_atom_long *values) {
    // The array replaces the whole attribute value and creates the attribute if needed. A null
    // element or name gives -1 before any value is read.
    return set_attr_array<t_atom_long>(el, name, n, values, set_long_w);
}
t_atom_long xmltree_element_getattribute_float_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                     t_atom_float *values) {
    return array_out(attr_atoms(el, name), n, values, atom_getfloat_w);
}
t_zam_err xmltree_element_setattribute_float_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                   t_atom_float *values) {
    return set_attr_array<t_atom_float>(el, name, n, values, set_float_w);
}

} // extern "C"
