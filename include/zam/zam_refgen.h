/*
 * Reference page skeletons and their merge with hand-written pages.
 *
 * The generator fills an XML document with the page of a class: its
 * inlets and outlets with their assistance texts, one argument
 * placeholder, its documentable messages with their argument types, its
 * attributes with their types, sizes and access, the sections of wrapped
 * video/matrix objects, finder categories, and the placeholders
 * "TEXT_HERE", "INLET_NAME", "OUTLET_NAME", "OBJARG_NAME", "OBJARG_TYPE"
 * and "ARG_NAME" where a writer fills in prose.  Every builder finds what
 * is already there before it adds, so generating twice into one document
 * adds nothing twice.
 *
 * Pages are made in two stages: a template "NAME_ref.xml" that a writer
 * edits, then the final "NAME.zamref.xml": a fresh skeleton into which the
 * edited texts, names and sections are merged, so that the class's current
 * inlets, messages and attributes are complete while the prose survives.
 * The batch drivers make the documented objects as boxes of a scratch
 * patcher, which is freed on the main thread's low queue after the run.
 *
 * Text is kept in the tree as it reads; the XML writer escapes it.
 * Main thread only.
 */
#ifndef ZAM_REFGEN_H
#define ZAM_REFGEN_H
#include "zam_types.h"
#include "zam_linklist.h"
#include "zam_xmltree.h"
ZAM_EXTERN_C_BEGIN

/* ---- Generating a page. ---- */

/* Fills doc with the page of class c; x (an instance) and box (its box)
 * may be null, leaving out the sections that need them.  merge selects
 * the document comment of a final page.  0, or -1 with no class, no
 * document or when the root cannot be made. */
ZAM_EXPORT t_atom_long object_refpage_generate(t_class *c, t_object *x, t_object *box, t_symbol *pagename,
                                               t_xmltree_document *doc, t_atom_long merge);
/* Writes the "attributelist" of c (and x) under parent; jboxpage set
 * for the "jbox" page.  Removes the list again when no source has any
 * attribute name.  Always 0. */
ZAM_EXPORT t_atom_long object_refpage_attributelist(t_class *c, t_object *x, t_xmltree_document *doc,
                                                    t_xmltree_element *parent, t_atom_long jboxpage);
/* Adds one "metadata" name="tag" per finder category holding the class
 * to the first "metadatalist" of the first "v19object"; the number of
 * categories (0 without document, root, list or category). */
ZAM_EXPORT t_atom_long object_refpage_insert_finderdata(t_xmltree_document *doc, t_symbol *classname);
/* The names of a class's attributes in a new array (sysmem_freeptr);
 * nothing written for a class with CLASS_FLAG_NOATTRIBUTES.  0. */
ZAM_EXPORT t_atom_long class_attr_getnames(t_class *c, t_atom_long *count, t_symbol ***names);
/* "int", "float", "symbol", "list" or "" for a message argument type. */
ZAM_EXPORT t_symbol *object_refpage_argtype2sym(t_atom_long type);
/* "int" for "char" and "long", "float" for "float32" and "float64", else
 * the type itself. */
ZAM_EXPORT t_symbol *object_refpage_attr2zamtype(t_symbol *type);

/* ---- Document builders: each finds before it adds. ---- */

/* A comment child of parent with exactly this text, else a new one. */
ZAM_EXPORT t_xmltree_node *object_refpage_addcomment(t_xmltree_document *doc, t_xmltree_node *parent,
                                                     const char *text);
/* The first direct child of parent with this tag, else a new one. */
ZAM_EXPORT t_xmltree_element *object_refpage_addelement(t_xmltree_document *doc, t_xmltree_node *parent,
                                                        t_symbol *tag);
/* addelement, then a text child (text, or "TEXT_HERE" for null) unless
 * the element has one already. */
ZAM_EXPORT t_xmltree_element *object_refpage_addtext(t_xmltree_document *doc, t_xmltree_node *parent,
                                                     t_symbol *tag, const char *text);
/* The first direct child with this tag whose "id" / "name" attribute is
 * value (a symbol equal to it, or a number whose text is its name), else
 * a new element with the attribute set. */
ZAM_EXPORT t_xmltree_element *object_refpage_addelement_idattr(t_xmltree_document *doc, t_xmltree_node *parent,
                                                               t_symbol *tag, t_symbol *value);
ZAM_EXPORT t_xmltree_element *object_refpage_addelement_nameattr(t_xmltree_document *doc, t_xmltree_node *parent,
                                                                 t_symbol *tag, t_symbol *value);
/* A named text entry ("metadata", "seealso"): an entry of that name whose
 * text is "TEXT_HERE" takes the text; one whose text equals it (ignoring
 * case) is answered unchanged; else a new entry is appended. */
ZAM_EXPORT t_xmltree_element *object_refpage_addtext_nameattr(t_xmltree_document *doc, t_xmltree_node *parent,
                                                              t_symbol *tag, t_symbol *name, const char *text);
/* Removes (and frees) the first direct child of parent with this tag. */
ZAM_EXPORT void object_refpage_removeelement(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag);

/* ---- Merging an edited page into a generated one. ---- */

/* One element of a document and its path: "/" + the keys from the root
 * down, the key being the "id" attribute, else the "name" attribute (the
 * page name for "v19object"), else the tag. */
typedef struct _refpage_noderecord {
    t_symbol *path;
    t_xmltree_node *node;
} t_refpage_noderecord;

/* The records of every element of doc, in document order (a new list that
 * object_refpage_nodelist_free frees with its records); null when there
 * is none. */
ZAM_EXPORT t_linklist *object_refpage_xmltree_to_nodelist(t_xmltree_document *doc);
ZAM_EXPORT void object_refpage_nodelist_free(t_linklist *list);
/* 1 when the record's path is path (a linklist_findfirst test). */
ZAM_EXPORT t_atom_long object_refpage_refnode_find(void *record, void *path);
/* 1 when the node's parent has the "name" name. */
ZAM_EXPORT t_atom_long object_refpage_matchparent_find(void *node, void *name);
/* The section a tag opens (1 "metadatalist" ... 8 "seealsolist"), else
 * current. */
ZAM_EXPORT t_atom_long object_refpage_whatcontext(t_symbol *tag, t_atom_long current);
/* A deep copy of node made in doc (not yet in its tree): elements with
 * their attributes and children, text, comments and CDATA. */
ZAM_EXPORT t_xmltree_node *object_refpage_xmltree_clone(t_xmltree_document *doc, t_xmltree_node *node);
/* The first tag element of dst is replaced in place by a copy of the first
 * of src.  When dst has none and insert is set, the copy goes between the
 * sections that come before and after it in a generated page, and every
 * other section stays.  Nothing without a source element. */
ZAM_EXPORT void object_refpage_replace_node(t_xmltree_document *src, t_xmltree_document *dst, t_symbol *tag,
                                            t_atom_long insert);
/* Each tag element of src whose parent has a name replaces the first
 * unreplaced tag element of dst whose parent has the same name; without
 * one, an "arglist" is dropped and anything else appended to dst's root. */
ZAM_EXPORT void object_refpage_replace_node_multiple(t_xmltree_document *src, t_xmltree_document *dst,
                                                     t_symbol *tag);
/* Merges the edited page olddoc into the generated page newdoc: names of
 * numbered entries, digests and descriptions, the root's title and
 * "private", the "list" message, argument lists, "misc" sections, metadata,
 * arguments, examples and see-also lists.  0, or -1 when a record list
 * cannot be made. */
ZAM_EXPORT t_atom_long object_refpage_merge(t_xmltree_document *newdoc, t_xmltree_document *olddoc);

/* ---- Writing pages. ---- */

/* Generates the page of one object and writes it to the output folder:
 * the template "NAME_ref.xml", or with merge the final "NAME.zamref.xml"
 * with the edited "NAME_ref.xml" of the edit folder merged in. */
ZAM_EXPORT void object_refpage_genprep(t_object *patcher, t_class *c, t_object *x, t_object *box,
                                       t_symbol *pagename, t_atom_long unused, short editpath, short outpath,
                                       t_atom_long merge);
/* Carries an edited file over unchanged: read and written again as XML
 * (asxml set), or copied. */
ZAM_EXPORT void object_refpage_manual_merge(short editpath, short outpath, const char *editname,
                                            const char *outname, t_atom_long asxml);
/* The class of what a box made in patcher from the text (through fmt,
 * which takes one string) becomes; null when no box can be made. */
ZAM_EXPORT t_class *object_refpage_resolve_class(t_object *patcher, const char *fmt, const char *text);
/* Documents one object name, made as a box of the scratch patcher. */
ZAM_EXPORT void object_refpage_fromname(t_object *patcher, t_symbol *name, short editpath, short outpath,
                                        t_atom_long merge);
/* Documents a set of objects chosen by kind: 0 the plug-ins of a folder
 * the user picks, 1 the built-in objects, 2 to 5 the plug-ins of the
 * installed libraries.  editfolder and outfolder are absolute path names,
 * or null to let the user choose. */
ZAM_EXPORT void object_refpage_fromfolder(t_object *x, t_atom_long kind, t_atom_long merge, const char *editfolder,
                                          const char *outfolder);
/* Documents each symbol of the list; a long as the last atom turns merge
 * mode on.  The user chooses the folders. */
ZAM_EXPORT void object_refpage_fromlist(t_object *x, t_atom_long argc, t_atom *argv);
/* Frees the object in the first atom (the deferred end of a run). */
ZAM_EXPORT void object_refpage_kill_jpatcher(t_object *owner, t_symbol *s, short argc, t_atom *argv);

ZAM_EXTERN_C_END
#endif
