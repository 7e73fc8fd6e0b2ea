/* A plain C program: includes the umbrella header, links the kernel, brings
 * it up without any window and uses it. */
#include "zam/zam.h"
#include <stdio.h>
#include <string.h>

int main(void) {
    if (zam_startup() != 0) {
        fprintf(stderr, "zam_startup failed\n");
        return 1;
    }
    t_symbol *a = gensym("c_client");
    t_symbol *b = gensym("c_client");
    if (a != b || strcmp(a->s_name, "c_client") != 0) {
        fprintf(stderr, "gensym did not intern\n");
        return 1;
    }
    char *p = (char *)sysmem_newptr(100);
    if (!p || sysmem_ptrsize(p) != 100) {
        fprintf(stderr, "sysmem_newptr failed\n");
        return 1;
    }
    sysmem_freeptr(p);
    post("c_client: kernel is up");
    zam_shutdown();
    printf("c_client: ok\n");
    return 0;
}
