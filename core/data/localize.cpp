// Localisation strings: the label shown for an interface element, keyed
// by a class name and an element id, from "zamelements.json" in the
// folder "interfaces" of the search path.
#include "zam/zam.h"
#include "zam/zam_fontinfo.h"

#include <unordered_map>

namespace {

using IdTable = std::unordered_map<t_symbol *, t_symbol *>;

// Exists only when a folder "interfaces" is on the search path.
std::unordered_map<t_symbol *, IdTable> *s_classes = nullptr;

// The dictionaries among an atom array's atoms.
template <typename F> void each_dictionary(t_object *array, F f) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!array || atomarray_getatoms(reinterpret_cast<t_atomarray *>(array), &ac, &av) != 0) return;
    for (t_atom_long i = 0; i < ac; i++)
        if (atomisdictionary(av + i)) f(static_cast<t_dictionary *>(atom_getobj(av + i)));
}

void load(t_dictionary *d) {
    t_object *classes = nullptr;
    if (dictionary_getatomarray(d, gensym("zamelements"), &classes) != 0) return;
    each_dictionary(classes, [](t_dictionary *cd) {
        t_symbol *cls = nullptr;
        if (dictionary_getsym(cd, gensym("class"), &cls) != 0 || !cls) return;
        IdTable &ids = (*s_classes)[cls];
        ids.clear();
        t_object *elements = nullptr;
        if (dictionary_getatomarray(cd, gensym("elements"), &elements) != 0) return;
        each_dictionary(elements, [&ids](t_dictionary *ed) {
            t_symbol *id = nullptr, *label = nullptr;
            if (dictionary_getsym(ed, gensym("id"), &id) != 0 || !id) return;
            if (dictionary_getsym(ed, gensym("label"), &label) != 0 || !label) label = ps_;
            ids[id] = label;
        });
    });
}

} // namespace

extern "C" {

void localize_init(void) {
    short folder = 0;
    if (path_sysnameinpath("interfaces", &folder) != 0) return;
    if (!s_classes) s_classes = new std::unordered_map<t_symbol *, IdTable>;
    t_fileinfo info;
    if (path_fileinfo("zamelements.json", folder, &info) != 0) return;
    t_dictionary *d = nullptr;
    if (dictionary_read("zamelements.json", folder, &d) != 0 || !d) return;
    load(d);
    object_free(d);
}

t_atom_long localize_lookupstring(t_symbol *classname, t_symbol *id, const char **text) {
    if (text) *text = id ? id->s_name : "";
    if (!s_classes || !classname || !id) return -1;
    auto c = s_classes->find(classname);
    if (c == s_classes->end()) return -1;
    auto e = c->second.find(id);
    if (e == c->second.end()) return -1;
    if (text) *text = e->second->s_name;
    return 0;
}

} // extern "C"
