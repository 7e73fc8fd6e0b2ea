// Text taken out of reference pages and other documentation files: the
// flattened text of a "digest" or "description" element (white space
// folded, "br" and "p" turned into line feeds), and the searchable text of
// a whole file (names and text, without the inlet, outlet, metadata and
// example lists).
#include "zam/zam.h"
#include "zam/zam_refpage.h"

#include <cstring>

namespace {

// The unnamed namespace keeps this Syms and its S() apart from those of the same name in
// refpage.cpp.
struct Syms {
    t_symbol *element, *text, *br, *p, *name, *title;
    t_symbol *inletlist, *outletlist, *metadatalist, *examplelist;
    t_symbol *v19object, *vignette, *tutorial;
};

const Syms &S() {
    static const Syms s = [] {
        Syms y{};
        y.element = gensym("element");
        y.text = gensym("text");
        y.br = gensym("br");
        y.p = gensym("p");
        y.name = gensym("name");
        y.title = gensym("title");
        y.inletlist = gensym("inletlist");
        y.outletlist = gensym("outletlist");
        y.metadatalist = gensym("metadatalist");
        y.examplelist = gensym("examplelist");
        y.v19object = gensym("v19object");
        y.vignette = gensym("vignette");
        y.tutorial = gensym("tutorial");
        return y;
    }();
    return s;
}

inline bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline t_xmltree_node *first_child(t_xmltree_node *x) { return reinterpret_cast<t_xmltree_node *>(x->firstchild); }
inline t_xmltree_node *next_of(t_xmltree_node *x) { return reinterpret_cast<t_xmltree_node *>(x->nextsibling); }

// The flattened output so far runs from start to pos (exclusive).
inline bool ends_white(const char *start, const char *pos) { return pos > start && is_white(pos[-1]); }
// Not the opposite of ends_white: with no output yet both are false. That is why put_space adds no
// space at the start.
inline bool ends_text(const char *start, const char *pos) { return pos > start && !is_white(pos[-1]); }

// A space, only after text that does not end in white space.
inline char *put_space(const char *start, char *pos) {
    if (ends_text(start, pos)) *pos++ = ' ';
    return pos;
}

// Writes at most one character for each character read, which object_refpage_xmltree_text_length
// relies on. For example "a , b" becomes "a, b": the comma replaces the space already written, and
// the space after it is kept.
char *flatten_text(const t_xmltree_charnode *t, const char *start, char *pos) {
    const char *data = t->data;
    const t_atom_long len = data ? t->length : 0;
    t_atom_long i = 0;
    while (i < len && data[i]) {
        const char c = data[i];
        if (c == ' ' || c == '\t') {
            pos = put_space(start, pos);
            ++i;
        } else if (c == ',') {
            // A comma takes the place of the white space before it.
            if (ends_white(start, pos))
                pos[-1] = ',';
            else
                *pos++ = ',';
            ++i;
        } else if (c == '\r' || c == '\n') {
            // A line break and the indentation after it become one space,
            // and only between two pieces of text of this node.
            while (i < len && is_white(data[i])) ++i;
            // Nothing is written when the white space runs to the end of the node. "a", a line
            // feed and two spaces give just "a", while the same followed by "b" gives "a b".
            if (i < len && data[i]) pos = put_space(start, pos);
        } else {
            *pos++ = c;
            ++i;
        }
    }
    return pos;
}

// The value of an element's attribute as text, null when it has none or
// it is empty.  The caller frees it with sysmem_freeptr.
char *attribute_text(t_xmltree_node *el, t_symbol *name) {
    t_xmltree_attribute *a = xmltree_element_getattributenode(reinterpret_cast<t_xmltree_element *>(el), name);
    if (!a) return nullptr;
    t_atom_long len = 0;
    char *text = nullptr;
    if (xmltree_node_getnodevalasstring(&a->node, &len, &text) != 0 || !text) return nullptr;
    // An empty value is freed and reported as null, so that the title lookup falls back from an
    // empty "title" to "name".
    if (!text[0]) {
        sysmem_freeptr(text);
        return nullptr;
    }
    return text;
}

// Elements with these names are left out of the searchable text together with everything below
// them.
bool skipped_list(t_symbol *name) {
    const Syms &y = S();
    return name == y.inletlist || name == y.outletlist || name == y.metadatalist || name == y.examplelist;
}

bool titled(t_symbol *name) {
    const Syms &y = S();
    return name == y.v19object || name == y.vignette || name == y.tutorial;
}

} // namespace

extern "C" {

// Upper bound, without the terminator, for what object_refpage_xmltree_text_fromnode writes. The
// two must change together, or the work buffer can overflow. For the text "ab", a br and a p
// holding "c" it gives 2 + 1 + (2 + 1) = 6, and "ab", a line feed, "c" and two line feeds are
// written.
t_atom_long object_refpage_xmltree_text_length(t_xmltree_node *node) {
    if (!node) return 0;
    const Syms &y = S();
    t_atom_long n = 0;
    for (t_xmltree_node *c = first_child(node); c; c = next_of(c)) {
        if (c->nodetype == y.text) {
            const auto *t = reinterpret_cast<t_xmltree_charnode *>(c);
            n += t->data ? t->length : 0;
        } else if (c->nodetype == y.element && c->name == y.br) {
            n += 1;
        } else if (c->nodetype == y.element && c->name == y.p) {
            n += 2 + object_refpage_xmltree_text_length(c);
        } else if (c->nodetype == y.element) {
            n += 1 + object_refpage_xmltree_text_length(c);
        } else {
            n += 1;
        }
    }
    return n;
}

// start is the beginning of the whole output and stays the same through the recursion, so spacing
// is decided across element borders. The caller must provide room for the computed length plus one
// byte.
char *object_refpage_xmltree_text_fromnode(t_xmltree_node *node, char *start, char *pos) {
    if (!node || !start || !pos) return pos;
    const Syms &y = S();
    for (t_xmltree_node *c = first_child(node); c; c = next_of(c)) {
        if (c->nodetype == y.text) {
            pos = flatten_text(reinterpret_cast<t_xmltree_charnode *>(c), start, pos);
        } else if (c->nodetype == y.element && c->name == y.br) {
            *pos++ = '\n';
        } else if (c->nodetype == y.element && c->name == y.p) {
            // A paragraph is closed by two line feeds, but nothing is put before it, so text in
            // front of it runs straight on.
            pos = object_refpage_xmltree_text_fromnode(c, start, pos);
            *pos++ = '\n';
            *pos++ = '\n';
        } else {
            // Any other element is set off from the text before it by one space. Nodes that are
            // neither text nor elements leave only that space.
            pos = put_space(start, pos);
            if (c->nodetype == y.element) pos = object_refpage_xmltree_text_fromnode(c, start, pos);
        }
    }
    *pos = 0;
    // The terminator is not counted in pos, so text written after a nested call overwrites the
    // zero which that call left.
    return pos;
}

// Flattens into a buffer of the largest possible size, then copies the result into a block of the
// exact size, which the caller frees. The reported length includes the terminator: "ab" gives 3.
// An element without text gives null and length 0.
char *object_refpage_xmltree_text_fromelement(t_xmltree_element *el, t_atom_long *outlen) {
    if (outlen) *outlen = 0;
    if (!el) return nullptr;
    const t_atom_long bound = object_refpage_xmltree_text_length(&el->node);
    char *work = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(bound) + 1));
    if (!work) return nullptr;
    char *end = object_refpage_xmltree_text_fromnode(&el->node, work, work);
    const t_ptr_size written = static_cast<t_ptr_size>(end - work);
    char *out = nullptr;
    if (written > 0) {
        out = static_cast<char *>(sysmem_newptr(written + 1));
        if (out) {
            std::memcpy(out, work, written);
            out[written] = 0;
            if (outlen) *outlen = static_cast<t_atom_long>(written + 1);
        }
    }
    sysmem_freeptr(work);
    return out;
}

// Appends a piece and returns the new end. The block may move, so callers must go on with the
// returned position and the updated *text.
char *object_refpage_text_from_node_append(char **text, char *pos, const char *piece, t_atom_long len) {
    if (!text || !piece || len <= 0) return pos;
    if (!*text) {
        *text = static_cast<char *>(sysmem_newptrclear(1024));
        if (!*text) return pos;
        pos = *text;
    }
    char *start = *text;
    // Without a usable position the end is found from the terminator, so a caller may pass null to
    // append to existing text.
    if (!pos || pos < start) pos = start + std::strlen(start);
    const t_ptr_size used = static_cast<t_ptr_size>(pos - start);
    // The two extra bytes are for the separating space and the terminator.
    const t_ptr_size needed = used + static_cast<t_ptr_size>(len) + 2;
    const t_ptr_size size = sysmem_ptrsize(start);
    if (size < needed) {
        t_ptr_size grown = size * 2;
        // Doubling is tried first. With a block of 1024 and 1000 bytes used, a piece of 100 needs
        // 1102 and the block grows to 2048. A piece of 2000 needs 3002, so it grows to 6008.
        if (grown < needed) grown = needed * 2 + 4;
        char *moved = static_cast<char *>(sysmem_resizeptrclear(start, grown));
        // When the block cannot grow, the piece is dropped and the text so far stays as it was.
        if (!moved) return pos;
        *text = start = moved;
        pos = start + used;
    }
    // An empty output counts as ending in a space, so the text never begins with one. The lambda
    // captures by reference and thus follows pos as it moves.
    auto ends_space = [&] { return pos == start || pos[-1] == ' '; };
    if (!ends_space()) *pos++ = ' ';
    for (t_atom_long i = 0; i < len; ++i) {
        char c = piece[i];
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (c == ' ' && ends_space()) continue;
        *pos++ = c;
    }
    *pos = 0;
    return pos;
}

// Walks the tree depth first, adding an element's name before the text of its children. The caller
// frees *text and *title.
char *object_refpage_text_from_node(t_xmltree_node *node, char **text, char *pos, char **title,
                                    t_atom_long wanttitle) {
    if (!node || !text) return pos;
    const Syms &y = S();
    if (node->nodetype == y.element) {
        if (skipped_list(node->name)) return pos;
        if (wanttitle && title && titled(node->name)) {
            char *found = attribute_text(node, y.title);
            if (!found) found = attribute_text(node, y.name);
            if (found) {
                // A titled element found later in the walk replaces the earlier title, which has
                // to be freed first.
                if (*title) sysmem_freeptr(*title);
                *title = found;
            }
        }
        if (char *name = attribute_text(node, y.name)) {
            pos = object_refpage_text_from_node_append(text, pos, name, static_cast<t_atom_long>(std::strlen(name)));
            sysmem_freeptr(name);
        }
    } else if (node->nodetype == y.text) {
        const auto *t = reinterpret_cast<t_xmltree_charnode *>(node);
        if (t->data && t->length > 0) {
            // The text may contain a zero before its stated length, and only the part in front of
            // it is appended.
            const t_atom_long n = static_cast<t_atom_long>(strnlen(t->data, static_cast<size_t>(t->length)));
            pos = object_refpage_text_from_node_append(text, pos, t->data, n);
        }
    }
    for (t_xmltree_node *c = first_child(node); c; c = next_of(c))
        pos = object_refpage_text_from_node(c, text, pos, title, wanttitle);
    return pos;
}

} // extern "C"
