// The batch drivers' fixed lists, for the tests.
#pragma once

// The built-in object names that a run of kind 1 documents, in order,
// ending with null.
const char *const *refgen_internal_names();
