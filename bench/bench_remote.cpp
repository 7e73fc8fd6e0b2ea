// The remote-object client and its transport: a small call's latency over
// TCP and over the local socket (p50/p99, beside a bare connect, write, read
// and close of the same bytes), calls per second with 1, 8 and 64 clients
// (threads and descriptors during and after), a 10,000-atom argument list
// and a 1 MB dictionary returned (MB/s).  The peer is a listener of this
// process that answers on each connection's own thread.
#include "kernel_bench_main.h"

#include "zamremote/remote_internal.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Holds no state of its own, so one handler can serve both listeners and many connection threads
// at once without a lock.
struct t_peer {
    t_object ob;
};

// Filled once in Peer's constructor, before peer() hands out a URL, and only read afterwards. That
// is why the connection threads can send from it without a lock or a copy.
std::string s_bigblob; // a serialised dictionary of about 1 MB

// Answers each request at once: finds and frees succeed, a method call
// "getdict" returns the big dictionary, any other call returns 0.
void *peer_handle(t_peer *, t_object *conn) {
    // These start out null because the clean-up below runs whether or not the read succeeded, and
    // frees only what was set.
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    if (zamremote::zamremote_doreadmessage(conn, &sel, &argc, &argv, &flags, &clen, &content) == 0) {
        // r holds 0 and 1, and rc says how much of it is sent: the free response carries the first
        // atom alone, the other two responses carry both.
        t_atom r[2];
        atom_setlong(r, 0);
        atom_setlong(r + 1, 1);
        const char *rs = "object_free_response";
        long rc = 1;
        const char *blob = nullptr;
        long blen = 0;
        if (sel == gensym("object_get")) {
            rs = "object_get_response";
            rc = 2;
        } else if (sel == gensym("object_method_typed")) {
            rs = "object_method_typed_response";
            rc = 2;
            // The method's name is the second atom of the request, so a request with fewer than
            // two atoms gets the plain answer.
            if (argc >= 2 && atom_getsym(argv + 1) == gensym("getdict")) {
                // The second atom now names the type of the result, and the serialised bytes
                // travel as the message's content.
                atom_setsym(r + 1, gensym("dictionary"));
                blob = s_bigblob.data();
                blen = static_cast<long>(s_bigblob.size());
            }
        }
        zamremote::zamremote_sendmessage(conn, gensym(rs), rc, r, 0, blen, blob);
        // The wait stands between the answer and the freeing of conn, so the client hangs up
        // first; the bare server further down keeps the same order by reading until its client
        // closes.
        object_method(conn, gensym("waitforclientdisconnect"));
    }
    if (argv) sysmem_freeptr(argv);
    if (content) sysmem_freeptr(content);
    object_free(conn);
    return nullptr;
}

// One handler object behind two listeners, one on TCP and one on a local socket, so that both
// transports run the same answering code and differ only in how the bytes travel.
struct Peer {
    t_object *handler = nullptr;
    t_object *tcp = nullptr;
    t_object *local = nullptr;
    std::string tcpurl, localurl = "benchpeer";
    Peer() {
        t_class *c = class_new("benchremote_peer", nullptr, nullptr, sizeof(t_peer), nullptr, 0);
        class_addmethod(c, as_method(peer_handle), "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), c);
        handler = static_cast<t_object *>(object_alloc(c));
        // Changes one field of the current limits and leaves the others as they are. It is done
        // before either listener starts, and leaves ample room for the 64 clients of BM_Clients.
        zamremote::Limits l = zamremote::limits();
        l.maxconnections = 1024;
        zamremote::set_limits(l);
        // The process ID keeps two runs at the same time from using one socket name. The prefix
        // has to be set before the local listener starts and before a client looks up "benchpeer".
        zamremote::set_socket_prefix(("/tmp/zamremote-bench-" + std::to_string(getpid()) + ".").c_str());
        t_atom av[2];
        atom_setobj(av + 1, handler);
        tcp = zamremote::tcpconnection_new();
        // Port 0 lets the system choose a free port, which is read back for the URL. av[1], the
        // handler, is shared by both calls; only av[0] changes, from a port number to a name.
        atom_setlong(av, 0);
        zamremote::tcpconnection_startlistening(tcp, 2, av);
        tcpurl = "zamremote://127.0.0.1:" + std::to_string(zamremote::tcpconnection_getport(tcp));
        local = zamremote::tcpconnection_new();
        atom_setsym(av, gensym(localurl.c_str()));
        zamremote::tcpconnection_startlistening(local, 2, av);
        // About 1 MB of JSON.
        t_dictionary *d = dictionary_new();
        // 1,024 values of 1,000 characters make 1,024,000 bytes, before the keys and the JSON
        // punctuation.
        const std::string value(1000, 'v');
        for (int i = 0; i < 1024; ++i)
            dictionary_appendstring(d, gensym(("key" + std::to_string(i)).c_str()), value.c_str());
        char **h = nullptr;
        object_method(d, gensym("serializeblob"), &h);
        if (h) {
            s_bigblob.assign(*h, static_cast<size_t>(sysmem_handlesize(h)));
            sysmem_freehandle(h);
        }
        object_free(d);
    }
    // Transport 0 is TCP and 1 the local socket, the same numbers the benchmarks take as their
    // first argument.
    const char *url(int transport) const { return transport ? localurl.c_str() : tcpurl.c_str(); }
};

Peer &peer() {
    // Built on first use and never deleted, so no destructor takes the handler away at exit from a
    // connection thread that is still answering.
    static Peer *p = new Peer;
    return *p;
}

long count_entries(const char *dir) {
    DIR *d = opendir(dir);
    if (!d) return -1;
    long n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    // Leaves out the entries "." and "..".
    return n - 2;
}

long thread_count() { return count_entries("/proc/self/task"); }
// Takes off one more for the descriptor opendir itself holds while counting. With 0, 1 and 2 open,
// the folder lists six entries: the two dots, those three and its own.
long descriptor_count() { return count_entries("/proc/self/fd") - 1; }

double percentile(std::vector<double> &v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

const char *transport_name(int t) { return t ? "local" : "tcp"; }

// One small method call (a new connection, one request, one response).
void BM_SmallCall(benchmark::State &state) {
    const int transport = static_cast<int>(state.range(0));
    t_object *h = remote_object_get(peer().url(transport), gensym("x"), 0, nullptr);
    if (!h) {
        state.SkipWithError("no peer");
        return;
    }
    t_atom arg;
    atom_setlong(&arg, 1);
    // The library reports a mean over all iterations, so each call's time is kept here for the
    // percentiles.
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        t_atom rv;
        benchmark::DoNotOptimize(remote_object_method_typed(h, gensym("bang"), 1, &arg, &rv, 0, nullptr));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    object_free(h);
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.SetLabel(transport_name(transport));
}
// Real time, because the answer is made on another thread and the caller's CPU time would leave
// out the waiting.
BENCHMARK(BM_SmallCall)->Arg(0)->Arg(1)->UseRealTime();

// The reference: the same bytes over a bare socket of the same transport
// (connect, write the request, read the answer, close), against a bare
// accept loop that answers at once.
void BM_SmallCallBareSocket(benchmark::State &state) {
    const int transport = static_cast<int>(state.range(0));
    // Both texts contain a zero byte before the line end, so their lengths come from sizeof less
    // one, for the closing terminator; strlen would stop too early.
    const char req[] = "remote message object_method_typed 1 \"bang\" 1\0\r\n";
    const char ans[] = "remote message object_method_typed_response 0 1\0\r\n";
    zamremote::StreamingSocket listener;
    const std::string path = zamremote::socket_path("benchbare");
    if (!(transport ? listener.createListener(path) : listener.createListener(0))) {
        state.SkipWithError("no listener");
        return;
    }
    const int port = listener.boundPort();
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            // May return null, as when the listener is woken for the end; the loop then goes back
            // to test stop. A returned socket belongs to this thread, which deletes it.
            zamremote::StreamingSocket *s = listener.waitForNextConnection();
            if (!s) continue;
            char buf[256];
            s->readSome(buf, sizeof buf);
            s->write(ans, sizeof ans - 1);
            // Reads on until the client closes, so the server's side is never the first to hang
            // up. Connections are served one at a time, which is enough for a single client.
            while (s->readSome(buf, sizeof buf) > 0) {
            }
            delete s;
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Made inside the timed part, because the remote call it is compared with also opens a new
        // connection each time.
        zamremote::StreamingSocket c;
        const bool ok = transport ? c.connect("", path, 100) : c.connect("127.0.0.1", port, 100);
        if (ok) {
            c.write(req, sizeof req - 1);
            char buf[256];
            c.readSome(buf, sizeof buf);
        }
        c.close();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // The order matters: stop is set before the wake, so that the thread finds it set when it
    // comes out of its wait, and the thread is joined before the listener it uses is closed.
    stop = true;
    listener.wake();
    server.join();
    listener.close();
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.SetLabel(transport_name(transport));
}
BENCHMARK(BM_SmallCallBareSocket)->Arg(0)->Arg(1)->UseRealTime();

// Calls per second with N clients at once, each on its own thread.
void BM_Clients(benchmark::State &state) {
    const int transport = static_cast<int>(state.range(0));
    const int clients = static_cast<int>(state.range(1));
    constexpr int kCalls = 50;
    t_object *h = remote_object_get(peer().url(transport), gensym("x"), 0, nullptr);
    if (!h) {
        state.SkipWithError("no peer");
        return;
    }
    long peak_threads = 0, peak_fds = 0;
    std::atomic<long> failed{0};
    for (auto _ : state) {
        std::atomic<bool> running{true};
        // Samples about once a millisecond while the clients run, so a shorter peak can be missed.
        // Only this thread writes the two peaks, and they are read after its join, so they need no
        // lock. The thread count includes this thread and the peer's own threads.
        std::thread watch([&] {
            while (running) {
                peak_threads = std::max(peak_threads, thread_count());
                peak_fds = std::max(peak_fds, descriptor_count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&] {
                for (int k = 0; k < kCalls; ++k) {
                    t_atom rv;
                    // All clients share the handle h and the counter, which is atomic for that
                    // reason.
                    if (remote_object_method_typed(h, gensym("bang"), 0, nullptr, &rv, 0, nullptr) != 0) ++failed;
                }
            });
        for (auto &t : threads) t.join();
        running = false;
        watch.join();
    }
    object_free(h);
    // Let the answering threads finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With 64 clients one iteration makes 64 * 50 = 3,200 calls. The time also covers starting and
    // joining the threads.
    state.SetItemsProcessed(state.iterations() * clients * kCalls);
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * clients * kCalls), benchmark::Counter::kIsRate);
    state.counters["threads_peak"] = static_cast<double>(peak_threads);
    state.counters["fds_peak"] = static_cast<double>(peak_fds);
    // Taken after the pause above; set against the peaks, these two show whether threads and
    // descriptors were given back.
    state.counters["threads_after"] = static_cast<double>(thread_count());
    state.counters["fds_after"] = static_cast<double>(descriptor_count());
    // Failed calls are still counted in calls_per_s, so that rate means something only when this
    // is 0.
    state.counters["failed"] = static_cast<double>(failed.load());
    state.SetLabel(transport_name(transport));
}
BENCHMARK(BM_Clients)
    ->ArgsProduct({{0, 1}, {1, 8, 64}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A call with 10,000 atoms as its arguments: the request line's bytes.
void BM_TenThousandAtomArguments(benchmark::State &state) {
    const int transport = static_cast<int>(state.range(0));
    t_object *h = remote_object_get(peer().url(transport), gensym("x"), 0, nullptr);
    if (!h) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<t_atom> atoms(10000);
    for (size_t i = 0; i < atoms.size(); ++i)
        atom_setfloat(&atoms[i], static_cast<t_atom_float>(i) * 0.5f);
    // The atoms are turned into text once, only to learn the size in bytes for the throughput
    // figure; the text itself is thrown away.
    char *text = nullptr;
    t_atom_long size = 0;
    atom_gettext(static_cast<t_atom_long>(atoms.size()), atoms.data(), &size, &text, 4);
    if (text) sysmem_freeptr(text);
    for (auto _ : state) {
        t_atom rv;
        benchmark::DoNotOptimize(remote_object_method_typed(h, gensym("bang"), 10000, atoms.data(), &rv, 0, nullptr));
    }
    object_free(h);
    state.SetBytesProcessed(state.iterations() * size);
    state.SetLabel(transport_name(transport));
}
BENCHMARK(BM_TenThousandAtomArguments)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A method returning a dictionary of about 1 MB, rebuilt here.
void BM_MegabyteDictionaryReturned(benchmark::State &state) {
    const int transport = static_cast<int>(state.range(0));
    t_object *h = remote_object_get(peer().url(transport), gensym("x"), 0, nullptr);
    if (!h) {
        state.SkipWithError("no peer");
        return;
    }
    for (auto _ : state) {
        t_atom rv;
        remote_object_method_typed(h, gensym("getdict"), 0, nullptr, &rv, 0, nullptr);
        // The returned dictionary belongs to the caller. Freeing it in the loop keeps memory level
        // but also puts the free into the measured time.
        if (atom_gettype(&rv) == A_OBJ) object_free(atom_getobj(&rv));
    }
    object_free(h);
    // Counts the serialised bytes sent, not the size of the rebuilt dictionary in memory.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_bigblob.size()));
    state.SetLabel(transport_name(transport));
}
BENCHMARK(BM_MegabyteDictionaryReturned)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The program's own server (listening on a local socket), driven by a
// client thread while this (main) thread serves: idle (it serves as soon
// as a request is queued) or busy (about 1 ms of other work between
// passes).  Round trips of "object_get" and "object_method_typed".
bool s_server_started = false;
const char *server_url() {
    if (!s_server_started) {
        t_atom a;
        atom_setsym(&a, gensym("benchserver"));
        typedmess(gensym("zam")->s_thing, gensym("startzamserver"), 1, &a);
        // Tries for about a second (200 waits of 5 ms), running the main queue each time so that
        // queued work of the start gets done, until a probe connects. The flag is set even if none
        // did, so later calls do not try again; the benchmarks then find no handle and skip.
        for (int i = 0; i < 200; ++i) {
            sched_dequeue();
            zamremote::Connection probe;
            if (probe.connect("benchserver")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        s_server_started = true;
    }
    return "benchserver";
}

void BM_ServerRoundTrip(benchmark::State &state) {
    const bool busy = state.range(0) != 0;
    const bool method = state.range(1) != 0;
    const char *url = server_url();
    t_object *h = nullptr;
    {
        std::atomic<bool> done{false};
        // The request has to come from another thread while this one serves it. h is written there
        // and read here only after the join.
        std::thread t([&] {
            h = remote_object_get(url, gensym("zam"), 0, nullptr);
            done = true;
        });
        while (!done) zamserver_serviceconnections(0);
        t.join();
    }
    if (!h) {
        state.SkipWithError("no server");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        double took = 0;
        t_object *found = nullptr;
        std::thread t([&] {
            // The clock starts inside the client thread, so the cost of creating the thread stays
            // out of the percentiles.
            const auto t0 = Clock::now();
            if (method) {
                t_atom a;
                atom_setlong(&a, 0);
                remote_object_method_typed(h, gensym("debugipc"), 1, &a, nullptr, 0, nullptr);
            } else {
                found = remote_object_get(url, gensym("zam"), 0, nullptr);
            }
            took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            done = true;
        });
        while (!done) {
            zamserver_serviceconnections(0);
            if (busy) {
                // Spins rather than sleeps, as a main thread at work would. A request that arrives
                // just after a pass waits up to about 1 ms for the next.
                const auto until = Clock::now() + std::chrono::milliseconds(1);
                while (Clock::now() < until) {
                }
            }
        }
        // Joined before took and found are read, since the client thread writes both.
        t.join();
        us.push_back(took);
        // Freed here, outside the figure: a handle's free holds the
        // kernel's free region while it waits, so this thread serves it.
        state.PauseTiming();
        if (found) object_free(found);
        state.ResumeTiming();
    }
    object_free(h);
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.SetLabel(std::string(method ? "object_method_typed" : "object_get") + (busy ? ", busy main" : ", idle main"));
}
BENCHMARK(BM_ServerRoundTrip)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime();

// A call made on the main thread to this process's own server: the main
// thread serves the request while it waits for the answer (nested pass).
void BM_NestedCallOnTheMainThread(benchmark::State &state) {
    const char *url = server_url();
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        t_object *g = remote_object_get(url, gensym("zam"), 0, nullptr);
        if (!g) {
            state.SkipWithError("no answer");
            // After SkipWithError the loop has to be left by hand.
            break;
        }
        // Freed before the clock is read, so each sample covers getting the handle and freeing it,
        // unlike the figure in BM_ServerRoundTrip.
        object_free(g);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_NestedCallOnTheMainThread)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return run_benchmarks_in_kernel(argc, argv); }
