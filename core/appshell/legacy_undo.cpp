// Undo records of old editors: one record per undoable action, which the
// editor's callback fills and empties; undoing flips the record between
// its undone and redone states.
#include "zam/zam.h"
#include "zam/zam_legacy.h"

#include <cstring>

namespace {

// The whole field is zeroed first so that nothing of a longer old name remains and the last byte
// stays zero, as strncpy copies at most one byte less than the field. A null name leaves an empty
// one.
void set_name(t_undo *u, const char *name) {
    std::memset(u->u_name, 0, sizeof u->u_name);
    if (name) std::strncpy(u->u_name, name, sizeof u->u_name - 1);
}

// A record without a callback is passed over, so undo_set may send code 4 even to a record fresh
// from undo_new.
void call(t_undo *u, short code) {
    if (u->u_action) u->u_action(u->u_data, u, code);
}

// "Undo " or "Redo " and the name, into out (UNDO_ITEM_SIZE bytes).
void item_text(char *out, const char *verb, const char *name) {
    std::memcpy(out, verb, 5);
    const size_t n = strnlen(name, UNDO_NAME_SIZE - 1);
    // The verb fills bytes 0 to 4, so "Undo " with "Typing" puts the closing zero at out[11].
    std::memcpy(out + 5, name, n);
    out[5 + n] = 0;
}

} // namespace

extern "C" {

t_undo *undo_new(void *data) {
    auto *u = static_cast<t_undo *>(sysmem_newptrclear(sizeof(t_undo)));
    if (u) u->u_data = data;
    return u;
}

void undo_set(t_undo *record, const char *name, t_undo_callback callback) {
    if (!record) return;
    call(record, 4);
    record->u_action = callback;
    set_name(record, name);
    record->u_undone = 0;
    call(record, 0);
}

void undo_clear(t_undo *record) {
    if (!record) return;
    call(record, 4);
    record->u_action = nullptr;
    set_name(record, nullptr);
}

void undo_undo(t_undo *record) {
    if (!record || !record->u_action) return;
    t_undo *flipped = undo_new(record->u_data);
    if (!flipped) return;
    flipped->u_action = record->u_action;
    std::memcpy(flipped->u_name, record->u_name, sizeof flipped->u_name);
    flipped->u_undone = record->u_undone ? 0 : 1;
    std::memcpy(flipped->u_words, record->u_words, sizeof flipped->u_words);
    std::memcpy(flipped->u_more, record->u_more, sizeof flipped->u_more);
    // Both records exist during these four calls, so the callback can carry contents from one
    // state to the other. Code 0 must come first, as it lets the callback set up the flipped
    // record.
    call(flipped, 0);
    call(record, 1);
    call(flipped, 3);
    call(record, 2);
    *record = *flipped;
    // Only the temporary block is freed, without code 4: its contents now live on in the caller's
    // record, whose address is unchanged.
    sysmem_freeptr(flipped);
}

void undo_free(t_undo *record) {
    if (!record) return;
    call(record, 4);
    sysmem_freeptr(record);
}

// Leaves out untouched unless redo matches the record's state.
void undo_setitem(t_undo *record, char *out, short redo) {
    if (!record || !out || !record->u_action) return;
    if (!record->u_undone && !redo) item_text(out, "Undo ", record->u_name);
    else if (record->u_undone && redo) item_text(out, "Redo ", record->u_name);
}

void noundo(void) {}

} // extern "C"
