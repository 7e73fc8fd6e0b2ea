/*
 * XML documents as trees of kernel objects.
 *
 * One "nobox" class per node kind ("xmltree_document", "xmltree_element",
 * "xmltree_attribute", "xmltree_text", "xmltree_comment",
 * "xmltree_cdata"), each answering the same node interface (children,
 * siblings, value) by message and by attribute.  Documents are read with
 * expat and written back as indented text in the document's declared
 * encoding.
 *
 * Ownership: a node's child list and attribute list own their nodes, so
 * freeing the document frees the whole tree.  Nodes made by the document's
 * factories belong to nobody until they are inserted.
 *
 * Results: 0 for success, -1 for a failure (as said with each function),
 * -4 when no parser could be made.
 */
#ifndef ZAM_XMLTREE_H
#define ZAM_XMLTREE_H
#include "zam_types.h"
#include "zam_linklist.h"
#include "zam_filehandle.h"
ZAM_EXTERN_C_BEGIN

/* The part every node begins with, after the object header. */
typedef struct _xmltree_node {
    t_object ob;
    t_symbol *name;           /* "nodename": element tag or attribute name; kind name for character nodes */
    t_atom_long argc;         /* value atoms ("nodevalue") */
    t_atom *argv;
    char *valuetext;          /* the value when held as text */
    t_symbol *nodetype;       /* "document", "element", "attribute", "text", "comment" or "cdata" */
    t_object *parentnode;
    t_linklist *childnodes;   /* owns the children; made on first insertion */
    t_object *firstchild;
    t_object *lastchild;
    t_object *previoussibling;
    t_object *nextsibling;
    t_linklist *attributes;   /* owns the attribute nodes; made on first use */
    t_object *ownerdocument;
    char valuekind;           /* 0 no value, 1 atoms, 2 text */
} t_xmltree_node;

typedef struct _xmltree_document {
    t_xmltree_node node;
    t_symbol *filename;
    short path;
    t_object *currentnode;    /* while parsing */
    t_atom_long depth;
    char header;              /* write the XML declaration */
    t_symbol *encoding;       /* "utf-8" at creation */
    char pi;                  /* write the processing instruction */
    t_symbol *pitarget;
    t_symbol *pidata;
    t_object *converter;      /* while writing */
} t_xmltree_document;

typedef struct _xmltree_element {
    t_xmltree_node node;
    char flags;
} t_xmltree_element;

typedef struct _xmltree_attribute {
    t_xmltree_node node;
    t_atom_long specified;    /* 1 for attributes read from a file */
} t_xmltree_attribute;

/* Text, comment and CDATA nodes. */
typedef struct _xmltree_charnode {
    t_xmltree_node node;
    t_atom_long length;
    char *data;               /* zero-terminated, length bytes */
} t_xmltree_charnode;

typedef t_xmltree_charnode t_xmltree_text;
typedef t_xmltree_charnode t_xmltree_comment;
typedef t_xmltree_charnode t_xmltree_cdata;

/* ---- Start-up and class building. ---- */
ZAM_EXPORT void xmltree_init(void);
/* Adds the node interface (messages and attributes) to a class whose
 * objects begin with the node part; the character interface also needs the
 * length and data fields. */
ZAM_EXPORT void xmltree_node_addinterface(t_class *c);
ZAM_EXPORT void xmltree_charnode_addinterface(t_class *c);

/* ---- Construction. ---- */
ZAM_EXPORT t_xmltree_document *xmltree_document_new(void);
ZAM_EXPORT t_xmltree_element *xmltree_element_new(void);
ZAM_EXPORT t_xmltree_attribute *xmltree_attribute_new(void);
ZAM_EXPORT t_xmltree_text *xmltree_text_new(void);
ZAM_EXPORT t_xmltree_comment *xmltree_comment_new(void);
ZAM_EXPORT t_xmltree_cdata *xmltree_cdata_new(void);
ZAM_EXPORT void xmltree_node_new(t_xmltree_node *x, t_symbol *type);
ZAM_EXPORT void xmltree_charnode_new(t_xmltree_charnode *x, t_symbol *type);
ZAM_EXPORT void xmltree_document_free(t_xmltree_document *x);
ZAM_EXPORT void xmltree_element_free(t_xmltree_element *x);
ZAM_EXPORT void xmltree_attribute_free(t_xmltree_attribute *x);
ZAM_EXPORT void xmltree_text_free(t_xmltree_text *x);
ZAM_EXPORT void xmltree_comment_free(t_xmltree_comment *x);
ZAM_EXPORT void xmltree_cdata_free(t_xmltree_cdata *x);
ZAM_EXPORT void xmltree_node_free(t_xmltree_node *x);
ZAM_EXPORT void xmltree_charnode_free(t_xmltree_charnode *x);

/* Factories: nodes owned by the document, not yet in the tree. */
ZAM_EXPORT t_xmltree_element *xmltree_document_createelement(t_xmltree_document *doc, t_symbol *name);
ZAM_EXPORT t_xmltree_attribute *xmltree_document_createattribute(t_xmltree_document *doc, t_symbol *name);
ZAM_EXPORT t_xmltree_text *xmltree_document_createtextnode(t_xmltree_document *doc, const char *text);
ZAM_EXPORT t_xmltree_comment *xmltree_document_createcomment(t_xmltree_document *doc, const char *text);
ZAM_EXPORT t_xmltree_cdata *xmltree_document_createcdatasection(t_xmltree_document *doc, const char *text);

/* ---- Tree edits (0, or -1). ---- */
ZAM_EXPORT t_zam_err xmltree_node_appendchild(t_xmltree_node *parent, t_xmltree_node *child);
ZAM_EXPORT t_zam_err xmltree_node_insertbefore(t_xmltree_node *parent, t_xmltree_node *child, t_xmltree_node *ref);
ZAM_EXPORT t_zam_err xmltree_node_replacechild(t_xmltree_node *parent, t_xmltree_node *child, t_xmltree_node *old);
ZAM_EXPORT t_zam_err xmltree_node_removechild(t_xmltree_node *parent, t_xmltree_node *child);
ZAM_EXPORT t_zam_err xmltree_node_removeallchildren(t_xmltree_node *node);
ZAM_EXPORT t_atom_long xmltree_node_haschildnodes(t_xmltree_node *node);
ZAM_EXPORT t_zam_err xmltree_node_clonenode(t_xmltree_node *node, t_atom_long deep);
ZAM_EXPORT t_zam_err xmltree_text_splittext(t_xmltree_text *node, t_atom_long offset);
ZAM_EXPORT t_zam_err xmltree_cdata_splittext(t_xmltree_cdata *node, t_atom_long offset);
/* A new list (free it with linklist_chuck) of every node named name, depth
 * first in document order from the node itself; null when none. */
ZAM_EXPORT t_linklist *xmltree_document_getelementsbytagname(t_xmltree_document *doc, t_symbol *name);
ZAM_EXPORT t_linklist *xmltree_element_getelementsbytagname(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_atom_long xmltree_element_symcompare(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_atom_long xmltree_attr_symcompare(t_xmltree_attribute *attr, t_symbol *name);

/* ---- Node value. ---- */
ZAM_EXPORT t_zam_err xmltree_node_nodevalue(t_xmltree_node *node, void *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err xmltree_node_getnodevalue(t_xmltree_node *node, void *s, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err xmltree_node_setnodevalasstring(t_xmltree_node *node, const char *text);
ZAM_EXPORT t_zam_err xmltree_node_getnodevalasstring(t_xmltree_node *node, t_atom_long *len, char **text);
ZAM_EXPORT t_symbol *xmltree_node_getnodevalue_sym(t_xmltree_node *node);
ZAM_EXPORT t_atom_long xmltree_node_getnodevalue_long(t_xmltree_node *node);
ZAM_EXPORT t_atom_float xmltree_node_getnodevalue_float(t_xmltree_node *node);
ZAM_EXPORT t_zam_err xmltree_node_nodevalue_sym(t_xmltree_node *node, t_symbol *value);
ZAM_EXPORT t_zam_err xmltree_node_nodevalue_long(t_xmltree_node *node, t_atom_long value);
ZAM_EXPORT t_zam_err xmltree_node_nodevalue_float(t_xmltree_node *node, t_atom_float value);
/* Copy at most n values; answer the number of value atoms the node holds. */
ZAM_EXPORT t_atom_long xmltree_node_getnodevalue_sym_array(t_xmltree_node *node, t_atom_long n, t_symbol **values);
ZAM_EXPORT t_atom_long xmltree_node_getnodevalue_long_array(t_xmltree_node *node, t_atom_long n, t_atom_long *values);
ZAM_EXPORT t_atom_long xmltree_node_getnodevalue_float_array(t_xmltree_node *node, t_atom_long n,
                                                             t_atom_float *values);
/* Set n values (at most 2,048). */
ZAM_EXPORT t_zam_err xmltree_node_nodevalue_sym_array(t_xmltree_node *node, t_atom_long n, t_symbol **values);
ZAM_EXPORT t_zam_err xmltree_node_nodevalue_long_array(t_xmltree_node *node, t_atom_long n, t_atom_long *values);
ZAM_EXPORT t_zam_err xmltree_node_nodevalue_float_array(t_xmltree_node *node, t_atom_long n, t_atom_float *values);

/* ---- Character data (text, comment, CDATA). ---- */
ZAM_EXPORT t_zam_err xmltree_charnode_appenddata(t_xmltree_charnode *node, const char *text);
ZAM_EXPORT t_zam_err xmltree_charnode_insertdata(t_xmltree_charnode *node, t_atom_long offset, const char *text);
ZAM_EXPORT t_zam_err xmltree_charnode_deletedata(t_xmltree_charnode *node, t_atom_long offset, t_atom_long count);
ZAM_EXPORT t_zam_err xmltree_charnode_replacedata(t_xmltree_charnode *node, t_atom_long offset, t_atom_long count,
                                                  const char *text);
/* A new copy (sysmem_freeptr), or null when the node has no data. */
ZAM_EXPORT char *xmltree_charnode_substringdata(t_xmltree_charnode *node, t_atom_long offset, t_atom_long count);

/* ---- Elements and attributes. ---- */
ZAM_EXPORT t_zam_err xmltree_element_getattribute(t_xmltree_element *el, t_symbol *name, t_atom_long *argc,
                                                  t_atom **argv);
ZAM_EXPORT t_zam_err xmltree_element_setattribute(t_xmltree_element *el, t_symbol *name, t_atom_long argc,
                                                  t_atom *argv);
ZAM_EXPORT t_zam_err xmltree_element_removeattribute(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_xmltree_attribute *xmltree_element_getattributenode(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_zam_err xmltree_element_setattributenode(t_xmltree_element *el, t_xmltree_attribute *attr);
ZAM_EXPORT t_zam_err xmltree_element_removeattributenode(t_xmltree_element *el, t_xmltree_attribute *attr);
ZAM_EXPORT t_symbol *xmltree_element_getattribute_sym(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_atom_long xmltree_element_getattribute_long(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_atom_float xmltree_element_getattribute_float(t_xmltree_element *el, t_symbol *name);
ZAM_EXPORT t_zam_err xmltree_element_setattribute_sym(t_xmltree_element *el, t_symbol *name, t_symbol *value);
ZAM_EXPORT t_zam_err xmltree_element_setattribute_long(t_xmltree_element *el, t_symbol *name, t_atom_long value);
ZAM_EXPORT t_zam_err xmltree_element_setattribute_float(t_xmltree_element *el, t_symbol *name, t_atom_float value);
ZAM_EXPORT t_atom_long xmltree_element_getattribute_sym_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                              t_symbol **values);
ZAM_EXPORT t_zam_err xmltree_element_setattribute_sym_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                            t_symbol **values);
ZAM_EXPORT t_atom_long xmltree_element_getattribute_long_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                               t_atom_long *values);
ZAM_EXPORT t_zam_err xmltree_element_setattribute_long_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                             t_atom_long *values);
ZAM_EXPORT t_atom_long xmltree_element_getattribute_float_array(t_xmltree_element *el, t_symbol *name,
                                                                t_atom_long n, t_atom_float *values);
ZAM_EXPORT t_zam_err xmltree_element_setattribute_float_array(t_xmltree_element *el, t_symbol *name, t_atom_long n,
                                                              t_atom_float *values);

/* ---- Documents. ---- */
/* Reads the file named by the first argument (a symbol, found on the
 * search path; without one an open dialog asks), replacing the children.
 * 0, or -1. */
ZAM_EXPORT t_zam_err xmltree_document_read(t_xmltree_document *doc, t_symbol *s, t_atom_long argc, t_atom *argv);
/* Parses len bytes of text into the document, adding to its children.
 * 0, -1 for malformed text, -4 when no parser could be made. */
ZAM_EXPORT t_zam_err xmltree_document_read_frombuffer(t_xmltree_document *doc, const char *text, t_atom_long len);
/* Writes the document to the file named by the first argument (a symbol;
 * without one a save dialog asks).  0 when written or when the dialog was
 * cancelled; -1 when the file cannot be created or written, or when a
 * piece of text does not convert to the document's encoding (posted). */
ZAM_EXPORT t_zam_err xmltree_document_write(t_xmltree_document *doc, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err xmltree_document_createheader(t_xmltree_document *doc, t_symbol *encoding);
ZAM_EXPORT t_zam_err xmltree_document_createprocessinginstruction(t_xmltree_document *doc, t_symbol *target,
                                                                  t_symbol *data);
ZAM_EXPORT t_zam_err xmltree_document_filename(t_xmltree_document *doc, void *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT void xmltree_document_print(t_xmltree_document *doc);
/* Writes the node (an element with its attributes and children, or a
 * character node) as indented text at depth tabs to an open file, in the
 * encoding of its owner document.  0, or -1 (nothing for a null node or
 * file; text that does not convert is not written). */
ZAM_EXPORT t_zam_err xmltree_node_write(t_xmltree_node *node, t_filehandle fh, t_atom_long depth);

/* The parser's event handlers, in the form expat calls them, with the
 * document as the user data: each adds what the event makes at the
 * document's current node (the document itself outside a parse).  The
 * default and document-type events are ignored. */
ZAM_EXPORT void xmltree_document_xmlparse_element_start(void *doc, const char *name, const char **atts);
ZAM_EXPORT void xmltree_document_xmlparse_element_end(void *doc, const char *name);
ZAM_EXPORT void xmltree_document_xmlparse_characterdata(void *doc, const char *s, int len);
ZAM_EXPORT void xmltree_document_xmlparse_cdata_start(void *doc);
ZAM_EXPORT void xmltree_document_xmlparse_cdata_end(void *doc);
ZAM_EXPORT void xmltree_document_xmlparse_comment(void *doc, const char *data);
ZAM_EXPORT void xmltree_document_xmlparse_default(void *doc, const char *s, int len);
ZAM_EXPORT void xmltree_document_xmlparse_doctype_start(void *doc, const char *name, const char *sysid,
                                                        const char *pubid, int has_internal_subset);
ZAM_EXPORT void xmltree_document_xmlparse_doctype_end(void *doc);
/* A new text with "&quot;", "&amp;", "&lt;" and "&gt;" turned back into
 * their characters and *len its length, or null when none occurs. */
ZAM_EXPORT char *xmltree_unconvert_entities(const char *text, t_atom_long *len);

ZAM_EXTERN_C_END
#endif
