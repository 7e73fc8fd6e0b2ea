// The asynchronous file thread: latency of one waiting request, and the
// throughput of waiting 64 KiB reads over a 16 MiB file, against a plain
// pread loop over the same file in the same run.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Times a kernel file thread against direct system calls on one shared temporary file. The first
// call of fx(), from whichever benchmark runs first, starts the kernel, writes the file and
// resolves its directory to a path id; later calls reuse it. The asynchronous benchmarks open the
// file by name and path id, while the reference opens the full path, so both read the same bytes
// in equal chunks.
constexpr t_uint32 kFileSize = 16u << 20;
constexpr t_uint32 kChunk = 64u << 10;

struct Fixture {
    std::string dir, file;
    short path = 0;
    Fixture() {
        zam_startup();
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/zam_bench_async_XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir + "/data.bin";
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(kChunk, 'z');
        for (t_uint32 done = 0; done < kFileSize; done += kChunk)
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        close(fd);
        t_fsref ref;
        std::strcpy(ref.fsr_name, dir.c_str());
        path = path_fromfsref(&ref);
    }
    // The file goes first, because rmdir only removes an empty directory.
    ~Fixture() {
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
};

Fixture &fx() {
    static Fixture f;
    return f;
}

void BM_AsyncGetEofLatency(benchmark::State &state) {
    t_asyncfile *f = nullptr;
    asyncfile_create("data.bin", fx().path, PATH_READ_PERM, 0, &f, 0);
    t_uint32 len = 0;
    for (auto _ : state) benchmark::DoNotOptimize(asyncfile_geteof(f, &len));
    asyncfile_close(f);
}

void BM_AsyncRead64K(benchmark::State &state) {
    t_asyncfile *f = nullptr;
    asyncfile_create("data.bin", fx().path, PATH_READ_PERM, 0, &f, 0);
    std::vector<char> buf(kChunk);
    t_uint32 pos = 0;
    for (auto _ : state) {
        t_asyncfile_params r;
        asyncfile_params_default(&r);
        r.file = f;
        r.buffer = buf.data();
        r.requestcount = kChunk;
        r.position = pos;
        // The wait flag holds the call until the data has arrived, so each iteration times one
        // whole request and buf can be reused at once.
        r.flags = ASYNCFILE_FLAG_WAIT;
        asyncfile_read(&r);
        // The file is an exact multiple of the chunk: after 256 reads, 16711680 + 65536 wraps to
        // 0, so no read straddles the end.
        pos = (pos + kChunk) % kFileSize;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
    asyncfile_close(f);
}

void BM_ReferencePread64K(benchmark::State &state) {
    const int fd = open(fx().file.c_str(), O_RDONLY);
    std::vector<char> buf(kChunk);
    off_t pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pread(fd, buf.data(), kChunk, pos));
        pos = (pos + kChunk) % kFileSize;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
    close(fd);
}

} // namespace

// Wall-clock time is used because the work happens on another thread, which the calling thread's
// CPU time would leave out.
BENCHMARK(BM_AsyncGetEofLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AsyncRead64K)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReferencePread64K)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
