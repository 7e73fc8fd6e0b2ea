// Reading generated reference pages in the tests: children by tag and
// attribute, texts, attributes as text, and the page as XML text.
#pragma once

#include "zam_test_support.h"

#include "core/data/xmltree/xmltree_internal.h"
#include "zam/zam_refgen.h"

#include <string>
#include <vector>

namespace rgtest {

inline t_xmltree_node *N(void *p) { return static_cast<t_xmltree_node *>(p); }

inline bool is_el(t_xmltree_node *n) { return n && n->nodetype == gensym("element"); }

inline std::string attr(t_xmltree_node *el, const char *name) {
    if (!el) return "<none>";
    t_xmltree_attribute *a = xmltree_element_getattributenode(reinterpret_cast<t_xmltree_element *>(el), gensym(name));
    if (!a) return "<none>";
    t_atom_long len = 0;
    char *text = nullptr;
    if (xmltree_node_getnodevalasstring(&a->node, &len, &text) != 0 || !text) return "";
    std::string s(text);
    sysmem_freeptr(text);
    return s;
}

// The direct children that are elements with this tag (and, when given,
// the attribute key with the value).
inline std::vector<t_xmltree_node *> children(t_xmltree_node *parent, const char *tag, const char *key = nullptr,
                                              const char *value = nullptr) {
    std::vector<t_xmltree_node *> out;
    for (t_xmltree_node *c = parent ? N(parent->firstchild) : nullptr; c; c = N(c->nextsibling))
        if (is_el(c) && c->name == gensym(tag) && (!key || attr(c, key) == value)) out.push_back(c);
    return out;
}

inline t_xmltree_node *child(t_xmltree_node *parent, const char *tag, const char *key = nullptr,
                             const char *value = nullptr) {
    auto v = children(parent, tag, key, value);
    return v.empty() ? nullptr : v[0];
}

// The tags of the element children, in order.
inline std::vector<std::string> tags(t_xmltree_node *parent) {
    std::vector<std::string> out;
    for (t_xmltree_node *c = parent ? N(parent->firstchild) : nullptr; c; c = N(c->nextsibling))
        if (is_el(c)) out.push_back(c->name->s_name);
    return out;
}

// The comments directly under a node.
inline std::vector<std::string> comments(t_xmltree_node *parent) {
    std::vector<std::string> out;
    for (t_xmltree_node *c = parent ? N(parent->firstchild) : nullptr; c; c = N(c->nextsibling))
        if (c->nodetype == gensym("comment")) {
            auto *cn = reinterpret_cast<t_xmltree_charnode *>(c);
            out.emplace_back(cn->data ? cn->data : "");
        }
    return out;
}

// The text of an element's text children, joined.
inline std::string text(t_xmltree_node *el) {
    std::string out;
    for (t_xmltree_node *c = el ? N(el->firstchild) : nullptr; c; c = N(c->nextsibling))
        if (c->nodetype == gensym("text")) {
            auto *cn = reinterpret_cast<t_xmltree_charnode *>(c);
            if (cn->data) out.append(cn->data, static_cast<size_t>(cn->length));
        }
    return out;
}

inline t_xmltree_node *root(t_xmltree_document *doc) { return child(N(doc), "v19object"); }

inline std::string xml(t_xmltree_document *doc) {
    std::string out;
    xmltree_document_totext(doc, out);
    return out;
}

// A document parsed from text (freed by the caller with object_free).
inline t_xmltree_document *parse(const std::string &text) {
    t_xmltree_document *d = xmltree_document_new();
    if (d && xmltree_document_read_frombuffer(d, text.data(), static_cast<t_atom_long>(text.size())) != 0) {
        object_free(d);
        return nullptr;
    }
    return d;
}

struct Doc {
    t_xmltree_document *d = xmltree_document_new();
    Doc() = default;
    explicit Doc(const std::string &text) : d(parse(text)) {}
    ~Doc() {
        if (d) object_free(d);
    }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    t_xmltree_node *root() const { return rgtest::root(d); }
};

} // namespace rgtest
