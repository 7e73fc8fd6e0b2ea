// Kernel-private parts of the asynchronous file thread.
#pragma once

#include "zam/zam_types.h"

#define ASYNCFILE_RING_SLOTS 4096

extern "C" {
// The quit task: refuses every new request, waits for the queued ones and
// ends the thread.  A later asyncfile_create starts it again.
ZAM_EXPORT void asyncfile_terminate(void);
// The number of requests queued and not yet taken by the thread.
ZAM_EXPORT t_atom_long asyncfile_queued(void);
}
