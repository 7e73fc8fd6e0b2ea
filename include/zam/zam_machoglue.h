/* The plug-in interface hand-over.
 *
 * Plug-ins link against the framework library libZamAPI (its file name and
 * soname "libZamAPI.so"), not against the kernel.  The framework exports
 * every interface function under its name as a forwarding stub, plus one
 * setter "fset_" + name per function and "abi_set".  At start-up the kernel
 * loads the framework from the bundle folder "ZamAPI.framework" (the
 * library inside it is libZamAPI.so): first from the application's private
 * "Frameworks" folder (beside the program, or Contents/Frameworks of a
 * program laid out as Name/Contents/MacOS/program), and only when no such
 * bundle folder is there from the system folder
 * PREFIX/lib/ZamUlk/Frameworks of the installed program (PREFIX the prefix
 * the build was configured with, /usr/local by default).  A plug-in loaded
 * later finds the loaded framework by its soname.
 *
 * The kernel then calls, on the main thread:
 *   - abi_set(1), once, before any setter, when the framework exports it;
 *   - fset_NAME(address of the kernel function) for each interface name
 *     NAME of the kernel's list whose function exists, in the list's order
 *     of 28 groups, when the framework exports that setter.  The address is
 *     the function of that name, except for clock_gettime, whose function
 *     is zam_clock_gettime (the C library owns the other name).
 * A setter that the framework does not export is skipped; the kernel
 * counts them and, once the console exists, posts one line saying how many
 * were missing (plug-ins calling those functions would fail).  At shutdown
 * the framework is released as the very last step, so that plug-in code
 * running during shutdown still reaches the kernel.
 *
 * For authors of a framework: abi_set and the setters run almost first in
 * start-up, before the kernel's threads, symbol table, memory heaps and
 * console exist.  They may only record what they are given.  Calling any
 * interface function from them, through a stub or through an address just
 * handed over, crashes the program. */
#ifndef ZAM_MACHOGLUE_H
#define ZAM_MACHOGLUE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The framework's "abi_set": takes the version of the hand-over (1). */
typedef void (*t_machoglue_abiset)(int version);
/* A framework setter "fset_NAME": takes the address of the kernel function. */
typedef void (*t_machoglue_setter)(void *function);

/* Finds and loads the framework, calls abi_set and every setter.  Called
 * once by zam_startup; a second call before machoglue_close does nothing.
 * Posts nothing: a framework that is missing or does not load leaves
 * plug-ins that need it unloadable, and start-up goes on. */
ZAM_EXPORT void machoglue_init(void);

ZAM_EXTERN_C_END
#endif
