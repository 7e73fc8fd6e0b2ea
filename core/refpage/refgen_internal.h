// Shared parts of the reference page generator, merge and batch drivers.
#pragma once

#include "zam/zam.h"
#include "zam/zam_refgen.h"

#include <string>

namespace refgen {

struct Syms {
    t_symbol *empty, *element, *text, *comment, *cdata;
    t_symbol *v19object, *name, *id, *digest, *description, *title, *privatesym;
    t_symbol *metadatalist, *metadata, *inletlist, *inlet, *outletlist, *outlet, *objarglist, *objarg;
    t_symbol *mop, *ob3d, *parameter, *methodlist, *method, *arglist, *arg, *attributelist, *attribute;
    t_symbol *attribute_rgb_legacy, *menuitemlist, *menuitem, *examplelist, *example, *seealsolist, *seealso;
    t_symbol *misc, *type, *optional, *get, *set, *size, *value, *caption, *img, *author, *tag, *bogus;
    t_symbol *jbox, *jpatcher, *patcher, *newobj, *jbogus, *list, *assist, *color, *invisible, *undocumented;
    t_symbol *jboxattr, *alias, *style, *rgba, *category, *label, *attributes, *usercanget, *usercanset;
    t_symbol *getsize, *gettype, *getname, *getindex, *parameter_enable, *this_is_the_vor_class3d, *vor_mop;
    t_symbol *inputcount, *outputcount, *getinput, *getoutput, *ioname, *getioproc, *gettypes;
    t_symbol *matrixinputcount, *matrixoutputcount, *matrixinput, *matrixoutput, *types, *OB3D, *MOP;
    t_symbol *box, *nobox, *zam, *dsp, *vortel, *vor_kernel, *message, *number, *flonum, *utf8;
    t_symbol *planelink, *typelink, *dimlink, *minplanecount, *maxplanecount, *mindimcount, *maxdimcount, *ioproc;
};
const Syms &syms();

// Node helpers over the public node record.
inline t_xmltree_node *N(void *p) { return static_cast<t_xmltree_node *>(p); }
inline t_xmltree_node *first_child(t_xmltree_node *n) { return n ? N(n->firstchild) : nullptr; }
inline t_xmltree_node *next_sibling(t_xmltree_node *n) { return n ? N(n->nextsibling) : nullptr; }
bool is_element(t_xmltree_node *n, t_symbol *tag = nullptr);
// The first element named tag in the subtree below n (n excluded), in
// document order.
t_xmltree_node *find_descendant(t_xmltree_node *n, t_symbol *tag);
// The first direct child element named tag.
t_xmltree_node *find_child(t_xmltree_node *n, t_symbol *tag);
// An attribute's value as one text ("%ld" for a long, the name of a
// symbol, atoms joined by spaces); empty when missing.
std::string attr_text(t_xmltree_node *el, t_symbol *name);
bool has_attr(t_xmltree_node *el, t_symbol *name);
// The text data of a character node ("" when none).
std::string char_data(t_xmltree_node *n);

// The page name of an object name (object_refpage_objname2objname).
t_symbol *page_name(t_symbol *name);

// The entry points of the video/matrix library that the generator uses;
// null while the library is not present.
void *vor_wrapped_object(t_object *x);
void *vor_class_extension(t_object *x);
t_object *vor_attrlist(t_object *x);
t_symbol *vor_ioproc_name(void *ioproc);

} // namespace refgen
