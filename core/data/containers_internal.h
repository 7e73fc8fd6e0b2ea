// Kernel-private parts of the linked lists and hash tables: how their objects
// are made and freed, the list lock, and the list walk that the hash tables
// share.
#pragma once

#include "zam/zam_hashtab.h"
#include "zam/zam_linklist.h"
#include "zam/zam_systhread.h"

extern "C" {
// Object construction of the three container classes ("linklist", "hashtab"
// and "hashtab_entry"): each returns a cleared instance of its class with a
// valid full object header, or null.  Until the object-extension layer
// exists their classes are built here by hand (a class record and a message
// list whose header entry holds it); these become class_new/class_register
// at start-up plus object_alloc once that layer is in place.
ZAM_EXPORT t_linklist *linklist_alloc(void);
ZAM_EXPORT t_hashtab *hashtab_alloc(void);
ZAM_EXPORT t_hashtab_entry *hashtab_entry_alloc(void);

// The three class records (built on first use), for the object-extension
// start-up to give them method objects and register them in "nobox".
ZAM_EXPORT t_class *linklist_getclass(void);
ZAM_EXPORT t_class *hashtab_getclass(void);
ZAM_EXPORT t_class *hashtab_entry_getclass(void);

// Frees any object the containers own: an object of a container class that
// has no object record runs its class's free method and releases its memory
// here; every other object (a registered table among them) goes to
// object_free.  Becomes plain object_free with the object-extension layer.
ZAM_EXPORT void containers_object_free(void *x);

// Called by the registry when a registered object is about to be freed,
// before its clients are detached: a hash table tells them "hashtab_free"
// (which its free method, run after the detach, could no longer do).  Does
// nothing for other objects.
void zam_hashtab_lastword(void *x);

// 1 when x can be an object's address and carries the object magic word.
// Small numbers and misaligned values stored as items are never read.
ZAM_EXPORT int containers_isobject(const void *x);
}

namespace zam_containers {

// Holds a list's mutex unless the list is read-only (or, with always, in
// every case).  A guard that could not lock (a re-entry detected in a debug
// build) converts to false and the operation must fail.
class ListLock {
public:
    explicit ListLock(t_linklist *x, bool always = false);
    ~ListLock() { unlock(); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    explicit operator bool() const { return m_ok; }
    void unlock();
    void relock();

private:
    t_linklist *m_x;
    bool m_ok = false;
    bool m_locks = false;
    bool m_held = false;
};

// Marks the calling thread as running a test under x's lock while it lives,
// so that a debug build can report a test that uses the list again.
class TestScope {
public:
    explicit TestScope(t_linklist *x);
    ~TestScope();
    TestScope(const TestScope &) = delete;
    TestScope &operator=(const TestScope &) = delete;

private:
    t_linklist *m_x;
    void *m_old;
};

// Tables whose additions are counted: the tables of objects' own
// attributes.  A watched table counts every store into it (a new key or a
// value replaced), after the store is visible; a memo of "no such attribute"
// made before the count was read is stale once the count has moved.  The
// mark sits in the table's reserved word, which only an object record uses
// otherwise (never with the value 1), so a record is never watched.
void watch_additions(t_hashtab *x);
// The count, and a step of it for additions made outside a watched table
// (a table stored as an object's attributes, a class attribute).
unsigned long long additions();
void count_addition();

// What a walk callback asks for after its call.
enum WalkAction { WALK_NEXT = 0, WALK_STOP = 1, WALK_DELETE = 2, WALK_CHUCK = 3 };
typedef int (*WalkFn)(void *item, void *ctx);

// Calls fn(item, ctx) for every element from the head, with the lock
// released around each call; fn's answer may stop the walk or remove the
// current element (freeing its item or not).  Removals by anyone move the
// walk on correctly.  Answers 1 when fn stopped the walk, else 0.
int walk(t_linklist *x, WalkFn fn, void *ctx);

// With the lock held: unlinks e, clearing the cache and moving every walk
// that continues with e on to its successor.
void unlink_locked(t_linklist *x, t_llelem *e);
// With the lock held: the first element holding o (the cache first) or null.
t_llelem *find_locked(t_linklist *x, void *o);
// With the lock held: appends a prepared element.
void append_locked(t_linklist *x, t_llelem *e);

// How an unlinked element's item goes: kept, freed as memory, or freed as an
// object, from the list's and the element's flags.
enum ItemFate { ITEM_KEEP = 0, ITEM_MEMORY = 1, ITEM_OBJECT = 2 };
ItemFate item_fate(t_atom_long listflags, t_atom_long elemflags);
// Frees an unlinked element and, by fate, its item (no lock held).
void free_element(t_llelem *e, ItemFate fate);

} // namespace zam_containers
