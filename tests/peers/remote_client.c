/* A client process of the remote-object protocol for the tests that start
 * the program itself: connects to the URL given and drives the program's
 * server with the six commands, printing one line per answer:
 *
 *   remote_client URL
 *     new <ok|fail> (twice)  two path mirrors made there
 *     get <ok|fail>          the program's "zam" object found
 *     method <result> <rv>   "zam" sent "debugipc 0"
 *     setattr <result>       an attribute the object lacks
 *     getattr <result> <n>
 *     free done
 *
 *   remote_client freeport   prints a TCP port of the loopback address that
 *                            was free a moment ago */
#include "zam/zam.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int freeport(void) {
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (struct sockaddr *)&a, &len) != 0)
        return -1;
    close(fd);
    return ntohs(a.sin_port);
}

int main(int argc, char **argv) {
    t_object *d1, *d2, *zam;
    t_atom av[1], rv;
    t_atom_long ac = 0;
    t_atom *values = NULL;
    const char *url;
    if (argc < 2) return 2;
    if (!strcmp(argv[1], "freeport")) {
        printf("%d\n", freeport());
        return 0;
    }
    url = argv[1];
    if (zam_startup() != 0) return 1;
    atom_setsym(av, gensym("clientmirror1"));
    d1 = remote_object_new_typed(url, gensym("nobox"), gensym("remotezampathsync"), 1, av, 0, NULL);
    printf("new %s\n", d1 ? "ok" : "fail");
    atom_setsym(av, gensym("clientmirror2"));
    d2 = remote_object_new_typed(url, gensym("nobox"), gensym("remotezampathsync"), 1, av, 0, NULL);
    printf("new %s\n", d2 ? "ok" : "fail");
    zam = remote_object_get(url, gensym("zam"), 0, NULL);
    printf("get %s\n", zam ? "ok" : "fail");
    atom_setlong(av, 0);
    {
        long r = (long)remote_object_method_typed(zam, gensym("debugipc"), 1, av, &rv, 0, NULL);
        printf("method %ld %s\n", r, atom_gettype(&rv) == A_SYM ? atom_getsym(&rv)->s_name : "(not a symbol)");
    }
    printf("setattr %ld\n", (long)remote_object_attr_setvalueof(zam, gensym("nosuchattribute"), 1, av, 0, NULL));
    {
        long r = (long)remote_object_attr_getvalueof(zam, gensym("nosuchattribute"), &ac, &values, 0, NULL);
        printf("getattr %ld %ld\n", r != 0 ? -1L : 0L, (long)ac);
    }
    if (values) sysmem_freeptr(values);
    if (d1) object_free(d1);
    if (d2) object_free(d2);
    if (zam) object_free(zam);
    printf("free done\n");
    fflush(stdout);
    zam_shutdown();
    return 0;
}
