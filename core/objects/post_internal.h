// Kernel-internal access to the console stream: a listener that sees every
// post as it reaches the sink (used by the tests), the pre-post list and the
// console window's sink.
#pragma once

#include "zam/zam_types.h"
#include "core/objects/weakref_internal.h"

#include <stddef.h>

extern "C" {
typedef void (*zam_postlistener)(t_object *x, long level, const char *text, void *ctx);
// Installs the listener (null removes it); returns the previous one.
ZAM_EXPORT zam_postlistener post_setlistener(zam_postlistener fn, void *ctx, void **oldctx);

// ---- The pre-post list ----
// Posts made before the console window exists are kept, newest last, for
// the console to take over when it is made: the first 9,999 of them (and
// at most 4 MiB of text); later ones are dropped and counted.
// Number of posts waiting.
ZAM_EXPORT long post_prepost_count(void);
// Number of posts dropped since the list was last taken or cleared.
ZAM_EXPORT long post_prepost_dropped(void);
// Hands the waiting posts, oldest first, to fn and removes them (an object
// freed since its post is handed as null); the dropped count starts again.
// fn runs outside the sink's lock and may post; what it posts stays
// waiting.
ZAM_EXPORT void post_prepost_take(zam_postlistener fn, void *ctx);
// Drops every waiting post.
ZAM_EXPORT void post_prepost_clear(void);

// ---- The console window's sink ----
// Once installed, every post goes to the sink (on the posting thread)
// instead of the pre-post list, and to the standard stream only where the
// program keeps its console there (post_setconsolefd(1)).
typedef void (*zam_consolesink)(t_object *x, long level, long flags, const char *text);

// ---- Memory faults ----
// The kernel's own reports of memory misuse that it notices and survives (a
// block freed twice or never handed out, a handle or an object that is
// none: "bad ptr", "bad handle", "bad object") are also handed, with their
// text, to one listener, on the thread that made them.  The fuzz targets
// stop there; nothing is listening otherwise.
typedef void (*zam_faultlistener)(const char *text);
// Installs the listener (null removes it); returns the previous one.
ZAM_EXPORT zam_faultlistener post_setfaultlistener(zam_faultlistener fn);
// Hands a report's text to the listener, when there is one.
ZAM_EXPORT void post_memoryfault(const char *text);

// ---- Error subscribers ----
// Each object_error hands (posting object or null, text) to every
// subscriber, with the output lockout set meanwhile.  A subscriber that
// posts an error itself does not get that error handed back to it.
typedef void (*zam_errorsubscriber)(t_object *x, const char *text, void *ctx);
// 0, or -1 when fn is null or the pair is already subscribed.
ZAM_EXPORT t_zam_err post_error_subscribe(zam_errorsubscriber fn, void *ctx);
// 0, or -1 when the pair is not subscribed.
ZAM_EXPORT t_zam_err post_error_unsubscribe(zam_errorsubscriber fn, void *ctx);
// Hands (x, text) to the subscribers; nothing when there are none.
ZAM_EXPORT void error_dispatch(t_object *x, const char *text);

// ---- Services of the patcher model and the application shell ----
// Until patchers and the console window exist these are unset: an object
// then has no patcher, and showing the console does nothing.
typedef t_object *(*zam_patcherlookup)(t_object *x);
typedef void (*zam_patchererror)(t_object *patcher, t_object *x, const char *text);
typedef void (*zam_consoleshow)(void);
// boxpatcher: the patcher of a box (null when x is not a box in a patcher);
// obexbox: the box an object was made in (its "#B" obex entry);
// showerror: shows an error in the patcher's window.
ZAM_EXPORT void post_setpatcherhooks(zam_patcherlookup boxpatcher, zam_patcherlookup obexbox,
                                     zam_patchererror showerror);
// Opens the console window and moves the pre-posted messages into it.
ZAM_EXPORT void post_setconsoleshow(zam_consoleshow show);
// The name a console line shows for a posting object: its "postname"
// answer when that is a non-empty symbol (a print box's name), else its
// class name; null for anything that is not a live object.
ZAM_EXPORT const char *post_consolename(t_object *x);
// Where a post attributed to x comes from, as the console line shows it in
// place of x's class name: written into buf (size bytes) and returned, the
// empty text for no origin at all, or null for the class name.  The
// patcher model installs it: a box's post shows its patcher's file.
typedef const char *(*zam_postorigin)(t_object *x, char *buf, size_t size);
ZAM_EXPORT void post_setoriginhook(zam_postorigin fn);
}

// Installs the console window's sink (null: posts wait in the pre-post list
// again).  Under the sink's lock, so that no post overtakes another: each
// waiting post is first handed to move, oldest first, and the list is
// emptied.  Returns the number of posts the list had dropped.
extern "C" {
typedef void (*zam_prepostmove)(const zam_weakref::Ref &x, long level, long flags, const char *text, void *ctx);
long post_setconsolesink(zam_consolesink sink, zam_prepostmove move, void *ctx);
}
