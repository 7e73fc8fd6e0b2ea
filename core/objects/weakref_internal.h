// Weak references to objects: a reference taken while an object is alive
// names that object, and only it, for as long as it lives.  Each object
// that is referred to gets a number from a process-wide counter when its
// first reference is taken; freeing the object forgets the number, so a
// later object made at the same address gets a new one and an old
// reference to the address resolves to nothing.  Any thread.
#pragma once

#include "zam/zam_types.h"

#include <cstdint>

namespace zam_weakref {

struct Ref {
    t_object *obj = nullptr;
    uint64_t gen = 0;
};

// A reference to x, which must be alive now (null gives the null
// reference).
Ref take(t_object *x);
// The object when it is still the one the reference was taken of, else
// null.  A reference resolved on one thread says nothing about another
// thread freeing the object afterwards: objects are freed on the main
// thread, where references are resolved.
t_object *get(const Ref &r);
// Called as an object is freed: its references resolve to nothing from
// now on.
void forget(t_object *x);
// How many objects are referred to now (for the tests).
size_t count();

} // namespace zam_weakref
