// The reference-page reader on any bytes: what the XML reader makes of them
// is read into a class reference dictionary (as an ordinary page and as the
// "jbox" page), every element's flattened text is taken and checked against
// its size bound and reported size, and the searchable text of the whole
// document is built and checked against the position it reports.  Round
// trip: the dictionary written out as a page reads back as a dictionary
// that is written as the same page.
#include "fuzz_support.h"

#include "core/refpage/refpage_internal.h"

namespace {

void check_flattened(t_xmltree_node *node) {
    static t_symbol *const element = gensym("element");
    for (auto *c = reinterpret_cast<t_xmltree_node *>(node->firstchild); c;
         c = reinterpret_cast<t_xmltree_node *>(c->nextsibling)) {
        if (c->nodetype != element) continue;
        const t_atom_long bound = object_refpage_xmltree_text_length(c);
        t_atom_long len = -1;
        char *text = object_refpage_xmltree_text_fromelement(reinterpret_cast<t_xmltree_element *>(c), &len);
        if (text) {
            const size_t n = std::strlen(text);
            if (len != static_cast<t_atom_long>(n + 1) || static_cast<t_atom_long>(n) > bound) {
                std::fprintf(stderr, "flattened text of %zu bytes, reported %ld, bound %ld\n", n,
                             static_cast<long>(len), static_cast<long>(bound));
                std::abort();
            }
            sysmem_freeptr(text);
        } else if (len != 0) {
            std::fprintf(stderr, "no flattened text but a size of %ld\n", static_cast<long>(len));
            std::abort();
        }
        check_flattened(c);
    }
}

void check_search_text(t_xmltree_document *doc) {
    char *text = nullptr, *title = nullptr;
    char *end = object_refpage_text_from_node(&doc->node, &text, nullptr, &title, 1);
    if (text) {
        const size_t n = std::strlen(text);
        if (end != text + n || sysmem_ptrsize(text) < n + 1 || std::strstr(text, "  ")) {
            std::fprintf(stderr, "search text of %zu bytes ends at %td in a block of %zu\n", n, end - text,
                         static_cast<size_t>(sysmem_ptrsize(text)));
            std::abort();
        }
        sysmem_freeptr(text);
    } else if (end) {
        std::abort();
    }
    if (title) sysmem_freeptr(title);
}

// ---- Writing a dictionary back as a page. ----

std::string escaped(const char *s) {
    std::string out;
    for (; s && *s; ++s) {
        switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        default: out += *s;
        }
    }
    return out;
}

// Flattened text back as element content: line feeds become "br".  A
// comma takes the place of the white space before it, so a comma after a
// line feed can only come from the end of a paragraph (written as an empty
// paragraph), and a comma after a space from a line break that it replaced.
std::string as_content(const char *s) {
    std::string out;
    for (const char *p = s; p && *p; ++p) {
        if (*p == '\n')
            out += p[1] == ',' ? "<p/>" : "<br/>";
        else if (*p == ',' && p > s && p[-1] == ' ')
            out += "<br/>,";
        else
            out += escaped(std::string(1, *p).c_str());
    }
    return out;
}

std::string atoms_text(t_dictionary *d, t_symbol *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) != 0) return std::string();
    return atomlists::text(ac, av);
}

// The text of one symbol atom, quoted where the lexer needs it to read it
// back as that symbol.
std::string one_symbol(t_symbol *s) {
    if (!s || !s->s_name[0]) return std::string();
    t_atom a;
    atom_setsym(&a, s);
    t_atom_long size = 0;
    char *text = nullptr;
    atom_gettext(1, &a, &size, &text, 0);
    std::string out = text ? text : "";
    if (text) sysmem_freeptr(text);
    return out;
}

std::string sym_text(t_dictionary *d, const char *key) {
    t_symbol *s = nullptr;
    return dictionary_getsym(d, gensym(key), &s) == 0 ? one_symbol(s) : std::string();
}

// The digest and description; with always, empty elements stand for
// missing ones, so that no later element's text takes their place.
void write_texts(std::string &out, t_dictionary *d, bool always = false) {
    for (const char *key : {"digest", "description"}) {
        const char *text = nullptr;
        if (dictionary_getstring(d, gensym(key), &text) != 0) text = nullptr;
        if (text || always) out += std::string("<") + key + ">" + as_content(text) + "</" + key + ">";
    }
}

// Each entry of the section dictionary, with its key.
template <typename F> void each(t_dictionary *d, const char *section, F f) {
    t_object *part = nullptr;
    if (dictionary_getdictionary(d, gensym(section), &part) != 0 || !part) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(part, &n, &keys) != 0) return;
    for (t_atom_long i = 0; i < n; ++i) {
        t_object *entry = nullptr;
        dictionary_getdictionary(part, keys[i], &entry);
        f(keys[i], entry);
    }
    dictionary_freekeys(part, n, keys);
}

std::string page_text(t_dictionary *d) {
    std::string out = "<v19object name=\"" + escaped(sym_text(d, "v19object").c_str()) + "\">";
    write_texts(out, d, true);
    out += "<objarglist>";
    each(d, "objargs", [&](t_symbol *, t_object *e) {
        const char *full = nullptr;
        dictionary_getstring(e, gensym("fullname"), &full);
        t_atom_long optional = 0;
        dictionary_getlong(e, gensym("optional"), &optional);
        out += "<objarg name=\"" + escaped(full) + "\" type=\"" + escaped(sym_text(e, "type").c_str()) +
               "\" optional=\"" + std::to_string(optional) + "\">";
        write_texts(out, e);
        out += "</objarg>";
    });
    out += "</objarglist><methodlist>";
    each(d, "methods", [&](t_symbol *name, t_object *e) {
        out += "<method name=\"" + escaped(one_symbol(name).c_str()) + "\" inlet=\"" +
               escaped(atoms_text(e, gensym("inlet")).c_str()) + "\">";
        write_texts(out, e);
        out += "<arglist>";
        each(e, "args", [&](t_symbol *id, t_object *a) {
            t_atom_long optional = 0;
            dictionary_getlong(a, gensym("optional"), &optional);
            out += "<arg id=\"" + escaped(id->s_name) + "\" name=\"" + escaped(sym_text(a, "name").c_str()) +
                   "\" type=\"" + escaped(sym_text(a, "type").c_str()) + "\" optional=\"" +
                   std::to_string(optional) + "\"/>";
        });
        out += "</arglist></method>";
    });
    out += "</methodlist><attributelist>";
    each(d, "attributes", [&](t_symbol *name, t_object *e) {
        out += "<attribute name=\"" + escaped(one_symbol(name).c_str()) + "\" type=\"" +
               escaped(sym_text(e, "type").c_str()) + "\"";
        for (const char *key : {"size", "get", "set"}) {
            t_atom_long v = 0;
            dictionary_getlong(e, gensym(key), &v);
            out += std::string(" ") + key + "=\"" + std::to_string(v) + "\"";
        }
        out += ">";
        write_texts(out, e);
        if (dictionary_hasentry(e, gensym("default")))
            out += "<attributelist><attribute name=\"default\" value=\"" +
                   escaped(atoms_text(e, gensym("default")).c_str()) + "\"/></attributelist>";
        out += "</attribute>";
    });
    out += "</attributelist><seealsolist>";
    each(d, "seealsos", [&](t_symbol *name, t_object *) {
        out += "<seealso name=\"" + escaped(name->s_name) + "\"/>";
    });
    out += "</seealsolist></v19object>";
    return out;
}

t_dictionary *read_text(const std::string &text) {
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) std::abort();
    t_dictionary *d = nullptr;
    if (xmltree_document_read_frombuffer(doc, text.data(), static_cast<t_atom_long>(text.size())) == 0)
        d = refpage_dictionary_from_document(doc, gensym("page"));
    object_free(doc);
    return d;
}

void check_round_trip(t_dictionary *first) {
    const std::string page1 = page_text(first);
    t_dictionary *second = read_text(page1);
    if (!second) {
        std::fprintf(stderr, "the written page does not read back:\n%s\n", page1.c_str());
        std::abort();
    }
    const std::string page2 = page_text(second);
    object_free(second);
    if (page1 != page2) {
        std::fprintf(stderr, "written:\n%s\nread and written again:\n%s\n", page1.c_str(), page2.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Deep nesting is walked by recursion: keep inputs to a few thousand
    // levels.
    if (size > 1 << 13) return 0;
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) std::abort();
    if (xmltree_document_read_frombuffer(doc, reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size)) ==
        0) {
        if (t_dictionary *d = refpage_dictionary_from_document(doc, gensym("jbox"))) object_free(d);
        if (t_dictionary *d = refpage_dictionary_from_document(doc, gensym("page"))) {
            check_round_trip(d);
            object_free(d);
        }
        check_flattened(&doc->node);
        check_search_text(doc);
    }
    object_free(doc);
    fuzz::quiet();
    return 0;
}
