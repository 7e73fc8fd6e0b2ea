/*
 * The related-pages index of the documentation.
 *
 * The documentation is a folder tree of XML pages inside the folder "docs"
 * of the search path: vignettes, reference pages and tutorial chapters,
 * each kind split into groups by subfolder.  The index, built once at
 * start-up by the documentation window's class set-up, holds for each
 * group (keyed by the symbol "<folder>|<subfolder>") its pages in menu
 * order, each with its base name, the display name read from the page and
 * the patcher file the page links to.  Only the first 2,048 bytes of a
 * page are read; a page marked private is left out.
 *
 * Records are plain memory that lasts for the whole run.  Main thread.
 */
#ifndef ZAM_DOCRELATED_H
#define ZAM_DOCRELATED_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

/* The most a page's head gives: the bytes read of each page. */
#define DOCRELATED_HEAD_BYTES 2048

/* One page of a group. */
typedef struct _docrelated_entry {
    t_symbol *basename;    /* the file name up to the suffix */
    t_symbol *displayname; /* the page's name, or null; the base name for groups read without a name key */
    t_symbol *linkedfile;  /* the file named by the page's link key, or null */
} t_docrelated_entry;

/* One group: the pages of one subfolder. */
typedef struct _docrelated_group {
    t_linklist *entries;   /* t_docrelated_entry records, sorted */
    t_symbol *suffix;      /* the file-name suffix of the group's pages */
    char hasfilelinks;     /* set when some entry has a linked file */
    t_atom_long refgroup;  /* 1 for reference-page groups */
} t_docrelated_group;

/* Scans the subfolder of folder in "docs" for files whose name holds
 * suffix and stores the group in the index (replacing an earlier scan of
 * the same group).  namekey and linkkey may be null.  Missing folders and
 * unreadable files are skipped without a message. */
ZAM_EXPORT void docwindow_buildrelated(const char *folder, const char *suffix, const char *subfolder,
                                       const char *namekey, const char *linkkey, t_atom_long refgroup);
/* Scans the eight documentation groups, in their fixed order. */
ZAM_EXPORT void docwindow_related_buildall(void);
/* The group stored under a key ("<folder>|<subfolder>"), or null. */
ZAM_EXPORT t_docrelated_group *docwindow_related_getgroup(t_symbol *key);

/* Reads the "name" attribute of the first element start tag holding key
 * from page text, without parsing the XML: the value (entities turned back
 * into characters) into out, at most outsize - 1 bytes and terminated.
 * With isprivate, *isprivate becomes 1 when the same tag carries a
 * "private" attribute with a non-zero number, else 0.  0 when a non-empty
 * value was read, -1 otherwise. */
ZAM_EXPORT short getxmlkeystr(const char *text, const char *key, char *out, size_t outsize, char *isprivate);
/* Nonzero when entry a goes before entry b in a group's menu. */
ZAM_EXPORT t_atom_long docwindow_related_sort(const t_docrelated_entry *a, const t_docrelated_entry *b);
/* The group key of a page URL ("<folder>|<subfolder>" of the folders
 * holding the page), or null. */
ZAM_EXPORT t_symbol *docwindow_related_parsekey(const char *url);
/* Nonzero when the entry's base name is name. */
ZAM_EXPORT t_atom_long docwindow_related_match(const t_docrelated_entry *e, const char *name);

ZAM_EXTERN_C_END
#endif
