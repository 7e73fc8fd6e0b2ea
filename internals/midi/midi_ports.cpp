// The port and channel arguments of MIDI objects' boxes and the host that
// a plug-in edition files in the patcher.
#include "internals/midi/midi_internal.h"

#include <cctype>

namespace zam_midiobj {

namespace {

// "#1" .. "#9": an argument of an abstraction that nobody filled in.
bool unfilled_argument(const t_atom &a) {
    if (a.a_type != A_SYM || !a.a_w.w_sym) return false;
    const char *s = a.a_w.w_sym->s_name;
    return s[0] == '#' && std::isdigit(static_cast<unsigned char>(s[1]));
}

} // namespace

bool read_port_args(bool input, const char *cls, long argc, const t_atom *argv, PortArgs *out) {
    *out = PortArgs();
    if (argc <= 0 || !argv) return true;
    long i = 0;
    if (argv[0].a_type == A_SYM) {
        if (unfilled_argument(argv[0])) {
            // An unfilled first argument counts as a port when there are more than two arguments;
            // otherwise it is left for the number slots. So "#1 #2 #3" is port 1 with two numbers
            // of 1, while "#1 #2" is two numbers and no port.
            if (argc > 2) {
                out->port = 1;
                i = 1;
            }
        } else {
            out->port = sysmidi_parseport(argv[0].a_w.w_sym, input ? 1 : 0, &out->abbrev, &out->found);
            i = 1;
        }
    }
    // Counts the arguments after the port, also those beyond the two that are read, so callers can
    // tell a written 0 from none.
    out->count = argc - i;
    t_atom_long *slots[2] = {&out->first, &out->second};
    for (int k = 0; k < 2 && i < argc; k++, i++) {
        if (argv[i].a_type == A_LONG) *slots[k] = argv[i].a_w.w_long;
        else if (unfilled_argument(argv[i])) *slots[k] = 1;
        else {
            object_error(zam_builtin::box_being_made(), "%s: bad argument", cls);
            return false;
        }
    }
    return true;
}

t_object *find_host() {
    static t_symbol *const s_P = gensym("#P");
    static t_symbol *const s_key = gensym("##pluginterface##");
    // "#P" is bound to the patcher while its boxes are being made, so the constructors call this
    // and keep the result.
    t_object *patcher = s_P->s_thing;
    if (!patcher) return nullptr;
    t_object *host = nullptr;
    if (object_obex_lookup(patcher, s_key, &host) != 0) return nullptr;
    return host;
}

t_midiportinfo *host_port(t_object *host, bool input) {
    static t_symbol *const s_in = gensym("midiinport");
    static t_symbol *const s_out = gensym("midioutport");
    if (!host) return nullptr;
    t_symbol *sel = input ? s_in : s_out;
    // A host that lacks the method counts as having no port.
    if (!zgetfn(host, sel)) return nullptr;
    return static_cast<t_midiportinfo *>(object_method(host, sel));
}

} // namespace zam_midiobj
