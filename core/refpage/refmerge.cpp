// Merging a hand-edited reference page into a freshly generated one: the
// generated page says what the class has now, the edited page keeps the
// writer's names, texts and whole sections.
#include "refgen_internal.h"

#include <cstring>
#include <unordered_set>
#include <vector>

using namespace refgen;

namespace {

t_xmltree_element *E(t_xmltree_node *n) { return reinterpret_cast<t_xmltree_element *>(n); }

} // namespace

// A null name gives the empty symbol, and a name that the lookup has no answer for stands for
// itself, so callers can use the result without a null check.
t_symbol *refgen::page_name(t_symbol *name) {
    if (!name) return syms().empty;
    t_symbol *s = object_refpage_objname2objname(name);
    return s ? s : name;
}

namespace {

// The flattened text of an element, "" when it has none.
std::string flattened(t_xmltree_node *el) {
    t_atom_long len = 0;
    char *t = object_refpage_xmltree_text_fromelement(E(el), &len);
    std::string out = t ? std::string(t) : std::string();
    // The text buffer is the caller's to free, so it is copied into the string first.
    if (t) sysmem_freeptr(t);
    return out;
}

// One step of a record path: a non-empty id, else a non-empty name, else the tag. An element with
// name "bang" and no id gives "bang", a bare digest element gives "digest". The object element's
// name goes through page_name, so two pages that use different names of one object still get equal
// paths. Siblings may share a key; a search then yields the first one.
std::string element_key(t_xmltree_node *el) {
    const Syms &y = syms();
    if (has_attr(el, y.id)) {
        std::string id = attr_text(el, y.id);
        if (!id.empty()) return id;
    }
    if (has_attr(el, y.name)) {
        std::string name = attr_text(el, y.name);
        if (!name.empty()) return el->name == y.v19object ? page_name(gensym(name.c_str()))->s_name : name;
    }
    return el->name ? el->name->s_name : "";
}

// Walks depth first and appends a parent before its children, so the list is in document order and
// its head is the topmost element. The merge relies on both. A method "list" gets a path such as
// "/page/methodlist/list".
void collect_records(t_linklist *list, t_xmltree_node *parent, const std::string &path) {
    for (t_xmltree_node *c = first_child(parent); c; c = next_sibling(c)) {
        if (!is_element(c)) continue;
        const std::string p = path + "/" + element_key(c);
        // A plain memory block, since the list is flagged to free its items as memory. If the
        // allocation fails, the element and its subtree are left out.
        auto *r = static_cast<t_refpage_noderecord *>(sysmem_newptr(sizeof(t_refpage_noderecord)));
        if (!r) continue;
        r->path = gensym(p.c_str());
        r->node = c;
        linklist_append(list, r);
        collect_records(list, c, p);
    }
}

// Paths are interned symbols, so the search compares pointers. A null list or no match gives null.
t_refpage_noderecord *find_record(t_linklist *list, t_symbol *path) {
    void *found = nullptr;
    if (!list || linklist_findfirst(list, &found, object_refpage_refnode_find, path) < 0) return nullptr;
    return static_cast<t_refpage_noderecord *>(found);
}

// Every element of a subtree, the root included.
void subtree_elements(t_xmltree_node *n, std::unordered_set<t_xmltree_node *> &out) {
    if (!is_element(n)) return;
    out.insert(n);
    for (t_xmltree_node *c = first_child(n); c; c = next_sibling(c)) subtree_elements(c, out);
}

// Puts node where old stands (old is freed); the elements of old's
// subtree go into dead.
bool replace_in_place(t_xmltree_node *node, t_xmltree_node *old, std::unordered_set<t_xmltree_node *> *dead) {
    t_xmltree_node *parent = N(old->parentnode);
    if (!parent) return false;
    // Must come before the replacement, which frees old. Afterwards the pointers in dead serve
    // only as keys and must not be followed.
    if (dead) subtree_elements(old, *dead);
    xmltree_node_replacechild(parent, node, old);
    return true;
}

// Copies one attribute in the form it is stored in: kind 2 as text, kind 1 as atoms, otherwise
// with no value. A missing attribute leaves the target as it was.
void copy_attr(t_xmltree_node *from, t_xmltree_node *to, t_symbol *name) {
    t_xmltree_attribute *a = xmltree_element_getattributenode(E(from), name);
    if (!a) return;
    if (a->node.valuekind == 2) {
        // Creates the attribute without a value first, so that there is an attribute node to hold
        // the text.
        xmltree_element_setattribute(E(to), name, 0, nullptr);
        if (t_xmltree_attribute *b = xmltree_element_getattributenode(E(to), name))
            xmltree_node_setnodevalasstring(&b->node, a->node.valuetext ? a->node.valuetext : "");
        return;
    }
    xmltree_element_setattribute(E(to), name, a->node.valuekind == 1 ? a->node.argc : 0,
                                 a->node.valuekind == 1 ? a->node.argv : nullptr);
}

// Searches by tag instead of taking the first child, so comments or other nodes ahead of the
// object element do no harm.
t_xmltree_node *doc_root(t_xmltree_document *doc) { return find_descendant(N(doc), syms().v19object); }

// The order of the sections of a generated page.
t_symbol *const *section_order(size_t *n) {
    static t_symbol *order[12];
    // The initializer of this static runs once, on the first call, and fills the table from
    // syms(). A new section needs the 12 changed in the array, the loop and the returned count.
    static const bool made = [] {
        const Syms &y = syms();
        t_symbol *o[] = {y.metadatalist, y.inletlist,     y.outletlist,   y.objarglist,
                         y.mop,          y.ob3d,          y.parameter,    y.methodlist,
                         y.attributelist, y.menuitemlist, y.examplelist, y.seealsolist};
        for (size_t i = 0; i < 12; i++) order[i] = o[i];
        return true;
    }();
    (void)made;
    *n = 12;
    return order;
}

// Places a section that the page lacks: after the last section that comes
// before it in a generated page, else before the first that comes after
// it, else at the end.  No other section moves or goes.
void insert_section(t_xmltree_node *root, t_xmltree_node *copy) {
    size_t n = 0;
    t_symbol *const *order = section_order(&n);
    // k stays n for a tag outside the table; the search for neighbours is then skipped and the
    // section goes to the end.
    size_t k = n;
    for (size_t i = 0; i < n; i++)
        if (order[i] == copy->name) k = i;
    // Text nodes and unlisted elements rank as n, so they serve neither as after nor as before.
    auto rank = [&](t_xmltree_node *c) -> size_t {
        for (size_t i = 0; i < n; i++)
            if (is_element(c, order[i])) return i;
        return n;
    };
    t_xmltree_node *after = nullptr, *before = nullptr;
    if (k < n) {
        // For example, objarglist has rank 3. On a page with inletlist (1) and methodlist (7),
        // after ends as inletlist and before as methodlist, and the copy goes right behind
        // inletlist.
        for (t_xmltree_node *c = first_child(root); c; c = next_sibling(c)) {
            const size_t r = rank(c);
            if (r < k) after = c;
            if (r > k && r < n && !before) before = c;
        }
    }
    // When after is the last child this is null, and the copy is appended.
    t_xmltree_node *ref = after ? next_sibling(after) : before;
    if (ref)
        xmltree_node_insertbefore(root, copy, ref);
    else
        xmltree_node_appendchild(root, copy);
}

// The empty symbol stands for no parent element or a parent without a name.
t_symbol *parent_name(t_xmltree_node *n) {
    t_xmltree_node *p = n ? N(n->parentnode) : nullptr;
    if (!is_element(p) || !has_attr(p, syms().name)) return syms().empty;
    return gensym(attr_text(p, syms().name).c_str());
}

} // namespace

extern "C" {

// The document node itself gets no record, so paths start at the object element. A page without
// elements gives null, not an empty list, which lets the merge read l_head unchecked. The records
// point into the document and do not own its nodes.
t_linklist *object_refpage_xmltree_to_nodelist(t_xmltree_document *doc) {
    if (!doc) return nullptr;
    t_linklist *list = linklist_new();
    if (!list) return nullptr;
    linklist_flags(list, ZAM_ITEM_MEMORY);
    collect_records(list, N(doc), std::string());
    if (linklist_getsize(list) == 0) {
        object_free(list);
        return nullptr;
    }
    return list;
}

void object_refpage_nodelist_free(t_linklist *list) {
    if (list) object_free(list);
}

// Search callback for find_record: 1 on a match, 0 otherwise.
t_atom_long object_refpage_refnode_find(void *record, void *path) {
    return record && static_cast<t_refpage_noderecord *>(record)->path == static_cast<t_symbol *>(path) ? 1 : 0;
}

t_atom_long object_refpage_matchparent_find(void *node, void *name) {
    return node && parent_name(N(node)) == static_cast<t_symbol *>(name) ? 1 : 0;
}

// Numbers the sections from 1 in the order of this table; any other tag keeps the current number,
// so elements inside a section inherit it. The merge tests for 6, which is attributelist, so the
// order here must not change.
t_atom_long object_refpage_whatcontext(t_symbol *tag, t_atom_long current) {
    const Syms &y = syms();
    t_symbol *tags[] = {y.metadatalist, y.inletlist,   y.outletlist,  y.objarglist,
                        y.methodlist,   y.attributelist, y.examplelist, y.seealsolist};
    for (t_atom_long i = 0; i < 8; i++)
        if (tag && tag == tags[i]) return i + 1;
    return current;
}

// Deep copy made with doc's own create functions, so a node can be carried from one document into
// another. The result is not attached yet: the caller must place it or free it. Node types other
// than element, text, comment and cdata give null and are dropped from a copied subtree.
t_xmltree_node *object_refpage_xmltree_clone(t_xmltree_document *doc, t_xmltree_node *node) {
    const Syms &y = syms();
    if (!doc || !node) return nullptr;
    if (is_element(node)) {
        t_xmltree_element *el = xmltree_document_createelement(doc, node->name);
        if (!el) return nullptr;
        for (t_llelem *e = node->attributes ? node->attributes->l_head : nullptr; e; e = e->next)
            copy_attr(node, N(el), N(e->thing)->name);
        for (t_xmltree_node *c = first_child(node); c; c = next_sibling(c))
            if (t_xmltree_node *copy = object_refpage_xmltree_clone(doc, c))
                if (xmltree_node_appendchild(N(el), copy) != 0) object_free(copy);
        return N(el);
    }
    const std::string data = char_data(node);
    if (node->nodetype == y.text) return N(xmltree_document_createtextnode(doc, data.c_str()));
    if (node->nodetype == y.comment) return N(xmltree_document_createcomment(doc, data.c_str()));
    if (node->nodetype == y.cdata) return N(xmltree_document_createcdatasection(doc, data.c_str()));
    return nullptr;
}

// Works on the first element named tag in each document. Without one in dst, insert decides
// between adding the section and leaving dst alone.
void object_refpage_replace_node(t_xmltree_document *src, t_xmltree_document *dst, t_symbol *tag,
                                 t_atom_long insert) {
    if (!src || !dst || !tag) return;
    t_xmltree_node *s = find_descendant(N(src), tag);
    if (!s) return;
    t_xmltree_node *d = find_descendant(N(dst), tag);
    if (!d && !insert) return;
    t_xmltree_node *root = d ? nullptr : doc_root(dst);
    // Checked before cloning, so no copy is made that has nowhere to go.
    if (!d && !root) return;
    t_xmltree_node *copy = object_refpage_xmltree_clone(dst, s);
    if (!copy) return;
    if (d) {
        if (!replace_in_place(copy, d, nullptr)) object_free(copy);
        return;
    }
    insert_section(root, copy);
}

// Pairs elements by the name of their parent, since a tag such as arglist occurs once per method
// and not once per page.
void object_refpage_replace_node_multiple(t_xmltree_document *src, t_xmltree_document *dst, t_symbol *tag) {
    if (!src || !dst || !tag) return;
    t_linklist *from = xmltree_document_getelementsbytagname(src, tag);
    if (!from) return;
    t_linklist *to = xmltree_document_getelementsbytagname(dst, tag);
    std::vector<t_xmltree_node *> targets;
    // The targets are held in a vector of their own, and chucking the list drops only the list,
    // not the nodes.
    for (t_llelem *e = to ? to->l_head : nullptr; e; e = e->next) targets.push_back(N(e->thing));
    if (to) linklist_chuck(to);
    std::unordered_set<t_xmltree_node *> gone;
    for (t_llelem *e = from->l_head; e; e = e->next) {
        t_xmltree_node *s = N(e->thing);
        t_symbol *pname = parent_name(s);
        // Without a parent name there is nothing to pair by.
        if (pname == syms().empty) continue;
        t_xmltree_node *d = nullptr;
        for (t_xmltree_node *t : targets)
            if (!gone.count(t) && parent_name(t) == pname) {
                d = t;
                break;
            }
        // An argument list makes sense only within its parent, so one without a counterpart is
        // dropped. Other tags are appended to the object element.
        if (!d && tag == syms().arglist) continue;
        t_xmltree_node *root = d ? nullptr : doc_root(dst);
        if (!d && !root) continue;
        t_xmltree_node *copy = object_refpage_xmltree_clone(dst, s);
        if (!copy) continue;
        if (d) {
            if (!replace_in_place(copy, d, &gone)) object_free(copy);
        } else if (xmltree_node_appendchild(root, copy) != 0) {
            object_free(copy);
        }
    }
    linklist_chuck(from);
}

// Changes newdoc in place and only reads olddoc. Returns -1, with newdoc untouched, when either
// page has no elements, else 0.
t_atom_long object_refpage_merge(t_xmltree_document *newdoc, t_xmltree_document *olddoc) {
    const Syms &y = syms();
    t_linklist *fresh = object_refpage_xmltree_to_nodelist(newdoc);
    t_linklist *edited = object_refpage_xmltree_to_nodelist(olddoc);
    if (!fresh || !edited) {
        object_refpage_nodelist_free(fresh);
        object_refpage_nodelist_free(edited);
        return -1;
    }
    auto *newroot = static_cast<t_refpage_noderecord *>(fresh->l_head->thing);
    auto *oldroot = static_cast<t_refpage_noderecord *>(edited->l_head->thing);
    // Read before the root's name may be overwritten below; the path lookups and the finder data
    // still need the generated name.
    t_symbol *firstname = gensym(attr_text(newroot->node, y.name).c_str());

    // The edited page may name the object by another name of the same page.
    bool skip_root = false;
    t_symbol *oldname = gensym(attr_text(oldroot->node, y.name).c_str());
    if (oldname != firstname && oldname != y.empty && page_name(oldname) == firstname) {
        copy_attr(oldroot->node, newroot->node, y.name);
        skip_root = true;
    }
    if (!attr_text(oldroot->node, y.title).empty()) copy_attr(oldroot->node, newroot->node, y.title);
    // The flag is only ever switched on: a zero or missing value in the edited page does not clear
    // a generated one.
    if (has_attr(oldroot->node, y.privatesym) &&
        xmltree_element_getattribute_long(E(oldroot->node), y.privatesym) != 0)
        xmltree_element_setattribute_long(E(newroot->node), y.privatesym, 1);

    // Names, digests and descriptions, element by element.
    std::unordered_set<t_xmltree_node *> dead;
    t_atom_long context = 0;
    bool saw_list = false;
    for (t_llelem *e = fresh->l_head; e; e = e->next) {
        auto *r = static_cast<t_refpage_noderecord *>(e->thing);
        // Replacing an element frees its subtree, whose records come later in this list; the dead
        // test keeps them from being touched.
        if ((skip_root && r == newroot) || dead.count(r->node)) continue;
        t_refpage_noderecord *o = find_record(edited, r->path);
        if (!o) continue;
        t_xmltree_node *el = r->node;
        context = object_refpage_whatcontext(el->name, context);
        const std::string oname = attr_text(o->node, y.name);
        if (!oname.empty()) {
            if (el->name == y.method) {
                if (oname == "list") saw_list = true;
            } else if (has_attr(o->node, y.id)) {
                copy_attr(o->node, el, y.name);
            }
        }
        const bool digest = el->name == y.digest, description = el->name == y.description;
        if (!digest && !description) continue;
        // An attribute's label, which the generator wrote as its digest,
        // stands over the edited digest.
        if (digest && context == 6 && flattened(el) != "TEXT_HERE") continue;
        if (t_xmltree_node *copy = object_refpage_xmltree_clone(newdoc, o->node))
            if (!replace_in_place(copy, el, &dead)) object_free(copy);
    }

    // A "list" message that the class no longer lists by itself.
    if (!saw_list) {
        // The path must be built from the page name, as element_key does for the object element.
        const std::string page = page_name(firstname)->s_name;
        t_refpage_noderecord *o = find_record(edited, gensym(("/" + page + "/methodlist/list").c_str()));
        t_refpage_noderecord *list = find_record(fresh, gensym(("/" + page + "/methodlist").c_str()));
        // Needs the message in the edited page and a methodlist in the new one; the copy goes to
        // the end of that methodlist.
        if (o && list && !dead.count(list->node))
            if (t_xmltree_node *copy = object_refpage_xmltree_clone(newdoc, o->node))
                if (xmltree_node_appendchild(list->node, copy) != 0) object_free(copy);
    }
    // The records are released before the section swaps, which free nodes that they point to.
    object_refpage_nodelist_free(fresh);
    object_refpage_nodelist_free(edited);

    // Whole sections.
    object_refpage_replace_node_multiple(olddoc, newdoc, y.arglist);
    object_refpage_replace_node_multiple(olddoc, newdoc, y.misc);
    object_refpage_replace_node(olddoc, newdoc, y.metadatalist, 0);
    // Comes after the metadatalist swap, so it works on the page with the edited metadata in
    // place.
    object_refpage_insert_finderdata(newdoc, firstname);
    // The one section here that is added when the generated page lacks it; the other single
    // sections only replace an existing one.
    object_refpage_replace_node(olddoc, newdoc, y.objarglist, 1);
    object_refpage_replace_node(olddoc, newdoc, y.examplelist, 0);
    object_refpage_replace_node(olddoc, newdoc, y.seealsolist, 0);
    return 0;
}

} // extern "C"
