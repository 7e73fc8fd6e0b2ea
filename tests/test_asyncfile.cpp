// The asynchronous file thread: order, completion, the ring's capacity,
// draining on close, and shutdown.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "core/files/asyncfile_internal.h"
#include "zam/zam.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fixture gives each test its own temporary folder and request records in a known starting
// state. A test passes the address of a record to asyncfile_read or asyncfile_write and later
// reads the outcome from the same record, so the record, its buffer and whatever its callback
// reaches must stay alive until the request is done. A waiting request, asyncfile_close or
// asyncfile_terminate marks that point.
class AsyncFile : public ::testing::Test {
protected:
    std::string read(const std::string &rel) const { return m_folder.read(rel); }
    t_asyncfile *create(const char *name, t_int32 perm = PATH_RW_PERM) {
        t_asyncfile *f = nullptr;
        EXPECT_EQ(asyncfile_create(name, m_path, perm, ZAM_FOURCC('T', 'E', 'X', 'T'), &f, 77), 0);
        return f;
    }
    // The result starts as 12345, which is neither success (0) nor refusal (-1), so a record that
    // was never carried out can be told from one that was. The record is returned by value; the
    // address handed to the file thread must be that of the caller's own variable.
    static t_asyncfile_params request(t_asyncfile *f, char *buf, t_uint32 count, t_uint32 pos, bool wait) {
        t_asyncfile_params r;
        asyncfile_params_default(&r);
        r.file = f;
        r.buffer = buf;
        r.requestcount = count;
        r.position = pos;
        r.flags = wait ? ASYNCFILE_FLAG_WAIT : 0;
        r.result = 12345;
        return r;
    }
    TempFolder m_folder{"zam_async"};
    // Members are initialised in the order they are declared, so this must stay below m_folder,
    // whose path it reads.
    const short m_path = m_folder.path();
};

struct Order {
    std::vector<t_ptr_int> seen;
};
// The two spare integer fields carry the callback's context: a tag in reserved1 and the address of
// an Order in reserved2. The vector has no lock, so a test may look at it only after the requests
// that append to it are done.
void note_order(t_asyncfile_params *r) { reinterpret_cast<Order *>(r->reserved2)->seen.push_back(r->reserved1); }

TEST_F(AsyncFile, RequestsRunInOrderAndSeeEachOther) {
    t_asyncfile *f = create("order.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->value, 77);
    EXPECT_EQ(f->permission, PATH_RW_PERM);
    char data[] = "hello async";
    Order order;
    t_asyncfile_params w = request(f, data, 11, 0, false);
    // The write registers its callback through asyncfile_callback_new while the read below passes
    // the bare function, so both forms are exercised.
    w.callback = asyncfile_callback_new(note_order);
    w.reserved1 = 1;
    w.reserved2 = reinterpret_cast<t_ptr_int>(&order);
    char back[16] = {};
    // Offset 6 of "hello async" is where "async" begins. The write does not wait, so these five
    // bytes exist only if it ran first. The zeroed 16-byte buffer supplies the terminator that the
    // string comparison needs.
    t_asyncfile_params r = request(f, back, 5, 6, true);
    r.callback = note_order;
    r.reserved1 = 2;
    r.reserved2 = reinterpret_cast<t_ptr_int>(&order);
    ASSERT_EQ(asyncfile_write(&w), 0);
    ASSERT_EQ(asyncfile_read(&r), 0);
    // The waiting read returned: it and the write before it are done.
    EXPECT_EQ(w.request, ASYNCFILE_WRITE);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.actualcount, 11u);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.actualcount, 5u);
    EXPECT_EQ(r.requestcount, 5u);
    EXPECT_STREQ(back, "async");
    EXPECT_EQ(order.seen, (std::vector<t_ptr_int>{1, 2}));

    t_uint32 len = 0;
    EXPECT_EQ(asyncfile_geteof(f, &len), 0);
    EXPECT_EQ(len, 11u);
    // Cutting the 11 bytes to 5 leaves "hello", which is checked on disk once the file is closed.
    EXPECT_EQ(asyncfile_seteof(f, 5), 0);
    EXPECT_EQ(asyncfile_geteof(f, &len), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(asyncfile_close(f), 0);
    EXPECT_EQ(read("order.bin"), "hello");
    asyncfile_callback_free(note_order);
}

TEST_F(AsyncFile, ReadPastTheEndAndRefusedRequests) {
    t_asyncfile *f = create("short.bin");
    char data[] = "abc";
    t_asyncfile_params w = request(f, data, 3, 0, true);
    ASSERT_EQ(asyncfile_write(&w), 0);
    char buf[8];
    // Position 100 lies far beyond the 3 bytes written. The call itself still succeeds; the end of
    // file is reported in the record, and requestcount is rewritten from 4 to the 0 bytes
    // transferred.
    t_asyncfile_params r = request(f, buf, 4, 100, true);
    ASSERT_EQ(asyncfile_read(&r), 0);
    EXPECT_EQ(r.result, PATH_ERR_EOF);
    EXPECT_EQ(r.actualcount, 0u);
    EXPECT_EQ(r.requestcount, 0u);

    EXPECT_EQ(asyncfile_read(nullptr), -1);
    EXPECT_EQ(asyncfile_write(nullptr), -1);
    // A request without a file is carried out with the result -1.
    t_asyncfile_params none = request(nullptr, buf, 1, 0, true);
    EXPECT_EQ(asyncfile_read(&none), 0);
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(asyncfile_close(f), 0);

    // Starting from a non-null pointer proves that a failed create clears the caller's variable.
    t_asyncfile *missing = reinterpret_cast<t_asyncfile *>(1);
    EXPECT_NE(asyncfile_create("no_such_file", m_path, PATH_READ_PERM, 0, &missing, 0), 0);
    EXPECT_EQ(missing, nullptr);

    // A record whose handle is already closed is freed without a request.
    t_asyncfile *g = create("closed.bin");
    sysfile_close(g->fh);
    g->fh = nullptr;
    EXPECT_EQ(asyncfile_close(g), 0);

    t_asyncfile_params *p = asyncfile_params_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->file, nullptr);
    EXPECT_EQ(p->callback, nullptr);
    asyncfile_params_free(p);
}

// A handshake between two threads: the callback sets entered, the test sets release. Both are
// atomic because each is written on one thread and polled on the other.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};
// Blocks the file thread inside a callback until release is set, so the test must open the gate
// before it joins anything that waits for the file to drain.
void hold(t_asyncfile_params *r) {
    auto *g = reinterpret_cast<Gate *>(r->reserved1);
    g->entered = true;
    while (!g->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
// Shared by several tests, so each one resets it before queueing. It is atomic because the
// callback increments it on the file thread while the test reads it.
std::atomic<int> g_done{0};
void count_done(t_asyncfile_params *) { g_done++; }

// With the thread held inside a request, 4,096 more are queued and the
// 4,097th is refused; closing the file then waits for all of them.
TEST_F(AsyncFile, RingHoldsFourThousandNinetySixAndCloseDrains) {
    t_asyncfile *f = create("ring.bin");
    Gate gate;
    char byte = 'x';
    t_asyncfile_params first = request(f, &byte, 1, 0, false);
    first.callback = hold;
    first.reserved1 = reinterpret_cast<t_ptr_int>(&gate);
    ASSERT_EQ(asyncfile_write(&first), 0);
    while (!gate.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The request being carried out has already left the ring, so all the slots are free before
    // the filling starts.
    EXPECT_EQ(asyncfile_queued(), 0);

    g_done = 0;
    std::vector<char> bytes(ASYNCFILE_RING_SLOTS + 1);
    std::vector<t_asyncfile_params> reqs(ASYNCFILE_RING_SLOTS + 1);
    for (size_t i = 0; i < reqs.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
        // A request for zero bytes succeeds without moving data, which leaves the file at its
        // single 'x'.
        reqs[i] = request(f, &bytes[i], 0, 0, false);
        reqs[i].callback = count_done;
    }
    for (size_t i = 0; i < ASYNCFILE_RING_SLOTS; ++i) ASSERT_EQ(asyncfile_read(&reqs[i]), 0) << i;
    EXPECT_EQ(asyncfile_read(&reqs[ASYNCFILE_RING_SLOTS]), -1);
    EXPECT_EQ(asyncfile_queued(), ASYNCFILE_RING_SLOTS);

    // Closing blocks until the queue is empty, and the queue cannot move until the gate opens, so
    // it needs a thread of its own.
    std::thread closer([&] { EXPECT_EQ(asyncfile_close(f), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zero is certain here whatever the timing, since the file thread is still inside hold.
    EXPECT_EQ(g_done.load(), 0);
    gate.release = true;
    closer.join();
    // Every queued request was carried out before the record went.
    EXPECT_EQ(g_done.load(), ASYNCFILE_RING_SLOTS);
    for (size_t i = 0; i < ASYNCFILE_RING_SLOTS; ++i) EXPECT_EQ(reqs[i].result, 0) << i;
    EXPECT_EQ(reqs[ASYNCFILE_RING_SLOTS].result, 12345); // the refused one never ran
    EXPECT_EQ(read("ring.bin"), "x");
}

// Many waiters while the ring wraps around many times: each one returns
// only when its own request is done.
TEST_F(AsyncFile, WaitersSeeTheirOwnRequestDoneWhileSlotsAreReused) {
    t_asyncfile *f = create("many.bin");
    std::vector<char> content(4096);
    // Neighbouring bytes differ by 7, so data read from a slightly wrong offset does not match.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    t_asyncfile_params w = request(f, content.data(), 4096, 0, true);
    ASSERT_EQ(asyncfile_write(&w), 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value because it changes while the threads run. The
        // rest is captured by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            for (int k = 0; k < 3000; ++k) {
                char b[4];
                // The remainder is at most 4091, so a 4-byte read ends at byte 4094 at the latest,
                // inside the 4,096-byte file.
                const t_uint32 pos = static_cast<t_uint32>((t * 997 + k * 13) % 4092);
                t_asyncfile_params r = request(f, b, 4, pos, true);
                // A refused request has no result to compare, so it is passed over and not counted
                // as wrong.
                if (asyncfile_read(&r) != 0) continue;
                if (r.result != 0 || r.actualcount != 4 || std::memcmp(b, &content[pos], 4) != 0) wrong++;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(asyncfile_close(f), 0);
}

std::atomic<t_zam_err> g_inner{0};
// Runs on the file thread and asks for a request that has to wait for that same thread. The answer
// must be an immediate -1, as waiting would never end. g_inner starts at 0, so -1 also shows that
// the callback ran.
void wait_inside(t_asyncfile_params *r) {
    t_uint32 len = 0;
    g_inner = asyncfile_geteof(r->file, &len);
}

TEST_F(AsyncFile, WaitingFromTheFileThreadIsRefused) {
    t_asyncfile *f = create("inner.bin");
    char b = 0;
    t_asyncfile_params r = request(f, &b, 0, 0, true);
    r.callback = wait_inside;
    ASSERT_EQ(asyncfile_read(&r), 0);
    EXPECT_EQ(g_inner.load(), -1);
    EXPECT_EQ(asyncfile_close(f), 0);
}

// Runs last: shutting the thread down refuses new requests after serving
// the queued ones; a new file starts it again.
TEST_F(AsyncFile, ShutdownRefusesRequestsAndCreateRestarts) {
    t_asyncfile *f = create("quit.bin");
    char data[] = "zz";
    g_done = 0;
    // Queued without waiting, so it may still be in the ring when the thread is told to stop.
    // g_done must be 1 as soon as asyncfile_terminate returns.
    t_asyncfile_params queued = request(f, data, 2, 0, false);
    queued.callback = count_done;
    ASSERT_EQ(asyncfile_write(&queued), 0);
    asyncfile_terminate();
    EXPECT_EQ(g_done.load(), 1);
    char b[2];
    t_asyncfile_params r = request(f, b, 2, 0, true);
    EXPECT_EQ(asyncfile_read(&r), -1);
    EXPECT_EQ(r.result, 12345); // not carried out
    EXPECT_EQ(asyncfile_close(f), 0); // closes the handle itself
    EXPECT_EQ(read("quit.bin"), "zz");

    t_asyncfile *g = create("again.bin");
    ASSERT_NE(g, nullptr);
    t_asyncfile_params w = request(g, data, 2, 0, true);
    EXPECT_EQ(asyncfile_write(&w), 0);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(asyncfile_close(g), 0);
}

} // namespace
