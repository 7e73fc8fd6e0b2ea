/*
 * Path IDs, path names, and file and folder operations by path ID.
 *
 * A folder is named by a path ID, a small signed number that stands for one
 * folder for the whole run:
 *   negative  a folder of the path table (the same folder always gives the
 *             same ID; IDs are never released);
 *   0         the default folder;
 *   positive  an open collective.
 * A file is always named by a path ID and a file name.  A file name given
 * with a negative path ID is one name inside that folder: it may not contain
 * '/', nor be "." or "..".  With path ID 0 a name that contains separators is
 * a path name.
 *
 * Path names are UTF-8 texts of at most PATH_NAME_MAXLEN characters; every
 * name buffer a caller hands in holds at least PATH_CHAR_MAX bytes.  The
 * kernel's absolute form is the volume name, a colon and the slash-separated
 * path inside the volume ("Boot:/home/me/patch.zampat").  The boot volume is
 * named "Boot" and is the root "/" of the system; every other mounted file
 * system is a volume named after its mount point's last name.  Names handed
 * to the operating system are POSIX names.
 *
 * The file and folder operations answer 0 for success and -1 (or one of the
 * PATH_ERR_ codes where said) for failure, and post nothing unless said.
 */
#ifndef ZAM_PATH_H
#define ZAM_PATH_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Size of every path-name buffer, and the longest path name. */
#define PATH_CHAR_MAX 2048
#define PATH_NAME_MAXLEN 2047
/* The longest name of one item inside a folder, in bytes. */
#define PATH_FILENAME_MAXLEN 255

/* The name of the boot volume. */
#define PATH_BOOT_VOLUME "Boot"
/* The support folder inside the application folder, and the volume name
 * that stands for it in path names. */
#define PATH_SUPPORT_FOLDER "Velmor '19"
#define PATH_SUPPORT_VOLUME "V19"

/* Separator styles of path names: colon, slash, backslash (any other value
 * is the slash style). */
enum { PATH_STYLE_COLON = 2, PATH_STYLE_SLASH = 3, PATH_STYLE_BACKSLASH = 4 };

/* Kinds of path names: 0 keeps the name's own kind; 1 absolute (volume
 * form); 2 relative to the application folder; 3 and 5 boot form (the POSIX
 * form: the boot volume is the root, another volume the folder of that name
 * inside /Volumes); 4 relative to the support folder ("V19" volume). */
enum {
    PATH_KIND_KEEP = 0,
    PATH_KIND_ABSOLUTE = 1,
    PATH_KIND_RELATIVE = 2,
    PATH_KIND_BOOT = 3,
    PATH_KIND_SUPPORT = 4,
    PATH_KIND_BOOT_ALT = 5
};

/* Error codes of the file system operations. */
enum {
    PATH_ERR_DISKFULL = -34,     /* no space left */
    PATH_ERR_IO = -36,           /* any other failure of the system */
    PATH_ERR_BADNAME = -37,      /* empty, too long or not a plain name */
    PATH_ERR_EOF = -39,          /* end of file */
    PATH_ERR_POSITION = -40,     /* a position before the start */
    PATH_ERR_TOOMANYFILES = -42, /* no more open files */
    PATH_ERR_NOTFOUND = -43,     /* no such file or folder */
    PATH_ERR_BUSY = -47,         /* item in use */
    PATH_ERR_DUPLICATE = -48,    /* an item of that name exists */
    PATH_ERR_WRITEPERM = -61,    /* not open for writing */
    PATH_ERR_NOTFOLDER = -120,   /* a folder was expected */
    PATH_ERR_NOTAFILE = -1302,   /* a file was expected */
    PATH_ERR_ACCESS = -5000      /* permission denied, read-only */
};

/* The system's reference of an item: its POSIX name (symbolic links of
 * folders resolved). */
typedef struct _fsref {
    char fsr_name[PATH_CHAR_MAX];
} t_fsref;

/* A folder record: its path ID (0 while not registered) and its reference. */
typedef struct _pathobject {
    short po_id;
    t_fsref po_ref;
} t_pathobject;

/* File information. */
typedef struct _fileinfo {
    t_uint32 type;    /* four-char file type */
    t_uint32 creator; /* four-char creator (none on this system: 0) */
    t_uint32 unused;
    t_uint32 flags;   /* PATH_FILEINFO_ flags */
} t_fileinfo;

enum {
    PATH_FILEINFO_ALIAS = 1,  /* the item is an alias (a symbolic link) */
    PATH_FILEINFO_FOLDER = 2, /* the item is a folder */
    PATH_FILEINFO_BUNDLE = 4  /* the item carries the has-bundle flag */
};

/* One item (file, package or folder) and what is known of it. */
typedef struct _fileref {
    t_uint32 fr_flags;  /* FILEREF_ flags */
    short fr_parent;    /* the folder that holds the item; 0 until asked */
    t_fsref fr_ref;     /* the item's reference */
    t_symbol *fr_name;  /* its last name, cached */
    t_uint32 fr_type;   /* four-char type; 'fold' for a plain folder */
    t_uint32 fr_creator;
    t_uint32 fr_package; /* FILEREF_PACKAGE_ state */
} t_fileref;

enum { FILEREF_FOLDER = 1, FILEREF_ISPACKAGE = 2, FILEREF_TYPEKNOWN = 4 };
enum { FILEREF_PACKAGE_UNKNOWN = 0, FILEREF_PACKAGE_YES = 1, FILEREF_PACKAGE_FILE = 2 };

/* The state of one folder iteration. */
typedef struct _folderstate t_folderstate;

/* Folder iteration flags: bit 0 packages count as folders, bit 1 sniff
 * contents for types. */
enum { PATH_FOLDER_PACKAGES_AS_FOLDERS = 1, PATH_FOLDER_SNIFF = 2 };

/* The four-char type of folders. */
#define PATH_TYPE_FOLDER ZAM_FOURCC('f', 'o', 'l', 'd')

/* ---- The path table and path IDs. ---- */

/* The ID of a folder record: its own ID when nonzero, else the ID of an
 * equal record already in the table (written into the record), else a new
 * one.  0 only when the table is full. */
ZAM_EXPORT short pathobject_genpath(t_pathobject *rec);
ZAM_EXPORT short pathobject_genpath_dir(t_pathobject *rec);
ZAM_EXPORT short pathobject_genpath_pack(t_pathobject *rec, short flag);
/* Copies the record of a path ID (0: the default folder) into rec; -1 for
 * null pointers, positive IDs and IDs that name no folder. */
ZAM_EXPORT short pathobject_frompath(t_pathobject *rec, short path);
/* The table's own record of a path ID (0: the default folder), or null. */
ZAM_EXPORT t_pathobject *path_indexlookup(short path);
/* New copies (sysmem_newptr) of a folder record, or null. */
ZAM_EXPORT t_pathobject *pathobject_newfrompath(short path);
ZAM_EXPORT t_pathobject *pathobject_newfromstring(const char *name);
/* 1 when both records name the same folder; null records are unequal. */
ZAM_EXPORT short pathobject_equal(const t_pathobject *a, const t_pathobject *b);
/* Record and system reference; fromfsref fails (-1) unless the reference
 * names a folder. */
ZAM_EXPORT short pathobject_fromfsref(t_pathobject *rec, const t_fsref *ref);
ZAM_EXPORT short pathobject_tofsref(const t_pathobject *rec, t_fsref *ref);
/* The folder that holds a folder (-1 for a volume root). */
ZAM_EXPORT short pathobject_getparent(const t_pathobject *rec, t_pathobject *out);
ZAM_EXPORT short pathobject_getparent_inplace(t_pathobject *rec);
/* A named subfolder; -1 when the item is missing or no folder. */
ZAM_EXPORT short pathobject_subfolder(const t_pathobject *parent, const char *name, t_pathobject *out);
ZAM_EXPORT short pathobject_subfolder_inplace(t_pathobject *rec, const char *name);
/* -1 when the folder is a volume root or cannot be asked; else 0. */
ZAM_EXPORT short pathobject_isroot(const t_pathobject *rec);
/* The folder's own name (the volume name for a volume root). */
ZAM_EXPORT short pathobject_getname(const t_pathobject *rec, char *name);
/* The absolute path name of a folder. */
ZAM_EXPORT short pathobject_tostring(const t_pathobject *rec, char *out);
/* The record of the folder a path name names; -1 unless it is a folder. */
ZAM_EXPORT short pathobject_fromstring(t_pathobject *rec, const char *name);
/* Parses a path name into a folder record and a file name: a folder that is
 * no package gives its own record and an empty name, anything else its
 * parent and its name.  Symbolic links are resolved unless flags bit 0 is
 * set.  The item must exist. */
ZAM_EXPORT short pathobject_parse(const char *name, t_pathobject *rec, char *filename, t_atom_long flags);

/* The ID of a folder reference (0 when it is no folder). */
ZAM_EXPORT short path_fromfsref(const t_fsref *ref);
/* The reference of a file in a folder, or of the folder when name is null. */
ZAM_EXPORT short path_tofsref(short path, const char *name, t_fsref *out);
/* The older call for a file's record, which is its reference here: of
 * the named file in the folder, or of the folder when name is null.  0;
 * PATH_ERR_NOTFOUND (the record filled in all the same) when the
 * folder holds no such file; -1 for an unknown folder or a file inside a
 * collective; PATH_ERR_BADNAME for a name that is no plain name. */
ZAM_EXPORT short path_tospec_obsolete(short path, const char *name, t_fsref *out);
/* The ID of a named subfolder; 0 or -1. */
ZAM_EXPORT short path_getpath(short path, const char *name, short *outpath);
/* A folder's own name and its parent's ID. */
ZAM_EXPORT short path_getname(short path, char *name, short *parent);
/* -1 when the folder is a volume root or unknown; else 0. */
ZAM_EXPORT short path_isroot(short path);

/* ---- Fixed folders. ---- */

ZAM_EXPORT short path_getapppath(void);
/* The support folder; 0 until set. */
ZAM_EXPORT short path_getsupportpath(void);
/* The application bundle's Contents folder; 0 when the application is no
 * bundle. */
ZAM_EXPORT short path_contentspath(void);
/* 0 and the ID of the application's resources folder, or -1. */
ZAM_EXPORT short path_getappresourcespath(short *id);
/* The per-run temporary folder (made on first use, mode 0700); 0 on failure. */
ZAM_EXPORT short path_tempfolder(void);
/* The user's desktop folder; 0 when there is none. */
ZAM_EXPORT short path_desktopfolder(void);
/* Records the application's reference (the first start-up step). */
ZAM_EXPORT void path_getappfileref(void);
/* Start-up of the path module. */
ZAM_EXPORT void path_init(void);

/* ---- Path names. ---- */

/* Converts a name to a separator style and a kind; 0 or -1 (dst empty).
 * Names longer than PATH_NAME_MAXLEN, and results that would be, are
 * refused. */
ZAM_EXPORT short path_nameconform(const char *src, char *dst, t_atom_long style, t_atom_long kind);
/* The style of a name: PATH_STYLE_SLASH, _COLON or _BACKSLASH; -1 without
 * separators. */
ZAM_EXPORT short path_getstyle(const char *name);
/* The first separator of a name ('/', '\\' or ':'), 0 when none. */
ZAM_EXPORT char path_getseparator(const char *name);
/* 1 when the name begins with ':' (kind 1) or "./" or ".\\" (kind 2). */
ZAM_EXPORT short path_nameisrelative(const char *name, t_atom_long *kind);
/* 1 when the name is relative or holds a separator; flag set when it is
 * relative, begins with its first separator, or that separator is not '/'. */
ZAM_EXPORT short path_namehasseparators(const char *name, t_atom_long *flag);
/* The part after the last separator. */
ZAM_EXPORT void path_namefrompathname(const char *name, char *out);
/* The last component, one trailing separator removed. */
ZAM_EXPORT void path_lastname(const char *name, char *out);
/* Splits at the last separator into folder part and last component; the
 * low byte of the result is 1 when a trailing '/' was dropped. */
ZAM_EXPORT short path_splitnames(const char *name, char *folder, char *file);
/* out = folder name and file name joined by the separator (unless the
 * folder name ends in one); -1 (out empty) when too long. */
ZAM_EXPORT short path_concat(char *out, const char *folder, const char *name, char separator);
/* Appends the style's separator unless the name ends in a separator; -1
 * when too long. */
ZAM_EXPORT short path_finalseparator(char *name, t_atom_long style);
/* The absolute name of a file in a folder (the folder alone for an empty
 * name); with check set the item must exist. */
ZAM_EXPORT short path_topotentialname(short path, const char *name, char *out, short check);
ZAM_EXPORT short path_topathname(short path, const char *name, char *out);
/* The folder ID and file name of an existing path name; 0 or -1. */
ZAM_EXPORT short path_frompathname(const char *name, short *path, char *filename);
/* The same, but a file that does not exist yet gives its folder's ID. */
ZAM_EXPORT short path_frompotentialpathname(const char *name, short *path, char *filename);
/* The same from a zero-terminated UTF-16 name (exact: the item must exist). */
ZAM_EXPORT short path_fromunicodepathname(const t_uint16 *name, short *path, char *filename, short exact);
/* Resolves symbolic links of a name in a folder (path 0: a path name) and
 * answers the target's folder ID and last name (in name); a folder that is
 * no package answers its own ID and an empty name. */
ZAM_EXPORT short path_resolvefile(char *name, short path, short *outpath);
/* The same; without packflag every folder answers its own ID. */
ZAM_EXPORT short path_resolvefile_pack(char *name, short path, short *outpath, short packflag);
/* The boot-form name of a file as a new UTF-16 block (sysmem_newptr) and
 * its length in code units. */
ZAM_EXPORT short path_topotentialunicodename(short path, const char *name, t_uint16 **name16,
                                             t_atom_long *length);
/* Sends the application folder's absolute name, with a final separator, as
 * a message to the object bound to the symbol. */
ZAM_EXPORT void path_sendapppath(t_symbol *receiver);
/* The "pathtest" message: posts the conversion of a name. */
ZAM_EXPORT void path_test(const char *name);

/* ---- Older entries. ---- */

ZAM_EXPORT void path_getapp(void);
ZAM_EXPORT void path_getprefpaths(void);
ZAM_EXPORT void path_saveprefpaths(void);
ZAM_EXPORT void path_setpermanent(short path);
ZAM_EXPORT short path_setactionpath(short path);
ZAM_EXPORT short path_getlibraryspec(void *ref);
ZAM_EXPORT t_atom_long path_verbose(void);
/* The name and reference number of the volume with that index (from 1). */
ZAM_EXPORT short path_getindvolume(short index, char *name, short *refnum);
/* Copies the name into one static buffer and returns it. */
ZAM_EXPORT char *path_returnname(const char *name);
/* 1 when the name's suffix is of one of the listed types (type set). */
ZAM_EXPORT short path_extension(const char *name, t_uint32 *type, const t_uint32 *list, short n);
/* The application folder of the host plug-in edition. */
ZAM_EXPORT short path_zokf_apppath(t_pathobject *rec);

/* ---- File information. ---- */

ZAM_EXPORT short path_fileinfo(const char *name, short path, t_fileinfo *info);
ZAM_EXPORT short path_extendedfileinfo(const char *name, short path, t_fileinfo *info,
                                       const t_uint32 *typelist, short count, short sniff);
ZAM_EXPORT short path_setfileinfo(const char *name, short path, const t_fileinfo *info);
/* 1 when the item exists (path 0: the name may be a path name). */
ZAM_EXPORT short path_exists(short path, const char *name);
ZAM_EXPORT short path_fileisresource(const char *name, short path);
/* 1 when the item is a folder (with flag set: and no package). */
ZAM_EXPORT short path_namesfolder(short path, const char *name, short flag);
/* Size in bytes; -1 when missing or larger than 32 bits (the low 32 bits
 * are answered). */
ZAM_EXPORT short path_getfilesize(const char *name, short path, t_uint32 *size);
/* Dates in seconds since 1904 (32 bits); an empty name is the folder itself. */
ZAM_EXPORT short path_getfilemoddate(const char *name, short path, t_uint32 *date);
ZAM_EXPORT short path_getfilecreationdate(const char *name, short path, t_uint32 *date);
ZAM_EXPORT short path_setfilemoddate(const char *name, short path, t_uint32 date);
ZAM_EXPORT short path_getmoddate(short path, t_uint32 *date);
/* 64-bit dates in seconds since 1904; any pointer may be null. */
ZAM_EXPORT short fileref_getdates(t_fileref *ref, uint64_t *modified, uint64_t *accessed, uint64_t *created);
ZAM_EXPORT short fileref_setdates(t_fileref *ref, const uint64_t *modified, const uint64_t *accessed,
                                  const uint64_t *created);
ZAM_EXPORT short fileref_getsize(t_fileref *ref, uint64_t *size);
ZAM_EXPORT short path_setcustomiconbit(const char *name, short path, short flag);
ZAM_EXPORT short path_setfilealias(const char *name, short path, short flag);
ZAM_EXPORT short path_setpermissions(short path, const char *name, t_atom_long mode);

/* ---- Changes. ---- */

/* Deletes a file or an empty folder (a symbolic link itself, never its
 * target). */
ZAM_EXPORT short path_deletefile(const char *name, short path);
/* Renames an item inside its folder; an existing item of the new name is
 * never replaced. */
ZAM_EXPORT short path_renamefile(const char *oldname, short path, const char *newname);
/* Copies an item into a folder under a new name (null: the same name),
 * replacing an item of that name. */
ZAM_EXPORT short path_copyfile(short srcpath, const char *name, short dstpath, const char *newname);
/* Makes a new folder in the destination and copies the source folder's
 * items into it (subfolders by the same routine when recursive). */
ZAM_EXPORT short path_copyfolder(short srcpath, short dstpath, const char *name, t_atom_long recursive,
                                 short *newpath);
/* Creates a subfolder, or answers the existing one. */
ZAM_EXPORT short path_createfolder(short path, const char *name, short *newpath);
/* The same, but an existing folder of that name is first deleted with
 * everything in it. */
ZAM_EXPORT short path_createnewfolder(short path, const char *name, short *newpath);
/* Deletes a folder (or its named subfolder) with everything in it; symbolic
 * links inside are deleted, never followed. */
ZAM_EXPORT short path_deletefolder(short path, const char *name);
/* The file whose dates the next created files take (empty or null clears). */
ZAM_EXPORT void path_setexistingfile(const char *name, short path);
/* Replaces the destination's contents with the source's (one folder). */
ZAM_EXPORT short path_overwritefile(const char *srcname, short path, const char *dstname, t_uint32 type);

/* ---- Folder iteration. ---- */

ZAM_EXPORT t_folderstate *path_openfolder(short path);
/* 1 with the next item's name (up to PATH_NAME_MAXLEN bytes) and type, 0 at
 * the end. */
ZAM_EXPORT short path_foldernextfile(t_folderstate *state, t_uint32 *type, char *name, t_atom_long flags);
ZAM_EXPORT void path_closefolder(t_folderstate *state);

/* ---- Temporary files. ---- */

ZAM_EXPORT short path_tempfilename(const char *name, char *out, short *path);
ZAM_EXPORT short path_copytotempfile(short path, const char *name, short *temppath, char *tempname);
ZAM_EXPORT void path_appendtempfile(short path, const char *name);
ZAM_EXPORT void path_deletetempfiles(void);

/* ---- Bundles. ---- */

ZAM_EXPORT short path_getbundleplist(const char *name, short path, char *plistname, short *plistpath);
ZAM_EXPORT short path_getbundleexecutable(const char *name, short path, char *execname, short *execpath);
ZAM_EXPORT short path_getbundleresfile(const char *name, short path, char *resname, short *respath);
/* The names of the files in the bundle's resources folder, in a new array
 * (sysmem_newptr); count 0 and no array when there are none. */
ZAM_EXPORT short path_getbundlenamedresfiles(const char *name, short path, t_symbol ***names,
                                             t_atom_long *count, short *folder);

/* ---- References. ---- */

/* A reference as folder ID and name (a plain folder: its own ID, empty name). */
ZAM_EXPORT short path_fsreftopath(const t_fsref *ref, char *name, short *path);
ZAM_EXPORT short pathname_fromfsref(short *path, char *name, const t_fsref *ref);
ZAM_EXPORT short fileref_fromfsref(t_fileref *ref, const t_fsref *fs);
ZAM_EXPORT short fileref_fromstring(t_fileref *ref, const char *name);
ZAM_EXPORT short fileref_frompath(t_fileref *ref, short path, const char *name);
ZAM_EXPORT short fileref_tofsref(const t_fileref *ref, t_fsref *fs);
ZAM_EXPORT short fileref_tostring(t_fileref *ref, char *out);
ZAM_EXPORT t_symbol *fileref_getname(t_fileref *ref);
ZAM_EXPORT short fileref_getparent(t_fileref *ref, t_pathobject *out);
ZAM_EXPORT short fileref_getparentpath(t_fileref *ref);
ZAM_EXPORT short fileref_isfolder(t_fileref *ref);
/* 1 when the item counts as one file: a package or a plain file. */
ZAM_EXPORT short fileref_ispackage(t_fileref *ref);
ZAM_EXPORT void fileref_forcepackage(t_fileref *ref);
ZAM_EXPORT t_uint32 fileref_getfiletype(t_fileref *ref, short sniff);
/* Follows symbolic links to the final target. */
ZAM_EXPORT short fileref_resolvealias(t_fileref *ref);
/* The reference of a name in a folder (an empty name: the folder itself). */
ZAM_EXPORT short pathobject_getfileref_name(const t_pathobject *folder, t_fileref *ref, const char *name);
ZAM_EXPORT short pathobject_tofileref(const t_pathobject *rec, t_fileref *ref);
ZAM_EXPORT short pathobject_getfileref_potential(const t_pathobject *folder, t_fileref *ref, const char *name);

ZAM_EXTERN_C_END
#endif
