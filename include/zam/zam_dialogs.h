/*
 * Open, save and choose-folder dialogs, and the remembered dialog folders.
 *
 * Callers set prompts, a start folder, a pre-selected format and automatic
 * extension changes, then run a dialog; the dialogs run modally on the main
 * thread.  The remembered folders, keyed by four-char codes, are read from
 * and written to "zamdialogpaths.txt" in the preferences folder.
 */
#ifndef ZAM_DIALOGS_H
#define ZAM_DIALOGS_H
#include "zam_types.h"
#include "zam_filetype.h"
ZAM_EXTERN_C_BEGIN

/* The open dialog over the types of typelist (count 0: every file).  0
 * with the file's name, its folder's path ID and its type; -1 when
 * cancelled.  Consumes the stored open start folder. */
ZAM_EXPORT short open_dialog(char *name, short *path, t_fourcc *type, t_fourcc *typelist, short count);
/* The save dialog with name as the default file name and a format for each
 * suffix of the types (count 0: saveas_dialog(name, path, null)).  0 with the
 * typed name (at most 255 bytes), the folder's path ID and the chosen
 * format's type; 1 when cancelled.  Consumes the stored save start folder
 * and the pre-selected type. */
ZAM_EXPORT short saveasdialog_extended(char *name, short *path, t_fourcc *type, t_fourcc *typelist, short count);
/* With compiled: the types 'zamb' and 'TEXT', 'zamb' pre-selected when
 * *compiled is nonzero; *compiled becomes 2 when 'zamb' was chosen, else 0.
 * Without it the only type is 'TEXT'.  0 or 1. */
ZAM_EXPORT short saveas_dialog(char *name, short *path, short *compiled);
/* The choose-folder dialog: 0 with the folder's path ID, or -1. */
ZAM_EXPORT short getfolder(short *path);

/* Start folders: the save folder is stored only when force is set or the
 * preference "setdlgtofilepath" is on. */
ZAM_EXPORT void saveasdialog_pathset(short path, short force);
ZAM_EXPORT void opendialog_pathset(short path);
/* The open prompt is the open dialog's title, the open message its
 * message; the save texts are kept but not shown. */
ZAM_EXPORT void saveas_promptset(const char *text);
ZAM_EXPORT void open_promptset(const char *text);
ZAM_EXPORT void open_messageset(const char *text);
ZAM_EXPORT void saveas_messageset(const char *text);
ZAM_EXPORT void saveas_autoextension(char flag);
ZAM_EXPORT void saveas_setselectedtype(t_fourcc type);
/* The key under which later dialogs remember their place; also bound to
 * the symbol "dialog_setkey". */
ZAM_EXPORT void dialog_setkey(t_uint32 key);
/* The name of the application's document kind that holds the type (at
 * most 255 bytes), else the type's four characters. */
ZAM_EXPORT void pathdialog_getkindstring(t_fourcc type, char *text);

/* ---- Remembered dialog folders. ---- */
/* Records (or replaces) the folder of a key of at most four characters;
 * a path name that names nothing is ignored.  The handler of the global
 * object's "setdialogpath". */
ZAM_EXPORT void fileutils_setdialogpath(t_symbol *key, t_symbol *pathname);
ZAM_EXPORT void fileutils_savedialogpath(t_fourcc key, short path);
/* 0 with the folder of the key, -1 when it has none. */
ZAM_EXPORT short fileutils_getdialogpath(t_fourcc key, short *path);
/* Writes "zamdialogpaths.txt" to the preferences folder (shutdown). */
ZAM_EXPORT void fileutils_saveprefs(void);
/* Reads "zamdialogpaths.txt": its "setdialogpath" lines. */
ZAM_EXPORT void fileutils_readprefs(void);
/* Start-up: binds "dialog_setkey", makes the empty table, reads the file. */
ZAM_EXPORT void fileutils_init(void);

/* Kept for old plug-ins. */
ZAM_EXPORT char *file_errorstring(void);
ZAM_EXPORT void fileouch(void);
ZAM_EXPORT void hate(const char *message);

ZAM_EXTERN_C_END
#endif
