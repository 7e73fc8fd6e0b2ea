// Reference page skeletons: the page of a class, written from what the
// running class and one instance of it tell, with placeholders where a
// writer fills in prose.
#include "refgen_internal.h"

#include "../objects/obex_method_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace refgen {

const Syms &syms() {
    static const Syms s = [] {
        Syms y{};
        y.empty = gensym("");
        y.element = gensym("element");
        y.text = gensym("text");
        y.comment = gensym("comment");
        y.cdata = gensym("cdata");
        y.v19object = gensym("v19object");
        y.name = gensym("name");
        y.id = gensym("id");
        y.digest = gensym("digest");
        y.description = gensym("description");
        y.title = gensym("title");
        y.privatesym = gensym("private");
        y.metadatalist = gensym("metadatalist");
        y.metadata = gensym("metadata");
        y.inletlist = gensym("inletlist");
        y.inlet = gensym("inlet");
        y.outletlist = gensym("outletlist");
        y.outlet = gensym("outlet");
        y.objarglist = gensym("objarglist");
        y.objarg = gensym("objarg");
        y.mop = gensym("mop");
        y.ob3d = gensym("OB3D");
        y.parameter = gensym("parameter");
        y.methodlist = gensym("methodlist");
        y.method = gensym("method");
        y.arglist = gensym("arglist");
        y.arg = gensym("arg");
        y.attributelist = gensym("attributelist");
        y.attribute = gensym("attribute");
        y.attribute_rgb_legacy = gensym("attribute_rgb_legacy");
        y.menuitemlist = gensym("menuitemlist");
        y.menuitem = gensym("menuitem");
        y.examplelist = gensym("examplelist");
        y.example = gensym("example");
        y.seealsolist = gensym("seealsolist");
        y.seealso = gensym("seealso");
        y.misc = gensym("misc");
        y.type = gensym("type");
        y.optional = gensym("optional");
        y.get = gensym("get");
        y.set = gensym("set");
        y.size = gensym("size");
        y.value = gensym("value");
        y.caption = gensym("caption");
        y.img = gensym("img");
        y.author = gensym("author");
        y.tag = gensym("tag");
        y.bogus = gensym("bogus");
        y.jbox = gensym("jbox");
        y.jpatcher = gensym("jpatcher");
        y.patcher = gensym("patcher");
        y.newobj = gensym("newobj");
        y.jbogus = gensym("jbogus");
        y.list = gensym("list");
        y.assist = gensym("assist");
        y.color = gensym("color");
        y.invisible = gensym("invisible");
        y.undocumented = gensym("undocumented");
        y.jboxattr = gensym("jboxattr");
        y.alias = gensym("alias");
        y.style = gensym("style");
        y.rgba = gensym("rgba");
        y.category = gensym("category");
        y.label = gensym("label");
        y.attributes = gensym("attributes");
        y.usercanget = gensym("usercanget");
        y.usercanset = gensym("usercanset");
        y.getsize = gensym("getsize");
        y.gettype = gensym("gettype");
        y.getname = gensym("getname");
        y.getindex = gensym("getindex");
        y.parameter_enable = gensym("parameter_enable");
        y.this_is_the_vor_class3d = gensym("this_is_the_vor_class3d");
        y.vor_mop = gensym("vor_mop");
        y.inputcount = gensym("inputcount");
        y.outputcount = gensym("outputcount");
        y.getinput = gensym("getinput");
        y.getoutput = gensym("getoutput");
        y.ioname = gensym("ioname");
        y.getioproc = gensym("getioproc");
        y.gettypes = gensym("gettypes");
        y.matrixinputcount = gensym("matrixinputcount");
        y.matrixoutputcount = gensym("matrixoutputcount");
        y.matrixinput = gensym("matrixinput");
        y.matrixoutput = gensym("matrixoutput");
        y.types = gensym("types");
        y.OB3D = gensym("OB3D");
        y.MOP = gensym("MOP");
        y.box = gensym("box");
        y.nobox = gensym("nobox");
        y.zam = gensym("zam");
        y.dsp = gensym("dsp");
        y.vortel = gensym("vortel");
        y.vor_kernel = gensym("vor_kernel");
        y.message = gensym("message");
        y.number = gensym("number");
        y.flonum = gensym("flonum");
        y.utf8 = gensym("utf-8");
        y.planelink = gensym("planelink");
        y.typelink = gensym("typelink");
        y.dimlink = gensym("dimlink");
        y.minplanecount = gensym("minplanecount");
        y.maxplanecount = gensym("maxplanecount");
        y.mindimcount = gensym("mindimcount");
        y.maxdimcount = gensym("maxdimcount");
        y.ioproc = gensym("ioproc");
        return y;
    }();
    return s;
}

bool is_element(t_xmltree_node *n, t_symbol *tag) {
    return n && n->nodetype == syms().element && (!tag || n->name == tag);
}

t_xmltree_node *find_descendant(t_xmltree_node *n, t_symbol *tag) {
    for (t_xmltree_node *c = first_child(n); c; c = next_sibling(c)) {
        if (is_element(c, tag)) return c;
        if (t_xmltree_node *d = find_descendant(c, tag)) return d;
    }
    return nullptr;
}

t_xmltree_node *find_child(t_xmltree_node *n, t_symbol *tag) {
    for (t_xmltree_node *c = first_child(n); c; c = next_sibling(c))
        if (is_element(c, tag)) return c;
    return nullptr;
}

bool has_attr(t_xmltree_node *el, t_symbol *name) {
    return is_element(el) && xmltree_element_getattributenode(reinterpret_cast<t_xmltree_element *>(el), name);
}

std::string attr_text(t_xmltree_node *el, t_symbol *name) {
    if (!has_attr(el, name)) return std::string();
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (xmltree_element_getattribute(reinterpret_cast<t_xmltree_element *>(el), name, &ac, &av) != 0) return {};
    std::string out;
    char buf[64];
    for (t_atom_long i = 0; i < ac; i++) {
        if (i) out += ' ';
        const t_atom &a = av[i];
        if (a.a_type == A_SYM && a.a_w.w_sym) {
            out += a.a_w.w_sym->s_name;
        } else if (a.a_type == A_LONG) {
            std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(a.a_w.w_long));
            out += buf;
        } else if (a.a_type == A_FLOAT) {
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(a.a_w.w_float));
            out += buf;
        }
    }
    if (av) sysmem_freeptr(av);
    return out;
}

std::string char_data(t_xmltree_node *n) {
    if (!n || n->nodetype == syms().element || n->nodetype == gensym("document")) return std::string();
    auto *c = reinterpret_cast<t_xmltree_charnode *>(n);
    return c->data ? std::string(c->data, static_cast<size_t>(c->length)) : std::string();
}

// ---- The video/matrix library's entry points (see obex_vor_init). ----

namespace {
template <typename F> F vor_fn(int index) {
    if (!obex_vor_init()) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(obex_vor_entry(index)));
}
} // namespace

void *vor_wrapped_object(t_object *x) {
    auto fn = vor_fn<void *(*)(void *)>(3);
    return x && fn ? fn(x) : nullptr;
}

t_object *vor_attrlist(t_object *x) {
    auto fn = vor_fn<t_object *(*)(void *)>(5);
    return x && fn ? fn(x) : nullptr;
}

t_symbol *vor_ioproc_name(void *ioproc) {
    auto fn = vor_fn<t_symbol *(*)(void *)>(6);
    t_symbol *s = fn ? fn(ioproc) : nullptr;
    return s ? s : syms().empty;
}

void *vor_class_extension(t_object *x) {
    auto fn = vor_fn<void *(*)(void *)>(7);
    return x && fn ? fn(x) : nullptr;
}

} // namespace refgen

using namespace refgen;

namespace {

const char *kAuthor = "Velmor '19";
const char *kPlaceholder = "TEXT_HERE";

t_xmltree_element *E(t_xmltree_node *n) { return reinterpret_cast<t_xmltree_element *>(n); }
t_xmltree_node *NN(t_xmltree_element *e) { return reinterpret_cast<t_xmltree_node *>(e); }

bool answers(void *x, t_symbol *s) {
    if (!x) return false;
    method m = object_getmethod(x, s);
    return m && m != reinterpret_cast<method>(method_false);
}

t_atom_long word_long(void *w) { return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(w)); }

// The attribute's value matches value: a symbol equal to it, or a long
// whose "%ld" text is its name.
bool attr_matches(t_xmltree_node *el, t_symbol *attr, t_symbol *value) {
    if (!has_attr(el, attr)) return false;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (xmltree_element_getattribute(E(el), attr, &ac, &av) != 0) return false;
    bool match = false;
    if (ac > 0) {
        if (av[0].a_type == A_SYM) {
            match = av[0].a_w.w_sym == value;
        } else if (av[0].a_type == A_LONG) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(av[0].a_w.w_long));
            match = value && !std::strcmp(buf, value->s_name);
        }
    }
    if (av) sysmem_freeptr(av);
    return match;
}

t_xmltree_element *addelement_attr(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag, t_symbol *attr,
                                   t_symbol *value) {
    if (!doc || !parent || !tag) return nullptr;
    if (!value) value = syms().empty;
    for (t_xmltree_node *c = first_child(parent); c; c = next_sibling(c))
        if (is_element(c, tag) && attr_matches(c, attr, value)) return E(c);
    t_xmltree_element *el = xmltree_document_createelement(doc, tag);
    if (!el) return nullptr;
    xmltree_element_setattribute_sym(el, attr, value);
    if (xmltree_node_appendchild(parent, NN(el)) != 0) {
        object_free(el);
        return nullptr;
    }
    return el;
}

t_xmltree_node *first_text_child(t_xmltree_node *el) {
    for (t_xmltree_node *c = first_child(el); c; c = next_sibling(c))
        if (c->nodetype == syms().text) return c;
    return nullptr;
}

void set_if_missing_sym(t_xmltree_element *el, t_symbol *attr, t_symbol *value) {
    if (el && !has_attr(NN(el), attr)) xmltree_element_setattribute_sym(el, attr, value);
}

void set_if_missing_long(t_xmltree_element *el, t_symbol *attr, t_atom_long value) {
    if (el && !has_attr(NN(el), attr)) xmltree_element_setattribute_long(el, attr, value);
}

t_symbol *id_sym(t_atom_long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(i));
    return gensym(buf);
}

// What the object's "assist" writes for inlet (kind 1) or outlet (kind 2)
// n.  Assistance texts are at most ASSIST_STRING_MAXSIZE bytes by
// convention; the buffer is several times that, cleared before the call
// and terminated after it, and the answer is copied out as a string.
std::string assist_text(t_object *x, t_object *box, t_atom_long kind, t_atom_long n) {
    method fn = object_getmethod(x, syms().assist);
    if (!fn || fn == reinterpret_cast<method>(method_false)) return std::string();
    std::vector<char> buf(4096, 0);
    reinterpret_cast<void (*)(t_object *, t_object *, long, long, char *)>(reinterpret_cast<void (*)(void)>(fn))(
        x, box, static_cast<long>(kind), static_cast<long>(n), buf.data());
    buf.back() = 0;
    return std::string(buf.data());
}

void write_ports(t_xmltree_document *doc, t_xmltree_node *list, t_symbol *tag, t_symbol *placeholder, t_object *x,
                 t_object *box, t_atom_long kind, t_atom_long count) {
    for (t_atom_long i = 0; i < count; i++) {
        std::string text = assist_text(x, box, kind, i);
        if (text.empty()) continue;
        t_xmltree_element *el = object_refpage_addelement_idattr(doc, list, tag, id_sym(i));
        if (!el) continue;
        set_if_missing_sym(el, syms().name, placeholder);
        object_refpage_addtext(doc, NN(el), syms().digest, text.c_str());
        object_refpage_addtext(doc, NN(el), syms().description, kPlaceholder);
    }
}

void write_metadata(t_xmltree_document *doc, t_xmltree_node *root, t_symbol *classname) {
    const Syms &y = syms();
    object_refpage_addcomment(doc, root, "METADATA");
    t_xmltree_element *list = object_refpage_addelement(doc, root, y.metadatalist);
    if (!list) return;
    object_refpage_addtext_nameattr(doc, NN(list), y.metadata, y.author, kAuthor);
    if (object_refpage_insert_finderdata(doc, classname) == 0)
        object_refpage_addtext_nameattr(doc, NN(list), y.metadata, y.tag, kPlaceholder);
}

// The matrix inputs or outputs of an adornment, from index first through
// count.
void write_matrix_ios(t_xmltree_document *doc, t_xmltree_node *mop, t_object *adornment, t_symbol *getter,
                      t_symbol *tag, t_atom_long first, t_atom_long count) {
    const Syms &y = syms();
    for (t_atom_long i = first; i <= count; i++) {
        auto *io = static_cast<t_object *>(object_method(adornment, getter, reinterpret_cast<void *>(i)));
        if (!io) continue;
        t_symbol *ioname = object_attr_getsym(io, y.ioname);
        t_xmltree_element *el = object_refpage_addelement_nameattr(doc, mop, tag, ioname ? ioname : y.empty);
        if (!el) continue;
        t_symbol *links[] = {y.planelink,     y.typelink,    y.dimlink,    y.minplanecount,
                             y.maxplanecount, y.mindimcount, y.maxdimcount};
        for (t_symbol *l : links) xmltree_element_setattribute_long(el, l, object_attr_getlong(io, l));
        xmltree_element_setattribute_sym(el, y.ioproc, vor_ioproc_name(object_method(io, y.getioproc)));
        // The type names, each followed by a line feed, in a string that
        // grows as long as the list is.
        t_atom_long ntypes = 0;
        t_symbol **types = nullptr;
        object_method(io, y.gettypes, &ntypes, &types);
        std::string text;
        for (t_atom_long k = 0; types && k < ntypes; k++)
            if (types[k]) {
                text += types[k]->s_name;
                text += '\n';
            }
        if (types) sysmem_freeptr(types);
        if (!text.empty()) object_refpage_addtext(doc, NN(el), y.types, text.c_str());
    }
}

void write_mop(t_xmltree_document *doc, t_xmltree_node *root, t_object *adornment) {
    const Syms &y = syms();
    object_refpage_addcomment(doc, root, "MOP");
    t_xmltree_element *mop = object_refpage_addelement(doc, root, y.mop);
    if (!mop) return;
    const t_atom_long in = object_attr_getlong(adornment, y.inputcount);
    const t_atom_long out = object_attr_getlong(adornment, y.outputcount);
    xmltree_element_setattribute_long(mop, y.matrixinputcount, in);
    xmltree_element_setattribute_long(mop, y.matrixoutputcount, out);
    write_matrix_ios(doc, NN(mop), adornment, y.getinput, y.matrixinput, 2, in);
    write_matrix_ios(doc, NN(mop), adornment, y.getoutput, y.matrixoutput, 1, out);
}

void write_methods(t_xmltree_document *doc, t_xmltree_node *root, t_class *c, t_object *x, t_atom_long flags,
                   bool vortel_args) {
    const Syms &y = syms();
    // An object box documents the messages of the object it holds: its
    // class's list, whose header stands just before the object's first
    // entry, with that class's count and method objects.
    t_class *owner = c;
    if (c->c_sym == y.newobj && x)
        if (t_class *xc = object_class(x)) owner = xc;
    t_linklist *selected = nullptr;
    object_refpage_messlist(owner, x, owner->c_messlist, owner->c_messcount, &selected, flags);
    if (!selected) return;
    linklist_sort(selected, object_refpage_messlist_sort);
    t_xmltree_element *methodlist = object_refpage_addelement(doc, root, y.methodlist);
    for (t_llelem *e = methodlist ? selected->l_head : nullptr; e; e = e->next) {
        auto *m = static_cast<t_messlist *>(e->thing);
        t_symbol *name = object_refpage_mess2sym(m->m_sym);
        t_xmltree_element *el = object_refpage_addelement_nameattr(doc, NN(methodlist), y.method, name);
        if (!el) continue;
        if (object_refpage_mess_can_have_args(name)) {
            t_xmltree_element *args = object_refpage_addelement(doc, NN(el), y.arglist);
            for (int i = 0; args && !vortel_args && i < 8 && m->m_type[i]; i++) {
                t_xmltree_element *a = object_refpage_addelement_idattr(doc, NN(args), y.arg, id_sym(i));
                if (!a) continue;
                set_if_missing_sym(a, y.name, gensym("ARG_NAME"));
                xmltree_element_setattribute_sym(
                    a, y.type, object_refpage_argtype2sym(static_cast<unsigned char>(m->m_type[i])));
                set_if_missing_long(a, y.optional, 0);
            }
        }
        object_refpage_addtext(doc, NN(el), y.digest, kPlaceholder);
        object_refpage_addtext(doc, NN(el), y.description, kPlaceholder);
    }
    linklist_chuck(selected);
}

// Text as it may stand inside an element of an XML text.
std::string xml_escaped(const char *s) {
    std::string out;
    for (; s && *s; s++) {
        switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *s;
        }
    }
    return out;
}

void write_menuitem(t_xmltree_document *doc, t_xmltree_node *root, t_class *c, bool jboxpage) {
    const Syms &y = syms();
    object_refpage_addcomment(doc, root, "MENU ITEMS");
    t_xmltree_element *list = object_refpage_addelement(doc, root, y.menuitemlist);
    if (!list || find_child(NN(list), y.menuitem)) return;
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<menuitem name=\"Color\"><digest>Color... menu item</digest><description>Choosing the <b>Color...</b> "
        "menu item from the <b>Object</b> menu when the object is selected opens a <link type=\"vignette\" "
        "module=\"core\" name=\"color_palette\">color picker</link>, permitting adjustment to the appearance of "
        "the ";
    if (jboxpage)
        text += "selected object.";
    else if (c->c_sym == y.message)
        text += "<link type=\"refpage\" name=\"message\">message box</link>.";
    else if (c->c_sym == y.number)
        text += "<link type=\"refpage\" name=\"number\">number box</link>.";
    else if (c->c_sym == y.flonum)
        text += "<link type=\"refpage\" name=\"flonum\">number box</link>.";
    else
        text += "<o>" + xml_escaped(c->c_sym->s_name) + "</o> object.";
    text += "</description></menuitem>";
    t_xmltree_document *tmp = xmltree_document_new();
    if (!tmp) return;
    if (xmltree_document_read_frombuffer(tmp, text.data(), static_cast<t_atom_long>(text.size())) == 0) {
        t_xmltree_node *first = find_child(N(tmp), y.menuitem);
        if (t_xmltree_node *copy = object_refpage_xmltree_clone(doc, first))
            if (xmltree_node_appendchild(NN(list), copy) != 0) object_free(copy);
    }
    object_free(tmp);
}

bool meta_allows(t_object *meta) {
    return word_long(object_method(meta, syms().usercanget)) || word_long(object_method(meta, syms().usercanset));
}

void set_access(t_xmltree_element *el, t_object *attr) {
    const Syms &y = syms();
    const t_atom_long canget = word_long(object_method(attr, y.usercanget)) ? 1 : 0;
    const t_atom_long canset = word_long(object_method(attr, y.usercanset)) ? 1 : 0;
    auto *type = static_cast<t_symbol *>(object_method(attr, y.gettype));
    xmltree_element_setattribute_long(el, y.get, canget);
    xmltree_element_setattribute_long(el, y.set, canset);
    xmltree_element_setattribute_sym(el, y.type, object_refpage_attr2zamtype(type ? type : y.empty));
    xmltree_element_setattribute_long(el, y.size, word_long(object_method(attr, y.getsize)));
}

// The meta attributes that an attribute object carries itself.
void write_meta_attributes(t_xmltree_document *doc, t_xmltree_element *el, t_object *attr) {
    const Syms &y = syms();
    t_object *table = nullptr;
    if (object_obex_lookup(attr, y.attributes, &table) != 0 || !table) return;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), &n, &names);
    if (!names || n <= 0) {
        if (names) sysmem_freeptr(names);
        return;
    }
    symbolarray_sort(n, names);
    t_xmltree_element *list = object_refpage_addelement(doc, NN(el), y.attributelist);
    for (t_atom_long i = 0; list && i < n; i++) {
        t_object *meta = nullptr;
        if (hashtab_lookup(reinterpret_cast<t_hashtab *>(table), names[i], &meta) != 0 || !meta) continue;
        if (!meta_allows(meta)) continue;
        t_xmltree_element *m = object_refpage_addelement_nameattr(doc, NN(list), y.attribute, names[i]);
        if (!m) continue;
        set_access(m, meta);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(attr, names[i], &ac, &av) == 0 && ac > 0)
            xmltree_element_setattribute(m, y.value, ac, av);
        if (av) sysmem_freeptr(av);
    }
    sysmem_freeptr(names);
}

void write_legacy_description(t_xmltree_document *doc, t_xmltree_element *el, t_symbol *name, t_symbol *aliased) {
    const Syms &y = syms();
    if (!find_child(NN(el), y.digest)) object_refpage_addtext(doc, NN(el), y.digest, "Legacy RGB alias");
    // Written once: a page generated again keeps the first description.
    if (find_child(NN(el), y.description)) return;
    t_xmltree_element *d = xmltree_document_createelement(doc, y.description);
    if (!d) return;
    auto add_el = [&](const char *tag, const char *text, bool link) {
        t_xmltree_element *c = xmltree_document_createelement(doc, gensym(tag));
        if (!c) return;
        if (link) {
            xmltree_element_setattribute_sym(c, y.type, gensym("vignette"));
            xmltree_element_setattribute_sym(c, gensym("module"), gensym("core"));
            xmltree_element_setattribute_sym(c, y.name, gensym("zamcolor"));
        }
        if (t_xmltree_text *t = xmltree_document_createtextnode(doc, text))
            if (xmltree_node_appendchild(NN(c), N(t)) != 0) object_free(t);
        if (xmltree_node_appendchild(NN(d), NN(c)) != 0) object_free(c);
    };
    auto add_text = [&](const char *text) {
        if (t_xmltree_text *t = xmltree_document_createtextnode(doc, text))
            if (xmltree_node_appendchild(NN(d), N(t)) != 0) object_free(t);
    };
    add_el("m", name->s_name, false);
    add_text(" is a legacy RGB alias for the ");
    add_el("at", aliased->s_name, false);
    add_text(" RGBA attribute. See ");
    add_el("link", "here", true);
    add_text(" for more information.");
    if (xmltree_node_appendchild(NN(el), NN(d)) != 0) object_free(d);
}

} // namespace

namespace {

// One documented attribute of the class (or, for a name taken from the
// object's own table, of the object).
void write_attribute(t_xmltree_document *doc, t_xmltree_element *list, t_object *x, t_object *attr, t_symbol *name,
                     bool jboxpage) {
    const Syms &y = syms();
    const t_atom_long jboxattr = object_attr_getlong(attr, y.jboxattr);
    if (jboxpage ? jboxattr != 1 : jboxattr != 0) return;
    const bool canget = word_long(object_method(attr, y.usercanget)) != 0;
    const bool canset = word_long(object_method(attr, y.usercanset)) != 0;
    if (!canget && !canset) return;
    if (object_attr_getlong(attr, y.invisible) || object_attr_getlong(attr, y.undocumented)) return;
    t_symbol *tag = y.attribute;
    t_symbol *alias = object_attr_getsym(attr, y.alias);
    if (alias && alias != y.empty) {
        t_object *aliased = x ? object_attr_get(x, alias) : nullptr;
        if (!aliased || object_attr_getsym(aliased, y.style) != y.rgba) return;
        tag = y.attribute_rgb_legacy;
    }
    t_symbol *category = object_attr_getsym(attr, y.category);
    if (category == y.OB3D || category == y.MOP) return;
    t_xmltree_element *el = object_refpage_addelement_nameattr(doc, NN(list), tag, name);
    if (!el) return;
    set_access(el, attr);
    if (tag == y.attribute_rgb_legacy) {
        write_legacy_description(doc, el, name, alias);
    } else {
        t_symbol *label = object_attr_getsym(attr, y.label);
        object_refpage_addtext(doc, NN(el), y.digest, label && label != y.empty ? label->s_name : kPlaceholder);
        object_refpage_addtext(doc, NN(el), y.description, kPlaceholder);
    }
    write_meta_attributes(doc, el, attr);
}

// The attributes of a wrapped video/matrix object, from the library's own
// attribute list.
bool write_vortel_attributes(t_xmltree_document *doc, t_xmltree_element *parent, t_object *x) {
    const Syms &y = syms();
    t_object *list = vor_attrlist(x);
    if (!list) return false;
    const t_atom_long n = word_long(object_method(list, y.getsize));
    if (n <= 0) return false;
    t_xmltree_element *el_list = object_refpage_addelement(doc, NN(parent), y.attributelist);
    for (t_atom_long i = 0; el_list && i < n; i++) {
        auto *attr = static_cast<t_object *>(object_method(list, y.getindex, reinterpret_cast<void *>(i)));
        if (!attr) continue;
        t_symbol *category = object_attr_getsym(attr, y.category);
        if (category == y.OB3D || category == y.MOP) continue;
        auto *name = static_cast<t_symbol *>(object_method(attr, y.getname));
        if (!name) continue;
        if (!word_long(object_method(attr, y.usercanget)) && !word_long(object_method(attr, y.usercanset))) continue;
        t_xmltree_element *el = object_refpage_addelement_nameattr(doc, NN(el_list), y.attribute, name);
        if (!el) continue;
        set_access(el, attr);
        object_refpage_addtext(doc, NN(el), y.digest, kPlaceholder);
        object_refpage_addtext(doc, NN(el), y.description, kPlaceholder);
    }
    return true;
}

} // namespace

extern "C" {

t_symbol *object_refpage_argtype2sym(t_atom_long type) {
    switch (type) {
    case A_LONG:
    case A_DEFLONG: return gensym("int");
    case A_FLOAT:
    case A_DEFFLOAT: return gensym("float");
    case A_SYM:
    case A_DEFSYM: return gensym("symbol");
    case A_GIMME: return gensym("list");
    default: return syms().empty;
    }
}

t_symbol *object_refpage_attr2zamtype(t_symbol *type) { return attr2maxtype(type); }

t_atom_long class_attr_getnames(t_class *c, t_atom_long *count, t_symbol ***names) {
    if (!c || !count || !names) return 0;
    if (c->c_flags & CLASS_FLAG_NOATTRIBUTES) return 0;
    *count = 0;
    *names = nullptr;
    if (c->c_attributes) hashtab_getkeys(static_cast<t_hashtab *>(c->c_attributes), count, names);
    if (!*names) *count = 0;
    return 0;
}

t_xmltree_node *object_refpage_addcomment(t_xmltree_document *doc, t_xmltree_node *parent, const char *text) {
    if (!doc || !parent) return nullptr;
    const std::string want = text ? text : "";
    for (t_xmltree_node *c = first_child(parent); c; c = next_sibling(c))
        if (c->nodetype == syms().comment && char_data(c) == want) return c;
    t_xmltree_comment *cm = xmltree_document_createcomment(doc, want.c_str());
    if (!cm) return nullptr;
    if (xmltree_node_appendchild(parent, N(cm)) != 0) {
        object_free(cm);
        return nullptr;
    }
    return N(cm);
}

t_xmltree_element *object_refpage_addelement(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag) {
    if (!doc || !parent || !tag) return nullptr;
    if (t_xmltree_node *c = find_child(parent, tag)) return E(c);
    t_xmltree_element *el = xmltree_document_createelement(doc, tag);
    if (!el) return nullptr;
    if (xmltree_node_appendchild(parent, NN(el)) != 0) {
        object_free(el);
        return nullptr;
    }
    return el;
}

t_xmltree_element *object_refpage_addtext(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag,
                                          const char *text) {
    t_xmltree_element *el = object_refpage_addelement(doc, parent, tag);
    if (!el || first_text_child(NN(el))) return el;
    // The tree holds the text as it reads; the writer turns the characters
    // that XML reserves into entities.
    if (t_xmltree_text *t = xmltree_document_createtextnode(doc, text ? text : kPlaceholder))
        if (xmltree_node_appendchild(NN(el), N(t)) != 0) object_free(t);
    return el;
}

t_xmltree_element *object_refpage_addelement_idattr(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag,
                                                    t_symbol *value) {
    return addelement_attr(doc, parent, tag, syms().id, value);
}

t_xmltree_element *object_refpage_addelement_nameattr(t_xmltree_document *doc, t_xmltree_node *parent,
                                                      t_symbol *tag, t_symbol *value) {
    return addelement_attr(doc, parent, tag, syms().name, value);
}

t_xmltree_element *object_refpage_addtext_nameattr(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag,
                                                   t_symbol *name, const char *text) {
    const Syms &y = syms();
    if (!doc || !parent || !tag) return nullptr;
    if (!name) name = y.empty;
    for (t_xmltree_node *c = first_child(parent); c; c = next_sibling(c)) {
        if (!is_element(c, tag) || !attr_matches(c, y.name, name)) continue;
        for (t_xmltree_node *t = first_child(c); text && t; t = next_sibling(t)) {
            if (t->nodetype != y.text) continue;
            const std::string have = char_data(t);
            if (std::strcmp(text, kPlaceholder) != 0 && have == kPlaceholder) {
                t_xmltree_text *fresh = xmltree_document_createtextnode(doc, text);
                if (fresh) xmltree_node_replacechild(c, N(fresh), t);
                return E(c);
            }
            if (!strcasecmp(text, have.c_str())) return E(c);
        }
    }
    t_xmltree_element *el = xmltree_document_createelement(doc, tag);
    if (!el) return nullptr;
    xmltree_element_setattribute_sym(el, y.name, name);
    if (t_xmltree_text *t = xmltree_document_createtextnode(doc, text ? text : kPlaceholder))
        if (xmltree_node_appendchild(NN(el), N(t)) != 0) object_free(t);
    if (xmltree_node_appendchild(parent, NN(el)) != 0) {
        object_free(el);
        return nullptr;
    }
    return el;
}

void object_refpage_removeelement(t_xmltree_document *doc, t_xmltree_node *parent, t_symbol *tag) {
    if (!doc || !parent || !tag) return;
    if (t_xmltree_node *c = find_child(parent, tag)) xmltree_node_removechild(parent, c);
}

t_atom_long object_refpage_insert_finderdata(t_xmltree_document *doc, t_symbol *classname) {
    const Syms &y = syms();
    if (!doc || !classname) return 0;
    t_xmltree_node *root = find_descendant(N(doc), y.v19object);
    t_xmltree_node *list = root ? find_descendant(root, y.metadatalist) : nullptr;
    if (!list) return 0;
    t_atom_long n = 0;
    t_symbol **cats = nullptr;
    if (finder_getcategories_forclassname(classname, &n, &cats) != 0 || !cats) return 0;
    for (t_atom_long i = 0; i < n; i++)
        if (cats[i]) object_refpage_addtext_nameattr(doc, list, y.metadata, y.tag, cats[i]->s_name);
    sysmem_freeptr(cats);
    return n;
}

t_atom_long object_refpage_attributelist(t_class *c, t_object *x, t_xmltree_document *doc,
                                         t_xmltree_element *parent, t_atom_long jboxpage) {
    const Syms &y = syms();
    if (!c || !doc || !parent) return 0;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    class_attr_getnames(c, &n, &names);
    bool from_object = false;
    if ((!names || n <= 0) && x) {
        if (names) sysmem_freeptr(names);
        names = nullptr;
        n = 0;
        t_object *table = nullptr;
        if (object_obex_lookup(x, y.attributes, &table) == 0 && table)
            hashtab_getkeys(reinterpret_cast<t_hashtab *>(table), &n, &names);
        from_object = true;
    }
    if (names && n > 0) {
        symbolarray_sort(n, names);
        t_xmltree_element *list = object_refpage_addelement(doc, NN(parent), y.attributelist);
        for (t_atom_long i = 0; list && i < n; i++) {
            // Attributes that only the instance carries are documented as
            // the instance has them.
            t_object *attr = from_object ? object_attr_get(x, names[i]) : class_attr_get(c, names[i]);
            if (attr) write_attribute(doc, list, x, attr, names[i], jboxpage != 0);
        }
        sysmem_freeptr(names);
        return 0;
    }
    if (names) sysmem_freeptr(names);
    if (x && write_vortel_attributes(doc, parent, x)) return 0;
    object_refpage_removeelement(doc, NN(parent), y.attributelist);
    return 0;
}

t_atom_long object_refpage_generate(t_class *c, t_object *x, t_object *box, t_symbol *pagename,
                                    t_xmltree_document *doc, t_atom_long merge) {
    const Syms &y = syms();
    if (!c || !doc) return -1;
    if (!pagename) pagename = c->c_sym;
    const bool ui = class_is_ui(c) != 0;
    const bool jboxpage = pagename == y.jbox;

    // A wrapped video/matrix object, when the library is present.
    t_object *vorob = nullptr;
    t_class *vorclass = nullptr;
    void *classex = nullptr;
    if (x) {
        auto *w = static_cast<t_object *>(vor_wrapped_object(x));
        if (w && w->o_magic == static_cast<t_ptr_int>(ZAM_MAGIC)) {
            vorob = w;
            vorclass = object_class(w);
        }
        classex = vor_class_extension(x);
    }

    xmltree_document_createheader(doc, y.utf8);
    xmltree_document_createprocessinginstruction(doc, gensym("xml-stylesheet"),
                                                 gensym("href=\"./_v19_ref.xsl\" type=\"text/xsl\""));
    object_refpage_addcomment(
        doc, N(doc),
        merge ? "This is an automatically generated file. DO NOT EDIT THIS FILE DIRECTLY. Rather, use the "
                "_ref.xml files found in the 'edits' folder."
              : "Data marked TEXT_HERE, INLET_NAME, OUTLET_NAME, ARG_NAME and ARG_TYPE need to be filled in");
    t_xmltree_element *rootel = object_refpage_addelement(doc, N(doc), y.v19object);
    if (!rootel) return -1;
    t_xmltree_node *root = NN(rootel);
    t_symbol *rootname = c->c_sym;
    if (jboxpage)
        rootname = y.jbox;
    else if (pagename == y.jpatcher || pagename == y.patcher)
        rootname = y.patcher;
    xmltree_element_setattribute_sym(rootel, y.name, rootname);

    // 1, 2: texts and metadata.
    object_refpage_addtext(doc, root, y.digest, kPlaceholder);
    object_refpage_addtext(doc, root, y.description, kPlaceholder);
    write_metadata(doc, root, jboxpage ? y.jbox : c->c_sym);

    bool mop = false, ob3d = false;
    if (!jboxpage) {
        // 3, 4: inlets and outlets with their assistance.
        object_refpage_addcomment(doc, root, "INLETS");
        if (!c->c_noinlet && x && box && answers(x, y.assist)) {
            t_xmltree_element *list = object_refpage_addelement(doc, root, y.inletlist);
            if (list)
                write_ports(doc, NN(list), y.inlet, gensym("INLET_NAME"), x, box, 1,
                            std::max<t_atom_long>(inlet_count(x), 1));
        }
        object_refpage_addcomment(doc, root, "OUTLETS");
        if (x && box && answers(x, y.assist) && outlet_count(x) > 0) {
            t_xmltree_element *list = object_refpage_addelement(doc, root, y.outletlist);
            if (list) write_ports(doc, NN(list), y.outlet, gensym("OUTLET_NAME"), x, box, 2, outlet_count(x));
        }
        // 5: one argument placeholder.
        if (!vorob) {
            object_refpage_addcomment(doc, root, "ARGUMENTS");
            t_xmltree_element *list = object_refpage_addelement(doc, root, y.objarglist);
            t_xmltree_element *a = list ? object_refpage_addelement_idattr(doc, NN(list), y.objarg, gensym("0"))
                                        : nullptr;
            if (a) {
                set_if_missing_sym(a, y.name, gensym("OBJARG_NAME"));
                set_if_missing_sym(a, y.type, gensym("OBJARG_TYPE"));
                set_if_missing_long(a, y.optional, 0);
                object_refpage_addtext(doc, NN(a), y.digest, kPlaceholder);
                object_refpage_addtext(doc, NN(a), y.description, kPlaceholder);
            }
        }
        // 6, 7: the matrix-operator and 3D sections.
        if (vorob && vorclass) {
            if (auto *adornment = static_cast<t_object *>(class_adornment_get(vorclass, y.vor_mop))) {
                write_mop(doc, root, adornment);
                mop = true;
            }
        }
        if (vorob && answers(vorob, y.this_is_the_vor_class3d)) {
            object_refpage_addcomment(doc, root, "OB3D");
            object_refpage_addelement(doc, root, y.ob3d);
            ob3d = true;
        }
        // 8: parameters.
        if (x && object_attr_get(x, y.parameter_enable)) {
            object_refpage_addcomment(doc, root, "parameter");
            object_refpage_addelement(doc, root, y.parameter);
        }
        // 9: messages.
        t_atom_long flags = ZAM_REFPAGE_PRIVATE;
        if (ui) flags |= ZAM_REFPAGE_UIOBJECT;
        if (vorob || classex) flags |= ZAM_REFPAGE_VORTEL;
        if (mop) flags |= ZAM_REFPAGE_MOP;
        if (ob3d) flags |= ZAM_REFPAGE_3D;
        object_refpage_addcomment(doc, root, "MESSAGES");
        write_methods(doc, root, c, x, flags, vorob || classex);
    }

    // 10: attributes, then those of the wrapped object.
    object_refpage_addcomment(doc, root, "ATTRIBUTES");
    object_refpage_attributelist(c, x, doc, rootel, jboxpage);
    if (vorob && vorclass) object_refpage_attributelist(vorclass, vorob, doc, rootel, jboxpage);

    // 11: the colour menu item of boxes whose colour the inspector hides.
    if (ui && x) {
        t_object *color = object_attr_get(x, y.color);
        if (color && object_attr_getlong(color, y.invisible)) write_menuitem(doc, root, c, jboxpage);
    }
    if (jboxpage) return 0;

    // 12, 13: example and see-also placeholders.
    object_refpage_addcomment(doc, root, "EXAMPLE");
    if (t_xmltree_element *list = object_refpage_addelement(doc, root, y.examplelist))
        if (t_xmltree_element *ex = object_refpage_addelement(doc, NN(list), y.example)) {
            set_if_missing_sym(ex, y.caption, y.empty);
            set_if_missing_sym(ex, y.img, y.empty);
        }
    object_refpage_addcomment(doc, root, "SEEALSO");
    if (t_xmltree_element *list = object_refpage_addelement(doc, root, y.seealsolist))
        object_refpage_addtext_nameattr(doc, NN(list), y.seealso, y.bogus, kPlaceholder);
    return 0;
}

} // extern "C"
