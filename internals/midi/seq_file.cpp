// The sequencer's files: standard MIDI files (format 0 read and written,
// and the headerless track form read) and text files.
//
// Reading checks what the old reader took on trust: the header's length,
// the format and a division of 0 are refused; the track is read only up to
// the end of its chunk (a length past the end of the file is read up to
// the end, with a message); a tempo of 0 is ignored; time is computed in
// floating point so that no tempo or division divides by zero; a delta
// time has at most four bytes; the number of events is bounded.
#include "internals/midi/seq_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zam_seq {

int system_length(unsigned char status) {
    switch (status) {
    case 0xF1: return 1;
    case 0xF2: return 3;
    case 0xF3: return 2;
    case 0xF4: return 1;
    case 0xF5: return 2;
    default: return 1;
    }
}

int message_length(unsigned char status) {
    if (status < 0x80 || status == 0xF0) return 0;
    if (status >= 0xF0) return system_length(status);
    return (status & 0xE0) == 0xC0 ? 2 : 3;
}

void push_delayed(Events &ev, uint64_t ms, const unsigned char *bytes, int n, size_t limit) {
    while (ms > kMaxDelay) {
        if (ev.size() >= limit) return;
        ev.push_back(Event{static_cast<uint16_t>(kMaxDelay), {kNoop, 0, 0, 0}});
        ms -= kMaxDelay;
    }
    if (ev.size() >= limit) return;
    Event e{static_cast<uint16_t>(ms), {0, 0, 0, 0}};
    for (int i = 0; i < n && i < 4; i++) e.b[i] = bytes[i];
    ev.push_back(e);
}

namespace {

// ---- Reading ----

struct Reader {
    const unsigned char *p;
    size_t pos, end;
    bool more() const { return pos < end; }
    int byte() { return pos < end ? p[pos++] : -1; }
    // A variable-length number of at most four bytes; -1 when the data ends
    // or a fifth byte would follow.
    int64_t vlq() {
        int64_t v = 0;
        for (int i = 0; i < 4; i++) {
            const int c = byte();
            if (c < 0) return -1;
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        return -1;
    }
};

uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
int be16(const unsigned char *p) { return (p[0] << 8) | p[1]; }

// System-exclusive bytes stored four to an event.  A message goes on in
// the last event while it has room, so that every event of a message but
// its last is full; the first event of a packet carries its delay.
struct SysexWriter {
    Events &ev;
    uint64_t delay;
    int &fill; // bytes in the last event of the message (4: none open)
    void put(unsigned char b) {
        if (fill >= 4) {
            unsigned char z = b;
            push_delayed(ev, delay, &z, 1, kMaxEvents);
            delay = 0;
            fill = 1;
            return;
        }
        ev.back().b[fill++] = b;
    }
};

bool read_track(Reader &rd, int division, Events &ev, Report &r) {
    double tps = division * 120.0 / 60.0; // ticks per second
    double exact = 0;                     // ms since the start, exactly
    uint64_t placed = 0;                  // ms given to events so far
    int status = -1;
    bool sysex_open = false;
    int fill = 4;       // bytes in the last event of an open message
    uint64_t carry = 0; // time of a continuation packet, for the next event
    while (rd.more()) {
        if (ev.size() >= kMaxEvents) {
            r.errors.push_back("%s: too many events, read up to here");
            return true;
        }
        const int64_t delta = rd.vlq();
        if (delta < 0) {
            if (rd.more()) r.errors.push_back("%s: bad delta time");
            break;
        }
        exact += static_cast<double>(delta) * 1000.0 / tps;
        const uint64_t now = static_cast<uint64_t>(exact);
        uint64_t delay = now > placed ? now - placed : 0;
        placed += delay;
        const int c = rd.byte();
        if (c < 0) break;
        if (sysex_open && c != 0xF7) {
            // The open message ends where it is; the time goes on to this
            // event.
            SysexWriter w{ev, 0, fill};
            w.put(0xF7);
            fill = 4;
            sysex_open = false;
        }
        if (!sysex_open) {
            delay += carry;
            carry = 0;
        }
        if (c == 0xF0 || c == 0xF7) {
            const int64_t count = rd.vlq();
            if (count < 0) {
                r.errors.push_back("%s: truncated system exclusive message");
                break;
            }
            if (c == 0xF7 && !sysex_open) {
                // An escape: the messages it holds (system messages,
                // mostly) become events, each from its status byte; bytes
                // that start or end a system-exclusive message, and data
                // bytes before any status, are dropped.
                bool made = false;
                int n = 0;
                for (int64_t i = 0; i < count; i++) {
                    const int b = rd.byte();
                    if (b < 0) {
                        r.errors.push_back("%s: truncated system exclusive message");
                        return true;
                    }
                    if (b == 0xF0 || b == 0xF7 || b == kNoop) continue;
                    if (b & 0x80) {
                        unsigned char z = static_cast<unsigned char>(b);
                        push_delayed(ev, made ? 0 : delay, &z, 1, kMaxEvents);
                        made = true;
                        n = 1;
                    } else if (made && n < 4) {
                        ev.back().b[n++] = static_cast<unsigned char>(b);
                    }
                }
                if (!made) { // the escape still keeps its time
                    unsigned char z = kNoop;
                    push_delayed(ev, delay, &z, 1, kMaxEvents);
                }
                continue;
            }
            // A message starts, or goes on in its last event; the time of
            // a continuation goes to the event after the message.
            if (c == 0xF0) fill = 4;
            else carry += delay;
            SysexWriter w{ev, c == 0xF0 ? delay : 0, fill};
            if (c == 0xF0) w.put(0xF0);
            bool ended = false;
            for (int64_t i = 0; i < count; i++) {
                const int b = rd.byte();
                if (b < 0 || ((b & 0x80) && !(b == 0xF7 && i == count - 1))) {
                    w.put(0xF7);
                    r.errors.push_back("%s: bad system exclusive message");
                    return true;
                }
                w.put(static_cast<unsigned char>(b));
                if (b == 0xF7) ended = true;
            }
            sysex_open = !ended;
            if (ended) fill = 4;
            continue;
        }
        if (c >= 0xF1) {
            const int type = rd.byte();
            const int64_t len = type < 0 ? -1 : rd.vlq();
            if (len < 0 || static_cast<uint64_t>(len) > rd.end - rd.pos) {
                r.errors.push_back("%s: truncated meta event");
                break;
            }
            if (type == 0x51 && len >= 3) {
                const uint32_t tempo = (uint32_t(rd.p[rd.pos]) << 16) | (uint32_t(rd.p[rd.pos + 1]) << 8) |
                                       uint32_t(rd.p[rd.pos + 2]);
                if (tempo == 0) r.errors.push_back("%s: tempo 0 ignored");
                else tps = (60000000.0 / tempo) * division / 60.0;
            }
            rd.pos += static_cast<size_t>(len);
            unsigned char z = kNoop;
            push_delayed(ev, delay, &z, 1, kMaxEvents);
            continue;
        }
        int first;
        if (c & 0x80) {
            status = c;
            first = rd.byte();
        } else {
            if (status < 0) {
                r.errors.push_back("%s: running status without a status byte");
                break;
            }
            first = c;
        }
        if (first < 0) {
            r.errors.push_back("%s: truncated message");
            break;
        }
        unsigned char m[3] = {static_cast<unsigned char>(status), static_cast<unsigned char>(first & 0x7F), 0};
        int n = 2;
        if ((status & 0xE0) != 0xC0) {
            const int second = rd.byte();
            if (second < 0) {
                r.errors.push_back("%s: truncated message");
                break;
            }
            m[2] = static_cast<unsigned char>(second & 0x7F);
            n = 3;
        }
        push_delayed(ev, delay, m, n, kMaxEvents);
    }
    if (sysex_open) {
        SysexWriter w{ev, 0, fill};
        w.put(0xF7);
    }
    return true;
}

// ---- Writing ----

void put_vlq(std::vector<unsigned char> &out, uint64_t v) {
    unsigned char buf[10];
    int n = 0;
    buf[n++] = v & 0x7F;
    while ((v >>= 7) && n < 10) buf[n++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
    while (n) out.push_back(buf[--n]);
}

// A delta time: one that a variable-length number of four bytes cannot
// hold is carried by empty text events of the longest delta first.
void put_delta(std::vector<unsigned char> &out, uint64_t ticks) {
    constexpr uint64_t kLongest = 0x0FFFFFFF;
    while (ticks > kLongest) {
        put_vlq(out, kLongest);
        out.push_back(0xFF);
        out.push_back(0x01);
        out.push_back(0x00);
        ticks -= kLongest;
    }
    put_vlq(out, ticks);
}

} // namespace

bool smf_read(const unsigned char *data, size_t size, bool headerless, Events &ev, Report &r) {
    if (!data) size = 0;
    int division = 96;
    Reader rd{data, 0, size};
    if (!headerless) {
        if (size < 4 || std::memcmp(data, "MThd", 4) != 0) {
            r.errors.push_back("%s: bad midi file");
            return false;
        }
        if (size < 14 || be32(data + 4) != 6) {
            r.alerts.push_back("%s: bad midi file");
            return false;
        }
        const int format = be16(data + 8);
        const int raw = be16(data + 12);
        if (format != 0) {
            r.alerts.push_back("%s: sorry, I take single-track files only");
            return false;
        }
        if (raw & 0x8000) {
            const int frames = -static_cast<int>(static_cast<signed char>(raw >> 8));
            division = frames * (raw & 0xFF);
        } else {
            division = raw;
        }
        if (division <= 0) {
            r.alerts.push_back("%s: bad midi file");
            return false;
        }
        // The track chunk: chunks of other kinds are passed over.
        size_t pos = 14;
        for (;;) {
            if (size - pos < 8) {
                r.errors.push_back("%s: no track");
                return true;
            }
            const uint32_t len = be32(data + pos + 4);
            if (std::memcmp(data + pos, "MTrk", 4) == 0) {
                pos += 8;
                size_t end = pos + len;
                if (len > size - pos) {
                    r.errors.push_back("%s: track longer than the file, read up to its end");
                    end = size;
                }
                rd = Reader{data, pos, end};
                break;
            }
            if (len > size - pos - 8) {
                r.errors.push_back("%s: no track");
                return true;
            }
            pos += 8 + len;
        }
    }
    return read_track(rd, division, ev, r);
}

void smf_write(const Events &ev, std::vector<unsigned char> &out) {
    static const unsigned char header[22] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
                                             'M', 'T', 'r', 'k', 0, 0, 0, 0};
    out.assign(header, header + 22);
    // Ticks at 96 per quarter note and 120 beats per minute: 0.192 per ms,
    // in 1024ths with the fraction carried.
    uint64_t fixed = 0;
    bool sysex = false;
    for (const Event &e : ev) {
        fixed += static_cast<uint64_t>(e.delay) * 196608 / 1000;
        if (e.b[0] == kNoop && !sysex) continue;
        const uint64_t ticks = fixed >> 10;
        fixed &= 1023;
        if (e.b[0] == 0xF0 || sysex) {
            int n = 0;
            const int start = e.b[0] == 0xF0 ? 1 : 0;
            bool ended = false;
            for (int i = start; i < 4; i++) {
                n++;
                if (e.b[i] == 0xF7) {
                    ended = true;
                    break;
                }
            }
            put_delta(out, ticks);
            out.push_back(e.b[0] == 0xF0 ? 0xF0 : 0xF7);
            put_vlq(out, static_cast<uint64_t>(n));
            for (int i = start; i < start + n; i++) out.push_back(e.b[i]);
            sysex = !ended;
            continue;
        }
        const int n = message_length(e.b[0]);
        if (n == 0) continue; // a data byte where a status belongs: nothing to write
        put_delta(out, ticks);
        // A system message goes in an escape packet: a bare 0xF1 to 0xFF
        // would be read as a meta event.
        if (e.b[0] >= 0xF0) {
            out.push_back(0xF7);
            put_vlq(out, static_cast<uint64_t>(n));
        }
        for (int i = 0; i < n && i < 4; i++) out.push_back(e.b[i]);
    }
    put_delta(out, fixed >> 10);
    out.push_back(0xFF);
    out.push_back(0x2F);
    out.push_back(0x00);
    const uint32_t len = static_cast<uint32_t>(out.size() - 22);
    out[18] = static_cast<unsigned char>(len >> 24);
    out[19] = static_cast<unsigned char>(len >> 16);
    out[20] = static_cast<unsigned char>(len >> 8);
    out[21] = static_cast<unsigned char>(len);
}

std::string text_write(const Events &ev) {
    std::string s;
    uint64_t time = 0;
    bool sysex = false;
    char buf[32];
    for (const Event &e : ev) {
        time += e.delay;
        if (e.b[0] == kNoop && !sysex) continue;
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(time));
        s += buf;
        int n;
        if (e.b[0] == 0xF0 || sysex) {
            n = 0;
            bool ended = false;
            for (int i = 0; i < 4; i++) {
                n++;
                if (e.b[i] == 0xF7) {
                    ended = true;
                    break;
                }
            }
            sysex = !ended;
        } else {
            n = (e.b[0] & 0xE0) == 0xC0 ? 2 : 3;
        }
        for (int i = 0; i < n; i++) {
            std::snprintf(buf, sizeof buf, " %d", e.b[i]);
            s += buf;
        }
        s += ";\n";
    }
    return s;
}

namespace {

// Numbers and ";" of the text form.
struct Tokens {
    const char *p, *end;
    // 1 a number (in v), 2 a ";", 0 the end, -1 anything else.
    int next(long long *v) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',')) p++;
        if (p >= end) return 0;
        if (*p == ';') {
            p++;
            return 2;
        }
        const char *q = p;
        while (q < end && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r' && *q != ';' && *q != ',') q++;
        std::string word(p, q);
        p = q;
        char *stop = nullptr;
        const long long n = std::strtoll(word.c_str(), &stop, 10);
        if (!stop || *stop) return -1;
        *v = n;
        return 1;
    }
};

} // namespace

bool text_read(const char *text, size_t size, Events &ev, Report &r) {
    Tokens t{text, text + (text ? size : 0)};
    long long prev = 0;
    bool sysex = false;
    auto bad = [&] { r.alerts.push_back("bad MIDI file (truncated)"); };
    for (;;) {
        if (ev.size() >= kMaxEvents) {
            r.errors.push_back("%s: too many events, read up to here");
            return true;
        }
        long long time = 0, first = 0;
        if (t.next(&time) != 1) return true;
        if (t.next(&first) != 1) return true;
        if (first < 0 || first > 255 || first == kNoop || (sysex && first >= 0x80 && first != 0xF7)) {
            bad();
            return true;
        }
        unsigned char b[4] = {static_cast<unsigned char>(first), 0, 0, 0};
        int n = 1;
        if (first == 0xF0 || sysex) {
            bool ended = first == 0xF7;
            while (!ended && n < 4) {
                long long v = 0;
                if (t.next(&v) != 1 || v < 0 || v > 255) {
                    bad();
                    return true;
                }
                b[n++] = static_cast<unsigned char>(v & 0x80 ? 0xF7 : v);
                if (v & 0x80) ended = true;
            }
            sysex = !ended;
        } else {
            const int want = (first & 0xE0) == 0xC0 ? 1 : 2;
            for (int i = 0; i < want; i++) {
                long long v = 0;
                if (t.next(&v) != 1 || v < 0 || v > 255) {
                    bad();
                    return true;
                }
                b[n++] = static_cast<unsigned char>(v);
            }
        }
        long long semi = 0;
        if (t.next(&semi) != 2) {
            bad();
            return true;
        }
        const long long d = time - prev;
        prev = time;
        push_delayed(ev, d > 0 ? static_cast<uint64_t>(d) : 0, b, n, kMaxEvents);
    }
}

} // namespace zam_seq
