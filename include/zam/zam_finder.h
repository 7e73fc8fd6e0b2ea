/*
 * Class categories: object-class names filed under category names, both
 * kept sorted without regard to case.  Filled by the global object's
 * message "oblist" (category, class); "findertest" posts the catalogue.
 * Arrays handed out are new blocks the caller frees with sysmem_freeptr.
 */
#ifndef ZAM_FINDER_H
#define ZAM_FINDER_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Files the class under the category (a class filed twice is listed
 * twice); the receiver and the third symbol are not used.  0. */
ZAM_EXPORT t_zam_err finder_symaddclass(void *receiver, t_symbol *category, t_symbol *classname, t_symbol *unused);
ZAM_EXPORT void finder_addclass(void);
/* Every category, sorted; count 0 and no array when there are none. */
ZAM_EXPORT t_zam_err finder_getcategories(t_atom_long *count, t_symbol ***array);
/* The classes of a category, sorted; count 0 for an unknown one. */
ZAM_EXPORT t_zam_err finder_getclasses(t_symbol *category, t_atom_long *count, t_symbol ***array);
/* The categories holding the class, in category order; -1 for null
 * outputs, -4 when memory runs out. */
ZAM_EXPORT t_zam_err finder_getcategories_forclassname(t_symbol *classname, t_atom_long *count, t_symbol ***array);
/* Posts "cat: <category>" and " <class>" for each class. */
ZAM_EXPORT void finder_test(void);

ZAM_EXTERN_C_END
#endif
