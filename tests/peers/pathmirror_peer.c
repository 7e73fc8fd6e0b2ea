/* A peer process for the path mirror tests: a second kernel that serves
 * the remote-object protocol on the local socket "<name>_LS", records the
 * "addpath" and "removepath" calls made on its object "peermirror", and
 * drives the tested process's server (the socket "<name>") by commands read
 * from standard input, one a line:
 *
 *   new                  makes a "remotezampathsync" there   -> "new ok|fail"
 *   add <folder> <flag>  calls its "addpath"                 -> "add <result>"
 *   remove <folder>      calls its "removepath"              -> "remove <result>"
 *   getall               calls its "getallpaths"             -> "getall <result> <atoms>"
 *   free                 frees the handle                    -> "free ok"
 *   quit
 *
 * Calls received print "got <selector> <atoms>".  Every line is flushed. */
#include "zam/zam.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *s_url;
static t_object *s_handle;

typedef struct {
    t_object ob;
} t_recorder;

static void print_atoms(const char *head, long argc, t_atom *argv) {
    char *text = NULL;
    t_atom_long size = 0;
    if (argc > 0) atom_gettext((t_atom_long)argc, argv, &size, &text, 4);
    printf("%s %s\n", head, text ? text : "");
    fflush(stdout);
    if (text) sysmem_freeptr(text);
}

static t_zam_err recorder_called(t_recorder *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    char head[64];
    (void)x;
    (void)rv;
    snprintf(head, sizeof head, "got %s", s->s_name);
    print_atoms(head, argc, argv);
    return 0;
}

static void command(char *line) {
    t_atom av[2];
    t_atom rv;
    char *arg = strchr(line, ' ');
    if (arg) *arg++ = 0;
    if (!strcmp(line, "new")) {
        atom_setsym(av, gensym("peermirror"));
        s_handle = remote_object_new_typed(s_url, gensym("nobox"), gensym("remotezampathsync"), 1, av, 0, NULL);
        printf("new %s\n", s_handle ? "ok" : "fail");
    } else if (!strcmp(line, "add") && arg) {
        char *flag = strrchr(arg, ' ');
        if (flag) *flag++ = 0;
        atom_setsym(av, gensym(arg));
        atom_setlong(av + 1, flag ? atol(flag) : 0);
        printf("add %ld\n", (long)remote_object_method_typed(s_handle, gensym("addpath"), 2, av, NULL, 0, NULL));
    } else if (!strcmp(line, "remove") && arg) {
        atom_setsym(av, gensym(arg));
        printf("remove %ld\n",
               (long)remote_object_method_typed(s_handle, gensym("removepath"), 1, av, NULL, 0, NULL));
    } else if (!strcmp(line, "getall")) {
        long r = (long)remote_object_method_typed(s_handle, gensym("getallpaths"), 0, NULL, &rv, 0, NULL);
        char head[64];
        snprintf(head, sizeof head, "getall %ld", r);
        if (atom_gettype(&rv) == A_OBJ && atom_getobj(&rv)) {
            t_atom_long ac = 0;
            t_atom *atoms = NULL;
            atomarray_getatoms((t_atomarray *)atom_getobj(&rv), &ac, &atoms);
            print_atoms(head, (long)ac, atoms);
            object_free(atom_getobj(&rv));
        } else {
            print_atoms(head, 0, NULL);
        }
    } else if (!strcmp(line, "free")) {
        if (s_handle) object_free(s_handle);
        s_handle = NULL;
        printf("free ok\n");
    } else {
        printf("unknown %s\n", line);
    }
    fflush(stdout);
}

int main(int argc, char **argv) {
    char own[256], socket_file[512], line[4096];
    size_t used = 0;
    t_class *c;
    t_recorder *rec;
    t_atom a;
    struct stat st;
    int ready = 0;
    if (argc < 2 || zam_startup() != 0) return 1;
    s_url = argv[1];
    c = class_new("pathrecorder", NULL, NULL, sizeof(t_recorder), NULL, 0);
    class_addmethod(c, AS_METHOD(recorder_called), "addpath", A_GIMMEBACK, 0);
    class_addmethod(c, AS_METHOD(recorder_called), "removepath", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), c);
    rec = (t_recorder *)object_alloc(c);
    gensym("peermirror")->s_thing = &rec->ob;

    snprintf(own, sizeof own, "%s_LS", s_url);
    snprintf(socket_file, sizeof socket_file, "/tmp/com.velmor19.%u/%s", (unsigned)geteuid(), own);
    atom_setsym(&a, gensym(own));
    typedmess(gensym("zam")->s_thing, gensym("startzamserver"), 1, &a);

    for (;;) {
        struct pollfd p = {0, POLLIN, 0};
        zam_tick();
        if (!ready && stat(socket_file, &st) == 0) {
            ready = 1;
            printf("ready\n");
            fflush(stdout);
        }
        if (poll(&p, 1, 5) <= 0) continue;
        ssize_t n = read(0, line + used, sizeof line - 1 - used);
        if (n <= 0) break;
        used += (size_t)n;
        line[used] = 0;
        char *nl;
        int quit = 0;
        while ((nl = strchr(line, '\n'))) {
            *nl = 0;
            if (!strcmp(line, "quit"))
                quit = 1;
            else if (!quit)
                command(line);
            size_t off = (size_t)(nl + 1 - line);
            memmove(line, line + off, used - off + 1);
            used -= off;
        }
        if (quit) break;
    }
    if (s_handle) object_free(s_handle);
    gensym("peermirror")->s_thing = NULL;
    object_free(rec);
    zam_shutdown();
    return 0;
}
