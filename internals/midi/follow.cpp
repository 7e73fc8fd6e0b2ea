// "follow": a score follower built on the sequencer.  It keeps a position
// in a recorded score (the sequencer's events) and, as a performer plays
// pitches, finds each one among the next notes of the score, passing
// notes that were skipped and absorbing them when they come late; it
// reports how far the performance has come as note indices.
#include "internals/midi/seq_object.h"

#include "core/objects/creation_internal.h"

#include "zam/zam_search.h"

#include <cstring>

using namespace zam_builtin;
using namespace zam_seq;

namespace {

constexpr int kSkipped = 16;

struct Skipped {
    t_atom_long time;
    short pitch; // 0: empty
};

struct t_follow {
    t_seq seq;
    void *indexout;
    short skip;
    short window;
    t_atom_long index;  // of the expected note
    double scoretime;   // score time of the current position
    double lastmatch;   // score time of the last match
    double lastmatchat; // logical time of the last match
    void *pitchout;
    Skipped skipped[kSkipped];
    t_atom_long held;
    char octave;
    char state;
    char following;
    // The position: the event of the expected note (cur) and the next one
    // to look at; at the end when no note-on is left.
    size_t cur, next;
    char atend;
};

t_messlist *s_follow_class;

t_follow *as_follow(t_seq *x) { return reinterpret_cast<t_follow *>(x); }

bool is_noteon(const Event &e) { return (e.b[0] & 0xF0) == 0x90 && e.b[2] != 0; }

bool matches(const t_follow *x, t_atom_long pitch, t_atom_long p) {
    return pitch == p || (x->octave && (pitch == p + 12 || pitch == p - 12));
}

// Moves to the next note-on; false at the end (after saying so unless
// quiet).
bool advance(t_follow *x, bool quiet = false) {
    if (x->atend) {
        if (!quiet) object_post(&x->seq.ob, "still end of score");
        return false;
    }
    x->index++;
    const Events &ev = x->seq.ev;
    for (;;) {
        if (x->next >= ev.size()) {
            x->atend = 1;
            x->cur = ev.size();
            return false;
        }
        const Event &e = ev[x->next];
        x->scoretime += e.delay;
        x->cur = x->next++;
        if (is_noteon(e)) return true;
    }
}

void send_index(t_follow *x) { outlet_int(x->indexout, x->index); }

void clear_skipped(t_follow *x) {
    for (Skipped &s : x->skipped) s.pitch = 0;
}

void follow_follow(t_follow *x, t_atom_long n) {
    seq_stop(&x->seq);
    clear_skipped(x);
    x->cur = 0;
    x->next = 0;
    x->atend = 0;
    x->scoretime = 0;
    x->lastmatch = 0;
    x->index = -1;
    x->following = 1;
    advance(x);
    x->lastmatchat = zam_clock_gettime();
    for (t_atom_long i = 0; i < n; i++) advance(x);
    send_index(x);
}

void follow_match(t_follow *x, t_atom_long p) {
    // A late note that was passed earlier is absorbed.
    for (Skipped &s : x->skipped) {
        if (!s.pitch) continue;
        if (s.time <= x->lastmatch - x->window) {
            s.pitch = 0;
            continue;
        }
        if (matches(x, s.pitch, p)) {
            s.pitch = 0;
            return;
        }
    }
    // The search, from the expected note on.
    const size_t cur = x->cur, next = x->next;
    const double scoretime = x->scoretime;
    const t_atom_long index = x->index, old = x->index;
    const char atend = x->atend;
    Skipped passed[kSkipped];
    int npassed = 0, count = 0;
    bool limited = false;
    double limit = 0;
    bool found = false;
    while (!x->atend) {
        const Event &e = x->seq.ev[x->cur];
        if (matches(x, e.b[1], p)) {
            found = true;
            break;
        }
        passed[npassed % kSkipped] = {static_cast<t_atom_long>(x->scoretime), e.b[1]};
        npassed++;
        count++;
        if (count > x->skip && !limited) {
            limited = true;
            limit = x->scoretime;
        }
        advance(x, true);
        if (limited && x->scoretime > limit + x->window) break;
    }
    if (!found) {
        x->cur = cur;
        x->next = next;
        x->scoretime = scoretime;
        x->index = index;
        x->atend = atend;
        return;
    }
    x->lastmatch = x->scoretime;
    // The notes passed now, then the old ones still waiting, at most 16.
    Skipped table[kSkipped];
    int n = 0;
    const int first = npassed > kSkipped ? npassed - kSkipped : 0;
    for (int i = first; i < npassed && n < kSkipped; i++) table[n++] = passed[i % kSkipped];
    for (const Skipped &s : x->skipped)
        if (s.pitch && n < kSkipped) table[n++] = s;
    for (int i = 0; i < kSkipped; i++) x->skipped[i] = i < n ? table[i] : Skipped{0, 0};
    advance(x, true);
    x->lastmatchat = zam_clock_gettime();
    for (t_atom_long i = old + 1; i <= x->index; i++) outlet_int(x->indexout, i);
}

void follow_int(t_follow *x, t_atom_long p) {
    if (x->seq.recording) {
        seq_record_byte(&x->seq, 0x90);
        seq_record_byte(&x->seq, ((p % 128) + 128) % 128);
        seq_record_byte(&x->seq, 60);
        return;
    }
    if (x->following) follow_match(x, p);
}

void follow_float(t_follow *x, double f) { follow_int(x, trunc_long(f)); }

// The bytes of playing and of "next": the pitch of each note-on goes out
// of the right outlet.
void follow_parse(t_seq *s, t_atom_long b) {
    t_follow *x = as_follow(s);
    if (b & 0x80) {
        x->state = (b & 0xF0) == 0x90 ? 1 : 0;
        return;
    }
    if (x->state == 1) {
        x->held = b;
        x->state = 2;
    } else if (x->state == 2) {
        outlet_int(x->pitchout, x->held % 128);
        x->state = 1;
    }
}

void follow_next(t_follow *x) {
    clear_skipped(x);
    if (!x->following) {
        object_error(&x->seq.ob, "next: need to turn on follow");
    } else if (x->atend) {
        object_post(&x->seq.ob, "end of score");
    } else {
        const Event e = x->seq.ev[x->cur];
        follow_parse(&x->seq, e.b[0]);
        follow_parse(&x->seq, e.b[1]);
        follow_parse(&x->seq, e.b[2]);
        advance(x);
    }
    x->lastmatchat = zam_clock_gettime();
    x->lastmatch = 0;
    send_index(x);
}

void follow_stop(t_follow *x) {
    x->following = 0;
    seq_stop(&x->seq);
}

void follow_start(t_follow *x, t_atom_long n) {
    x->following = 0;
    seq_start(&x->seq, n);
}
void follow_bang(t_follow *x) { follow_start(x, 0); }

void follow_assist(t_follow *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, " MIDI Pitch Input, Many Other Messages");
    else assist(dst, index == 0 ? " Number of Note In Score" : " MIDI Pitch Output");
}

void follow_free(t_follow *x) { seq_object_free(&x->seq); }

void c_follow() {
    c_new(gensym("follow"), as_method(follow_free), sizeof(t_follow), 0, 0);
    c_addmess(as_method(follow_int), ps_int, A_LONG, 0);
    c_addmess(as_method(follow_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(follow_follow), gensym("follow"), A_DEFLONG, 0);
    c_addmess(as_method(follow_next), gensym("next"), 0);
    c_addmess(as_method(follow_bang), ps_bang, 0);
    c_addmess(as_method(follow_start), gensym("start"), A_DEFLONG, 0);
    c_addmess(as_method(follow_stop), gensym("stop"), 0);
    seq_add_shared_methods();
    c_addmess(as_method(follow_assist), ps_assist, A_CANT, 0);
}

} // namespace

extern "C" void *follow_new(t_symbol *, long argc, t_atom *argv) {
    long i = 0;
    bool octave = false;
    if (argc > 0 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym == gensym("-o")) {
        octave = true;
        i = 1;
    }
    t_atom_long skip = 2, window = 150;
    if (argc > i + 1) {
        if (argv[i + 1].a_type != A_LONG) {
            object_error(box_being_made(), "third arg needs an integer");
            return nullptr;
        }
        skip = argv[i + 1].a_w.w_long;
    }
    if (argc > i + 2) {
        if (argv[i + 2].a_type != A_LONG) {
            object_error(box_being_made(), "fourth arg needs an integer");
            return nullptr;
        }
        window = argv[i + 2].a_w.w_long;
    }
    auto *x = static_cast<t_follow *>(box_obj_new(&s_follow_class, as_method(c_follow)));
    if (!x) return nullptr;
    seq_object_init(&x->seq);
    x->seq.onbyte = follow_parse;
    x->seq.endout = nullptr;
    x->seq.byteout = nullptr;
    x->octave = octave ? 1 : 0;
    x->skip = static_cast<short>(skip < 0 ? 0 : skip > 32767 ? 32767 : skip);
    x->window = static_cast<short>(window < 0 ? 0 : window > 32767 ? 32767 : window);
    x->index = -1;
    x->scoretime = x->lastmatch = x->lastmatchat = 0;
    clear_skipped(x);
    x->held = 0;
    x->state = 0;
    x->following = 0;
    x->cur = x->next = 0;
    x->atend = 1;
    x->pitchout = c_outlet_new(x, ps_int);
    x->indexout = c_outlet_new(x, ps_int);
    if (argc > i) {
        if (argv[i].a_type != A_SYM) {
            object_error(&x->seq.ob, "bad filename");
        } else {
            char name[PATH_CHAR_MAX];
            strncpy_zero(name, argv[i].a_w.w_sym->s_name, PATH_CHAR_MAX);
            short path = 0;
            t_fourcc type = 0;
            if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) seq_readfile(&x->seq, name, path, type);
            else object_error(&x->seq.ob, "couldn't read %s", argv[i].a_w.w_sym->s_name);
        }
    }
    return x;
}
