/*
 * The application's look-and-feel: made once when the program's windows
 * start, dropped at shutdown.  Main thread.
 */
#ifndef ZAM_LOOKANDFEEL_H
#define ZAM_LOOKANDFEEL_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the application's look-and-feel and makes a plain old-school look
 * the toolkit's default (once). */
ZAM_EXPORT void zamlookandfeel_startup(void);
/* Gives the toolkit back its own default look and frees both. */
ZAM_EXPORT void zamlookandfeel_shutdown(void);

#ifdef __cplusplus
}
#endif
#endif
