// Kernel-private parts of the reference pages, for the tests and the fuzz
// target.
#pragma once

#include "zam/zam_refpage.h"

// The class reference dictionary of a parsed page (the caller frees it), or
// null when the document has no "v19object" element.  pagename decides
// whether attributes marked "jboxattr" are documented (only on "jbox").
// The document is left as it is.
t_dictionary *refpage_dictionary_from_document(t_xmltree_document *doc, t_symbol *pagename);

// The class-information table (null before object_refpage_init and after
// object_refpage_free).
t_hashtab *refpage_class_info_table();
