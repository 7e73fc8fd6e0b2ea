/* The application's timing knobs and option flags: the values that the
 * "zam" object's timing and option messages set and answer, read by the
 * kernel and the editor without locks (each a single byte, aligned word or
 * double written in one store). */
#pragma once

#include "zam/zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Timing ---- */

/* The "enablerefresh" option (stored and reported only). */
ZAM_EXPORT extern char g_zam_flush;
/* The "setsleep" value (stored and reported only); 2 after start-up. */
ZAM_EXPORT extern t_atom_long g_zam_sleep;
/* Set when an option changed that the interface reports. */
ZAM_EXPORT extern char g_zam_optionsdirty;
/* Overdrive: the current state, the wish (the stored preference), the
 * nesting depth of the overdrive lock and the state it saved. */
ZAM_EXPORT extern char zam_preempt;
ZAM_EXPORT extern char g_zam_wantpreempt;
ZAM_EXPORT extern char g_zam_lockpreempt;
ZAM_EXPORT extern char g_zam_savepreempt;

/* Switches scheduler overdrive to the value (the "overdrive" preference's
 * setter): the scheduler is switched, the state and the wish stored, the
 * command's check mark set and the command enabled while not locked. */
ZAM_EXPORT void zam_overdrive(t_atom_long value);
/* The body of "preempt": the "overdrive" attribute of the "zam" object. */
ZAM_EXPORT void zam_setoverdrive(t_object *x, t_atom_long state);
/* A nesting lock over overdrive (the message debugger's). */
ZAM_EXPORT void zam_lockoverdrive(t_object *x, t_atom_long state);
ZAM_EXPORT void zam_unlockoverdrive(t_object *x, t_atom_long flag);
/* Sends "refresh" to every top-level window, the last first (main thread). */
ZAM_EXPORT void zam_refreshall(void);

/* ---- Option flags ---- */

ZAM_EXPORT extern char g_zam_autoboxedit_patching;
ZAM_EXPORT extern char g_zam_autoboxedit_presentation;
ZAM_EXPORT extern char g_zam_selecttextonclick_patching;
ZAM_EXPORT extern char g_zam_selecttextonclick_presentation;
ZAM_EXPORT extern double g_zam_fixwidthratio;
ZAM_EXPORT extern double g_zam_importfontscale;
ZAM_EXPORT extern char g_zam_sort_patcher_dict_on_save;
ZAM_EXPORT extern char g_zam_setdlgtofilepath;
ZAM_EXPORT extern char g_zam_nostatusitem;
ZAM_EXPORT extern char g_zam_notypeinfo;
ZAM_EXPORT extern char g_zam_cfm_dontaskuseragain;
ZAM_EXPORT extern char g_zam_lowprioritycollectives;
ZAM_EXPORT extern char g_zam_modpass;
ZAM_EXPORT extern char g_zam_bpatcher_popup;
ZAM_EXPORT extern char g_zam_macsmartquotes;
ZAM_EXPORT extern short g_zam_defaultpatcherwidth;
ZAM_EXPORT extern short g_zam_defaultpatcherheight;
ZAM_EXPORT extern char g_zam_paranoid;
/* Top-level patchers of collectives cannot be closed. */
ZAM_EXPORT extern char g_zam_nopclose;
/* While 0, Command-Shift held during a load suppresses its loadbang. */
ZAM_EXPORT extern char zam_noLBDisable;
/* The name-path separator of patchers: "::", or "/" for the "osc" style. */
ZAM_EXPORT extern const char *g_pattr_separator;
/* The menu bar is shown (1) or hidden (0) by "hidemenubar"/"showmenubar";
 * the mouse cursor is visible (1) or hidden (0). */
ZAM_EXPORT t_atom_long zam_menubarvisible(void);
ZAM_EXPORT t_atom_long zam_cursorvisible(void);

ZAM_EXPORT void zam_setparanoid(t_object *x, t_atom_long value);
/* Sends "int" with the paranoid flag to the object bound to the receiver. */
ZAM_EXPORT void zam_getparanoid(t_object *x, t_symbol *receiver);
ZAM_EXPORT void zam_pattr_separator(t_object *x, t_symbol *style);
ZAM_EXPORT void noloadbangdisable_set(t_atom_long value);
ZAM_EXPORT t_atom_long noloadbangdisable_get(void);

#ifdef __cplusplus
}
#endif
