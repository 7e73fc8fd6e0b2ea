/* The "nobox" class "workspace": shows a file in the desktop's file browser.
 *
 * "revealinfinder" (path ID, file name) opens the folder of that path ID,
 * the folder that holds the file, with the desktop's opener "xdg-open".
 * The opener is started directly with an argument vector, never through a
 * shell, so that no character of a folder's name can change what runs.
 * The program does not wait for the opener: a detached thread collects it
 * when it ends, so that no finished process is left behind. */
#include "zam/zam.h"

#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char **environ;

typedef struct _workspace {
    t_object ob;
} t_workspace;

static t_class *s_workspace_class;

/* Waits for the opener so that it does not stay a zombie. */
static void *reap(void *arg) {
    pid_t pid = (pid_t)(intptr_t)arg;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return NULL;
}

/* Starts "xdg-open folder"; 0 when it started. */
static int open_folder(t_workspace *x, const char *folder) {
    char *argv[3];
    argv[0] = (char *)"xdg-open";
    argv[1] = (char *)folder;
    argv[2] = NULL;
    pid_t pid = 0;
    int err = posix_spawnp(&pid, "xdg-open", NULL, NULL, argv, environ);
    if (err != 0) {
        object_error((t_object *)x, "can't start xdg-open: %s", strerror(err));
        return -1;
    }
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&t, &attr, reap, (void *)(intptr_t)pid) != 0) {
        /* No thread: wait here rather than leave the process behind. */
        reap((void *)(intptr_t)pid);
    }
    pthread_attr_destroy(&attr);
    return 0;
}

/* "revealinfinder" path ID, file name: the folder of the path ID opened. */
static void workspace_revealinfinder(t_workspace *x, t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    if (argc < 1 || (atom_gettype(argv) != A_LONG && atom_gettype(argv) != A_FLOAT)) {
        object_error((t_object *)x, "revealinfinder: needs a path ID and a file name");
        return;
    }
    t_atom_long id = atom_getlong(argv);
    if (id < -32768 || id > 32767 || id == 0) {
        object_error((t_object *)x, "revealinfinder: no folder for path ID %ld", (long)id);
        return;
    }
    char full[PATH_CHAR_MAX];
    char native[PATH_CHAR_MAX];
    if (path_topathname((short)id, "", full) != 0 ||
        path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0 || !native[0]) {
        object_error((t_object *)x, "revealinfinder: no folder for path ID %ld", (long)id);
        return;
    }
    open_folder(x, native);
}

static void *workspace_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    (void)argc;
    (void)argv;
    return object_alloc(s_workspace_class);
}

/* The loader calls the entry named "main" with the library's handle. */
#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *c = class_new("workspace", AS_METHOD(workspace_new), (method)0, (t_atom_long)sizeof(t_workspace),
                           (method)0, A_GIMME, 0);
    class_addmethod(c, AS_METHOD(workspace_revealinfinder), "revealinfinder", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    s_workspace_class = c;
}
