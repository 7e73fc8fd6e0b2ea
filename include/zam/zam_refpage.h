/*
 * Documentation of classes.
 *
 * Reference pages: the XML files "NAME.zamref.xml" found by name on the
 * search path, the dictionary a page reads into (the class reference
 * dictionary), the page name of an object name, the class-information
 * entry points the editor asks, and the two text extractors over the XML
 * tree (the flattened text of "digest" and "description" elements, and the
 * searchable text of a documentation file).
 *
 * The documentable message list: which entries of a class's message list
 * are worth showing to a user (the quick-reference menu's "Messages:"
 * section and the reference page generator's "method" elements), their
 * order, and the names under which mouse, drag and MIDI handlers are
 * documented.
 *
 * Main thread only.
 */
#ifndef ZAM_REFPAGE_H
#define ZAM_REFPAGE_H
#include "zam_types.h"
#include "zam_linklist.h"
#include "zam_dictionary.h"
#include "zam_xmltree.h"
ZAM_EXTERN_C_BEGIN

/* ---- Reference pages. ---- */

/* Makes the class-information table (kernel start-up) and frees it
 * (shutdown; then the "zam" object is told "killjargon").  The table is
 * keyed by class name and holds class reference dictionaries, each read
 * from the class's page the first time the class is asked for. */
ZAM_EXPORT void object_refpage_init(void);
ZAM_EXPORT void object_refpage_free(void);
/* The class reference dictionary of a class (by its name): the one held in
 * the class-information table, else read from the class's page (found by
 * its page name, object_refpage_objname2objname) and kept there; null when
 * the class has no page.  It belongs to the table. */
ZAM_EXPORT void *object_refpage_get_class_info(t_class *c);
ZAM_EXPORT void *object_refpage_get_class_info_fromclassname(t_symbol *classname);
/* The entry section/item (for example "attributes"/an attribute name) of
 * the shared group page of x's kind ("paraminspector" for a parameter,
 * "vor.group-mop" or "vor.group-gl" for a wrapped video object) in the
 * class-information table, or null (always for a null x). */
ZAM_EXPORT t_object *object_refpage_get_fallback_dictionary_item(t_object *x, t_symbol *section, t_symbol *item);
/* The page name of an object name: its help name in the object name table
 * when one is recorded, "patcher" for "jpatcher", else the name itself. */
ZAM_EXPORT t_symbol *object_refpage_objname2objname(t_symbol *objname);
/* Reads the page "%s.zamref.xml" of a page name (mapped by
 * object_refpage_objname2objname) into a new class reference dictionary
 * that the caller frees with object_free; null when the page is missing,
 * unreadable or has no "v19object" element.  Keys, in order: "v19object",
 * "digest", "description", "objargs", "methods", "attributes",
 * "seealsos". */
ZAM_EXPORT t_dictionary *object_refpage_getdictionary(t_symbol *pagename);
/* The flattened text of an element's children in a new block (free it with
 * sysmem_freeptr), *outlen its size with the terminating NUL; null (and
 * *outlen 0) when there is no text. */
ZAM_EXPORT char *object_refpage_xmltree_text_fromelement(t_xmltree_element *el, t_atom_long *outlen);
/* An upper bound of the bytes the flattened text of node's children takes,
 * without the NUL. */
ZAM_EXPORT t_atom_long object_refpage_xmltree_text_length(t_xmltree_node *node);
/* Writes the flattened text of node's children at pos in a buffer that
 * begins at start and holds object_refpage_xmltree_text_length(node) + 1
 * bytes from pos; NUL-terminates it and returns the new write position. */
ZAM_EXPORT char *object_refpage_xmltree_text_fromnode(t_xmltree_node *node, char *start, char *pos);
/* Appends the searchable text of node's subtree (element "name"
 * attributes and text, without inlet, outlet, metadata and example lists)
 * to the growing block *text (a sysmem block, made on first use; the
 * caller frees it), pos its write position (null with a null *text), and
 * returns the new write position.  With wanttitle set, the title of a
 * "v19object", "vignette" or "tutorial" element goes into a new block at
 * *title, freeing the one there before (the caller frees the last). */
ZAM_EXPORT char *object_refpage_text_from_node(t_xmltree_node *node, char **text, char *pos, char **title,
                                               t_atom_long wanttitle);
/* Appends len bytes of piece to *text at pos, separated from earlier text
 * by one space and with its white space turned into single spaces; grows
 * the block as needed.  The new write position (pos unchanged when the
 * block cannot grow). */
ZAM_EXPORT char *object_refpage_text_from_node_append(char **text, char *pos, const char *piece, t_atom_long len);

/* ---- The documentable message list. ---- */

/* Selection flags of object_refpage_messlist. */
enum {
    ZAM_REFPAGE_UIOBJECT = 0x01,    /* hide the messages every box answers */
    ZAM_REFPAGE_VORTEL = 0x02,      /* x wraps a video/matrix object: apply its filters */
    ZAM_REFPAGE_PRIVATE = 0x04,     /* include private methods marked for documentation */
    ZAM_REFPAGE_KEEPVORTEL = 0x08,  /* keep what the matrix-operator and 3D filters hide */
    ZAM_REFPAGE_3D = 0x10,          /* the wrapped object is a 3D object */
    ZAM_REFPAGE_MOP = 0x20          /* the wrapped object is a matrix operator */
};

/* Appends to *result pointers to the entries of messlist (count entries,
 * entry 0 the header) that are to be documented, creating the list on the
 * first selected entry when *result is null.  The entries belong to the
 * class: free the list with linklist_chuck.  x (may be null) is an
 * instance, used by the filters of public messages.  0, or -1 (nothing
 * done) for a null messlist or result, or a count of 0. */
ZAM_EXPORT t_atom_long object_refpage_messlist(t_class *c, t_object *x, t_messlist *messlist, t_atom_long count,
                                               t_linklist **result, t_atom_long flags);
/* 1 when a public message is to be hidden from a user. */
ZAM_EXPORT t_atom_long object_refpage_filter_message(t_object *x, t_messlist *entry, t_atom_long uiobject);
/* 1 when the method object is undocumented, obsolete, or undocumented for
 * x's help name. */
ZAM_EXPORT t_atom_long object_refpage_method_is_undocumented(t_object *x, t_object *mob);
/* 1 when the entry's selector is selector (a linklist_findfirst test). */
ZAM_EXPORT t_atom_long object_refpage_find_by_messlistsym(void *entry, void *selector);
/* 1 when entry a goes before entry b: "bang", "int", "float", "list",
 * "anything", then the others by name (a linklist_sort order). */
ZAM_EXPORT t_atom_long object_refpage_messlist_sort(void *a, void *b);
/* The documented name of a selector: "(MIDI)", "(mouse)", "(drag)" for
 * the handlers, else the selector itself. */
ZAM_EXPORT t_symbol *object_refpage_mess2sym(t_symbol *selector);
/* 0 for "(MIDI)", "(mouse)" and "(drag)", else 1. */
ZAM_EXPORT t_atom_long object_refpage_mess_can_have_args(t_symbol *selector);

ZAM_EXTERN_C_END
#endif
