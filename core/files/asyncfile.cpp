// The asynchronous file thread.
//
// Requests go into a ring of 4,096 slots under one mutex and are carried out
// one at a time in queue order.  Each queued request gets a ticket number;
// as requests complete in order, a request is done once the completed
// ticket has reached its own, so a waiting caller waits on a condition for
// that and never looks at a slot that another request may already reuse.
// Every file record counts its queued requests, and closing a file waits
// until that count is 0 before the record is freed.
#include "zam/zam_asyncfile.h"

#include "core/files/asyncfile_internal.h"
#include "zam/zam_class.h"
#include "zam/zam_post.h"
#include "zam/zam_sysmem.h"
#include "zam/zam_systhread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kSlots = ASYNCFILE_RING_SLOTS;

enum SlotState { kDone = 0, kQueued = 1, kTaken = 2 };

struct Slot {
    int state = kDone;
    t_asyncfile_params *request = nullptr;
    uint64_t ticket = 0;
};

// The record handed to callers, with the upkeep that closing needs.
struct Record {
    t_asyncfile pub;
    long pending;  // requests queued on this file and not completed
    bool closing;  // asyncfile_close has begun: no new requests
};

struct Module {
    std::mutex lock;
    std::condition_variable work; // the thread: something was queued
    std::condition_variable done; // waiters: a request completed
    Slot ring[kSlots];
    uint32_t head = 0;
    uint32_t count = 0;
    uint64_t issued = 0;    // tickets handed out
    uint64_t completed = 0; // the last ticket completed
    bool initialised = false;
    bool exiting = false;
    t_systhread thread = nullptr;
    pthread_t thread_id{};
};

Module &mod() {
    // Never destroyed: the thread may still be waiting at process exit.
    static Module *const m = new Module;
    return *m;
}

Record *record_of(t_asyncfile *f) { return reinterpret_cast<Record *>(f); }

bool on_file_thread(Module &m) { return m.initialised && pthread_equal(pthread_self(), m.thread_id); }

void carry_out(t_asyncfile_params *r) {
    t_asyncfile *f = r->file;
    const bool has_handle = f && f->fh;
    if (r->request == ASYNCFILE_QUIT) {
        r->result = 0;
        return;
    }
    if (!has_handle) {
        r->result = -1;
        return;
    }
    switch (r->request) {
    case ASYNCFILE_READ:
    case ASYNCFILE_WRITE: {
        t_uint32 n = 0;
        t_zam_err err = -1;
        if (r->buffer || r->requestcount == 0) {
            err = r->position > INT32_MAX ? -1
                                          : sysfile_setpos(f->fh, SYSFILE_FROMSTART,
                                                           static_cast<t_atom_long>(r->position));
            if (!err) {
                n = r->requestcount;
                err = r->request == ASYNCFILE_READ ? sysfile_readnocache(f->fh, &n, r->buffer)
                                                   : sysfile_writenocache(f->fh, &n, r->buffer);
            }
        }
        r->requestcount = n;
        r->actualcount = n;
        r->result = err;
        break;
    }
    case ASYNCFILE_CLOSE:
        r->result = sysfile_close(f->fh);
        if (!r->result) f->fh = nullptr;
        break;
    case ASYNCFILE_GETEOF: {
        t_uint32 len = 0;
        r->result = sysfile_geteof(f->fh, &len);
        r->position = len;
        break;
    }
    case ASYNCFILE_SETEOF: r->result = sysfile_seteof(f->fh, r->position); break;
    default: r->result = -1; break;
    }
}

void *threadproc(void *) {
    Module &m = mod();
    std::unique_lock<std::mutex> g(m.lock);
    for (;;) {
        m.work.wait(g, [&] { return m.count > 0; });
        Slot &slot = m.ring[m.head];
        slot.state = kTaken;
        t_asyncfile_params *r = slot.request;
        const uint64_t ticket = slot.ticket;
        m.head = (m.head + 1) % kSlots;
        m.count--;
        g.unlock();

        // The record and the kind are read before the callback, which may
        // free a request that nobody waits for.
        t_asyncfile *f = r->file;
        const bool quit = r->request == ASYNCFILE_QUIT;
        carry_out(r);
        if (r->callback) r->callback(r);

        g.lock();
        if (f) record_of(f)->pending--;
        m.completed = ticket;
        m.done.notify_all();
        if (quit) break;
    }
    return nullptr;
}

t_zam_err makerequest(t_asyncfile_params *r) {
    if (!r) return -1;
    Module &m = mod();
    std::unique_lock<std::mutex> g(m.lock);
    const bool quit = r->request == ASYNCFILE_QUIT;
    if (!m.initialised || (m.exiting && !quit) || m.count >= kSlots) return -1;
    const bool wait = (r->flags & ASYNCFILE_FLAG_WAIT) != 0;
    if (wait && on_file_thread(m)) return -1; // it would wait for itself
    if (r->file) {
        Record *rec = record_of(r->file);
        if (rec->closing && r->request != ASYNCFILE_CLOSE) return -1;
        rec->pending++;
    }
    Slot &slot = m.ring[(m.head + m.count) % kSlots];
    slot.state = kQueued;
    slot.request = r;
    slot.ticket = ++m.issued;
    const uint64_t ticket = slot.ticket;
    m.count++;
    m.work.notify_one();
    if (wait) m.done.wait(g, [&] { return m.completed >= ticket; });
    return 0;
}

t_zam_err asyncfile_init() {
    Module &m = mod();
    std::lock_guard<std::mutex> g(m.lock);
    if (m.initialised) return 0;
    m.head = m.count = 0;
    m.exiting = false;
    t_systhread t = nullptr;
    const long err = systhread_create(as_method(threadproc), nullptr, 0, 0, 0, &t);
    if (err || !t) {
        error("asyncfile thread could not be created: %ld", err);
        return -1;
    }
    m.thread = t;
    m.thread_id = reinterpret_cast<pthread_t>(t);
    m.initialised = true;
    quittask_install(as_method(asyncfile_terminate), nullptr);
    return 0;
}

// A request on the caller's stack, carried out before returning.
t_zam_err wait_for(t_asyncfile *f, t_int32 kind, t_uint32 *position) {
    t_asyncfile_params r;
    asyncfile_params_default(&r);
    r.file = f;
    r.request = kind;
    r.flags = ASYNCFILE_FLAG_WAIT;
    r.position = position ? *position : 0;
    if (makerequest(&r) != 0) return -1;
    if (position) *position = r.position;
    return r.result;
}

} // namespace

extern "C" {

void asyncfile_terminate(void) {
    Module &m = mod();
    {
        std::lock_guard<std::mutex> g(m.lock);
        if (!m.initialised || m.exiting) return;
        m.exiting = true;
    }
    quittask_remove(as_method(asyncfile_terminate));
    t_asyncfile_params quit;
    asyncfile_params_default(&quit);
    quit.request = ASYNCFILE_QUIT;
    quit.flags = ASYNCFILE_FLAG_WAIT;
    makerequest(&quit);
    systhread_join(m.thread, nullptr);
    std::lock_guard<std::mutex> g(m.lock);
    m.thread = nullptr;
    m.initialised = false;
}

t_atom_long asyncfile_queued(void) {
    Module &m = mod();
    std::lock_guard<std::mutex> g(m.lock);
    return static_cast<t_atom_long>(m.count);
}

t_zam_err asyncfile_create(const char *name, short path, t_int32 permission, t_uint32 type, t_asyncfile **file,
                           t_int32 value) {
    if (!file) return -1;
    *file = nullptr;
    if (!name) return -1;
    if (asyncfile_init() != 0) return -1;
    auto *rec = static_cast<Record *>(sysmem_newptrclear(sizeof(Record)));
    if (!rec) return -1;
    rec->pub.value = value;
    rec->pub.permission = permission;
    t_filehandle fh = nullptr;
    t_zam_err err;
    if (permission == PATH_WRITE_PERM || permission == PATH_RW_PERM)
        err = path_createsysfile(name, path, type, &fh);
    else
        err = path_opensysfile(name, path, &fh, PATH_READ_PERM);
    if (err || !fh) {
        sysmem_freeptr(rec);
        return err ? err : -1;
    }
    rec->pub.fh = fh;
    *file = &rec->pub;
    return 0;
}

t_zam_err asyncfile_read(t_asyncfile_params *r) {
    if (!r) return -1;
    r->request = ASYNCFILE_READ;
    return makerequest(r);
}

t_zam_err asyncfile_write(t_asyncfile_params *r) {
    if (!r) return -1;
    r->request = ASYNCFILE_WRITE;
    return makerequest(r);
}

t_zam_err asyncfile_geteof(t_asyncfile *f, t_uint32 *length) {
    if (!f) return -1;
    t_uint32 len = 0;
    const t_zam_err err = wait_for(f, ASYNCFILE_GETEOF, &len);
    if (length) *length = len;
    return err;
}

t_zam_err asyncfile_seteof(t_asyncfile *f, t_uint32 length) {
    if (!f) return -1;
    return wait_for(f, ASYNCFILE_SETEOF, &length);
}

t_zam_err asyncfile_close(t_asyncfile *f) {
    if (!f) return ZAM_ERR_INVALID_PTR;
    Module &m = mod();
    Record *rec = record_of(f);
    {
        std::lock_guard<std::mutex> g(m.lock);
        if (on_file_thread(m)) return -1; // it would wait for itself
        rec->closing = true;
    }
    if (f->fh) {
        t_asyncfile_params r;
        asyncfile_params_default(&r);
        r.file = f;
        r.request = ASYNCFILE_CLOSE;
        r.flags = ASYNCFILE_FLAG_WAIT;
        if (makerequest(&r) != 0) {
            // Refused (the thread is shut down): close here once nothing
            // queued on the file is left.
            std::unique_lock<std::mutex> g(m.lock);
            m.done.wait(g, [&] { return rec->pending == 0; });
            g.unlock();
            sysfile_close(f->fh);
            f->fh = nullptr;
        }
    }
    std::unique_lock<std::mutex> g(m.lock);
    m.done.wait(g, [&] { return rec->pending == 0; });
    g.unlock();
    sysmem_freeptr(rec);
    return 0;
}

t_asyncfile_params *asyncfile_params_new(void) {
    return static_cast<t_asyncfile_params *>(sysmem_newptrclear(sizeof(t_asyncfile_params)));
}

void asyncfile_params_default(t_asyncfile_params *r) {
    if (r) std::memset(r, 0, sizeof *r);
}

void asyncfile_params_free(t_asyncfile_params *r) {
    if (r) sysmem_freeptr(r);
}

asyncfile_callback asyncfile_callback_new(asyncfile_callback fn) { return fn; }
void asyncfile_callback_free(asyncfile_callback) {}

} // extern "C"
