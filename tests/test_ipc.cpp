// Named semaphores and shared memory (per-user names, mode 0600), launched
// processes (no shell), and process watchers.
#include "zam_test_support.h"

#include "zam/zam.h"
#include "zam/zam_ipc.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The process id keeps names apart when several test runs are alive at once: semA in process 1234
// becomes semA1234.
std::string unique(const char *base) { return std::string(base) + std::to_string(getpid()); }

// Rebuilds the system-wide name so the tests can reach the same object with raw POSIX calls. User
// id 1000 and semA1234 give /zam.1000.semA1234.
std::string sysname(const std::string &name) {
    return "/zam." + std::to_string(static_cast<unsigned long>(geteuid())) + "." + name;
}

// Keeps only the permission bits. A file that cannot be examined yields 0, so a missing file fails
// the comparisons with 0600 and 0666.
mode_t mode_of(const std::string &devshm) {
    struct stat st;
    if (stat(devshm.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Polls p about once a millisecond instead of sleeping for a fixed time. p may run thousands of
// times, so it must tolerate being repeated.
template <class Pred>
bool eventually(Pred p, int ms = 3000) {
    for (int i = 0; i < ms; ++i) {
        if (p()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look after the last sleep, which also means p runs once when ms is 0.
    return p();
}

TEST(Semaphore, CreateOpenWaitPost) {
    const std::string name = unique("semA");
    t_syssem a = nullptr, b = nullptr;
    EXPECT_EQ(syssem_open(&b, name.c_str(), 0), -1);
    EXPECT_EQ(b, nullptr);
    ASSERT_EQ(syssem_create(&a, name.c_str(), 0, 1), 0);
    ASSERT_EQ(syssem_open(&b, name.c_str(), 0), 0);
    // The count starts at 1. Taking it through b leaves nothing for a, which shows that both
    // handles share one semaphore.
    EXPECT_EQ(syssem_trywait(b), 0);
    EXPECT_EQ(syssem_trywait(a), -1);
    EXPECT_EQ(syssem_post(a), 0);
    // Returns at once only because the post through a reached b; with separate counts this would
    // block the test.
    EXPECT_EQ(syssem_wait(b), 0);
    EXPECT_EQ(syssem_close(b), 0);
    EXPECT_EQ(syssem_close(a), 0);
    // Closing a named semaphore does not remove its name, so it would outlive the test run.
    sem_unlink(sysname(name).c_str());
}

TEST(Semaphore, RecreatingReplacesWithAPrivateOne) {
    const std::string name = unique("semB");
    // A stale semaphore of the same system name, open to everybody.
    mode_t old = umask(0);
    // The umask is cleared around this call because it would strip bits from 0666: a mask of 022
    // would leave 0644.
    sem_t *stale = sem_open(sysname(name).c_str(), O_CREAT, 0666, 5);
    umask(old);
    ASSERT_NE(stale, SEM_FAILED);
    // On Linux a named semaphore /x is kept as /dev/shm/sem.x, so the leading slash is swapped for
    // a dot.
    const std::string file = "/dev/shm/sem" + sysname(name).replace(0, 1, ".");
    EXPECT_EQ(mode_of(file), 0666u);
    t_syssem s = nullptr;
    ASSERT_EQ(syssem_create(&s, name.c_str(), 0, 0), 0);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(syssem_trywait(s), -1); // the new one starts at 0, not 5
    EXPECT_EQ(sem_trywait(stale), 0); // the old one is a different semaphore
    sem_close(stale);
    syssem_close(s);
    sem_unlink(sysname(name).c_str());
}

TEST(Semaphore, NullsAndBadNames) {
    EXPECT_EQ(syssem_close(nullptr), 0);
    EXPECT_EQ(syssem_wait(nullptr), -1);
    EXPECT_EQ(syssem_trywait(nullptr), -1);
    EXPECT_EQ(syssem_post(nullptr), -1);
    // Starts as a non-null junk value, so the first failed create must itself write null for the
    // check to pass.
    t_syssem s = reinterpret_cast<t_syssem>(1);
    for (const char *bad : {"", "/", "a/b", "../x"}) {
        EXPECT_EQ(syssem_create(&s, bad, 0, 0), -1) << bad;
        EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(syssem_create(&s, nullptr, 0, 0), -1);
    EXPECT_EQ(syssem_create(nullptr, "x", 0, 0), -1);
}

TEST(SharedMemory, SegmentsAreSharedPrivateAndSized) {
    const std::string name = unique("shmA");
    t_sysshmem w = nullptr, r = nullptr;
    EXPECT_EQ(sysshmem_open(&r, name.c_str(), 0), -1);
    ASSERT_EQ(sysshmem_alloc(&w, name.c_str(), 4096, 0), 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(sysshmem_getsize(w), 4096);
    EXPECT_EQ(mode_of("/dev/shm" + sysname(name)), 0600u);
    // Written through w before r is opened; reading the text back through r shows that both map
    // the same memory.
    std::strcpy(static_cast<char *>(sysshmem_getptr(w)), "shared text");
    ASSERT_EQ(sysshmem_open(&r, name.c_str(), SYSSHMEM_FLAGS_READONLY), 0);
    EXPECT_EQ(sysshmem_getsize(r), 4096);
    EXPECT_STREQ(static_cast<char *>(sysshmem_getptr(r)), "shared text");

    // The read-only mapping has no write access.
    std::ifstream maps("/proc/self/maps");
    // Each line of maps starts with a hexadecimal range and the permissions. The segment is found
    // by comparing the start of the range with the pointer.
    const auto addr = reinterpret_cast<uintptr_t>(sysshmem_getptr(r));
    std::string line, perms;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range;
        in >> range >> perms;
        const uintptr_t lo = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        if (lo == addr) break;
        // Without this, a search that finds no match would leave the last line's permissions to be
        // tested below.
        perms.clear();
    }
    EXPECT_EQ(perms, "r--s");

    EXPECT_EQ(sysshmem_close(r), 0);
    EXPECT_EQ(sysshmem_close(w), 0);
    EXPECT_EQ(sysshmem_close(nullptr), -1);
    EXPECT_EQ(sysshmem_getsize(nullptr), 0);
    EXPECT_EQ(sysshmem_getptr(nullptr), nullptr);
    EXPECT_EQ(sysshmem_alloc(&w, name.c_str(), -1, 0), -1);
    shm_unlink(sysname(name).c_str());
}

class Processes : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so this must be a writable array; m_dir keeps a copy
        // after SetUp returns.
        char tmpl[] = "/tmp/zam_ipc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = m_dir;
        // rmdir removes only empty folders, so files a test may have made go first. Unlinking one
        // that does not exist merely fails.
        for (const char *f : {"/a b;c $(x)", "/plain"}) unlink((m_dir + f).c_str());
        rmdir(m_dir.c_str());
    }
    std::string m_dir;
};

// The argument goes to the program as one argument, never through a shell.
TEST_F(Processes, LaunchPassesOneArgumentVerbatim) {
    // A shell would split this at the space and the semicolon and expand $(x). The check for a
    // file named just "a" would catch such a split.
    const std::string target = m_dir + "/a b;c $(x)";
    const t_atom_long pid = sysprocess_launch("/usr/bin/touch", target.c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return !sysprocess_isrunning(pid); }));
    EXPECT_EQ(access(target.c_str(), F_OK), 0);
    EXPECT_NE(access((m_dir + "/a").c_str(), F_OK), 0);
    EXPECT_EQ(sysprocess_launch("/no/such/program", "x"), 0);
    EXPECT_EQ(sysprocess_launch(m_dir.c_str(), nullptr), 0); // a folder
    EXPECT_EQ(sysprocess_launch(nullptr, nullptr), 0);
}

// An ended child is not taken for a running process (it is reaped).
TEST_F(Processes, EndedChildIsNotRunning) {
    const t_atom_long pid = sysprocess_launch("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(sysprocess_isrunning(pid), 1);
    EXPECT_EQ(sysprocess_activate(pid), 0);
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return sysprocess_isrunning(pid) == 0; }));
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
    EXPECT_EQ(sysprocess_activate(pid), -1);
    EXPECT_EQ(sysprocess_isrunning(0), 0);
    // To kill, 0 and -1 stand for groups of processes, so neither may pass here as a running
    // process.
    EXPECT_EQ(sysprocess_isrunning(-1), 0);
    EXPECT_EQ(sysprocess_isrunning(getpid()), 1);
}

TEST_F(Processes, PathsAndIds) {
    EXPECT_EQ(sysprocess_getcurrentid(), getpid());
    char *path = nullptr;
    ASSERT_EQ(sysprocess_getpath(getpid(), &path), 0);
    char exe[4096] = {};
    // readlink adds no terminator; reading one byte less into a zeroed array leaves one.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_STREQ(path, exe);
    EXPECT_EQ(sysprocess_getid(path), getpid());
    // The path belongs to the caller. It is freed only after the lookup by path has used it.
    sysmem_freeptr(path);
    EXPECT_EQ(sysprocess_getpath(0, &path), -1);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(sysprocess_getid("/no/such/file"), 0);
}

std::atomic<int> g_calls{0};
std::atomic<bool> g_on_other_thread{false};
pthread_t g_main;
// The counter goes up last, so a test that sees its count change can also rely on the thread flag.
void watcher_cb(void *arg) {
    g_calls++;
    g_on_other_thread = !pthread_equal(pthread_self(), g_main);
    *static_cast<std::atomic<int> *>(arg) += 1;
}

TEST_F(Processes, WatcherCallsBackOnceWhenTheProcessEnds) {
    // Stored before the watcher exists, because the callback reads it from another thread.
    g_main = pthread_self();
    std::atomic<int> mine{0};
    const t_atom_long pid = sysprocess_launch("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    t_object *w = sysprocesswatcher_new(pid, as_method(watcher_cb), &mine);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_attr_getlong(w, gensym("pid")), pid);
    // Leaves time for a wrong early call to show while the child is still asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(mine.load(), 0);
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return mine.load() == 1; }));
    EXPECT_TRUE(g_on_other_thread.load());
    object_free(w);
    EXPECT_EQ(mine.load(), 1);
    EXPECT_TRUE(eventually([&] { return sysprocess_isrunning(pid) == 0; }));
}

TEST_F(Processes, WatcherOfNoProcessCallsAtOnceAndFreeingStopsIt) {
    std::atomic<int> none{0}, running{0};
    // Above the largest process id Linux can hand out, so no such process exists.
    t_object *w = sysprocesswatcher_new(999999999, as_method(watcher_cb), &none);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(eventually([&] { return none.load() == 1; }));
    object_free(w);

    const t_atom_long pid = sysprocess_launch("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    t_object *w2 = sysprocesswatcher_new(pid, as_method(watcher_cb), &running);
    ASSERT_NE(w2, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    object_free(w2);
    // The child sleeps for 30 seconds, so a free that waited for it to end would miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    kill(static_cast<pid_t>(pid), SIGKILL);
    // The child must be gone before the count is checked; only then does 0 show that the freed
    // watcher stayed silent.
    EXPECT_TRUE(eventually([&] { return sysprocess_isrunning(pid) == 0; }));
    EXPECT_EQ(running.load(), 0);
}

} // namespace
