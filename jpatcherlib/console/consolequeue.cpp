// The console's queue of posted lines and the drain that makes rows of them.
//
// Any thread queues a line under the console's mutex, which is held only to
// copy the entry in (a text longer than the entry's own room is copied to
// the heap before the lock is taken).  The main thread drains the queue at
// most every 200 ms while posts keep coming, 10,000 entries at most per
// pass, and gathers the entries into lines by their flags: 1 ends the line
// being gathered, 2 adds the entry's text to it, 4 puts it into the table
// (a new row, or appended to the row still open), 8 ends it when the
// entry's object is another one.
#include "jpatcherlib/console/console_internal.h"

#include <cstdlib>
#include <cstring>

namespace zam_console {

namespace {

std::atomic<double (*)()> s_now{nullptr};
std::atomic<uint64_t> s_display_requests{0};

double now_ms() {
    double (*fn)() = s_now.load(std::memory_order_acquire);
    return fn ? fn() : zam_clock_gettime();
}

void set_display(Core &c) {
    s_display_requests.fetch_add(1, std::memory_order_relaxed);
    if (c.display) qelem_set(c.display);
}

void free_text(Entry &e) {
    std::free(e.heap);
    e.heap = nullptr;
}

enum class Took { empty, entry };

// Takes the oldest entry (its text handed over with it); says whether the
// ring has just emptied after dropping lines.
Took dequeue(Core &c, Entry &out, bool &report_overflow) {
    report_overflow = false;
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.count == 0) return Took::empty;
    Entry &e = c.ring[c.read];
    out.object = e.object;
    out.name = e.name;
    out.length = e.length;
    out.level = e.level;
    out.flags = e.flags;
    free_text(out);
    if (e.heap) {
        out.heap = e.heap;
        e.heap = nullptr;
    } else {
        std::memcpy(out.inline_text, e.inline_text, e.length + 1);
    }
    c.read = c.read + 1 == kRingSize ? 0 : c.read + 1;
    --c.count;
    if (c.count == 0 && c.overflow) {
        c.overflow = false;
        report_overflow = true;
    }
    return Took::entry;
}

// Adds text to the gathered line, after a space when it is not empty, cut
// to the buffer.
void gather(Core &c, const char *text, size_t length) {
    if (c.line_length > 0 && c.line_length + 1 < kLineBuffer) c.line[c.line_length++] = ' ';
    const size_t room = kLineBuffer - 1 - c.line_length;
    const size_t n = length < room ? length : room;
    std::memcpy(c.line + c.line_length, text, n);
    c.line_length += n;
    c.line[c.line_length] = '\0';
}

void empty_line(Core &c) {
    c.line_length = 0;
    c.line[0] = '\0';
}

// The gathered line into the table: appended to the open row, else a new
// row (which stays open when keep is set).
void put_line(Core &c, const ViewerOps &ops, bool keep) {
    if (c.pending_row) {
        ops.append(ops.ctx, c.pending_row, c.line);
    } else {
        void *row = ops.addrow(ops.ctx, zam_weakref::get(c.line_object), c.line_name, c.line, c.line_level);
        if (keep) c.pending_row = row;
    }
    empty_line(c);
}

bool same(const zam_weakref::Ref &a, const zam_weakref::Ref &b) { return a.obj == b.obj && a.gen == b.gen; }

} // namespace

Core::Core() : ring(kRingSize) {
    line[0] = '\0';
    line_name = gensym("");
}

Core::~Core() { clear(*this); }

bool enqueue(Core &c, const zam_weakref::Ref &object, t_symbol *name, const char *text, long level, long flags) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    char *heap = nullptr;
    if (length >= kInlineText) {
        heap = static_cast<char *>(std::malloc(length + 1));
        if (!heap) return false;
        std::memcpy(heap, text, length + 1);
    }
    {
        std::lock_guard<std::mutex> g(c.mutex);
        if (c.overflow || c.count >= kRingSize) {
            c.overflow = true;
        } else {
            Entry &e = c.ring[c.write];
            e.object = object;
            e.name = name;
            e.length = static_cast<uint32_t>(length);
            e.level = static_cast<int8_t>(level);
            e.flags = static_cast<uint8_t>(flags);
            e.heap = heap;
            if (!heap) std::memcpy(e.inline_text, text, length + 1);
            c.write = c.write + 1 == kRingSize ? 0 : c.write + 1;
            ++c.count;
            return true;
        }
    }
    std::free(heap);
    return false;
}

void throttle(Core &c) {
    const double now = now_ms();
    bool show = false, start = false;
    double delay = 0;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        if (!(now < c.next_update)) {
            show = true;
            c.next_update = now + kThrottleMs;
        } else if (!c.clock_pending) {
            start = true;
            delay = c.next_update - now;
            c.clock_pending = true;
        }
    }
    if (show) set_display(c);
    if (start && c.throttle) clock_fdelay(c.throttle, delay);
}

void throttle_fired(Core &c) {
    const double now = now_ms();
    {
        std::lock_guard<std::mutex> g(c.mutex);
        c.next_update = now + kThrottleMs;
    }
    set_display(c);
}

void drain(Core &c, const ViewerOps &ops) {
    Entry e;
    for (uint32_t n = 0; n < kDrainMax; n++) {
        bool report = false;
        if (dequeue(c, e, report) == Took::empty) {
            ops.flush(ops.ctx, 1);
            std::lock_guard<std::mutex> g(c.mutex);
            c.clock_pending = false;
            free_text(e);
            return;
        }
        const unsigned flags = e.flags;
        if ((flags & 1) || ((flags & 8) && !same(e.object, c.line_object))) {
            if (c.line_length > 0) put_line(c, ops, false);
            c.pending_row = nullptr;
            c.line_object = zam_weakref::Ref{};
            c.line_level = 0;
            c.line_name = gensym("");
        }
        if (flags & 2) {
            gather(c, e.text(), e.length);
            c.line_object = e.object;
            c.line_level = e.level;
            c.line_name = e.name ? e.name : gensym("");
        }
        if ((flags & 4) && c.line_length > 0) put_line(c, ops, true);
        if (report)
            object_error_obtrusive(zam_weakref::get(e.object),
                                   "Too many lines (> %ld) were posted to the Zam Window at once; output truncated.",
                                   static_cast<long>(kRingSize));
    }
    free_text(e);
    ops.flush(ops.ctx, 1);
    set_display(c);
}

void clear(Core &c) {
    std::lock_guard<std::mutex> g(c.mutex);
    for (Entry &e : c.ring) free_text(e);
    c.read = c.write = c.count = 0;
    c.overflow = false;
}

void row_freed(Core &c, void *row) {
    if (row && c.pending_row == row) c.pending_row = nullptr;
}

void set_clock_source(double (*now)()) { s_now.store(now, std::memory_order_release); }

uint64_t display_requests() { return s_display_requests.load(std::memory_order_relaxed); }

} // namespace zam_console
