// A class with one field of every attribute type, two long arrays (with and
// without a count field) and an obex slot, shared by the attribute tests; and
// a client that records the notifications it is sent.
#pragma once

#include "zam_test_support.h"
#include "atom_builders.h"

#include <cstddef>
#include <string>
#include <vector>

namespace attr_test {

// Gives the attribute tests two small classes and the helpers to make and read their objects. A
// Thing holds the fields that attributes reach by byte offset, and a Client writes down what it is
// notified of. Both classes are built and registered on first use, inside the functions that
// return them, and their objects are made with thing_new and client_new. Those two also allocate
// the logs that the message handlers append to, so an object allocated in any other way has no log
// to write in. read_all and longs turn an attribute's value into vectors that a test can compare.
inline t_symbol *S(const char *name) { return gensym(name); }

using testatoms::F;
using testatoms::L;
using testatoms::Y;

struct Thing {
    t_object ob;
    void *obex;
    t_atom_long along;
    char achar;
    float af32;
    double af64;
    t_symbol *asym;
    t_object *aobj;
    t_atom aatom;
    t_atom_long arr[4];      // "arr": no count field
    t_atom_long carr[4];     // "carr": count field carrcount
    t_atom_long carrcount;
    t_atom_long big[12];     // "big": 12 longs, no count field
    t_atom_long locked;      // "locked": flags 0x2 (not writable)
    t_atom_long hidden;      // "hidden": flags 0x1 (not readable)
    t_atom_long userlocked;  // "userlocked": flags 0x200
    t_atom_long userhidden;  // "userhidden": flags 0x100
    // Held by pointer because object_alloc hands out storage by size and runs no C++ constructor;
    // thing_new creates the vector and thing_free deletes it.
    std::vector<std::string> *dumps;
};

inline void *thing_free(Thing *x) {
    delete x->dumps;
    return nullptr;
}

// The "dumpout" method: records "name v1 v2 ...".
inline void *thing_dumpout(Thing *x, t_symbol *s, t_ptr_int ac, t_atom *av) {
    // A null s leaves the name empty, so a line with values then begins with a space.
    std::string line = s ? s->s_name : "";
    for (t_ptr_int i = 0; i < ac; ++i) {
        line += " ";
        line += atom_string(av + i);
    }
    x->dumps->push_back(line);
    return nullptr;
}

inline t_class *thing_class() {
    // The static is initialised by calling the lambda once; later calls return the same class, so
    // nothing is registered twice.
    static t_class *const c = [] {
        t_class *k = class_new("at_thing", nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Thing, obex)));
        class_addmethod(k, as_method(thing_dumpout), "dumpout", A_CANT, 0);
        struct Field {
            const char *name, *type;
            size_t offset;
            t_atom_long flags;
        };
        // Each type name must agree with the C type of its field, because the attribute reaches
        // the memory by offset alone: "float32" on a double would cover 4 of its 8 bytes.
        const Field fields[] = {
            {"along", "long", offsetof(Thing, along), 0},
            {"achar", "char", offsetof(Thing, achar), 0},
            {"af32", "float32", offsetof(Thing, af32), 0},
            {"af64", "float64", offsetof(Thing, af64), 0},
            {"asym", "symbol", offsetof(Thing, asym), 0},
            {"aobj", "object", offsetof(Thing, aobj), 0},
            {"aatom", "atom", offsetof(Thing, aatom), 0},
            {"locked", "long", offsetof(Thing, locked), ATTR_SET_OPAQUE},
            {"hidden", "long", offsetof(Thing, hidden), ATTR_GET_OPAQUE},
            {"userlocked", "long", offsetof(Thing, userlocked), ATTR_SET_OPAQUE_USER},
            {"userhidden", "long", offsetof(Thing, userhidden), ATTR_GET_OPAQUE_USER},
        };
        for (const Field &f : fields)
            class_addattr(k, attr_offset_new(f.name, gensym(f.type), f.flags, nullptr, nullptr,
                                             static_cast<t_atom_long>(f.offset)));
        // The 0 before the data offset means no count field; it can't be mistaken for one, since
        // offset 0 is where ob lies.
        class_addattr(k, attr_offset_array_new("arr", gensym("long"), 4, 0, nullptr, nullptr, 0,
                                               static_cast<t_atom_long>(offsetof(Thing, arr))));
        // The count's offset comes before the data's. Both have the same type, so swapping them
        // would still compile.
        class_addattr(k, attr_offset_array_new("carr", gensym("long"), 4, 0, nullptr, nullptr,
                                               static_cast<t_atom_long>(offsetof(Thing, carrcount)),
                                               static_cast<t_atom_long>(offsetof(Thing, carr))));
        class_addattr(k, attr_offset_array_new("big", gensym("long"), 12, 0, nullptr, nullptr, 0,
                                               static_cast<t_atom_long>(offsetof(Thing, big))));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline Thing *thing_new() {
    auto *x = static_cast<Thing *>(object_alloc(thing_class()));
    if (x) x->dumps = new std::vector<std::string>;
    return x;
}

// A client attached to an object: records every notification's message and
// data.
struct Note {
    std::string message;
    void *sender;
    // Like sender, a bare pointer that the note doesn't own; it may dangle once the notification
    // is over, whereas message is a copy.
    void *data;
};

struct Client {
    t_object ob;
    std::vector<Note> *notes;
};

inline void *client_notify(Client *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    x->notes->push_back(Note{msg ? msg->s_name : "", sender, data});
    return nullptr;
}

inline void *client_free(Client *x) {
    delete x->notes;
    return nullptr;
}

inline t_class *client_class() {
    static t_class *const c = [] {
        t_class *k = class_new("at_client", nullptr, as_method(client_free), sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(client_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline Client *client_new() {
    auto *x = static_cast<Client *>(object_alloc(client_class()));
    if (x) x->notes = new std::vector<Note>;
    return x;
}

// The values of an attribute read with a count of 0 (allocated).
inline std::vector<t_atom> read_all(void *x, const char *name, t_zam_err *result = nullptr) {
    // A zero count with a null pointer asks the getter to allocate the atoms, which makes this
    // function their owner.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_zam_err r = object_attr_getvalueof(x, gensym(name), &ac, &av);
    if (result) *result = r;
    std::vector<t_atom> out;
    if (av) {
        // Copied before the memory is released; if nothing was allocated the vector stays empty,
        // and result tells an error from an empty value.
        out.assign(av, av + ac);
        sysmem_freeptr(av);
    }
    return out;
}

inline std::vector<t_atom_long> longs(const std::vector<t_atom> &v) {
    std::vector<t_atom_long> out;
    for (const t_atom &a : v) out.push_back(atom_getlong(&a));
    return out;
}

} // namespace attr_test
