/*
 * The application's events: activation and deactivation of the program,
 * menu commands, font-panel choices, highlighted menu items, and the
 * requests to open, print and quit that other programs make (on Linux the
 * command line and the window manager's close stand for them).  Main
 * thread.
 */
#ifndef ZAM_APPEVENTS_H
#define ZAM_APPEVENTS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The answers of the event handlers: handled, or let the next one run. */
#define APPEVENT_HANDLED 0
#define APPEVENT_NOTHANDLED (-9874)
/* The answer of a quit request that was cancelled. */
#define APPEVENT_USERCANCELED (-128)

/* The program became active (1: the scheduler resumes) or inactive (0:
 * it is suspended and the temporary windows go).  Always not handled, so
 * that the toolkit's own handling runs too. */
ZAM_EXPORT t_atom_long app_activate(t_atom_long active);
/* A menu command by its id, for the top window: handled when the
 * interface handled it, except 'hide', which the system must still do. */
ZAM_EXPORT t_atom_long app_command(t_atom_long id);
/* A highlighted menu item shows its command's clue; not handled. */
ZAM_EXPORT t_atom_long app_menutarget(t_atom_long id);
/* A font-panel choice into the "zam" object's "fontpanelfontname",
 * "fontpanelfontsize" and "fontpanelfontcolor": the name's bytes (null:
 * unchanged; converted to UTF-8 when they are in another encoding), the
 * size (null: unchanged) and red, green and blue from 0 to 65535 (null:
 * unchanged). */
ZAM_EXPORT t_atom_long app_fontselection(const char *name, t_atom_long len, const double *size,
                                         const unsigned short *rgb);

/* The reply of an open request: the error text and number of the file
 * that stopped it. */
typedef struct _ae_reply {
    char errs[512];
    short errn;
    char failed;
} t_ae_reply;

/* Opens the files (system paths) in order; the first that does not open
 * stops the walk with "%s: error opening file" and -1 in the reply.  0, or
 * -1 when a file stopped it. */
ZAM_EXPORT short ae_docopen(t_atom_long count, const char *const *paths, t_ae_reply *reply);
/* Printing is not done: a console line per file. */
ZAM_EXPORT short ae_docprint(t_atom_long count, const char *const *paths, t_ae_reply *reply);
/* The quit sequence: 0 when the program quits, -128 when it was cancelled. */
ZAM_EXPORT short ae_quit(void);
/* The program was started: nothing to do. */
ZAM_EXPORT short ae_appopen(void);

/* Follows the program's activation from the toolkit's focus changes
 * (once; at the end of start-up). */
ZAM_EXPORT void appevents_install(void);
ZAM_EXPORT void appevents_uninstall(void);

ZAM_EXTERN_C_END
#endif
