// Kernel-private parts of the thread layer: the scheduler's state that the
// stack checks and the critical-region counters read, and the priority
// scale conversion.
#pragma once

#include "zam/zam_systhread.h"

extern "C" {
// The scheduler tells whether it runs in overdrive (polled on the timer
// thread); systhread_stackcheck reads it.
ZAM_EXPORT void systhread_setoverdrive(int on);
ZAM_EXPORT int systhread_getoverdrive(void);

// The scheduler installs its "interrupt level" test (isr); until it does,
// every critical_debug_enter/exit counts at event level.
typedef short (*systhread_isrproc)(void);
ZAM_EXPORT void systhread_setisrproc(systhread_isrproc proc);

// The -30..30 scale against a scheduling policy's priority range.
ZAM_EXPORT int systhread_priority_toposix(long priority, int lowest, int highest);
ZAM_EXPORT long systhread_priority_fromposix(int priority, int lowest, int highest);
}
