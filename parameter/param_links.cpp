// Services the parameter object reaches before their code exists: the
// later parts of the parameter system (the tester class).  Each is weak and
// does the least the parameter object needs; its owner replaces it by
// defining it and deletes it here.
#include "parameter/param_links_internal.h"

#define ZAM_WEAK __attribute__((weak))

extern "C" {

// The tester class.
ZAM_WEAK t_zam_err param_tester_init(void) { return ZAM_ERR_NONE; }

} // extern "C"
