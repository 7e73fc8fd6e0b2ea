// The browsing history's document forms and clock, shared by the history
// code, its tests and the fuzz target of the history reader.
#pragma once

#include "zam/zam_jweb_history.h"
#include "zam/zam_xmltree.h"

#include <cstdint>

// Seconds between 1 January 1904 and 1 January 1970.
constexpr int64_t kJwebHistoryEpoch1904 = 2082844800;

// The clock the history stamps visits with: local seconds since 1904 in 64
// bits.  A test sets a clock of its own (null: the system's again).
uint64_t jweb_history_now();
void jweb_history_setclock(uint64_t (*clock)());

// The form times are reported and written in: the low 32 bits as a signed
// long.
t_atom_long jweb_history_timeform(uint64_t seconds);
// A time read in that form (any integer; its low 32 bits count) as the
// latest time not after now with those low bits; 0 stays 0.
uint64_t jweb_history_unwrap(int64_t written, uint64_t now);

// The visit history as a new document (root "jweb_history", one empty
// "history_entry" per entry); null when it cannot be made.
t_xmltree_document *jweb_history_todocument(t_jweb_histstate *h);
// Records every "history_entry" of a document read from a history file
// and sorts the visit history.  0; -1 (nothing recorded) when the document
// holds no "jweb_history" element.
t_zam_err jweb_history_fromdocument(t_jweb_histstate *h, t_xmltree_document *doc);

// True when a history file name is a plain name inside the history
// folder: not empty, no separator, no "..".
bool jweb_history_plainname(const char *name);
