/*
 * Resource copy entries kept for old plug-ins.  Only the string-list case
 * still has a meaning, and no resource files are open on this system, so
 * it finds nothing; the others report that they are no longer supported.
 */
#ifndef ZAM_RESCOPY_H
#define ZAM_RESCOPY_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* 'STR#': the string list of that ID from the open resource files (none
 * here); any other type posts "rescopy is no longer supported (called with
 * TYPE ID)" as a bug.  0. */
ZAM_EXPORT t_zam_err rescopy(t_int32 type, short id);
/* 0. */
ZAM_EXPORT t_zam_err residcopy(t_int32 type, short id, short newid);
/* Posts "resnamecopy is no longer supported (called with TYPE NAME)" as a
 * bug.  0. */
ZAM_EXPORT t_zam_err resnamecopy(t_int32 type, const char *name);

ZAM_EXTERN_C_END
#endif
