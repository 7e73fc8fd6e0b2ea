/*
 * Parallel tasks: one job split into workers that run the same worker
 * function at once, all but the last on threads of a pool, the last on the
 * calling thread, which then waits for the others.
 *
 * Three shared pools (low, medium and high priority) serve every task; a
 * task whose priority is SYSPARALLEL_PRIORITY_TASK_LOCAL has a pool of its
 * own.  A pool serves one task at a time: executing a task whose pool is
 * busy answers -1 at once and runs nothing.
 */
#ifndef ZAM_PARALLEL_H
#define ZAM_PARALLEL_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

enum {
    SYSPARALLEL_PRIORITY_DEFAULT = 0,      /* the low pool */
    SYSPARALLEL_PRIORITY_LOW = 0,
    SYSPARALLEL_PRIORITY_MEDIUM = 4,
    SYSPARALLEL_PRIORITY_HIGH = 8,         /* the caller's real-time policy */
    SYSPARALLEL_PRIORITY_TASK_LOCAL = 160  /* the task's own pool */
};
enum { SYSPARALLEL_MAX_WORKERS = 64 };

struct _sysparallel_task;

/* One worker: fn(worker) is called with it. */
typedef struct _sysparallel_worker {
    t_object ob;
    void *obex;
    void *data;                     /* the task's data */
    method workerproc;              /* called as workerproc(worker) */
    struct _sysparallel_task *task;
    t_atom_long id;                 /* 0 .. count - 1; attribute "id" */
    double begintime;               /* ms, with the task's benchmark flag */
    double endtime;
} t_sysparallel_worker;

typedef struct _sysparallel_task {
    t_object ob;
    void *obex;
    void *data;
    method workerproc;
    t_atom_long workercount;        /* 1 .. 64 */
    t_sysparallel_worker **workers; /* 64 slots */
    char priority;                  /* attribute "priority" */
    char benchmark;                 /* attribute "benchmark" */
    t_atom_long iteration;          /* attribute "iteration", for the workers' use */
    double begintime;               /* attributes "begintime", "endtime" */
    double endtime;
    t_atom_long cancel;             /* set by sysparallel_task_cancel */
    void *pool;                     /* the task's own pool, made on first need */
} t_sysparallel_task;

/* The number of processors the system schedules on. */
ZAM_EXPORT t_atom_long sysparallel_processorcount(void);

/* Null without a worker function; count <= 0 means the processor count, a
 * count above 63 becomes 64. */
ZAM_EXPORT t_sysparallel_task *sysparallel_task_new(void *data, method workerproc, t_atom_long maxworkercount);
ZAM_EXPORT void sysparallel_task_data(t_sysparallel_task *task, void *data);
ZAM_EXPORT void sysparallel_task_workerproc(t_sysparallel_task *task, method workerproc);
/* Runs every worker and returns when all are done: 0, or -1 (nothing run)
 * when the task's pool is serving another task. */
ZAM_EXPORT t_zam_err sysparallel_task_execute(t_sysparallel_task *task);
ZAM_EXPORT t_zam_err sysparallel_task_cancel(t_sysparallel_task *task);
ZAM_EXPORT void sysparallel_task_benchprint(t_sysparallel_task *task);
ZAM_EXPORT void sysparallel_task_free(t_sysparallel_task *task);

ZAM_EXPORT t_sysparallel_worker *sysparallel_worker_new(void *data, method workerproc, t_sysparallel_task *task);
ZAM_EXPORT t_zam_err sysparallel_worker_execute(t_sysparallel_worker *worker);
ZAM_EXPORT void sysparallel_worker_free(t_sysparallel_worker *worker);

ZAM_EXTERN_C_END
#endif
