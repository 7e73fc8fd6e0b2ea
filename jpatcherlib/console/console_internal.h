// The console window's parts that its files share, and the hooks through
// which the tests drive the console without a window: the queue of posted
// lines (a ring of 10,000 entries under one mutex, filled on any thread),
// the throttle that moves them into the table at most every 200 ms, the
// drain that gathers them into rows on the main thread, and the rows and
// table box ("postrow", "zamviewer").
#pragma once

#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jdataview.h"
#include "core/objects/weakref_internal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zam_console {

constexpr uint32_t kRingSize = 10000;
// Entries one drain pass takes at most; the rest follow in the next pass.
constexpr uint32_t kDrainMax = 10000;
// The gathered line, terminator included.
constexpr size_t kLineBuffer = 2050;
constexpr double kThrottleMs = 200;
// Rows handed to the table at once.
constexpr long kBatch = 128;
// Texts up to this length (terminator included) are kept in the entry
// itself, so that an ordinary post allocates nothing.
constexpr size_t kInlineText = 112;

// One queued line.
struct Entry {
    zam_weakref::Ref object;
    t_symbol *name = nullptr;
    char *heap = nullptr; // the text when it does not fit inline (owned)
    uint32_t length = 0;
    int8_t level = 0;
    uint8_t flags = 0;
    char inline_text[kInlineText];
    const char *text() const { return heap ? heap : inline_text; }
};

// What the drain does with rows: the console's table box, or a test's
// recorder.  addrow answers the row (null when none was made).
struct ViewerOps {
    void *(*addrow)(void *ctx, t_object *object, t_symbol *name, const char *text, long level);
    void (*append)(void *ctx, void *row, const char *text);
    void (*flush)(void *ctx, long force);
    void *ctx;
};

// The queue, throttle and gathering state of the console.
struct Core {
    // Guards the ring, its indices, count, overflow and the throttle.
    std::mutex mutex;
    std::vector<Entry> ring;
    uint32_t read = 0, write = 0, count = 0;
    bool overflow = false;
    double next_update = 0;
    bool clock_pending = false;

    // The main thread's.
    void *pending_row = nullptr;
    char line[kLineBuffer];
    size_t line_length = 0;
    zam_weakref::Ref line_object;
    long line_level = 0;
    t_symbol *line_name = nullptr;

    t_qelem *display = nullptr;
    t_clock *throttle = nullptr;

    Core();
    ~Core();
};

// Queues one line (any thread); false when it was dropped.
bool enqueue(Core &c, const zam_weakref::Ref &object, t_symbol *name, const char *text, long level, long flags);
// The throttle after a post (any thread): sets the display element at once
// when the last update is 200 ms old, else starts the throttle clock for
// the rest of the time unless it runs already.
void throttle(Core &c);
// The throttle clock's task: the next update 200 ms from now, and the
// display element set.
void throttle_fired(Core &c);
// One drain pass (main thread): at most 10,000 entries made into rows
// through the viewer; the display element set again when entries are left.
void drain(Core &c, const ViewerOps &ops);
// Frees the queued texts and empties the ring.
void clear(Core &c);
// A row is gone: the drain no longer appends to it.
void row_freed(Core &c, void *row);

// ---- Hooks of the tests ----

// The scheduler's time in ms that the throttle reads (null: the
// scheduler's own clock).
void set_clock_source(double (*now)());
// How often the display element was set, since the start.
uint64_t display_requests();
// The viewer the drain uses (null: the console's table box).
void set_viewer_ops(const ViewerOps *ops);
// The console's core, null before the console exists.
Core *core();
// Makes the console without its window (what the first show does before it
// makes the window); the console object, or null.
t_object *create();
// Runs the drain now, as the display element's task does.
void drain_now();
// Frees the console as shutdown does, without writing its saved state.
void destroy();
// Makes the box the console's table (null: none), as the console's own
// window does.
void set_console_viewer(t_object *viewer);

// ---- Rows and the table box ----

struct t_zamviewer;

struct t_postrow {
    t_object ob;
    t_zamviewer *viewer;
    zam_weakref::Ref object;
    t_symbol *refname;
    char *text; // owned
    t_atom_long level;
    t_atom_long order;
};

struct t_zamviewer {
    t_jbox box;
    double darkening;
    t_jrgba brgba, frgba, frgba2, frgba3, frgba4, frgba5;
    t_jdataview *dv; // owned
    std::vector<t_postrow *> *rows; // owned, with the rows
    double rowheight;
    t_postrow *batch[kBatch];
    long batchcount;
};

void postrow_initclass();
void zamviewer_initclass();
// The viewer made last and not yet freed.
t_zamviewer *current_viewer();
// Removes the rows from the table and the row list and frees them, in one
// sweep of each.
void zamviewer_deleterows(t_zamviewer *v, long count, t_postrow **rows);
void zamviewer_clear(t_zamviewer *v);
// The console's font, read by the tooltip's measure.
t_symbol *console_fontname();
double console_fontsize();
// Shows the object in its patcher, or opens the inspector on it.
void show_object(t_object *o);
void inspect_object(t_object *o);
// The posting object of a row when it still exists, else null.
t_object *postrow_object(t_postrow *row);

} // namespace zam_console
