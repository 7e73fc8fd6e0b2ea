/*
 * Browsing history of a web-view box.
 *
 * A web-view box keeps two records of where it has been, both held in a
 * t_jweb_histstate that the box embeds and hands to every function here:
 *   - the visit history: one "jweb_history" entry ("nobox" class) per
 *     distinct URL, with title, visit count and time of the last visit,
 *     most recent first;
 *   - the back/forward stack: URL symbols, index 0 the newest, with the
 *     position of the page shown.
 * Both lists are made on the first recorded visit and freed with the box
 * (jweb_history_state_free).  The visit history can be reported through
 * the box's outlet ("gethistory"), written to an XML file ("writehistory")
 * and read back.  History files live in the folder "Velmor '19" inside the
 * user's application data folder ($XDG_DATA_HOME, default
 * ~/.local/share), under the names "jweb_history.xml" ("_default") and
 * "jweb_documentation_history.xml" ("_documentation").
 *
 * Times of last visit are whole seconds since 1 January 1904, kept in 64
 * bits; they are reported and written as a signed 32-bit long (negative
 * after January 1972), and a value read back in that form is taken as the
 * latest time, not after now, with the same low 32 bits.
 *
 * Main thread only.
 */
#ifndef ZAM_JWEB_HISTORY_H
#define ZAM_JWEB_HISTORY_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

/* One entry of the visit history. */
typedef struct _jweb_history {
    t_object ob;
    t_symbol *url;       /* the visited URL; the empty symbol in a new entry */
    t_symbol *title;     /* the page title at the last visit; empty in a new entry */
    t_atom_long views;   /* number of visits */
    uint64_t last_access; /* seconds since 1904 of the last visit; 0 in a new entry */
} t_jweb_history;

/* The history part of a web-view box. */
typedef struct _jweb_histstate {
    t_linklist *history;   /* t_jweb_history entries, most recent first; owns them */
    t_linklist *stack;     /* URL symbols, index 0 the newest; made on the first visit */
    t_atom_long position;  /* index in stack of the page shown; 0 at the newest */
    char addtostack;       /* whether the next visit goes onto the stack; 1 at start */
    t_object *owner;       /* the box: errors are posted as its own */
    void *outlet;          /* where "gethistory" sends its "history" messages */
} t_jweb_histstate;

/* Registers the "jweb_history" class and makes its symbols (once; the
 * web-view box's class set-up calls it). */
ZAM_EXPORT void jweb_history_init(void);
/* A new empty entry, or null. */
ZAM_EXPORT t_jweb_history *jweb_history_new(void);
ZAM_EXPORT void jweb_history_free(t_jweb_history *x);

/* Readies the history part of a new box: no lists yet, position 0,
 * add-to-stack set. */
ZAM_EXPORT void jweb_history_state_init(t_jweb_histstate *h, t_object *owner, void *outlet);
/* Frees both lists and their entries. */
ZAM_EXPORT void jweb_history_state_free(t_jweb_histstate *h);

/* Records a visit of url with title and puts it onto the stack.  A URL
 * with fewer than three "/" that does not end in "/" is recorded with a
 * "/" appended (the caller's text is not changed).  The entry, or null. */
ZAM_EXPORT t_jweb_history *jweb_history_add(t_jweb_histstate *h, const char *url, t_symbol *title);
/* Puts a visit onto the stack: when add-to-stack is set, drops the part
 * in front of the position and puts the entry's URL at index 0 (unless it
 * is there already); sets add-to-stack again in any case.  The box clears
 * add-to-stack before a load made by back or forward. */
ZAM_EXPORT void jweb_history_pushtostack(t_jweb_histstate *h, t_jweb_history *entry);
/* *out = 1 when back (or forward) can move, else 0. */
ZAM_EXPORT void jweb_history_canback(t_jweb_histstate *h, char *out);
ZAM_EXPORT void jweb_history_canforward(t_jweb_histstate *h, char *out);
/* Moves the position one step older (back) or newer (forward) and answers
 * the URL there; null, with the position unchanged, when it cannot move. */
ZAM_EXPORT t_symbol *jweb_history_back(t_jweb_histstate *h);
ZAM_EXPORT t_symbol *jweb_history_forward(t_jweb_histstate *h);
/* "gethistory": for each entry, most recent first, "history" url title
 * views last_access out of the outlet, then "history" "done"; nothing
 * without a visit history. */
ZAM_EXPORT void jweb_history_get(t_jweb_histstate *h);
/* "writehistory" [name]: writes the visit history as XML.  The name is
 * "_default", "_documentation" or a plain file name in the history folder
 * (one holding a separator or ".." is refused); without one a save dialog
 * asks.  Nothing without a visit history. */
ZAM_EXPORT void jweb_history_write(t_jweb_histstate *h, t_symbol *s, t_atom_long argc, t_atom *argv);
/* Reads a history file (named as for writing; without a name an open
 * dialog asks) into the box: each entry is recorded as a visit, then gets
 * the views and time read, and the visit history is sorted oldest first.
 * Nothing without a visit history. */
ZAM_EXPORT void jweb_history_read(t_jweb_histstate *h, t_symbol *s, t_atom_long argc, t_atom *argv);
/* The path ID of the history folder (made when missing), 0 on failure
 * (posted). */
ZAM_EXPORT short jweb_history_getpath(void);
/* Sorts the visit history by time of last visit, oldest first (stable). */
ZAM_EXPORT void jweb_history_sort(t_jweb_histstate *h);

ZAM_EXTERN_C_END
#endif
