#pragma once
// A small file-size limit for the test process: while one lives, a write
// that would make a file longer than the limit fails with EFBIG (SIGXFSZ
// is ignored), as on a full disk.  The old limit and signal action come
// back when it goes.
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_sig = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (m_set) setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_sig);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // False when the limit could not be set.
    bool set() const { return m_set; }

private:
    struct rlimit m_old {};
    void (*m_sig)(int) = nullptr;
    bool m_set = false;
};
