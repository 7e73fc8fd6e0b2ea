/* For tests of the hand-over: a framework that also keeps the calls it
 * receives, in order (abi_set as "abi_set" with its version as the
 * address), and answers them through zamrec_count, zamrec_name and
 * zamrec_address. */
#ifndef ZAMAPI_RECORD_H
#define ZAMAPI_RECORD_H
#include <stddef.h>

#define ZAMREC_MAX 4096

static struct {
    const char *name;
    void *address;
} s_zamrec[ZAMREC_MAX];
static size_t s_zamrec_n = 0;

static void zamrec_add(const char *name, void *address) {
    if (s_zamrec_n >= ZAMREC_MAX) return;
    s_zamrec[s_zamrec_n].name = name;
    s_zamrec[s_zamrec_n].address = address;
    s_zamrec_n++;
}
#define ZAMAPI_RECORDED(name, address) zamrec_add(name, address)

__attribute__((visibility("default"))) size_t zamrec_count(void) { return s_zamrec_n; }
__attribute__((visibility("default"))) const char *zamrec_name(size_t i) { return i < s_zamrec_n ? s_zamrec[i].name : NULL; }
__attribute__((visibility("default"))) void *zamrec_address(size_t i) { return i < s_zamrec_n ? s_zamrec[i].address : NULL; }
#endif
