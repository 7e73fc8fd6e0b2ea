/*
 * Collects the posts made while a PostCapture lives, so that a test can search them. The
 * constructor swaps its listener in for the current one and the destructor puts the old one back,
 * so nested captures must end in reverse order. The listener and the readers share one list under
 * one mutex.
 */
#include "zam_test_support.h"

#include "core/objects/post_internal.h"

PostCapture::PostCapture() { m_old = post_setlistener(&PostCapture::listener, this, &m_oldctx); }

PostCapture::~PostCapture() { post_setlistener(m_old, m_oldctx, nullptr); }

void PostCapture::listener(t_object *x, long level, const char *text, void *ctx) {
    auto *self = static_cast<PostCapture *>(ctx);
    std::lock_guard<std::mutex> g(self->m_lock);
    // A null text is kept as "", since a std::string cannot be built from null.
    self->m_entries.push_back({x, level, text ? text : ""});
}

std::vector<PostCapture::Entry> PostCapture::entries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

// Compares the whole text; level -1 accepts a post of any level.
bool PostCapture::has(const std::string &text, long level) const {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto &e : m_entries)
        if (e.text == text && (level == -1 || e.level == level)) return true;
    return false;
}

bool PostCapture::contains(const std::string &part) const {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto &e : m_entries)
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

size_t PostCapture::count() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries.size();
}

void PostCapture::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.clear();
}

std::string PostCapture::dump() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::string out;
    for (auto &e : m_entries) out += "[" + std::to_string(e.level) + "] " + e.text + "\n";
    return out;
}
