/*
 * File types, suffixes and sniffers; file kinds.
 *
 * Files are classified by four-character type codes ('JSON', 'TEXT',
 * 'zamb', 'iLaX', 'zx@c', ...).  Files on disk carry only name suffixes and
 * contents, so the type of a file comes from the table that ties suffixes to
 * types, from its nature as a package, or from sniffing its first bytes.
 *
 * A type code holds its four characters in one 32-bit number, the first
 * character in the most significant byte ('TEXT' is 0x54455854).
 *
 * Name buffers: every name and suffix buffer a caller hands in holds at least
 * FILEFORMAT_NAME_CHARS bytes; results are cut to fit and always terminated.
 *
 * A type list is an array of type codes and a count; a count of 0 or less
 * (or a null array) means any type.
 */
#ifndef ZAM_FILETYPE_H
#define ZAM_FILETYPE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef t_uint32 t_fourcc;

/* Size of the name buffers the file-type functions write into. */
#define FILEFORMAT_NAME_CHARS 2048
/* Bytes a sniffer may examine at most. */
#define FILEFORMAT_SNIFF_BYTES 256

/* One row of the file-type table, in registration order. */
typedef struct _filemap {
    t_symbol *suffix;       /* with its dot, as registered; compared without regard to case */
    t_fourcc type;          /* the file type */
    t_atom_long nosub;      /* 1: the suffix belongs to the name and is never removed */
    t_symbol *description;  /* text for open and save dialogs; the empty symbol when none */
    short ambiguous;        /* 1 when another row has the same suffix (such files are sniffed) */
} t_filemap;

/* A sniffer's test: nonzero when the bytes are of the sniffer's type.
 * file: the open file, or null (memory blocks, and files read by the
 * kernel's own reader); bytes: the leading bytes from offset (always 0);
 * count: bytes available, at most the sniffer's byte number; size: the
 * length of the file or block; data: the sniffer's data. */
typedef t_atom_long (*t_sniffer_fn)(void *file, const unsigned char *bytes, t_atom_long offset,
                                    t_atom_long count, t_ptr_int size, void *data);

/* One sniffer, in installation order; at most one per type. */
typedef struct _sniffer {
    t_fourcc type;
    t_atom_long bytes;  /* leading bytes it examines (at most FILEFORMAT_SNIFF_BYTES) */
    t_sniffer_fn test;
    void *data;
} t_sniffer;

/* ---- The table. ---- */

/* Makes the type table and the sniffer list with the start-up rows and
 * sniffers; later calls do nothing. */
ZAM_EXPORT void fileformat_init(void);
/* Registers a suffix ("." included) for a type.  When a row with the same
 * suffix (any case) and type exists, only its description is replaced.
 * Every row of that suffix is then marked ambiguous when there are two or
 * more.  A kind other than the empty symbol also receives the pair
 * (filekind_add).  description and kind may be null. */
ZAM_EXPORT void fileformat_add(t_symbol *suffix, t_fourcc type, t_atom_long nosub,
                               t_symbol *description, t_symbol *kind);
/* Adds a sniffer unless the type has one: 0, ZAM_ERR_DUPLICATE when the type
 * already has a sniffer (the caller keeps its data), -1 for a null test. */
ZAM_EXPORT t_zam_err fileformat_installsniffer(t_fourcc type, t_sniffer_fn test, t_atom_long bytes,
                                               void *data);
/* The "definesniffer" message: argv[0] names the type; each further atom is
 * one pattern byte ("*" any byte, another symbol its first character, a long
 * its value, anything else any byte). */
ZAM_EXPORT void fileformat_definesniffer(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
/* The generic data sniffer: data is an array of 16-bit values, one per
 * byte, each a byte value or -1 for any byte; the array is as long as the
 * sniffer's byte number.  A file shorter than the pattern never matches. */
ZAM_EXPORT t_atom_long fileformat_matchdatasniffer(void *file, const unsigned char *bytes,
                                                   t_atom_long offset, t_atom_long count,
                                                   t_ptr_int size, void *data);

/* List tests (item, data) -> nonzero on a match.
 * findbysuffix: data is the suffix text (const char *), any case;
 * findunique: data is a t_filemap whose suffix and type must both match;
 * findbytype: data points at a t_fourcc (items are t_filemap);
 * findsniffer: data points at a t_fourcc (items are t_sniffer). */
ZAM_EXPORT t_atom_long fileformat_findbysuffix(void *item, void *data);
ZAM_EXPORT t_atom_long fileformat_findunique(void *item, void *data);
ZAM_EXPORT t_atom_long fileformat_findbytype(void *item, void *data);
ZAM_EXPORT t_atom_long fileformat_findsniffer(void *item, void *data);

/* The "formats" message: one line per row. */
ZAM_EXPORT void fileformat_printlist(void);

/* ---- Suffixes of names. ---- */

/* dst = the name from its last '.' on (the whole name when it starts with
 * its only dot), or empty. */
ZAM_EXPORT void fileformat_suffix(const char *name, char *dst);
/* dst = the name from its second-to-last '.' on, or empty with fewer than
 * two dots. */
ZAM_EXPORT void fileformat_suffix2(const char *name, char *dst);
/* Splits at the last '.' at position 1 or later; without one, suffix is
 * empty and base the whole name. */
ZAM_EXPORT void fileformat_divide(const char *name, char *suffix, char *base);
/* 1 when the name has a suffix, with type = its first row's type or 0;
 * 0 (type 0) without a suffix. */
ZAM_EXPORT t_atom_long fileformat_type(const char *name, t_fourcc *type);
/* 1 when the suffix's first row has one of the types (type set), base
 * receiving the name without the suffix; else 0. base may be null. */
ZAM_EXPORT t_atom_long fileformat_match(const char *name, const t_fourcc *types, t_atom_long n,
                                        char *base, t_fourcc *type);
/* The first row of a suffix: its type or 0; its description or null; 1 when
 * it exists and its suffix may be removed. */
ZAM_EXPORT t_fourcc fileformat_suffixtotype(const char *suffix);
ZAM_EXPORT t_symbol *fileformat_suffixtodesc(const char *suffix);
ZAM_EXPORT t_atom_long fileformat_subok(const char *suffix);
/* The suffixes (and descriptions) of every row of the type, in table order.
 * *count holds the capacity of the arrays on entry and the number stored on
 * return.  descriptions may be null. */
ZAM_EXPORT void fileformat_typetosuffix(t_fourcc type, t_symbol **suffixes, t_atom_long *count);
ZAM_EXPORT void fileformat_typetosuffix_description(t_fourcc type, t_symbol **suffixes,
                                                    t_symbol **descriptions, t_atom_long *count);
/* 1 when the name has no suffix or its suffix is one of the type's. */
ZAM_EXPORT t_atom_long fileformat_suffixcouldmap(const char *name, t_fourcc type);
/* dst = the name's suffix when it is registered for one of the types, else
 * empty; for ".xml" the two-dot suffix is taken when it too is registered. */
ZAM_EXPORT void fileformat_typesuffix(const char *name, char *dst, const t_fourcc *types,
                                      t_atom_long n);
/* Removes, in place, the suffix found by fileformat_typesuffix, unless its
 * first row forbids removal and nosub is 0. */
ZAM_EXPORT void fileformat_stripsuffix(char *name, const t_fourcc *types, t_atom_long n);
ZAM_EXPORT void fileformat_stripsuffixnosub(char *name, const t_fourcc *types, t_atom_long n,
                                            t_atom_long nosub);
/* strcmp(a, b); when they differ and n > 0, a without its suffix against b. */
ZAM_EXPORT t_atom_long fileformat_strcmp(const char *a, const char *b, const t_fourcc *types,
                                         t_atom_long n);

/* ---- Types as text. ---- */

/* text receives the four characters and a terminator (5 bytes). */
ZAM_EXPORT void fileformat_typetostring(t_fourcc type, char *text);
/* The first four characters, padded with spaces. */
ZAM_EXPORT void fileformat_symtofiletype(t_symbol *s, t_fourcc *type);
/* The four characters with trailing spaces removed, as a symbol. */
ZAM_EXPORT void fileformat_filetypetosym(t_fourcc type, t_symbol **s);

/* ---- Packages. ---- */

/* 1 when the referenced item is a package, with its extension (without
 * the dot, in a new block the caller frees with sysmem_freeptr) and its
 * type; either out-pointer may be null. */
struct _fileref;
ZAM_EXPORT t_atom_long fileformat_ispackage(struct _fileref *ref, char **extension, t_fourcc *type);
/* 1 when the item is a package (a folder that counts as one file), with
 * suffix = "." and its extension (at most 255 characters) and type = its
 * type; suffix may be null. */
ZAM_EXPORT t_atom_long fileformat_ispkg(const char *name, short path, char *suffix, t_fourcc *type);
/* 1 when items of the type are packages ('APPL', and the document types the
 * application declares as packages). */
ZAM_EXPORT t_atom_long fileformat_typeisfolder(t_fourcc type);

/* ---- Sniffing. ---- */

/* 1 with type set when a sniffer (of the listed types, in list order; else
 * all, in installation order) recognises the file's first bytes; else 0. */
ZAM_EXPORT t_atom_long fileformat_sniff(const char *name, short path, t_fourcc *type,
                                        const t_fourcc *types, t_atom_long n);
/* The same over the first FILEFORMAT_SNIFF_BYTES bytes of a memory block. */
ZAM_EXPORT t_atom_long fileformat_sniffdata(const void *data, t_ptr_int length, t_fourcc *type,
                                            const t_fourcc *types, t_atom_long n);
/* Sniffs among the types of every row sharing the row's suffix. */
ZAM_EXPORT t_atom_long fileformat_sniffambiguous(const char *name, short path, const t_filemap *entry,
                                                 t_fourcc *type);
/* The type of a file from its nature as a package or folder ('fold'), its
 * suffix, and (when sniff is set) its contents: 1 when a type is found. */
ZAM_EXPORT t_atom_long fileformat_filetype(const char *name, short path, t_fourcc *type,
                                           const t_fourcc *types, t_atom_long n, t_atom_long sniff);
/* The same with the package and folder test switchable. */
ZAM_EXPORT t_atom_long fileformat_filetype_foldertest(const char *name, short path, t_fourcc *type,
                                                      const t_fourcc *types, t_atom_long n,
                                                      t_atom_long sniff, t_atom_long foldertest);

/* ---- File kinds. ---- */

/* A named class of documents ("patcher", "helpfile", ...), an object of the
 * class "filekind" with the attributes "parent", "name", "showextension",
 * "definedpath" and "definedfoldername". */
typedef struct _filekind t_filekind;

/* Ties a suffix and type to a kind, making the kind on first use; a pair
 * that already has a kind keeps it.  description may be null. */
ZAM_EXPORT void filekind_add(t_symbol *kind, t_symbol *suffix, t_fourcc type, t_symbol *description);
/* The "definekind" message: argv[0] the kind's name, then "@parent",
 * "@showextension" and "@folder" with their values. */
ZAM_EXPORT void filekind_define(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
/* 0 with the kind of the named file, or -1 when no kind applies. */
ZAM_EXPORT t_zam_err filekind_getobj(const char *name, short path, t_filekind **kind);
/* 0 with the kind's name; -1 with "folder" for a folder, "file" otherwise,
 * when no kind applies. */
ZAM_EXPORT t_zam_err filekind_getname(const char *name, short path, t_symbol **kindname);
/* 0 with a new array (sysmem_newptr; allocated = 1) of the types of the
 * kind's pairs in pair order; count 0, types null and allocated 0 when it
 * has none; -1 (count 0) when there is no such kind. */
ZAM_EXPORT t_zam_err filekind_getfiletypes(t_symbol *kind, t_atom_long *count, t_fourcc **types,
                                           char *allocated);
/* The value of an attribute of a kind, as an atom output pair (the
 * caller's array when *argc is nonzero and *argv non-null, else a new one
 * from sysmem_newptr); -1 when there is no such kind or attribute. */
ZAM_EXPORT t_zam_err filekind_getproperty(t_symbol *kind, t_symbol *attr, t_atom_long *argc,
                                          t_atom **argv);
/* The "dumpkinds" message: every (suffix, type) mapping and its kind. */
ZAM_EXPORT void filekind_dump(void);

ZAM_EXTERN_C_END
#endif
