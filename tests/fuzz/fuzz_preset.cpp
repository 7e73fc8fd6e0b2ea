// Preset data on any bytes.  Text starting with "{" is read as a preset
// file (JSON with "preset_data"); any other text is lexed into the atoms of
// an old patcher's preset slot lines ("append" with slot, flag and
// records, one per "|"), which a preset box takes over and converts.  Either way the
// box's saved form, read by a fresh box in the same patcher, saves the same
// form again, and holds no object atoms.
#include "fuzz_support.h"
#include "tests/preset_test_support.h"

#include "core/objects/creation_internal.h"
#include "zam/zam_json.h"

namespace {

// Two boxes and no cords. The id "obj-1" is left free for the preset box that new_preset adds.
const char *const kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 300.0, 200.0 ], \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"presetknob\", \"id\" : \"obj-3\", \"patching_rect\" : [ 10.0, 90.0, 20.0, 20.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"pack 0 0\", "
    "\"patching_rect\" : [ 10.0, 50.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";

// Every preset box gets the id "obj-1", so the target deletes one before making the next. The
// inner dictionary belongs to the outer one once appended; freeing the outer frees both.
t_object *new_preset(t_object *p) {
    t_object *d = dictionary_new();
    dictionary_appendsym(d, gensym("zamclass"), gensym("preset"));
    dictionary_appendsym(d, gensym("id"), gensym("obj-1"));
    t_object *outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), d);
    t_object *b = newobject_fromdictionary(p, outer);
    object_free(outer);
    return b;
}

// Looks in the "data" atoms of each dictionary in "preset_data". A missing array, or an entry
// without "data", counts as holding none.
bool holds_objects(t_object *d) {
    t_object *arr = nullptr;
    if (dictionary_getatomarray(d, gensym("preset_data"), &arr) != 0 || !arr) return false;
    t_atom_long n = 0;
    t_atom *v = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &n, &v);
    for (t_atom_long i = 0; i < n; i++) {
        t_atom_long dn = 0;
        t_atom *dv = nullptr;
        if (dictionary_getatoms(static_cast<t_object *>(atom_getobj(v + i)), gensym("data"), &dn, &dv) != 0) continue;
        for (t_atom_long j = 0; j < dn; j++)
            if (atom_gettype(dv + j) == A_OBJ) return true;
    }
    return false;
}

// The box's saved form as JSON text.
std::string saved(t_object *box) {
    t_object *d = dictionary_new();
    zam_preset::jpreset_jsave(presettest::P(box), d);
    if (holds_objects(d)) {
        std::fprintf(stderr, "a preset box saved an object atom\n");
        std::abort();
    }
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? std::string(*h) : std::string();
    object_free(w);
    object_free(d);
    return s;
}

// Accepts "preset_data" either as an atom array or as plain atoms. The loadbang is sent even when
// there is no data.
void apply(t_object *box, t_object *d) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_object *arr = nullptr;
    if (dictionary_getatomarray(d, gensym("preset_data"), &arr) == 0 && arr)
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &ac, &av);
    else
        dictionary_getatoms(d, gensym("preset_data"), &ac, &av);
    if (ac > 0 && av) {
        // The attribute is set from a copy, so the call does not work on atoms the dictionary
        // owns.
        std::vector<t_atom> data(av, av + ac);
        object_attr_setvalueof(box, gensym("preset_data"), static_cast<t_atom_long>(data.size()), data.data());
    }
    typedmess(box, gensym("loadbang"), 0, nullptr);
}

// Symbols written into JSON must be UTF-8 text: old lines of other bytes
// are not what this target reads.
bool utf8(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        // k is the number of continuation bytes the lead byte calls for, with 9 marking a byte
        // that cannot lead. For C3 A9, k is 1, A9 passes the check below, and i moves on by 2.
        size_t k = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        // A sequence cut off by the end is refused: with n = 2, a C3 at i = 1 gives 1 + 1 >= 2.
        // For a single byte the bound is n + 1, which is never reached.
        if (k == 9 || i + k >= n + (k ? 0 : 1)) return false;
        for (size_t j = 1; j <= k; j++)
            if ((p[i + j] >> 6) != 0x2) return false;
        if (c == 0) return false;
        i += k + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The reader and the patcher live across inputs, so each run has to delete the boxes it adds;
    // both early returns below come before any box is made.
    static t_object *reader = jsonreader_new();
    static t_object *p = nullptr;
    if (size > 1 << 15) return 0;
    if (!p) {
        presettest::setup_classes();
        p = treetest::load_text(kPatcher);
        if (!p) std::abort();
    }
    t_object *first = nullptr;
    if (size > 0 && data[0] == '{') {
        t_object *d = fuzz::read_dictionary(data, size);
        if (!d) return 0;
        first = new_preset(p);
        if (!first) std::abort();
        apply(first, d);
        object_free(d);
    } else {
        if (!utf8(data, size)) return 0;
        // One "append" per line.
        std::vector<t_atom> atoms = fuzz::lex(reinterpret_cast<const char *>(data), size);
        // The object that collects the old slot lines is reached through the symbol "#X", and the
        // appends go to it.
        if (!vpreset_new(0)) std::abort();
        t_object *v = gensym("#X")->s_thing;
        std::vector<t_atom> line;
        // The loop runs one step past the last atom to send the final line, which has no "|" after
        // it; the end test comes first, so no atom is read there. "1 2 | 3" sends two appends, and
        // empty text sends one without atoms.
        for (size_t i = 0; i <= atoms.size(); i++) {
            if (i == atoms.size() || (atom_gettype(&atoms[i]) == A_SYM && atom_getsym(&atoms[i]) == gensym("|"))) {
                // The count is passed as a short, whose largest value is 32767; a longer line is
                // dropped whole.
                if (line.size() < 32768) typedmess(v, gensym("append"), static_cast<short>(line.size()), line.data());
                line.clear();
            } else if (atom_gettype(&atoms[i]) == A_SEMI) {
                // Semicolon atoms go into the line as the symbol ";", so they stay within the
                // message as ordinary atoms.
                t_atom semi;
                atom_setsym(&semi, gensym(";"));
                line.push_back(semi);
            } else {
                line.push_back(atoms[i]);
            }
        }
        // Made only after all appends, since creating the box is what takes over the collected
        // slots and must leave "#X" bound to nothing.
        first = new_preset(p);
        if (!first) std::abort();
        if (gensym("#X")->s_thing) {
            std::fprintf(stderr, "the old slots were not taken over\n");
            std::abort();
        }
    }
    const std::string one = saved(first);
    // The saved text is already copied out, so the first box can go and leave its id to the
    // second.
    jpatcher_deleteobj(p, first);
    t_atom parsed;
    t_object *again = nullptr;
    if (jsonreader_parse(reader, one.c_str(), &parsed) != 0 || parsed.a_type != A_OBJ) {
        std::fprintf(stderr, "a preset box's saved form does not read:\n%s\n", one.c_str());
        std::abort();
    }
    again = new_preset(p);
    if (!again) std::abort();
    apply(again, parsed.a_w.w_obj);
    object_free(parsed.a_w.w_obj);
    const std::string two = saved(again);
    if (two != one) {
        std::fprintf(stderr, "saved twice, a preset box writes\n%s\nthen\n%s\n", one.c_str(), two.c_str());
        std::abort();
    }
    // Returns the shared patcher to its two original boxes for the next input.
    jpatcher_deleteobj(p, again);
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
