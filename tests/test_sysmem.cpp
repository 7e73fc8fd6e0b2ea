// Memory blocks, handles and the small-block heaps.
#include "memory_faults.h"
#include "zam_test_support.h"

#include "core/objects/sysmem_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs fn with the standard output captured and answers what it wrote.
template <class F>
std::string stdout_of(F fn) {
    // The capture does not nest, so fn must not call stdout_of itself. The flush pushes text still
    // held in stdio's buffer into the capture before it is read.
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Builds the whole report line, newline included, so that tests can compare output for equality.
// who is the function that refuses the pointer, which may differ from the one called: a small
// block given twice to sysmem_freeptr is reported by freebytes.
std::string bad_ptr_text(const char *who, const void *p) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s: trying to free bad ptr %lx\n", who,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Gives the same lower-case digits without a prefix as bad_ptr_text, for reports with other
// wording.
std::string hex(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Mirrors the 16 bytes that lie directly before a block's address. size holds the size asked for,
// not the rounded one.
struct Header {
    uint32_t size, kind, mark, size_hi;
};
// The first two are values of kind, telling which allocator a block goes back to. Up to 32751
// bytes a block is kSMAL: with the header that makes 32767, the largest short. kGOOD stands in
// mark while the block is live, which is how a second free is noticed.
const uint32_t kSMAL = 0x534D414CU, kLARG = 0x4C415247U, kGOOD = 0x474F4F44U;

// Copies the header out with memcpy, so p needs no particular alignment. The 16 bytes before p
// must be readable.
Header header_of(const void *p) {
    Header h;
    std::memcpy(&h, static_cast<const char *>(p) - 16, sizeof h);
    return h;
}

// Runs fn on a thread of its own and waits for it.
template <class F>
void on_thread(F fn) {
    // The thread entry takes a single void pointer, so the address of fn travels in a Box. The Box
    // lives on this stack frame, and the join below keeps it alive for as long as the thread runs.
    struct Box {
        F *fn;
    } box{&fn};
    t_systhread t = nullptr;
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer for
    // as_method. A failed assertion here leaves on_thread only; the calling test goes on.
    ASSERT_EQ(systhread_create(as_method(+[](void *b) -> void * {
                                   (*static_cast<Box *>(b)->fn)();
                                   return nullptr;
                               }),
                               &box, 0, 0, 0, &t),
              0);
    // After the join the caller may read without a lock what fn wrote through its captures.
    ASSERT_EQ(systhread_join(t, nullptr), 0);
}

} // namespace

// --- Blocks and their headers ----------------------------------------------

TEST(SysmemBlocks, ZeroSizeGivesNull) {
    // A request for nothing yields null and not an empty block. That null can go straight to
    // sysmem_ptrsize and sysmem_freeptr, which take it without a report.
    EXPECT_EQ(sysmem_newptr(0), nullptr);
    EXPECT_EQ(sysmem_newptrclear(0), nullptr);
    EXPECT_EQ(sysmem_ptrsize(nullptr), 0u);
    EXPECT_EQ(stdout_of([] { sysmem_freeptr(nullptr); }), "");
}

TEST(SysmemBlocks, HeaderRecordsSizeAndKind) {
    // The sizes sit on both sides of each limit. 16360 + 16 = 16376 is still a bucketed size,
    // while 16361 would round up to 16384. 32751 + 16 = 32767 still fits a short and 32752 + 16
    // does not.
    struct Case {
        t_ptr_size size;
        uint32_t kind;
    };
    const Case cases[] = {
        {1, kSMAL},      {100, kSMAL},     {16360, kSMAL},   // bucketed sizes
        {16361, kSMAL},  {32751, kSMAL},                     // small, beyond the buckets
        {32752, kLARG},  {100000, kLARG},                    // system blocks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        auto *p = static_cast<unsigned char *>(sysmem_newptr(c.size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(sysmem_ptrsize(p), c.size);
        const Header h = header_of(p);
        EXPECT_EQ(h.size, c.size);
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.mark, kGOOD);
        EXPECT_EQ(h.size_hi, 0u);
        std::memset(p, 0xA5, c.size); // the whole block is usable
        // An empty capture is the sign of an accepted free, since a refused one prints a line.
        EXPECT_EQ(stdout_of([&] { sysmem_freeptr(p); }), "");
    }
}

TEST(SysmemBlocks, NewptrclearClearsContentsAndKeepsSize) {
    // Dirty a block and free it, so that the next block of its size class
    // is the same memory.
    auto *dirty = static_cast<unsigned char *>(sysmem_newptr(200));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xEE, 200);
    sysmem_freeptr(dirty);
    auto *p = static_cast<unsigned char *>(sysmem_newptrclear(200));
    ASSERT_NE(p, nullptr);
    // Getting the dirtied block back is what gives the next check its force: the zeros must have
    // been written by the call, not found in fresh memory.
    EXPECT_EQ(p, dirty);
    EXPECT_EQ(sysmem_ptrsize(p), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(p[i], 0) << i;
    sysmem_freeptr(p);

    auto *big = static_cast<unsigned char *>(sysmem_newptrclear(70000));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(sysmem_ptrsize(big), 70000u);
    // A stride of 997 samples 71 bytes spread over the block instead of testing all 70000.
    for (int i = 0; i < 70000; i += 997) ASSERT_EQ(big[i], 0) << i;
    sysmem_freeptr(big);
}

TEST(SysmemBlocks, ImpossibleSizeFailsWithReport) {
    // Adding the 16-byte header to this size wraps around to 11, so an unchecked sum would succeed
    // with a tiny block. The request has to be refused before that.
    const t_ptr_size size = SIZE_MAX - 4;
    // Starts as something other than null, so that the null seen below can only come from the
    // call.
    void *p = reinterpret_cast<void *>(1);
    const std::string out = stdout_of([&] { p = sysmem_newptr(size); });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(out, "sysmem_newptr: unable to allocate block of size " + std::to_string(size) + "!\n");
}

TEST(SysmemBlocks, CopyptrHandlesOverlapAndNonPositiveCounts) {
    char buf[16] = "abcdefghij";
    // Source comes first, then destination. The ranges overlap by three bytes: the right answer
    // keeps "ab" and puts "abcde" after it, whereas a plain forward byte copy would read its own
    // output and give "abababahij".
    sysmem_copyptr(buf, buf + 2, 5);
    EXPECT_STREQ(buf, "ababcdehij");
    sysmem_copyptr(buf + 3, buf, 0);
    // A count of -4 converted to an unsigned size would be enormous, so it must be filtered out
    // before any copy.
    sysmem_copyptr(buf + 3, buf, -4);
    EXPECT_STREQ(buf, "ababcdehij");
}

// --- Resizing ---------------------------------------------------------------

TEST(SysmemResize, KeepsTheCommonBytes) {
    struct Case {
        t_ptr_size from, to;
    };
    // The pairs shrink and grow within the buckets, cross into system blocks and back, and grow
    // between two small sizes that lie beyond the buckets.
    const Case cases[] = {{100, 40}, {40, 100}, {100, 50000}, {50000, 100}, {20000, 30000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto *p = static_cast<unsigned char *>(sysmem_newptr(c.from));
        ASSERT_NE(p, nullptr);
        // Since 7 is odd, the pattern repeats only after 256 bytes, so contents copied from a
        // slightly wrong offset show up.
        for (t_ptr_size i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7);
        auto *q = static_cast<unsigned char *>(sysmem_resizeptr(p, c.to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(sysmem_ptrsize(q), c.to);
        const t_ptr_size common = std::min(c.from, c.to);
        for (t_ptr_size i = 0; i < common; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7)) << i;
        // Only q is freed: a successful resize takes over p, whether or not the block moved.
        sysmem_freeptr(q);
    }
}

TEST(SysmemResize, ClearVariantClearsTheGrownPart) {
    auto *p = static_cast<unsigned char *>(sysmem_newptr(30));
    std::memset(p, 0x11, 30);
    // Dirty the memory the grown block is likely to reuse.
    auto *junk = static_cast<unsigned char *>(sysmem_newptr(300));
    std::memset(junk, 0xFF, 300);
    sysmem_freeptr(junk);
    // Clearing has to start at the old requested size, 30. The old block has room for 48 - 16 = 32
    // bytes, so starting from its room would leave bytes 30 and 31 with whatever they held.
    auto *q = static_cast<unsigned char *>(sysmem_resizeptrclear(p, 300));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(q[i], 0x11) << i;
    for (int i = 30; i < 300; ++i) ASSERT_EQ(q[i], 0) << i;
    sysmem_freeptr(q);
}

TEST(SysmemResize, FailureLeavesTheOldBlock) {
    auto *p = static_cast<char *>(sysmem_newptr(64));
    std::strcpy(p, "still here");
    void *q = reinterpret_cast<void *>(1);
    // The failure prints a report, which is captured here only to keep it out of the test's own
    // output.
    stdout_of([&] { q = sysmem_resizeptr(p, SIZE_MAX - 4); });
    EXPECT_EQ(q, nullptr);
    // After a failed resize the caller still owns p and must free it. The same holds for a resize
    // to zero below, which answers null but does not free the block.
    EXPECT_TRUE(sysmem_islive(p));
    EXPECT_STREQ(p, "still here");
    EXPECT_EQ(sysmem_resizeptr(p, 0), nullptr); // nothing to allocate
    EXPECT_STREQ(p, "still here");
    sysmem_freeptr(p);
}

TEST(SysmemResize, RefusesABadPointer) {
    void *p = sysmem_newptr(48);
    sysmem_freeptr(p);
    void *q = reinterpret_cast<void *>(1);
    // No block of this size may be allocated between the free and this call, or the address could
    // belong to a live block again and the resize would be accepted.
    const std::string out = stdout_of([&] { q = sysmem_resizeptr(p, 96); });
    EXPECT_EQ(q, nullptr);
    EXPECT_NE(out.find("sysmem_resizeptr: trying to resize bad ptr"), std::string::npos) << out;
}

// --- Bad and double frees ---------------------------------------------------

// Every misuse the kernel survives with a report also reaches the fault
// listener, with the report's text, and nothing else does.
TEST(SysmemBadFree, ReportsReachTheFaultListener) {
    t_handle h = sysmem_newhandle(8);
    sysmem_freehandle(h);
    void *freed = sysmem_newptr(40);
    sysmem_freeptr(freed);
    // 24 + 16 = 40 bytes is another size class than the 40 + 16 = 56 of the block just freed, so
    // this allocation does not bring that address back to life. The sizes used in the table avoid
    // both classes for the same reason.
    void *small = getbytes(24);
    freebytes(small, 24);
    struct {
        t_object ob;
    } notanobject{};
    // An object of all zero bytes has nothing set up that freeobject could accept. The report is
    // expected to name the address of the struct, which equals that of its first member.
    std::memset(&notanobject, 0, sizeof notanobject);
    char odd[16];
    // The reports are built from the addresses before any misuse runs, and the cases run in table
    // order. The last one is proper use and expects an empty text.
    const struct Case {
        const char *what;
        std::function<void()> misuse;
        std::string report;
    } cases[] = {
        {"block freed twice", [&] { sysmem_freeptr(freed); }, bad_ptr_text("freebytes", freed)},
        {"small block freed twice", [&] { freebytes(small, 24); }, bad_ptr_text("freebytes", small)},
        {"pointer never handed out", [&] { sysmem_freeptr(odd + 1); }, bad_ptr_text("sysmem_freeptr", odd + 1)},
        {"resize of a freed block", [&] { sysmem_resizeptr(freed, 80); },
         "sysmem_resizeptr: trying to resize bad ptr " + hex(freed) + "\n"},
        {"handle freed twice", [&] { sysmem_freehandle(h); },
         "sysmem_freehandle: trying to free bad handle " + hex(h) + "\n"},
        {"object that is none", [&] { freeobject(&notanobject.ob); }, "freeobject: " + hex(&notanobject) + ": bad object\n"},
        {"ordinary use", [] { sysmem_freeptr(sysmem_newptr(16)); freebytes(getbytes(8), 8); }, ""},
    };
    for (const Case &c : cases) {
        // A new listener for each case keeps the reports of earlier cases out of the comparison.
        MemoryFaults faults;
        // The printed text is dropped; what counts here is what reached the listener.
        stdout_of(c.misuse);
        EXPECT_EQ(faults.reports(), c.report) << c.what;
    }
}

TEST(SysmemBadFree, DoubleFreeIsRefusedWithReport) {
    struct Case {
        const char *what;
        t_ptr_size size;
        bool by_freebytes;
    };
    const Case cases[] = {
        {"small block by sysmem_freeptr", 100, false},
        {"large block by sysmem_freeptr", 50000, false},
        {"small block by freebytes", 100, true},
        {"large block by freebytes", 40000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // getbytes takes a short and its small blocks end at 32751 bytes, so the two large cases
        // come from sysmem_newptr.
        void *p = c.size < 32752 ? static_cast<void *>(getbytes(static_cast<short>(c.size))) : sysmem_newptr(c.size);
        ASSERT_NE(p, nullptr);
        // Called twice on the same p, so both frees take exactly the same route.
        auto release = [&] {
            if (c.by_freebytes)
                freebytes(p, static_cast<short>(c.size));
            else
                sysmem_freeptr(p);
        };
        EXPECT_EQ(stdout_of(release), "");
        // Only small blocks get a second free. A large one has gone back to the system, and its
        // header cannot be read any more.
        if (c.size < 32752) {
            // A freed small block keeps its size and kind (the free list
            // links past the header): the second free finds the mark gone
            // and gives the small heap's report.
            EXPECT_EQ(stdout_of(release), bad_ptr_text("freebytes", p));
        }
        // The block went back once: two new blocks of the size are distinct.
        if (c.size < 32752) {
            void *a = getbytes(static_cast<short>(c.size));
            void *b = getbytes(static_cast<short>(c.size));
            EXPECT_NE(a, b);
            freebytes(a, 0);
            freebytes(b, 0);
        }
    }
}

TEST(SysmemBadFree, ForeignPointersAreRefused) {
    struct Case {
        const char *what;
        Header header;
        bool by_dofreebytes;
        // Names the function that is expected to refuse, and so how far the pointer gets. An
        // unmarked small header of 64 bytes is passed on to freebytes, which misses the mark; an
        // oversized small one, 40000 being above 32751, is stopped in sysmem_freeptr despite its
        // mark.
        const char *who;
    };
    const Case cases[] = {
        {"zeroed header", {0, 0, 0, 0}, false, "sysmem_freeptr"},
        {"garbage header", {0xdeadbeef, 0x12345678, 0x9abcdef0, 7}, false, "sysmem_freeptr"},
        {"large kind without mark", {64, kLARG, 0, 0}, false, "sysmem_freeptr"},
        {"small kind without mark", {64, kSMAL, 0, 0}, false, "freebytes"},
        {"small kind, oversized, marked", {40000, kSMAL, kGOOD, 0}, false, "sysmem_freeptr"},
        {"unknown kind, marked", {64, 0x41424344, kGOOD, 0}, false, "sysmem_freeptr"},
        {"large block given to dofreebytes", {64, kLARG, kGOOD, 0}, true, "freebytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A readable header: the foreign pointer lies inside a buffer of
        // the test's own.
        alignas(16) unsigned char buf[128];
        std::memset(buf, 0x5A, sizeof buf);
        std::memcpy(buf, &c.header, sizeof c.header);
        // The buffer is aligned to 16, so p has the alignment of a real block and the refusal has
        // to come from the header's contents.
        void *p = buf + 16;
        const std::string out = stdout_of([&] {
            if (c.by_dofreebytes)
                dofreebytes(p, 64);
            else
                sysmem_freeptr(p);
        });
        EXPECT_EQ(out, bad_ptr_text(c.who, p));
        EXPECT_EQ(buf[16], 0x5A); // nothing was written into the memory
        // A size is believed only together with the mark: the two unmarked headers that claim 64
        // bytes must give 0, not 64.
        if (c.header.mark != kGOOD) {
            EXPECT_EQ(sysmem_ptrsize(p), 0u);
        }
    }
}

TEST(SysmemBadFree, MisalignedPointerIsRefusedWithoutReadingIt) {
    auto *p = static_cast<char *>(sysmem_newptr(64));
    // Blocks lie on multiples of 8, so p + 3 cannot be one. Its supposed header would begin at p -
    // 13 and mix bytes of the real header with contents, which is why alignment is tested first.
    EXPECT_EQ(stdout_of([&] { sysmem_freeptr(p + 3); }), bad_ptr_text("sysmem_freeptr", p + 3));
    EXPECT_TRUE(sysmem_islive(p));
    sysmem_freeptr(p);
}

TEST(SysmemBadFree, RacingFreesOfOneBlockReturnItOnce) {
    // Two threads free the same block at once: exactly one of them frees it.
    const int rounds = 200;
    std::vector<void *> blocks;
    const std::string out = stdout_of([&] {
        for (int i = 0; i < rounds; ++i) {
            void *p = sysmem_newptr(72);
            blocks.push_back(p);
            // Both threads get the same Arg from this stack frame; the two joins at the end of the
            // round keep it alive until they are done.
            struct Arg {
                void *p;
            } arg{p};
            t_systhread a = nullptr, b = nullptr;
            auto fn = +[](void *x) -> void * {
                sysmem_freeptr(static_cast<Arg *>(x)->p);
                return nullptr;
            };
            systhread_create(as_method(fn), &arg, 0, 0, 0, &a);
            systhread_create(as_method(fn), &arg, 0, 0, 0, &b);
            systhread_join(a, nullptr);
            systhread_join(b, nullptr);
        }
    });
    size_t reports = 0;
    for (size_t at = out.find("bad ptr"); at != std::string::npos; at = out.find("bad ptr", at + 1)) ++reports;
    // Each round makes two frees of one block, one accepted and one refused, so 200 rounds must
    // give exactly 200 reports.
    EXPECT_EQ(reports, static_cast<size_t>(rounds));
    // Had a block gone back twice, the size class would hand it out twice.
    std::set<void *> seen;
    std::vector<void *> again;
    // Asks for twice as many blocks as were freed and holds all of them until the end. A block
    // that sat in the lists twice would therefore come out a second time while its first copy is
    // still in use.
    for (int i = 0; i < rounds * 2; ++i) {
        void *p = sysmem_newptr(72);
        EXPECT_TRUE(seen.insert(p).second) << "block handed out twice";
        again.push_back(p);
    }
    for (void *p : again) sysmem_freeptr(p);
}

// --- getbytes and the two heaps ---------------------------------------------

TEST(SysmemGetbytes, NegativeAndZeroSizes) {
    PostCapture posts;
    EXPECT_EQ(getbytes(-1), nullptr);
    // The negative size is looked for among the posts, whereas refused frees write to the standard
    // output.
    EXPECT_TRUE(posts.has("getbytes: trying to alloc negative number of bytes", 1)) << posts.dump();
    EXPECT_EQ(getbytes(0), nullptr);
    EXPECT_EQ(getbytes16(0), nullptr);
    EXPECT_EQ(getbytes16(-5), nullptr);
    EXPECT_EQ(stdout_of([] {
                  freebytes(nullptr, 10);
                  freebytes16(nullptr, 10);
              }),
              "");
}

TEST(SysmemGetbytes, SizeRangesComeFromTheRightAllocator) {
    struct Case {
        short size;
        uint32_t kind;
    };
    // 32752 is the first size whose total with the header, 32768, exceeds a short, so the last 16
    // values a short can hold come from the system. 20000 is past the buckets but still of the
    // small kind.
    const Case cases[] = {{1, kSMAL}, {16360, kSMAL}, {20000, kSMAL}, {32751, kSMAL}, {32752, kLARG}, {32767, kLARG}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        char *p = getbytes(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(header_of(p).kind, c.kind);
        EXPECT_EQ(sysmem_ptrsize(p), static_cast<t_ptr_size>(c.size));
        p[c.size - 1] = 1;
        EXPECT_EQ(stdout_of([&] { freebytes(p, 0); }), ""); // the size argument is not used
    }
}

TEST(SysmemGetbytes, FreedBlockIsReusedForTheSameRoundedSize) {
    void *a = sysmem_newptr(100); // 116 bytes with its header: the 120-byte class
    sysmem_freeptr(a);
    void *b = sysmem_newptr(100);
    // Holds because a thread gets the block it freed last first, and nothing else of this class
    // was freed in between.
    EXPECT_EQ(a, b);
    sysmem_freeptr(b);
    void *c = sysmem_newptr(104); // 120 bytes too
    EXPECT_EQ(a, c);
    sysmem_freeptr(c);
    void *d = sysmem_newptr(105); // 121: the next class up
    EXPECT_NE(a, d);
    sysmem_freeptr(d);
}

TEST(SysmemGetbytes, SixteenByteHeapIsAlignedAndReuses) {
    const short sizes[] = {1, 16, 17, 100, 8176, 8177, 20000};
    for (short size : sizes) {
        SCOPED_TRACE(size);
        char *p = getbytes16(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, 0x3C, static_cast<size_t>(size));
        freebytes16(p, size);
        // Reuse is checked only up to 8176 = 511 * 16. The next size, 8177, would already round up
        // to 8192.
        if (size <= 8176) {
            char *q = getbytes16(size);
            EXPECT_EQ(q, p);
            freebytes16(q, size);
        }
    }
}

TEST(SysmemGetbytes, FreelistTotalCountsWaitingBytes) {
    void *p = getbytes(100);
    // The baseline is taken after the allocation, which may itself change what waits in the lists.
    // The free then adds the rounded size with its header: 100 + 16 = 116, rounded to 120.
    const t_ptr_int before = freelist_total();
    freebytes(p, 100);
    EXPECT_EQ(freelist_total(), before + 120);
    char *q = getbytes16(40);
    const t_ptr_int before16 = freelist_total();
    freebytes16(q, 40);
    // This heap counts 40 bytes as 48: rounded up to a multiple of 16, with no header added.
    EXPECT_EQ(freelist_total(), before16 + 48);
}

TEST(SysmemGetbytes, ReportPostsTheCounters) {
    // Counters run on from earlier tests, so they are cleared to make the exact figures below
    // possible. They count rounded bytes, not calls or requested sizes.
    utils_resetcount();
    void *p = getbytes(100);
    freebytes(p, 100);
    char *q = getbytes16(40);
    freebytes16(q, 40);
    PostCapture posts;
    utils_report();
    EXPECT_TRUE(posts.has("s_util_heap_zam_mem: gb 120, fb 120", 0)) << posts.dump();
    EXPECT_TRUE(posts.has("s_util_heap_zam_16mem: gb 48, fb 48", 0)) << posts.dump();
    utils_resetcount();
    posts.clear();
    utils_report();
    EXPECT_TRUE(posts.has("s_util_heap_zam_mem: gb 0, fb 0", 0)) << posts.dump();
}

TEST(SysmemGetbytes, FreerawCallsTheHolderFirst) {
    // These are static because the lambda below must become a plain function pointer and so cannot
    // capture anything.
    static void *seen = nullptr;
    static bool live_when_called = false;
    t_class cls{};
    cls.c_freefun = as_method(+[](void *p) -> void * {
        seen = p;
        // Asks from within the callback, the only moment that shows the order: the holder must be
        // called while the block is still live, so that it can read the contents.
        live_when_called = sysmem_islive(p) != 0;
        return nullptr;
    });
    void *p = sysmem_newptr(32);
    freeraw(p, &cls);
    EXPECT_EQ(seen, p);
    EXPECT_TRUE(live_when_called);
    EXPECT_FALSE(sysmem_islive(p));
    void *q = sysmem_newptr(32);
    freeraw(q, nullptr); // no holder: just freed
    EXPECT_FALSE(sysmem_islive(q));
}

// --- Slabs and the timer thread ---------------------------------------------

namespace {
// Allocates blocks of one size on the calling thread until the general
// heap's current slab changes, then `after` more; answers whether every
// block carved after the change lies in the new slab.
bool fill_past_slab(short size, int after, std::vector<void *> &blocks) {
    // Either pointer argument of sysmem_heapstate that is not wanted may be null. A change in the
    // reported end is taken as the sign that a new slab is in use.
    char *end0 = nullptr;
    sysmem_heapstate(0, nullptr, &end0, nullptr);
    char *end = end0;
    // About 65 blocks of 4000 bytes fill a slab of 262144, so the limit of 2000 is reached only if
    // the slab never changes. It counts all of blocks, including those from an earlier call with
    // the same vector.
    while (end == end0 && blocks.size() < 2000) {
        blocks.push_back(getbytes(size));
        sysmem_heapstate(0, nullptr, &end, nullptr);
    }
    if (end == end0) return false;
    bool inside = true;
    // Round -1 tests the block that caused the change, already the last in the vector; the
    // following rounds each allocate one more. end is not read again, so `after` must be small
    // enough to stay within the new slab.
    for (int i = -1; i < after; ++i) {
        if (i >= 0) blocks.push_back(getbytes(size));
        auto *c = static_cast<char *>(blocks.back());
        // The whole block has to lie within the 262144 bytes that finish at end, counted from its
        // header 16 bytes before the contents.
        if (!(c - 16 >= end - 262144 && c + size <= end)) inside = false;
    }
    return inside;
}
} // namespace

TEST(SysmemSlabs, OtherThreadsUseTheSpareWithoutTheSystemAllocator) {
    // The tick on the main thread makes the spare that the thread below is meant to use up.
    utils_poll();
    int spare = 0;
    ASSERT_EQ(sysmem_heapstate(0, nullptr, nullptr, &spare), 0);
    ASSERT_EQ(spare, 1);

    // The three slab tests use 4000, 4008 and 4016 bytes, three different classes. Blocks freed by
    // one test then cannot serve the next from the lists, and filling a slab really requires
    // carving.
    const short size = 4000;
    std::vector<void *> blocks;
    // An impossible start value, so the check for zero calls fails if the thread never gets to set
    // it.
    unsigned long system_calls = ~0UL;
    bool in_new_slab = false;
    on_thread([&] {
        // The count belongs to the calling thread, so both readings are taken on the thread that
        // allocates. Growth of the blocks vector is not part of it, or the expected zero could not
        // hold.
        const unsigned long before = sysmem_systemallocs_thisthread();
        in_new_slab = fill_past_slab(size, 5, blocks);
        system_calls = sysmem_systemallocs_thisthread() - before;
    });
    EXPECT_TRUE(in_new_slab);
    EXPECT_EQ(system_calls, 0u);
    // The spare was taken and left for the main thread's tick to renew.
    ASSERT_EQ(sysmem_heapstate(0, nullptr, nullptr, &spare), 0);
    EXPECT_EQ(spare, 0);
    utils_poll();
    ASSERT_EQ(sysmem_heapstate(0, nullptr, nullptr, &spare), 0);
    EXPECT_EQ(spare, 1);
    for (void *p : blocks) {
        ASSERT_NE(p, nullptr);
        freebytes(p, size);
    }
}

TEST(SysmemSlabs, WithoutASpareAnotherThreadMakesOneOnlyWhenItMust) {
    // The thread uses up the spare and, with no tick in between, runs past
    // the next slab too: only then does it call the system itself.
    std::vector<void *> blocks;
    unsigned long calls_first = ~0UL, calls_second = ~0UL;
    const short size = 4008;
    utils_poll();
    on_thread([&] {
        unsigned long before = sysmem_systemallocs_thisthread();
        EXPECT_TRUE(fill_past_slab(size, 3, blocks));
        calls_first = sysmem_systemallocs_thisthread() - before;
        before = sysmem_systemallocs_thisthread();
        // The first fill has consumed the spare and no tick has renewed it, so this change of slab
        // needs exactly one system call.
        EXPECT_TRUE(fill_past_slab(size, 0, blocks));
        calls_second = sysmem_systemallocs_thisthread() - before;
    });
    EXPECT_EQ(calls_first, 0u);
    EXPECT_EQ(calls_second, 1u);
    for (void *p : blocks) {
        ASSERT_NE(p, nullptr);
        freebytes(p, size);
    }
    // Leaves a spare behind for whatever runs next.
    utils_poll();
}

TEST(SysmemSlabs, MainThreadRenewsTheSpareAtOnce) {
    utils_poll();
    std::vector<void *> blocks;
    const short size = 4016;
    const unsigned long before = sysmem_systemallocs_thisthread();
    EXPECT_TRUE(fill_past_slab(size, 0, blocks));
    // On the main thread the slab change takes the waiting spare without a system call and fetches
    // its replacement in the same step. That is the single call counted, and the spare is there
    // again with no utils_poll in between.
    EXPECT_EQ(sysmem_systemallocs_thisthread() - before, 1u); // the new spare
    int spare = 0;
    sysmem_heapstate(0, nullptr, nullptr, &spare);
    EXPECT_EQ(spare, 1);
    for (void *p : blocks) freebytes(p, size);
}

TEST(SysmemSlabs, ManyThreadsAllocateAndFreeWithoutCorruption) {
    const int threads = 8;
    struct Worker {
        int id;
        bool ok;
    };
    // Sized once and not grown afterwards, because the threads hold pointers to the elements. Each
    // worker writes only its own entry, which is read here after the joins.
    std::vector<Worker> workers(threads);
    std::vector<t_systhread> ids(threads);
    for (int i = 0; i < threads; ++i) {
        workers[i] = {i, true};
        auto fn = +[](void *w) -> void * {
            auto *me = static_cast<Worker *>(w);
            std::vector<std::pair<unsigned char *, size_t>> live;
            // A different but fixed seed per worker gives each its own sequence, the same on every
            // run.
            unsigned seed = 12345u + static_cast<unsigned>(me->id);
            for (int round = 0; round < 4000; ++round) {
                seed = seed * 1103515245u + 12345u;
                const size_t size = 1 + (seed >> 8) % 3000;
                auto *p = static_cast<unsigned char *>(sysmem_newptr(size));
                if (!p) {
                    me->ok = false;
                    break;
                }
                // The fill byte is 1 to 8 depending on the worker, so bytes written by another
                // worker, or cleared ones, show up in the later check.
                std::memset(p, me->id + 1, size);
                live.push_back({p, size});
                // With an odd multiplier and an odd increment the seed's lowest bit flips each
                // round, so every second round frees a block. The list thus grows by one in two
                // rounds until it holds 50, and from then on each round frees one.
                if (live.size() > 50 || (seed & 1)) {
                    // q and n are copies, so they stay usable once the entry is erased. The erase
                    // must come last: the index depends on the list's size, which has to be the
                    // same both times.
                    auto [q, n] = live[(seed >> 4) % live.size()];
                    for (size_t k = 0; k < n; ++k)
                        if (q[k] != me->id + 1) me->ok = false;
                    sysmem_freeptr(q);
                    live.erase(live.begin() + static_cast<long>((seed >> 4) % live.size()));
                }
            }
            for (auto [q, n] : live) {
                for (size_t k = 0; k < n; ++k)
                    if (q[k] != me->id + 1) me->ok = false;
                sysmem_freeptr(q);
            }
            return nullptr;
        };
        ASSERT_EQ(systhread_create(as_method(fn), &workers[i], 0, 0, 0, &ids[i]), 0);
    }
    const std::string out = stdout_of([&] {
        for (int i = 0; i < threads; ++i) {
            // Ticking while workers are still running lets the main thread renew spares at the
            // same time as they allocate.
            utils_poll();
            systhread_join(ids[i], nullptr);
        }
    });
    EXPECT_EQ(out, "");
    for (const Worker &w : workers) EXPECT_TRUE(w.ok) << "worker " << w.id;
}

TEST(SysmemSlabs, HeapsDownAndUpAgain) {
    void *small = sysmem_newptr(100);
    ASSERT_EQ(header_of(small).kind, kSMAL);
    utils_free();
    // -1 tells that the heaps are down; the same call answers 0 once utils_init has run.
    EXPECT_EQ(sysmem_heapstate(0, nullptr, nullptr, nullptr), -1);
    // While the heaps are down new blocks come from the system; heap blocks
    // still in use stay valid and go back to their buckets when freed.
    void *large = sysmem_newptr(100);
    EXPECT_EQ(header_of(large).kind, kLARG);
    char *aligned = getbytes16(48);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
    std::memset(small, 0x77, 100);
    EXPECT_EQ(stdout_of([&] { sysmem_freeptr(small); }), "");
    utils_init();
    ASSERT_EQ(sysmem_heapstate(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stdout_of([&] {
                  freebytes(large, 100); // a system block, whenever it is freed
                  freebytes16(aligned, 48);
              }),
              "");
    void *again = sysmem_newptr(100);
    // The block freed while the heaps were down waited in its bucket, and bringing the heaps up
    // did not discard it.
    EXPECT_EQ(again, small);
    EXPECT_EQ(header_of(again).kind, kSMAL);
    sysmem_freeptr(again);
}

// --- Each thread's own free blocks -----------------------------------------

TEST(SysmemThreadBlocks, AThreadThatEndsGivesItsBlocksBackToTheHeap) {
    // A size class no other test uses (936 + 16 bytes): what the thread
    // got, whether carved or not handed out yet, comes back whole.
    const t_ptr_size size = 936;
    std::set<void *> theirs;
    on_thread([&] {
        std::vector<void *> blocks;
        // All 21 blocks are held before the first is freed, so they must have 21 different
        // addresses.
        for (int i = 0; i < 21; ++i) blocks.push_back(sysmem_newptr(size));
        for (void *p : blocks) {
            theirs.insert(p);
            std::memset(p, 0x5A, size);
        }
        for (void *p : blocks) sysmem_freeptr(p);
    });
    ASSERT_EQ(theirs.size(), 21u);
    char *current0 = nullptr, *current = nullptr;
    // Notes the carving position of the slab. If it is unchanged after the loop below, every block
    // of the loop was a reused one.
    ASSERT_EQ(sysmem_heapstate(0, &current0, nullptr, nullptr), 0);
    // Blocks of the class come back until every one the thread freed has
    // (a few it had not handed out yet may come too), none carved anew.
    std::vector<void *> mine;
    size_t seen = 0;
    // The limit of 64 ends the loop if the thread's blocks do not come back, and the check on seen
    // then fails.
    while (seen < theirs.size() && mine.size() < 64) {
        mine.push_back(sysmem_newptr(size));
        seen += theirs.count(mine.back());
    }
    EXPECT_EQ(seen, theirs.size()) << "blocks the ended thread freed are not reused";
    sysmem_heapstate(0, &current, nullptr, nullptr);
    EXPECT_EQ(current, current0) << "blocks were carved while freed ones waited";
    for (void *p : mine) {
        EXPECT_EQ(header_of(p).mark, kGOOD);
        EXPECT_EQ(sysmem_ptrsize(p), size);
        sysmem_freeptr(p);
    }
}

TEST(SysmemThreadBlocks, CountersIncludeLivingAndEndedThreads) {
    utils_resetcount();
    std::promise<void *> ready;
    // Keeps the thread alive until the first report is made, so that its counts are read while it
    // is still running.
    std::promise<void> finish;
    std::thread t([&] {
        void *p = getbytes(100);
        freebytes(p, 100);
        ready.set_value(getbytes(200));
        finish.get_future().wait();
    });
    // Got on the thread, freed here: the counts follow the block.
    freebytes(ready.get_future().get(), 200);
    PostCapture posts;
    utils_report();
    // 116 and 216 bytes with their headers, rounded to 8.
    EXPECT_TRUE(posts.has("s_util_heap_zam_mem: gb 336, fb 336", 0)) << posts.dump();
    const t_ptr_int waiting = freelist_total();
    finish.set_value();
    // The thread's end moves its waiting blocks to the heap, so neither the waiting total nor the
    // counters may change by it.
    t.join();
    // The ended thread's blocks wait in the heap now.
    EXPECT_EQ(freelist_total(), waiting);
    posts.clear();
    utils_report();
    EXPECT_TRUE(posts.has("s_util_heap_zam_mem: gb 336, fb 336", 0)) << posts.dump();
    // The reset has to cover the counts taken over from the ended thread as well, or the last
    // report would not show zero.
    utils_resetcount();
    posts.clear();
    utils_report();
    EXPECT_TRUE(posts.has("s_util_heap_zam_mem: gb 0, fb 0", 0)) << posts.dump();
}

TEST(SysmemThreadBlocks, BlocksGotOnOneThreadAndFreedOnAnotherStayIntact) {
    // One thread fills blocks of many sizes, another checks and frees them:
    // the freeing thread's chains then serve the next rounds of the first.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<unsigned char *, size_t>> handed;
    // done is guarded by the mutex. ok is written by the consumer alone and read here after the
    // join, so it needs no lock.
    bool done = false, ok = true;
    std::thread consumer([&] {
        for (;;) {
            std::vector<std::pair<unsigned char *, size_t>> take;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return done || !handed.empty(); });
                // Ends only when nothing is left: blocks handed over just before done was set are
                // still checked and freed.
                if (handed.empty() && done) return;
                // Taking the whole list at once keeps the lock short. Checking and freeing happen
                // outside it, so both threads work on the heap at the same time.
                take.swap(handed);
            }
            for (auto [p, n] : take) {
                for (size_t k = 0; k < n; ++k)
                    if (p[k] != static_cast<unsigned char>(n)) ok = false;
                sysmem_freeptr(p);
            }
        }
    });
    unsigned seed = 7;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::pair<unsigned char *, size_t>> made;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245u + 12345u;
            const size_t n = 1 + (seed >> 8) % 1100;
            auto *p = static_cast<unsigned char *>(sysmem_newptr(n));
            ASSERT_NE(p, nullptr);
            // The fill byte is the low byte of the size, 300 giving 44, so the consumer can work
            // it out from n alone.
            std::memset(p, static_cast<unsigned char>(n), n);
            made.push_back({p, n});
        }
        std::lock_guard<std::mutex> lock(m);
        handed.insert(handed.end(), made.begin(), made.end());
        cv.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        // Set under the lock, so the consumer cannot miss it between testing its condition and
        // going to sleep.
        done = true;
        cv.notify_one();
    }
    consumer.join();
    EXPECT_TRUE(ok);
}

// --- Handles ----------------------------------------------------------------

TEST(SysmemHandles, NewResizeAndFree) {
    t_handle h = sysmem_newhandle(10);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 10u);
    std::memcpy(*h, "0123456789", 10);
    // Growing from 10 to 100000 bytes leaves the small sizes. The contents may move, so *h is read
    // afresh after each resize while h itself stays the same.
    EXPECT_EQ(sysmem_resizehandle(h, 100000), 0);
    EXPECT_EQ(sysmem_handlesize(h), 100000u);
    EXPECT_EQ(std::memcmp(*h, "0123456789", 10), 0);
    EXPECT_EQ(sysmem_resizehandle(h, 4), 0);
    EXPECT_EQ(sysmem_handlesize(h), 4u);
    EXPECT_EQ(std::memcmp(*h, "0123", 4), 0);
    EXPECT_EQ(growhandle(h, 20), 0);
    EXPECT_EQ(sysmem_resizehandle(h, SIZE_MAX - 4), SYSMEM_ERR_MEMFULL);
    // growhandle answers a plain 1 on failure, where sysmem_resizehandle gives an error code for
    // the same request.
    EXPECT_EQ(growhandle(h, SIZE_MAX - 4), 1);
    EXPECT_EQ(sysmem_handlesize(h), 20u); // a failed resize changes nothing
    sysmem_freehandle(h);

    t_handle z = sysmem_newhandleclear(64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ((*z)[i], 0);
    disposhandle(z);
    // Unlike sysmem_newptr(0), a handle of size zero is a real handle and has to be disposed of.
    t_handle e = newhandle(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sysmem_handlesize(e), 0u);
    disposhandle(e);
}

TEST(SysmemHandles, NullAndBadHandles) {
    EXPECT_EQ(sysmem_handlesize(nullptr), 0u);
    EXPECT_EQ(sysmem_resizehandle(nullptr, 4), SYSMEM_ERR_NILHANDLE);
    EXPECT_EQ(sysmem_ptrandhand("x", nullptr, 1), -1);
    EXPECT_EQ(sysmem_appendtextptrtohand("x", nullptr), -1);
    EXPECT_EQ(sysmem_ptrbeforehand("x", nullptr, 1), -1);
    EXPECT_EQ(sysmem_nullterminatehandle(nullptr), -1);
    EXPECT_EQ(sysmem_lockhandle(nullptr, 1), 0);
    EXPECT_EQ(stdout_of([] { sysmem_freehandle(nullptr); }), "");

    t_handle h = sysmem_newhandle(8);
    sysmem_freehandle(h);
    const std::string out = stdout_of([&] { sysmem_freehandle(h); });
    EXPECT_NE(out.find("sysmem_freehandle: trying to free bad handle"), std::string::npos) << out;
    // A freed handle is answered like a null one: the same error code on a resize and a size of 0.
    EXPECT_EQ(sysmem_resizehandle(h, 16), SYSMEM_ERR_NILHANDLE);
    EXPECT_EQ(sysmem_handlesize(h), 0u);
}

TEST(SysmemHandles, AppendAndPrependBytes) {
    struct Step {
        // n is used by kPtr and kBefore only; kText goes by the terminating zero and kTerm takes
        // no bytes.
        enum { kPtr, kText, kBefore, kTerm } op;
        const char *bytes;
        t_ptr_int n;
        t_zam_err result;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        // Holds the exact contents, zeros included, which is why strings with a zero are built
        // with an explicit length.
        std::string expect;
    };
    // Appended text stores its terminating zero, and the next append writes over it: "abc" makes 4
    // bytes, then "de" makes 6, not 7. When the last byte is not zero nothing is overwritten, so
    // "xy" and then "z" make 4.
    const Case cases[] = {
        {"text twice from empty",
         {{Step::kText, "abc", 0, 0}, {Step::kText, "de", 0, 0}},
         std::string("abcde\0", 6)},
        {"text after bytes without zero",
         {{Step::kPtr, "xy", 2, 0}, {Step::kText, "z", 0, 0}},
         std::string("xyz\0", 4)},
        {"bytes then bytes", {{Step::kPtr, "ab", 2, 0}, {Step::kPtr, "cd", 2, 0}}, "abcd"},
        {"zero count refused", {{Step::kPtr, "ab", 0, -1}, {Step::kBefore, "ab", 0, -1}}, ""},
        {"negative count refused", {{Step::kPtr, "ab", -3, -1}}, ""},
        {"before", {{Step::kPtr, "world", 5, 0}, {Step::kBefore, "hello ", 6, 0}}, "hello world"},
        {"terminate empty", {{Step::kTerm, nullptr, 0, 0}}, std::string("\0", 1)},
        {"terminate adds one zero", {{Step::kPtr, "ab", 2, 0}, {Step::kTerm, nullptr, 0, 0}}, std::string("ab\0", 3)},
        {"terminate keeps a zero",
         {{Step::kText, "ab", 0, 0}, {Step::kTerm, nullptr, 0, 0}},
         std::string("ab\0", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_handle h = sysmem_newhandle(0);
        for (const Step &s : c.steps) {
            t_zam_err r = 0;
            switch (s.op) {
            case Step::kPtr: r = sysmem_ptrandhand(s.bytes, h, s.n); break;
            case Step::kText: r = sysmem_appendtextptrtohand(s.bytes, h); break;
            case Step::kBefore: r = sysmem_ptrbeforehand(s.bytes, h, s.n); break;
            case Step::kTerm: r = sysmem_nullterminatehandle(h); break;
            }
            EXPECT_EQ(r, s.result);
        }
        EXPECT_EQ(std::string(*h, sysmem_handlesize(h)), c.expect);
        sysmem_freehandle(h);
    }
}

TEST(SysmemHandles, BytesFromTheHandleItself) {
    // Appending or prepending the handle's own contents, while it grows and
    // may move, copies the right bytes.
    t_handle h = sysmem_newhandle(0);
    std::string expect;
    ASSERT_EQ(sysmem_ptrandhand("abcdefgh", h, 8), 0);
    expect = "abcdefgh";
    for (int i = 0; i < 12; ++i) {
        // The source lies inside the contents, which may move when the handle grows. The copy must
        // then read from the new place at the same offset. The first round appends "cde" to
        // "abcdefgh".
        ASSERT_EQ(sysmem_ptrandhand(*h + 2, h, 3), 0);
        expect += expect.substr(2, 3);
        // Prepending also shifts the old contents up, so the source moves even if the block stays
        // where it is. The first round puts "bc" in front, giving "bcabcdefghcde".
        ASSERT_EQ(sysmem_ptrbeforehand(*h + 1, h, 2), 0);
        expect = expect.substr(1, 2) + expect;
    }
    EXPECT_EQ(std::string(*h, sysmem_handlesize(h)), expect);
    // Starting at offset 1, as many bytes as the handle holds would run one byte past its end, so
    // the call is refused.
    EXPECT_EQ(sysmem_ptrbeforehand(*h + 1, h, static_cast<t_ptr_int>(sysmem_handlesize(h))), -1);
    sysmem_freehandle(h);
}

TEST(SysmemHandles, LockingReportsStateAndKeepsContentsInPlace) {
    t_handle h = sysmem_newhandle(16);
    EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
    // sysmem_lockhandle answers the state before the call, so locking twice gives 0 and then 1.
    EXPECT_EQ(sysmem_lockhandle(h, 1), 1);
    char *where = *h;
    // Within its room a locked handle resizes; past it the resize fails
    // rather than moving the contents under a holder of the pointer.
    EXPECT_EQ(sysmem_resizehandle(h, 8), 0);
    EXPECT_EQ(sysmem_resizehandle(h, 1 << 20), SYSMEM_ERR_MEMFULL);
    EXPECT_EQ(*h, where);
    EXPECT_EQ(sysmem_handlesize(h), 8u);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
    EXPECT_EQ(sysmem_resizehandle(h, 1 << 20), 0);
    EXPECT_EQ(sysmem_hlock(h), 0);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
    EXPECT_EQ(sysmem_hlock(h), 0);
    // sysmem_hlock and sysmem_hunlock answer 0 whatever the old state was: the handle is locked at
    // this point, and sysmem_lockhandle would have given 1.
    EXPECT_EQ(sysmem_hunlock(h), 0);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
    sysmem_freehandle(h);
}

// --- Output lockout ---------------------------------------------------------

TEST(Lockout, SetAnswersTheOldValue) {
    const short old = lockout_set(1);
    EXPECT_EQ(lockout_get(), 1);
    EXPECT_EQ(lockout_set(0), 1);
    EXPECT_EQ(lockout_get(), 0);
    // A heap operation sets and restores it.
    void *p = sysmem_newptr(10);
    sysmem_freeptr(p);
    EXPECT_EQ(lockout_get(), 0);
    // Repeats the allocation with the lockout set, to show that the heap puts back the value it
    // found and does not simply clear it.
    lockout_set(1);
    p = sysmem_newptr(10);
    sysmem_freeptr(p);
    EXPECT_EQ(lockout_get(), 1);
    // The value is shared beyond this test, so the one found at the start is put back.
    lockout_set(old);
}

// ---------------------------------------------------------------------------
// Arenas
// ---------------------------------------------------------------------------

TEST(SysmemArena, BlocksAreOrdinaryPointerBlocks) {
    t_zam_arena *a = sysmem_arena_new();
    ASSERT_NE(a, nullptr);
    auto *p = static_cast<char *>(sysmem_arena_alloc(a, 100));
    ASSERT_NE(p, nullptr);
    // Arena blocks are aligned to 16 bytes, where the tests of ordinary blocks ask only for 8.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_TRUE(sysmem_islive(p));
    EXPECT_EQ(sysmem_ptrsize(p), 100u);
    std::memset(p, 'x', 100);
    // Resizing moves it into an ordinary block and frees the arena block.
    auto *q = static_cast<char *>(sysmem_resizeptr(p, 300));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::string(q, 100), std::string(100, 'x'));
    EXPECT_FALSE(sysmem_islive(p));
    sysmem_freeptr(q);
    // Too large for a chunk, or without an arena: an ordinary block.
    void *big = sysmem_arena_alloc(a, 100000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(header_of(big).kind, kLARG);
    sysmem_freeptr(big);
    void *plain = sysmem_arena_alloc(nullptr, 64);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(header_of(plain).kind, kSMAL);
    sysmem_freeptr(plain);
    // Blocks outlive the arena's end; each is freed once.
    void *r = sysmem_arena_alloc(a, 24);
    void *s = sysmem_arena_alloc(a, 24);
    sysmem_arena_free(a);
    EXPECT_EQ(stdout_of([&] { freebytes(r, 24); }), "");
    // The refusal comes from sysmem_freeptr here, not from freebytes as for a block of the small
    // heap.
    EXPECT_EQ(stdout_of([&] { sysmem_freeptr(r); }), bad_ptr_text("sysmem_freeptr", r));
    // 1 opens a batch and 0 closes it. A second free of the same block must be refused while the
    // batch is still open, too.
    sysmem_release_batch(1);
    EXPECT_EQ(stdout_of([&] { sysmem_freeptr(s); }), "");
    EXPECT_EQ(stdout_of([&] { sysmem_freeptr(s); }), bad_ptr_text("sysmem_freeptr", s));
    sysmem_release_batch(0);
}

// The parameter is the function that makes the arena, so the same test body runs for both kinds.
class SysmemArenaKinds : public ::testing::TestWithParam<t_zam_arena *(*)()> {};

TEST_P(SysmemArenaKinds, ChunksComeBackWhenTheirLastBlockIsFreedOnAnyThread) {
    // Several chunks' worth of blocks, freed partly on another thread in a
    // batch and partly here one by one: once all are gone, a second arena
    // of the same size is served from the chunks that came back, without
    // the system allocator.  For an arena made for a large tree the chunks
    // are parts of slabs, which come back chunk by chunk as well.
    constexpr int kBlocks = 20000;
    auto fill = [] {
        // The first pair of parentheses fetches the maker, the second calls it.
        t_zam_arena *a = GetParam()();
        std::vector<void *> blocks;
        for (int i = 0; i < kBlocks; i++) blocks.push_back(sysmem_arena_alloc(a, 100));
        // The arena ends while all its blocks are in use, so from here on its chunks are kept only
        // by those blocks.
        sysmem_arena_free(a);
        return blocks;
    };
    std::vector<void *> blocks = fill();
    for (void *b : blocks) ASSERT_NE(b, nullptr);
    std::thread other([&] {
        sysmem_release_batch(1);
        // This thread frees the even indices while the main thread frees the odd ones, so
        // neighbouring blocks are freed by different threads and either may free the last one of a
        // chunk.
        for (size_t i = 0; i < blocks.size(); i += 2) sysmem_freeptr(blocks[i]);
        sysmem_release_batch(0);
    });
    for (size_t i = 1; i < blocks.size(); i += 2) sysmem_freeptr(blocks[i]);
    // Must come before the second fill: until the other thread has closed its batch and ended,
    // chunks may still be on their way back.
    other.join();
    const unsigned long before = sysmem_systemallocs_thisthread();
    std::vector<void *> again = fill();
    EXPECT_EQ(sysmem_systemallocs_thisthread() - before, 0u);
    // The blocks are ordinary blocks whatever chunk they came from: sized,
    // alive, freed once.
    for (void *b : again) {
        ASSERT_TRUE(sysmem_islive(b));
        ASSERT_EQ(sysmem_ptrsize(b), 100u);
    }
    sysmem_release_batch(1);
    for (void *b : again) sysmem_freeptr(b);
    EXPECT_EQ(stdout_of([&] { sysmem_freeptr(again[0]); }), bad_ptr_text("sysmem_freeptr", again[0]));
    sysmem_release_batch(0);
    // Chunks that came back from either kind serve the other kind too.
    t_zam_arena *other_kind = GetParam() == sysmem_arena_new ? sysmem_arena_new_large() : sysmem_arena_new();
    const unsigned long before_other = sysmem_systemallocs_thisthread();
    std::vector<void *> third;
    for (int i = 0; i < kBlocks; i++) third.push_back(sysmem_arena_alloc(other_kind, 100));
    sysmem_arena_free(other_kind);
    EXPECT_EQ(sysmem_systemallocs_thisthread() - before_other, 0u);
    sysmem_release_batch(1);
    for (void *b : third) sysmem_freeptr(b);
    sysmem_release_batch(0);
}

INSTANTIATE_TEST_SUITE_P(OrdinaryAndLarge, SysmemArenaKinds, ::testing::Values(sysmem_arena_new, sysmem_arena_new_large),
                         [](const ::testing::TestParamInfo<t_zam_arena *(*)()> &info) {
                             // The index follows the order of the makers in the Values list above;
                             // changing that order means changing these names with it.
                             return std::string(info.index == 0 ? "Ordinary" : "Large");
                         });
