// The MIDI input ring: driver threads append packets, the scheduler poll
// takes them out.  Each packet is written in one piece at the write
// offset; the last one before the end may run into the slack.  When a
// packet does not fit before the end of the slack, a wrap mark sends the
// reader back to the start and the packet is written there.  A packet that
// would reach unread bytes is dropped and counted: a writer never
// overtakes the reader.
//
// Packet layout (host byte order, no alignment): port id (32-bit), flags
// (0x80 no time stamp, 0x40 wrap mark: nothing follows), length (32-bit),
// time stamp (a double, only when stamped), the bytes.
#include "midisystem/ring/midiring_internal.h"
#include "core/runtime/idle_internal.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kSize = SYSMIDI_RINGSIZE;
constexpr size_t kSlack = SYSMIDI_RINGSLACK;
constexpr unsigned char kNoStamp = 0x80;
constexpr unsigned char kWrap = 0x40;
constexpr size_t kIds = 32768;

unsigned char s_ring[kSize + kSlack];
// The reader's copy of the packet being dispatched.
unsigned char s_copy[kSize + kSlack];
size_t s_read = 0;  // guarded by s_lock
size_t s_write = 0; // guarded by s_lock
std::mutex s_lock;
std::atomic<bool> s_ready{false};
std::atomic<bool> s_reading{false};
std::atomic<uint64_t> s_dropped{0};
// Packets in the ring, for the sleepers' look without the lock.
std::atomic<int64_t> s_waiting{0};
t_midiportinfo *s_byid[kIds]; // guarded by s_lock

inline size_t header_of(bool nostamp) { return 4 + 1 + 4 + (nostamp ? 0 : 8); }

void put_packet(size_t at, int32_t id, unsigned char flags, const unsigned char *bytes, uint32_t length,
                double stamp) {
    unsigned char *p = s_ring + at;
    std::memcpy(p, &id, 4);
    p[4] = flags;
    std::memcpy(p + 5, &length, 4);
    p += 9;
    if (!(flags & kNoStamp)) {
        std::memcpy(p, &stamp, 8);
        p += 8;
    }
    if (length) std::memcpy(p, bytes, length);
}

inline t_midiportinfo *port_of(int32_t id) {
    return (id > 0 && static_cast<size_t>(id) < kIds) ? s_byid[id] : nullptr;
}

} // namespace

namespace zam_midi {

bool ring_init() {
    std::lock_guard<std::mutex> g(s_lock);
    s_read = s_write = 0;
    s_waiting.store(0);
    s_ready.store(true);
    return true;
}

void ring_reset() {
    std::lock_guard<std::mutex> g(s_lock);
    s_read = s_write = 0;
    s_waiting.store(0);
    s_dropped.store(0);
}

bool ring_ready() { return s_ready.load(); }

bool ring_put(short id, const unsigned char *bytes, double stamp, t_atom_long length, bool nostamp) {
    if (!s_ready.load(std::memory_order_acquire) || length < 0 || (length > 0 && !bytes)) {
        s_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const size_t need = header_of(nostamp) + static_cast<size_t>(length);
    const unsigned char flags = nostamp ? kNoStamp : 0;
    bool ok = false;
    {
        std::lock_guard<std::mutex> g(s_lock);
        const size_t r = s_read, w = s_write;
        if (need < kSize) {
            if (w >= r) {
                if (w + need <= kSize + kSlack) {
                    size_t nw = w + need;
                    if (nw >= kSize) nw = 0;
                    // Wrapping onto the reader would make a full ring look
                    // empty.
                    if (nw != r) {
                        put_packet(w, id, flags, bytes, static_cast<uint32_t>(length), stamp);
                        s_write = nw;
                        ok = true;
                    }
                } else if (need < r) {
                    const int32_t none = 0;
                    std::memcpy(s_ring + w, &none, 4);
                    s_ring[w + 4] = kWrap;
                    put_packet(0, id, flags, bytes, static_cast<uint32_t>(length), stamp);
                    s_write = need;
                    ok = true;
                }
            } else if (w + need < r) {
                put_packet(w, id, flags, bytes, static_cast<uint32_t>(length), stamp);
                s_write = w + need;
                ok = true;
            }
        }
    }
    if (!ok) {
        s_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    s_waiting.fetch_add(1);
    zam_idle::midi_arrived();
    return true;
}

bool ring_take(Taken *out, double now) {
    if (!out || !s_ready.load(std::memory_order_acquire)) return false;
    if (s_reading.exchange(true, std::memory_order_acq_rel)) return false;
    // A writer holding the ring makes the poll skip its turn, never wait.
    std::unique_lock<std::mutex> g(s_lock, std::try_to_lock);
    if (!g.owns_lock()) {
        s_reading.store(false, std::memory_order_release);
        return false;
    }
    while (s_read != s_write) {
        const unsigned char *p = s_ring + s_read;
        int32_t id;
        std::memcpy(&id, p, 4);
        const unsigned char flags = p[4];
        if (flags & kWrap) {
            s_read = 0;
            continue;
        }
        uint32_t length;
        std::memcpy(&length, p + 5, 4);
        const bool nostamp = (flags & kNoStamp) != 0;
        double stamp = now;
        if (!nostamp) std::memcpy(&stamp, p + 9, 8);
        const size_t header = header_of(nostamp);
        std::memcpy(s_copy, p + header, length);
        size_t nr = s_read + header + length;
        if (nr >= kSize) nr = 0;
        s_read = nr;
        s_waiting.fetch_sub(1);
        t_midiportinfo *port = port_of(id);
        if (!port) {
            s_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        g.unlock();
        out->port = port;
        out->data = s_copy;
        out->time = stamp;
        out->length = static_cast<t_atom_long>(length);
        return true;
    }
    g.unlock();
    s_reading.store(false, std::memory_order_release);
    return false;
}

void ring_release() { s_reading.store(false, std::memory_order_release); }

uint64_t ring_dropped() { return s_dropped.load(); }

bool ring_has_waiting() { return s_waiting.load() > 0; }

size_t ring_waiting() {
    std::lock_guard<std::mutex> g(s_lock);
    return s_write >= s_read ? s_write - s_read : kSize - s_read + s_write;
}

void ring_bindport(short id, t_midiportinfo *port) {
    if (id <= 0) return;
    std::lock_guard<std::mutex> g(s_lock);
    s_byid[id] = port;
}

void ring_unbindport(short id) {
    if (id <= 0) return;
    std::lock_guard<std::mutex> g(s_lock);
    s_byid[id] = nullptr;
}

bool ring_idinuse(short id) {
    if (id <= 0) return false;
    std::lock_guard<std::mutex> g(s_lock);
    return s_byid[id] != nullptr;
}

} // namespace zam_midi
