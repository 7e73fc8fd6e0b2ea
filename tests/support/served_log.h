// What a test's handler of accepted connections has done, from the threads
// that serve them: the connections it served and failed, and the threads
// they ran on; waited for with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace zamtest {

class ServedLog {
public:
    // Records one connection finished on this thread.
    void record(bool served) {
        std::lock_guard<std::mutex> g(m_lock);
        (served ? m_served : m_failed)++;
        m_threads.insert(std::this_thread::get_id());
        m_changed.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> g(m_lock);
        m_served = m_failed = 0;
        m_threads.clear();
    }
    // Waits (up to 20 s) until so many connections were served and failed.
    bool wait(int served, int failed) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, std::chrono::seconds(20),
                                  [&] { return m_served >= served && m_failed >= failed; });
    }
    // The threads connections were served on so far.
    std::set<std::thread::id> threads() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_served = 0, m_failed = 0;
    std::set<std::thread::id> m_threads;
};

} // namespace zamtest
