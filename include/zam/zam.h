/*
 * The umbrella header of the kernel's flat interface: a plug-in or any
 * C or C++ program includes this one header.
 */
#ifndef ZAM_H
#define ZAM_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_systhread.h"
#include "zam_lockout.h"
#include "zam_post.h"
#include "zam_strutil.h"
#include "zam_symbol.h"
#include "zam_commonsyms.h"
#include "zam_atom.h"
#include "zam_class.h"
#include "zam_message.h"
#include "zam_obex.h"
#include "zam_objmethod.h"
#include "zam_registry.h"
#include "zam_attr.h"
#include "zam_linklist.h"
#include "zam_hashtab.h"
#include "zam_atomarray.h"
#include "zam_dictionary.h"
#include "zam_json.h"
#include "zam_binbuf.h"
#include "zam_path.h"
#include "zam_filehandle.h"
#include "zam_filetype.h"
#include "zam_search.h"
#include "zam_charset.h"
#include "zam_toolfile.h"
#include "zam_compiled.h"
#include "zam_older.h"
#include "zam_sched.h"
#include "zam_inletoutlet.h"
#include "zam_startup.h"
#endif
