// "seq": records a stream of MIDI bytes with their timing, plays it back at
// a chosen speed or locked to incoming ticks, and reads and writes it as a
// standard MIDI file or a text file (seq_file.cpp).
//
// Names that "write" gets from a patch are names in the default folder: a
// name holding a path (absolute, with a "/" or a ":", or "..") is refused,
// so that a patch cannot write outside that folder.
#include "internals/midi/seq_object.h"

#include "core/objects/creation_internal.h"
#include "core/files/replacefile_internal.h"

#include "zam/zam_dialogs.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_filetype.h"
#include "zam/zam_search.h"

#include <cstring>

using namespace zam_builtin;
using namespace zam_seq;

namespace zam_seq {

namespace {

// Keeps one list of events, each a delay in ms since the event before it and up to four bytes, and
// walks it with one clock. Recording turns bytes into events at the end of the list; files are
// read into it and written from it. In playback seq_tick sends what is due at the index "cur" and
// arms the clock for the next event. A deadline of 0 means free running; any other value means
// that incoming ticks drive the clock. Recording, playing and the file readers share the list and
// the sysex flag, so each stops the others through seq_stop before it begins.
t_messlist *s_seq_class;

constexpr t_fourcc kMidi = ZAM_FOURCC('M', 'i', 'd', 'i');
constexpr t_fourcc kRaw = ZAM_FOURCC('9', 'n', '8', 'n');
constexpr t_fourcc kText = ZAM_FOURCC('T', 'E', 'X', 'T');

double now_ms() { return zam_clock_gettime(); }

// A callback in "onbyte" takes the byte instead of the outlet, so byteout must exist only where no
// callback is set.
void out_byte(t_seq *x, t_atom_long b) {
    if (x->onbyte) x->onbyte(x, b);
    else outlet_int(x->byteout, b);
}

} // namespace

// Leaves the clock and the flags alone; the callers here run seq_stop first, so that no pending
// tick meets an emptied list.
void seq_clear(t_seq *x) {
    x->ev.clear();
    x->cur = 0;
}

// ---- Recording ----

namespace {

// Stores the time since the last recorded event, or since recording began for the first one. The
// clamp matters because a negative double has no defined conversion to an unsigned type.
void rec_event(t_seq *x, const unsigned char *bytes, int n) {
    const double now = now_ms();
    double d = now - x->lastrec;
    if (d < 0) d = 0;
    x->lastrec = now;
    push_delayed(x->ev, static_cast<uint64_t>(d), bytes, n);
}

// A system-exclusive byte: a new event when the current one is full.
void rec_sysex_byte(t_seq *x, unsigned char b) {
    // Only the first byte of each group of four sets a delay. 240 1 2 3 4 247 becomes the events
    // (240 1 2 3) and (4 247 0 0). The test for an empty list guards the call of back() below.
    if (b == 0xF0 || x->sysexfill >= 4 || x->ev.empty()) {
        rec_event(x, &b, 1);
        x->sysexfill = 1;
    } else {
        x->ev.back().b[x->sysexfill++] = b;
    }
    if (b == 0xF7) x->sysex = 0;
}

} // namespace

// Assembles messages in "buf": a bufcount of 0 means no status is known, and 1 means a status
// waits for its data. 144 60 100 makes one event; a following 62 100 makes another under the same
// status, 144 62 100.
void seq_record_byte(t_seq *x, t_atom_long v) {
    if (!x->recording) return;
    const unsigned char b = static_cast<unsigned char>(v);
    // Active sensing is dropped before the tests below, so that it neither ends an open sysex nor
    // disturbs a half-built message.
    if (b == 0xFE) return;
    if (b == 0xF0) {
        x->sysex = 1;
        x->bufcount = 0;
        rec_sysex_byte(x, b);
        return;
    }
    if (x->sysex) {
        if (b < 0x80 || b == 0xF7) {
            rec_sysex_byte(x, b);
            return;
        }
        // Any status but 0xF7 ends an open sysex: the missing 0xF7 is recorded, which also clears
        // the flag, and the new byte is then handled as an ordinary status.
        object_error(&x->ob, "unterminated sysex");
        rec_sysex_byte(x, 0xF7);
    }
    if (b >= 0x80) {
        // A count of 1 is the normal resting state under running status, so a new status there is
        // no error; only a message with some of its data is truncated.
        if (x->bufcount > 1 && x->bufcount < x->expected) object_error(&x->ob, "truncated midi message");
        x->buf[0] = b;
        x->bufcount = 1;
        x->expected = static_cast<char>(message_length(b));
        // A one-byte message is complete already; no data byte will come to trigger the test at
        // the end.
        if (x->bufcount == x->expected) {
            rec_event(x, x->buf, 1);
            // System messages leave no running status.
            x->bufcount = 0;
        }
        return;
    }
    // Data with no status to belong to is dropped.
    if (x->bufcount == 0) return;
    x->buf[static_cast<int>(x->bufcount++)] = b;
    if (x->bufcount >= x->expected) {
        rec_event(x, x->buf, x->expected);
        // Going back to 1 rather than 0 keeps the channel status in buf[0] for the next data
        // bytes.
        x->bufcount = x->buf[0] >= 0xF0 ? 0 : 1;
    }
}

// ---- Playing ----

namespace {

// The factor is in 1024ths of the recorded time: at 512, a delay of 500 ms becomes 250. The
// product is taken in 64 bits because 65,535 times a large factor overflows 32.
t_atom_long scaled(t_seq *x, uint32_t d) {
    return static_cast<t_atom_long>((static_cast<int64_t>(d) * x->factor) / 1024);
}

void play_event(t_seq *x, const Event &e) {
    // The flag outlives the call, so that the next event of a long message is sent as sysex data
    // although its first byte is no status.
    if (e.b[0] == 0xF0 || x->sysex) {
        x->sysex = 1;
        for (int i = 0; i < 4; i++) {
            out_byte(x, e.b[i]);
            if (e.b[i] == 0xF7) {
                x->sysex = 0;
                break;
            }
        }
        return;
    }
    // A no-op only carries time; its delay has already been waited for by the clock.
    if (e.b[0] == kNoop) return;
    const int n = message_length(e.b[0]);
    for (int i = 0; i < n && i < 4; i++) out_byte(x, e.b[i]);
}

} // namespace

// The clock's callback: sends the event at "cur" and those after it with a delay of 0, which
// belong to the same moment.
void seq_tick(t_seq *x) {
    if (!x->playing) return;
    do {
        if (x->cur >= x->ev.size()) break;
        // The event is copied and the index moved on before anything is sent, since whatever
        // receives the bytes may change the list or the index.
        const Event e = x->ev[x->cur++];
        play_event(x, e);
        if (!x->playing) return; // stopped by what was sent
    } while (x->cur < x->ev.size() && x->ev[x->cur].delay == 0);
    if (x->cur >= x->ev.size()) {
        // Cleared before the bang goes out, so that a start sent in answer to the bang is not
        // undone here.
        x->playing = 0;
        if (x->endout) outlet_bang(x->endout);
        return;
    }
    const uint32_t d = x->ev[x->cur].delay;
    const t_atom_long wait = scaled(x, d);
    // Locked to ticks, the clock is armed only for an event due before the deadline; a later one
    // waits for seq_tickmsg. So playback halts soon after the ticks do.
    if (x->deadline == 0 || now_ms() + wait < x->deadline) clock_delay(x->clock, wait);
    // From here "scorepos" is the unscaled time, from the start of the sequence, of the event at
    // "cur".
    x->scorepos += d;
}

// Closes an open sysex with 0xF7, into the list when recording or to the output when playing. This
// must come before the two flags are cleared, as they tell which case it is.
void seq_stop(t_seq *x) {
    if (x->sysex) {
        object_error(&x->ob, "incomplete sysex");
        if (x->recording) rec_sysex_byte(x, 0xF7);
        else if (x->playing) out_byte(x, 0xF7);
        x->sysex = 0;
    }
    x->playing = 0;
    x->recording = 0;
    clock_unset(x->clock);
}

// The argument is the speed in 1024ths: 2048 gives a factor of 1048576 / 2048 = 512, so delays are
// halved. 0 means normal speed, and a negative number means playing by ticks.
void seq_start(t_seq *x, t_atom_long n) {
    seq_stop(x);
    if (n < 0) {
        x->factor = 1024;
        // Any value but 0 selects tick mode; this one lies in the past, so nothing is scheduled
        // until seq_tickmsg sets a real deadline.
        x->deadline = -1;
    } else {
        x->factor = 1048576 / (n == 0 ? 1024 : n);
        x->deadline = 0;
    }
    x->cur = 0;
    // An empty sequence does not start, and so sends no bang for its end either.
    if (x->ev.empty()) return;
    x->playing = 1;
    x->ticks = 0;
    x->scorepos = x->ev[0].delay;
    if (x->deadline == 0) clock_delay(x->clock, scaled(x, x->ev[0].delay));
}

void seq_tickmsg(t_seq *x) {
    if (!x->playing || x->deadline == 0) return;
    const double now = now_ms();
    x->ticks++;
    if (x->ticks == 1) {
        // The first tick only marks position 0; an interval needs two, so the first event goes out
        // at the second tick at the earliest.
        x->lasttick = now;
        return;
    }
    const int64_t k = x->ticks - 1;
    double interval = now - x->lasttick;
    x->lasttick = now;
    // The bounds keep the division below away from zero when two ticks arrive together.
    if (interval < 2) interval = 2;
    if (interval > 1200) interval = 1200;
    x->factor = static_cast<t_atom_long>(21333 / interval);
    // The score time reached after k ticks, at 48 ticks to 1000 ms. Whole groups of 48 are counted
    // apart so that rounding does not build up: k = 50 gives 1000 + 41 = 1041.
    const int64_t nominal = (k / 48) * 1000 + ((k % 48) * 21333 / 1024);
    const int64_t remaining = (static_cast<int64_t>(x->scorepos) - nominal) * x->factor / 1024;
    x->deadline = now + 40;
    // An event that is already late is sent at once; one 40 ms away or more is left to a later
    // tick.
    if (remaining < 40) clock_delay(x->clock, static_cast<t_atom_long>(remaining < 0 ? 0 : remaining));
}

namespace {

void seq_int(t_seq *x, t_atom_long b) { seq_record_byte(x, b); }
void seq_float(t_seq *x, double f) { seq_record_byte(x, trunc_long(f)); }
void seq_bang(t_seq *x) { seq_start(x, 0); }

void seq_record(t_seq *x) {
    seq_stop(x);
    seq_clear(x);
    x->recording = 1;
    x->bufcount = 0;
    x->sysex = 0;
    x->lastrec = now_ms();
}

// The delay of the first new event counts from this message, not from the last event already in
// the list.
void seq_append(t_seq *x) {
    seq_stop(x);
    x->cur = x->ev.size();
    x->recording = 1;
    x->bufcount = 0;
    x->sysex = 0;
    x->lastrec = now_ms();
}

// Each delay is relative to the event before, so changing the first one shifts the whole sequence.
// Negative values count as 0; a value above the limit leaves the delay as it was.
void seq_delay(t_seq *x, t_atom_long n) {
    if (x->ev.empty()) {
        object_warn(&x->ob, "empty");
        return;
    }
    if (n > 65534) {
        object_error(&x->ob, "delay limited to 65535");
        return;
    }
    x->ev[0].delay = static_cast<uint16_t>(n < 0 ? 0 : n);
}

// Every delay times f; a product above 65,535 ms is split over no-op
// events rather than wrapped, so that no time is lost.
void seq_hook(t_seq *x, double f) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(f >= 0)) f = 0;
    Events out;
    out.reserve(x->ev.size());
    for (const Event &e : x->ev) {
        double p = e.delay * f;
        if (p > 4e12) p = 4e12;
        // All four bytes are copied, whatever the message length, since a sysex event can fill
        // them all.
        push_delayed(out, static_cast<uint64_t>(p), e.b, 4);
    }
    x->ev.swap(out);
    // Added no-ops move the events to other positions, so the old index would no longer name the
    // same one.
    x->cur = 0;
}

void seq_print(t_seq *x) {
    if (x->ev.empty()) {
        object_post(&x->ob, "no sequence");
        return;
    }
    object_post(&x->ob, "midiseq:");
    bool sysex = false;
    const size_t n = x->ev.size() < 16 ? x->ev.size() : 16;
    char line[128];
    for (size_t i = 0; i < n; i++) {
        const Event &e = x->ev[i];
        const long d = e.delay;
        if (e.b[0] == kNoop && !sysex) {
            object_post(&x->ob, "(%ld)-> ", d);
        } else if (e.b[0] == 0xF0 || sysex) {
            int k = std::snprintf(line, sizeof line, e.b[0] == 0xF0 ? "(%ld) " : "(%ld)-> ", d);
            sysex = true;
            // snprintf returns the length it wanted, which may pass the buffer; the test on k
            // stops the loop before the remaining size could wrap below zero.
            for (int j = 0; j < 4 && k > 0 && k < static_cast<int>(sizeof line); j++) {
                k += std::snprintf(line + k, sizeof line - k, "%d ", e.b[j]);
                if (e.b[j] == 0xF7) {
                    sysex = false;
                    break;
                }
            }
            object_post(&x->ob, "%s", line);
        } else if (message_length(e.b[0]) == 2) {
            object_post(&x->ob, "(%ld) %d %d", d, e.b[0], e.b[1]);
        } else {
            object_post(&x->ob, "(%ld) %d %d %d", d, e.b[0], e.b[1], e.b[2]);
        }
    }
    if (x->ev.size() > 16) object_post(&x->ob, "...");
}

// Only these four spellings count, and only after the last dot: "a.Txt" and "a.txt.mid" are not
// text.
bool has_text_extension(const char *name) {
    const char *dot = std::strrchr(name, '.');
    if (!dot) return false;
    return !std::strcmp(dot, ".txt") || !std::strcmp(dot, ".text") || !std::strcmp(dot, ".TXT") ||
           !std::strcmp(dot, ".TEXT");
}

// The messages are format strings whose "%s" takes the file name, so a reader that adds one must
// double any percent sign of its own.
void report(t_seq *x, const char *name, const Report &r) {
    for (const std::string &e : r.errors) object_error(&x->ob, e.c_str(), name);
    for (const std::string &a : r.alerts) ouchstring(a.c_str(), name);
}

// Succeeds only when the whole file was read: a short read fails, while an empty file succeeds
// with no bytes.
bool read_whole(const char *name, short path, std::vector<unsigned char> &bytes) {
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, 1) != 0 || !fh) return false;
    t_uint32 size = 0;
    bool ok = sysfile_geteof(fh, &size) == 0;
    bytes.resize(size);
    t_uint32 count = size;
    if (ok && size) ok = sysfile_read(fh, &count, bytes.data()) == 0 && count == size;
    sysfile_close(fh);
    return ok;
}

} // namespace

void seq_readfile(t_seq *x, const char *name, short path, t_fourcc type) {
    std::vector<unsigned char> bytes;
    if (!read_whole(name, path, bytes)) {
        object_error(&x->ob, "%s: can't open", name);
        return;
    }
    // The header outranks the type and the extension: a MIDI file named "x.txt" is still read as
    // MIDI.
    const bool smf = bytes.size() >= 4 && !std::memcmp(bytes.data(), "MThd", 4);
    Report r;
    if ((type == kText || has_text_extension(name)) && !smf) {
        seq_stop(x);
        // Text is read straight into the list, so the old sequence is gone even if the text turns
        // out bad, and the events before the bad place are kept.
        seq_clear(x);
        object_post(&x->ob, "reading %s", name);
        text_read(reinterpret_cast<const char *>(bytes.data()), bytes.size(), x->ev, r);
    } else if (smf || type == kMidi || type == kRaw) {
        Events ev;
        // Reads into a local list, so that a refused file leaves the present sequence, and any
        // playback of it, untouched. Without the header the bytes are taken as a bare track.
        if (!smf_read(bytes.data(), bytes.size(), !smf, ev, r)) {
            report(x, name, r);
            return;
        }
        seq_stop(x);
        seq_clear(x);
        object_post(&x->ob, "reading: %s", name);
        x->ev.swap(ev);
    } else {
        object_error(&x->ob, "%s: not a MIDI file", name);
        return;
    }
    report(x, name, r);
    x->cur = 0;
}

// Also refuses a null or empty name, a backslash and "."; two dots inside a longer name, as in
// "a..mid", are allowed.
bool seq_name_is_plain(const char *name) {
    if (!name || !*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, ':') || std::strchr(name, '\\')) return false;
    return std::strcmp(name, "..") != 0 && std::strcmp(name, ".") != 0;
}

// Does not check the name itself: a caller passing on a name from a patch must test it with
// seq_name_is_plain first, as seq_write does.
void seq_writefile(t_seq *x, const char *name, short path, bool text) {
    std::vector<unsigned char> bytes;
    if (text) {
        const std::string s = text_write(x->ev);
        bytes.assign(s.begin(), s.end());
    } else {
        smf_write(x->ev, bytes);
    }
    // The bytes go to a temporary file that replaces the old one only when
    // they are all written.
    t_filehandle fh = nullptr;
    if (zam_replacefile_begin(name, path, &fh) != 0 || !fh) {
        object_error(&x->ob, "%s: can't create", name);
        return;
    }
    object_post(&x->ob, "writing: %s", name);
    t_uint32 count = static_cast<t_uint32>(bytes.size());
    // "count" comes back as the number of bytes written, so a short write counts as a failure too.
    const bool written = sysfile_write(fh, &count, bytes.data()) == 0 && count == bytes.size();
    // The call stands first in the condition so that it runs after a failed write as well; with
    // the operands swapped, the handle would then be left open.
    if (zam_replacefile_end(fh, written) != 0 || !written) object_error(&x->ob, "%s: write failed", name);
}

namespace {

void seq_read(t_seq *x, t_symbol *s) {
    static const t_fourcc types[3] = {kRaw, kMidi, kText};
    char name[PATH_CHAR_MAX];
    short path = 0;
    t_fourcc type = 0;
    if (s && *s->s_name) {
        strncpy_zero(name, s->s_name, PATH_CHAR_MAX);
        // A name that is not found falls through to the dialog instead of giving an error.
        if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) {
            seq_readfile(x, name, path, type);
            return;
        }
    }
    name[0] = 0;
    t_fourcc list[3] = {types[0], types[1], types[2]};
    if (open_dialog(name, &path, &type, list, 3) == 0) seq_readfile(x, name, path, type);
}

void seq_write(t_seq *x, t_symbol *s) {
    if (s && *s->s_name) {
        if (!seq_name_is_plain(s->s_name)) {
            object_error(&x->ob, "write: %s: give a file name without a folder", s->s_name);
            return;
        }
        seq_writefile(x, s->s_name, path_getdefault(), has_text_extension(s->s_name));
        return;
    }
    char name[PATH_CHAR_MAX];
    // The suggested name is the one given when the object was created, if there was one.
    strncpy_zero(name, x->filename ? x->filename->s_name : "Untitled.mid", PATH_CHAR_MAX);
    short path = 0;
    t_fourcc type = kMidi;
    t_fourcc list[2] = {kMidi, kText};
    if (saveasdialog_extended(name, &path, &type, list, 2) != 0) return;
    seq_writefile(x, name, path, type == kText || has_text_extension(name));
}

// The raw bytes of a chosen MIDI file, eight to a line.  Until the text
// window exists the lines go to the console.
void seq_dump(t_seq *x, t_symbol *s) {
    char name[PATH_CHAR_MAX];
    short path = 0;
    t_fourcc type = 0;
    name[0] = 0;
    bool chosen = false;
    if (s && *s->s_name) {
        strncpy_zero(name, s->s_name, PATH_CHAR_MAX);
        chosen = locatefile_extended(name, &path, &type, nullptr, 0) == 0;
        if (!chosen) {
            object_error(&x->ob, "%s: can't open", s->s_name);
            return;
        }
    } else {
        t_fourcc list[2] = {kMidi, kRaw};
        chosen = open_dialog(name, &path, &type, list, 2) == 0;
    }
    if (!chosen) return;
    std::vector<unsigned char> bytes;
    if (!read_whole(name, path, bytes)) {
        object_error(&x->ob, "%s: can't open", name);
        return;
    }
    std::string line;
    for (size_t i = 0; i < bytes.size(); i++) {
        line += std::to_string(bytes[i]) + " ";
        // Ten bytes give one line of eight here and one of two after the loop.
        if (i % 8 == 7) {
            object_post(&x->ob, "%s", line.c_str());
            line.clear();
        }
    }
    if (!line.empty()) object_post(&x->ob, "%s", line.c_str());
}

void seq_assist(t_seq *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, " MIDI Data In, Many Other Messages");
    else assist(dst, index == 0 ? " MIDI Data Out When Playing" : " bang When Sequence Done");
}

void seq_free(t_seq *x) { seq_object_free(x); }

} // namespace

// Leaves out int, float, bang, start, stop, hook and assist, which a class using this must add
// itself if it wants them. c_seq repeats this list instead of calling it, so a change belongs in
// both.
void seq_add_shared_methods() {
    c_addmess(as_method(seq_record), gensym("record"), 0);
    c_addmess(as_method(seq_append), gensym("append"), 0);
    c_addmess(as_method(seq_tickmsg), gensym("tick"), 0);
    c_addmess(as_method(seq_delay), gensym("delay"), A_LONG, 0);
    c_addmess(as_method(seq_print), gensym("print"), 0);
    c_addmess(as_method(seq_read), gensym("read"), A_DEFSYM, 0);
    c_addmess(as_method(seq_write), gensym("write"), A_DEFSYM, 0);
    c_addmess(as_method(seq_dump), gensym("dump"), A_DEFSYM, 0);
}

namespace {

void c_seq() {
    c_new(gensym("seq"), as_method(seq_free), sizeof(t_seq), 0, 0);
    c_addmess(as_method(seq_int), ps_int, A_LONG, 0);
    c_addmess(as_method(seq_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(seq_bang), ps_bang, 0);
    // Without a number the argument defaults to 0, which is normal speed.
    c_addmess(as_method(seq_start), gensym("start"), A_DEFLONG, 0);
    c_addmess(as_method(seq_stop), gensym("stop"), 0);
    c_addmess(as_method(seq_record), gensym("record"), 0);
    c_addmess(as_method(seq_append), gensym("append"), 0);
    c_addmess(as_method(seq_tickmsg), gensym("tick"), 0);
    c_addmess(as_method(seq_delay), gensym("delay"), A_LONG, 0);
    c_addmess(as_method(seq_hook), gensym("hook"), A_FLOAT, 0);
    c_addmess(as_method(seq_print), gensym("print"), 0);
    c_addmess(as_method(seq_read), gensym("read"), A_DEFSYM, 0);
    c_addmess(as_method(seq_write), gensym("write"), A_DEFSYM, 0);
    c_addmess(as_method(seq_dump), gensym("dump"), A_DEFSYM, 0);
    c_addmess(as_method(seq_assist), ps_assist, A_CANT, 0);
}

} // namespace

void seq_object_init(t_seq *x) {
    // The object's memory comes from box_obj_new, not from a C++ constructor, so the list is built
    // in place. This must happen once, before anything else uses the object; seq_object_free holds
    // the matching destructor call.
    new (&x->ev) Events();
    x->cur = 0;
    x->playing = x->recording = x->sysex = 0;
    x->bufcount = x->expected = 0;
    // 4 means that no event has room, so the first sysex byte opens a new one.
    x->sysexfill = 4;
    x->factor = 1024;
    x->deadline = 0;
    x->ticks = 0;
    x->lasttick = 0;
    x->scorepos = 0;
    x->lastrec = 0;
    x->filename = nullptr;
    x->onbyte = nullptr;
    x->clock = clock_new(x, as_method(seq_tick));
}

void seq_object_free(t_seq *x) {
    // The clock goes first, so that no tick can reach the list once it is destroyed.
    if (x->clock) clock_free(x->clock);
    x->clock = nullptr;
    x->ev.~Events();
}

void seq_open_argument(t_seq *x, long argc, t_atom *argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) return;
    // Kept even when the file is not found, so that the write dialog can still suggest it; a
    // missing file gives no error here.
    x->filename = argv[0].a_w.w_sym;
    char name[PATH_CHAR_MAX];
    strncpy_zero(name, x->filename->s_name, PATH_CHAR_MAX);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) seq_readfile(x, name, path, type);
}

} // namespace zam_seq

extern "C" void *midiseq_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_seq *>(box_obj_new(&zam_seq::s_seq_class, as_method(zam_seq::c_seq)));
    if (!x) return nullptr;
    zam_seq::seq_object_init(x);
    // Outlets are created from right to left, so the bang outlet made first is the right one,
    // matching the indices in seq_assist.
    x->endout = c_outlet_new(x, ps_bang);
    x->byteout = c_outlet_new(x, ps_int);
    zam_seq::seq_open_argument(x, argc, argv);
    return x;
}
