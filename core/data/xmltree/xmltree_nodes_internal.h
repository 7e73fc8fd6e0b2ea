// What the node classes share with the document reader and writer.
#pragma once

#include "zam/zam_xmltree.h"

#include <string>

namespace xmlt {

struct Syms {
    t_symbol *document, *element, *attribute, *text, *comment, *cdata, *empty, *utf8;
};
Syms &syms();

// True when x is a node of that node type.
bool is_kind(void *x, t_symbol *type);
// The node's value as text: a text value as stored, atoms written out.
std::string value_text(t_xmltree_node *x);
// Atoms as text, each followed by one space, the last space removed.
std::string atoms_text(t_atom_long argc, const t_atom *argv);
// Appends n bytes to a character node's data.
void charnode_append_bytes(t_xmltree_charnode *x, const char *text, size_t n);

} // namespace xmlt
