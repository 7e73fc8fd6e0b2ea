// Drops on a patcher: the patcher accepts a drag whose items all carry one
// of its roles (tested in a fixed order), offers that role's actions, and
// on the drop creates the box or message the chosen action describes,
// through the controller at the drop point as one undoable step.
//
// Boxes made from a dictionary get their entries set one by one: a file
// name never passes through attribute text, so quotes, backslashes or an
// " @" in a name stay part of the name.
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include "zam/zam_jdrag.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_prototypes.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zam_jpatcher;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Serves two purposes: the size handed over when an item's text is fetched quoted, and the bound
// on a finished description, which is cut to 2047 bytes.
constexpr t_atom_long kText = 2048;

// One drop action: its message, its description ("%s" stands for the
// item's text) and the argument handed back with it.
struct Offer {
    // Each message in these tables has a handler further down, defined by ZAM_DROP under the same
    // name; renaming one side without the other breaks the action.
    const char *message;
    const char *description;
    // Set only for "drag_file_message", where it becomes the selector of the created message
    // ("read", "open" or "plug"); null elsewhere.
    const char *argument;
};

// These descriptions hold no "%s", so the item's text plays no part in them.
const Offer kAttribute[] = {
    {"drag_attr_dollarargs", "Create a message box with this attribute", nullptr},
    {"drag_attr_values", "Create a message box with this attribute's current values", nullptr},
};
const Offer kPatcher[] = {
    {"drag_patcher_abstraction", "Create an instance of %s as an abstraction", nullptr},
    {"drag_patcher_subpatcher", "Create a subpatcher with the contents of %s", nullptr},
    {"drag_patcher_insert", "Insert the contents of %s into the patcher", nullptr},
    {"drag_patcher_bpatcher", "Create a bpatcher with the contents of %s", nullptr},
    {"drag_patcher_open", "Open %s in a new window", nullptr},
};
const Offer kObject[] = {{"drag_object_new", "Create a new instance of %s", nullptr}};
const Offer kPrototype[] = {{"drag_prototype", "Create a new instance of the %s prototype", nullptr}};
const Offer kClipping[] = {
    {"drag_clipping_patcher", "Insert the contents of %s into the patcher", nullptr},
    {"drag_clipping_bpatcher", "Create a bpatcher with the contents of %s", nullptr},
    {"drag_clipping_open", "Open %s in a new window", nullptr},
};
// "drag_file_message" appears in several tables; its one handler tells the cases apart by the
// argument alone, here "read".
const Offer kImage[] = {
    {"drag_file_message", "Create a message box with 'read %s'", "read"},
    {"drag_image_fpic", "Create an fpic object that loads %s", nullptr},
    {"drag_image_embedded", "Create an embedded image from %s", nullptr},
};
const Offer kAudio[] = {
    {"drag_file_message", "Create a message box with 'open %s'", "open"},
    {"drag_audiofile_sfplay", "Create an sfplay~ object with %s", nullptr},
    {"drag_audiofile_buffer", "Create a buffer~ object with %s", nullptr},
};
const Offer kAudioPlugin[] = {
    {"drag_file_message", "Create a message box with 'plug %s'", "plug"},
    {"drag_audioplugin_vst", "Create a vst~ object with %s", nullptr},
};
const Offer kMovie[] = {
    {"drag_file_message", "Create a message box with 'read %s'", "read"},
    {"drag_movie_imovie", "Create an imovie object with %s", nullptr},
    {"drag_movie_qtmovie", "Create an vor.qt.movie object that loads %s", nullptr},
};
const Offer kJavascript[] = {
    {"drag_javascript_jsui", "Create a jsui object that loads %s", nullptr},
    {"drag_javascript_js", "Create a js object that loads %s", nullptr},
};
const Offer kText_[] = {
    {"drag_file_message", "Create a message box with 'read %s'", "read"},
    {"drag_text_text", "Create a text object that loads %s", nullptr},
};
const Offer kShader[] = {
    {"drag_file_message", "Create a message box with 'read %s'", "read"},
    {"drag_shader_shader", "Create a vor.gl.shader object that loads %s", nullptr},
    {"drag_shader_slab", "Create a vor.gl.slab object that loads %s", nullptr},
};
const Offer kWebpage[] = {{"drag_webpage_jweb", "Create a web browser object that loads %s", nullptr}};
const Offer kFolder[] = {
    {"drag_folder_umenu", "Create a umenu object populated with the contents of %s", nullptr},
    {"drag_folder_folder", "Create a folder object that loads %s", nullptr},
};
const Offer kFile[] = {{"drag_file_message", "Create a message box with 'read %s'", "read"}};

// Ties a role name to its offers; several roles may share one table, as "patcher" and "helpfile"
// do.
struct Role {
    const char *role;
    const Offer *offers;
    size_t count;
};
// Takes the count from the array's size, so the table must be a real array and not a pointer;
// kPatcher gives 5. Adding an offer to a table needs no change here.
#define ZAM_ROLE(name, table) {name, table, sizeof(table) / sizeof(table[0])}
// The roles after "attribute", in the order they are tried.
const Role kRoles[] = {
    ZAM_ROLE("patcher", kPatcher),        ZAM_ROLE("helpfile", kPatcher),   ZAM_ROLE("object", kObject),
    ZAM_ROLE("prototype", kPrototype),    ZAM_ROLE("clipping", kClipping),  ZAM_ROLE("imagefile", kImage),
    ZAM_ROLE("audiofile", kAudio),        ZAM_ROLE("audioplugin", kAudioPlugin), ZAM_ROLE("moviefile", kMovie),
    ZAM_ROLE("javascript", kJavascript),  ZAM_ROLE("textfile", kText_),     ZAM_ROLE("shader", kShader),
    ZAM_ROLE("webpage", kWebpage),        ZAM_ROLE("folder", kFolder),      ZAM_ROLE("file", kFile),
};
#undef ZAM_ROLE

// Registers the offers with the drag in table order, each with its description filled in and p as
// the object the action belongs to.
void dragadd(t_object *p, t_object *drag, const Offer *offers, size_t count, const char *text) {
    for (size_t i = 0; i < count; i++) {
        std::string d = offers[i].description;
        const size_t at = d.find("%s");
        // Replaces the first "%s" only, in a single pass, so a "%s" inside the file name itself is
        // left as it is. "Open %s in a new window" with "a.pat" becomes "Open a.pat in a new
        // window"; a null text counts as empty.
        if (at != std::string::npos) d.replace(at, 2, text ? text : "");
        if (d.size() > static_cast<size_t>(kText - 1)) d.resize(static_cast<size_t>(kText - 1));
        jdrag_add(drag, p, S(offers[i].message), d.c_str(), offers[i].argument ? S(offers[i].argument) : nullptr);
    }
}

// Item indexes travel through the message call as pointer-sized words; the value of the word is
// the index, and it is never dereferenced.
t_atom_long index_of(void *word) { return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(word)); }

// The item's name as it stands (a path or a name).
const char *plain(t_object *drag, void *index) { return jdrag_getitemstring(drag, index_of(index), 0, 0); }
// The same, quoted so that it stays one atom of a box text.
std::string quoted(t_object *drag, void *index) { return jdrag_getitemstring(drag, index_of(index), 1, kText); }

// A box of the class with the entries, set one by one; creating it hands
// the dictionary over, else it is freed here.
struct BoxDict {
    // Owned by this object until create() hands it on; null afterwards, and also when the
    // allocation failed. Every method checks for null, so a failed allocation ends in create()
    // returning null.
    t_dictionary *d;
    explicit BoxDict(const char *zamclass) : d(dictionary_new()) {
        if (d) dictionary_appendsym(d, S("zamclass"), S(zamclass));
    }
    // Runs at the end of the full statement for the temporaries used below, after create() has
    // already cleared d; it frees the dictionary only if create() was not called.
    ~BoxDict() {
        if (d) object_free(d);
    }
    // A copy would hold the same pointer and free the dictionary a second time.
    BoxDict(const BoxDict &) = delete;
    BoxDict &operator=(const BoxDict &) = delete;
    // Stores the value as one symbol with no parsing, hence the callers pass the unquoted name. A
    // null value is stored as the empty symbol. Returning the object lets entries be chained.
    BoxDict &sym(const char *key, const char *value) {
        if (d) dictionary_appendsym(d, S(key), S(value ? value : ""));
        return *this;
    }
    BoxDict &num(const char *key, t_atom_long value) {
        if (d) dictionary_appendlong(d, S(key), value);
        return *this;
    }
    // The text goes in as a string, not a symbol, and is the whole content of the box, including
    // its class name for a "newobj".
    BoxDict &text(const std::string &value) {
        if (d) dictionary_appendstring(d, S("text"), value.c_str());
        return *this;
    }
    // Clears d before the call, so the dictionary has exactly one owner from then on. A second
    // call returns null and creates nothing.
    t_object *create(t_object *drag, t_object *view) {
        t_dictionary *given = d;
        d = nullptr;
        return given ? jdrag_createobject(drag, view, reinterpret_cast<t_object *>(given)) : nullptr;
    }
};

// The attribute actions: "getmsgname" or "getname", then the format
// atoms or the current values, behind "sendbox" for a box's attribute.
void attribute_message(t_object *drag, void *index, t_object *view, bool values) {
    t_object *editor = jdrag_getobject(drag, index_of(index));
    if (!editor) return;
    // Fixed room for the whole message: 16 atoms, including the attribute's name when it is sent
    // behind "sendbox".
    t_atom room[16];
    t_atom_long used = 0;
    t_atom_long flag = 0;
    // The editor answers through the pointer; flag starts at 0, which means a plain message
    // without "sendbox".
    object_method(editor, S("sendboxattr"), &flag);
    t_symbol *name = nullptr;
    object_method(editor, values ? S("getname") : S("getmsgname"), &name);
    if (!name) return;
    t_symbol *selector = name;
    // For a box's attribute the name moves from selector to first argument: attribute "bgcolor"
    // with four values gives "sendbox bgcolor 1 0 0 1" instead of "bgcolor 1 0 0 1". That uses one
    // slot and leaves 15 for the rest.
    if (flag) {
        selector = S("sendbox");
        atom_setsym(room, name);
        used = 1;
    }
    if (values) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // Count and pointer start empty, so the editor supplies the memory, and this function has
        // to free it on both ways out.
        object_method(editor, S("getcurrentvalue"), &ac, &av);
        // Without a current value no message is created at all, unlike the format branch, which
        // can still produce a bare selector.
        if (ac <= 0 || !av) {
            if (av) sysmem_freeptr(av);
            return;
        }
        // Values beyond the room are dropped: 16 fit without "sendbox", 15 with it.
        for (t_atom_long i = 0; i < ac && used < 16; i++) room[used++] = av[i];
        sysmem_freeptr(av);
    } else {
        // Here the editor is offered the free part of room: ac goes in as the capacity and comes
        // back as the count, and av may come back pointing elsewhere.
        t_atom_long ac = 16 - used;
        t_atom *av = room + used;
        object_method(editor, S("getformat"), &ac, &av);
        // Limits a larger count before anything is copied, so the loop below cannot run past the
        // end of room.
        if (ac > 16 - used) ac = 16 - used;
        if (ac > 0) {
            // A changed pointer means the atoms are in memory of the editor's own making: copy
            // them into room, then free it. An unchanged pointer means they are already in place,
            // and room, being on the stack, must not be freed.
            if (av != room + used) {
                for (t_atom_long i = 0; i < ac; i++) room[used + i] = av[i];
                sysmem_freeptr(av);
            }
            used += ac;
        }
    }
    // With no atoms the message consists of the selector alone.
    jdrag_createmessage(drag, view, selector, used, used ? room : nullptr);
}

// Makes a box from text instead of a dictionary. cls may carry fixed arguments after the class
// name, and callers pass file names quoted because this text is split into atoms.
t_object *newobj(t_object *drag, t_object *view, const char *cls, const std::string &args) {
    return jdrag_createnewobj(drag, view, cls, args.c_str());
}

} // namespace

extern "C" {

// Answers whether the patcher takes the drag: non-null for yes, null for no. Saying yes also
// registers the offers, so the two happen together.
void *jpatcher_msg_acceptsdrag(t_object *p, void *d, void *v, void *, void *) {
    auto *drag = static_cast<t_object *>(d);
    auto *view = static_cast<t_object *>(v);
    if (!P(p) || !drag) return nullptr;
    // A view has its own lock state, which decides when a view is given; the patcher's state
    // counts only without one. A locked patcher refuses every drag.
    if (view ? object_attr_getlong(view, S("locked")) != 0 : jpatcher_get_locked(p) != 0) return nullptr;
    void *const yes = reinterpret_cast<void *>(static_cast<t_ptr_int>(1));
    // Tried ahead of the table because its offers need no item text.
    if (jdrag_matchdragrole(drag, S("attribute"), 0)) {
        dragadd(p, drag, kAttribute, 2, "");
        return yes;
    }
    // The text comes from item 0, so with several items the descriptions name only the first one.
    const std::string text = jdrag_getitemstring(drag, 0, 0, 0);
    // The first matching role wins and the rest are not tried. "file" stands last as the fallback:
    // a drag matching both "imagefile" and "file" gets the image offers.
    for (const Role &r : kRoles)
        if (jdrag_matchdragrole(drag, S(r.role), 0)) {
            dragadd(p, drag, r.offers, r.count, text.c_str());
            return yes;
        }
    return nullptr;
}

// Turns on the view's "dragactive" state; leaving and dropping both turn it off again.
void *jpatcher_msg_dragenter(t_object *, void *, void *view, void *, void *) {
    if (view) object_method(view, S("dragactive"), reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    return nullptr;
}

void *jpatcher_msg_dragmove(t_object *, void *, void *, void *, void *) { return nullptr; }

void *jpatcher_msg_dragexit(t_object *, void *, void *view, void *, void *) {
    if (view) object_method(view, S("dragactive"), reinterpret_cast<void *>(static_cast<t_ptr_int>(0)));
    return nullptr;
}

// The position arrives as whole numbers packed in pointer words and is converted to doubles here.
void *jpatcher_msg_dragdrop(t_object *p, void *drag, void *view, void *, void *x, void *y) {
    jdrag_process_drop(static_cast<t_object *>(drag), p, static_cast<t_object *>(view), S("dropaction"),
                       static_cast<double>(reinterpret_cast<t_ptr_int>(x)),
                       static_cast<double>(reinterpret_cast<t_ptr_int>(y)));
    // A drop has to clear the state itself, after the action has been processed, whatever came of
    // it.
    if (view) object_method(view, S("dragactive"), reinterpret_cast<void *>(static_cast<t_ptr_int>(0)));
    return nullptr;
}

// Defines a handler with the fixed signature of a drop action: the drag, the item's index, the
// view, and the offer's argument.
#define ZAM_DROP(name) void *jpatcher_msg_##name(t_object *p, void *d, void *index, void *v, void *argument)
// Must come first in a handler, since it declares drag and view for the lines after it. It returns
// early if either is missing. The last statement has no semicolon; the use supplies it.
#define ZAM_DROP_ARGS                                                                                                  \
    auto *drag = static_cast<t_object *>(d);                                                                           \
    auto *view = static_cast<t_object *>(v);                                                                           \
    (void)p;                                                                                                           \
    (void)argument;                                                                                                    \
    if (!drag || !view) return nullptr

ZAM_DROP(drag_attr_dollarargs) {
    ZAM_DROP_ARGS;
    attribute_message(drag, index, view, false);
    return nullptr;
}

ZAM_DROP(drag_attr_values) {
    ZAM_DROP_ARGS;
    attribute_message(drag, index, view, true);
    return nullptr;
}

ZAM_DROP(drag_patcher_abstraction) {
    ZAM_DROP_ARGS;
    BoxDict("newobj").text(plain(drag, index)).create(drag, view);
    return nullptr;
}

// Works in two steps: an empty "p" box named after the file, then the file's contents pasted into
// the object inside that box. If the box cannot be made, nothing is pasted.
ZAM_DROP(drag_patcher_subpatcher) {
    ZAM_DROP_ARGS;
    t_symbol *file = gensym(plain(drag, index));
    t_object *box = newobj(drag, view, "p", quoted(drag, index));
    if (box) jpatchercontroller_pastefileintoobject(nullptr, jbox_get_object(box), file);
    return nullptr;
}

namespace {
// Shared by the patcher and clipping inserts. Pastes through the patcher's controller at the drop
// location.
void paste_file(t_object *p, t_object *drag, void *index, t_object *view) {
    double x = 0, y = 0;
    jdrag_getlocation(drag, view, &x, &y);
    t_object *controller = jpatcher_get_controller(p);
    if (!controller) return;
    // The transaction makes the whole paste one undo step named "drag". The check for a controller
    // comes before it, so no path leaves between begin and end.
    jpatchercontroller_begintransaction(controller, "drag");
    jpatchercontroller_pastefileat(controller, gensym(plain(drag, index)), x, y);
    jpatchercontroller_endtransaction(controller);
}
// Leaves the patcher unchanged: the request goes to the object bound to the symbol "zam", and
// nothing happens if none is bound. Each call passes a fresh unique symbol ahead of the file name.
void open_file(t_object *drag, void *index) {
    t_object *zam = static_cast<t_object *>(S("zam")->s_thing);
    if (zam) object_method(zam, S("openfile"), symbol_unique(), gensym(plain(drag, index)));
}
} // namespace

ZAM_DROP(drag_patcher_insert) {
    ZAM_DROP_ARGS;
    paste_file(p, drag, index, view);
    return nullptr;
}

ZAM_DROP(drag_clipping_patcher) {
    ZAM_DROP_ARGS;
    paste_file(p, drag, index, view);
    return nullptr;
}

// The file name goes in as the "name" entry, with "embed" set to 1.
ZAM_DROP(drag_patcher_bpatcher) {
    ZAM_DROP_ARGS;
    BoxDict("bpatcher").num("embed", 1).sym("name", plain(drag, index)).create(drag, view);
    return nullptr;
}

// Answers "drag_clipping_bpatcher": the same box.
ZAM_DROP(drag_clipping_bpatcher) {
    ZAM_DROP_ARGS;
    BoxDict("bpatcher").num("embed", 1).sym("name", plain(drag, index)).create(drag, view);
    return nullptr;
}

ZAM_DROP(drag_patcher_open) {
    ZAM_DROP_ARGS;
    open_file(drag, index);
    return nullptr;
}

ZAM_DROP(drag_clipping_open) {
    ZAM_DROP_ARGS;
    open_file(drag, index);
    return nullptr;
}

ZAM_DROP(drag_object_new) {
    ZAM_DROP_ARGS;
    const std::string name = plain(drag, index);
    // The class decides the kind of box. A user interface class is its own box class, so "fpic"
    // gives a dictionary whose "zamclass" is "fpic". Any other name, including one not found,
    // becomes the text of a "newobj" box.
    t_class *c = class_findbyname(S("box"), gensym(name.c_str()));
    if (c && class_is_ui(c)) BoxDict(name.c_str()).create(drag, view);
    else BoxDict("newobj").text(name).create(drag, view);
    return nullptr;
}

// Builds the box from the first entry of the prototype's "boxes" array; further entries are
// ignored. A failed lookup, or an entry of another shape, creates nothing.
ZAM_DROP(drag_prototype) {
    ZAM_DROP_ARGS;
    t_symbol *name = jdrag_getitemsymbol(drag, index_of(index));
    t_dictionary *proto = nullptr;
    if (prototype_getdictionary(nullptr, name, &proto) != 0 || !proto) return nullptr;
    t_object *boxes = nullptr;
    t_atom first;
    // The conditions depend on their order: the array must exist before its element is read, and
    // the atom must hold an object before it is treated as a dictionary.
    if (dictionary_getatomarray(proto, S("boxes"), &boxes) == 0 && boxes &&
        atomarray_getindex(reinterpret_cast<t_atomarray *>(boxes), 0, &first) == 0 && atom_gettype(&first) == A_OBJ) {
        auto *element = static_cast<t_dictionary *>(atom_getobj(&first));
        t_object *inner = nullptr;
        if (element && dictionary_getdictionary(element, S("box"), &inner) == 0 && inner)
            if (t_dictionary *copy = dictionary_clone(reinterpret_cast<t_dictionary *>(inner))) {
                // Works on a clone, because the inner dictionary belongs to proto, which is freed
                // below, while the creation call takes over the dictionary it is given. The added
                // entry records which prototype the box came from.
                dictionary_appendsym(copy, S("prototypename"), name);
                jdrag_createobject(drag, view, reinterpret_cast<t_object *>(copy));
            }
    }
    // Reached on every path once the lookup has succeeded, whether or not a box was made.
    object_free(proto);
    return nullptr;
}

// One handler for every "message box with" file offer: argument "read" and a file "a b.png" give
// the message read with that name as its single argument.
ZAM_DROP(drag_file_message) {
    ZAM_DROP_ARGS;
    auto *selector = static_cast<t_symbol *>(argument);
    if (!selector) return nullptr;
    t_atom a;
    // The name is a single symbol atom, so spaces in it do not split it and it needs no quotes.
    atom_setsym(&a, gensym(plain(drag, index)));
    jdrag_createmessage(drag, view, selector, 1, &a);
    return nullptr;
}

ZAM_DROP(drag_image_fpic) {
    ZAM_DROP_ARGS;
    BoxDict("fpic").sym("pic", plain(drag, index)).create(drag, view);
    return nullptr;
}

// Differs from the plain fpic action only by the "embed" entry.
ZAM_DROP(drag_image_embedded) {
    ZAM_DROP_ARGS;
    BoxDict("fpic").num("embed", 1).sym("pic", plain(drag, index)).create(drag, view);
    return nullptr;
}

// The file is not part of the box text, which is just "sfplay~ 2". It is sent as an "open" message
// to the object once the box exists, so a failed creation skips it.
ZAM_DROP(drag_audiofile_sfplay) {
    ZAM_DROP_ARGS;
    t_object *box = newobj(drag, view, "sfplay~", "2");
    t_object *o = box ? jbox_get_object(box) : nullptr;
    if (o) {
        t_atom a;
        atom_setsym(&a, gensym(plain(drag, index)));
        typedmess(o, S("open"), 1, &a);
    }
    return nullptr;
}

ZAM_DROP(drag_audiofile_buffer) {
    ZAM_DROP_ARGS;
    const std::string q = quoted(drag, index);
    // The name is used twice, each time quoted so that it stays one atom: for "a b.wav" the text
    // is buffer~ "a b.wav" "a b.wav" -1.
    BoxDict("newobj").text("buffer~ " + q + " " + q + " -1").create(drag, view);
    return nullptr;
}

ZAM_DROP(drag_audioplugin_vst) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "vst~", quoted(drag, index));
    return nullptr;
}

ZAM_DROP(drag_movie_imovie) {
    ZAM_DROP_ARGS;
    BoxDict("imovie").sym("name", plain(drag, index)).create(drag, view);
    return nullptr;
}

// cls ends in "@moviename" so that the quoted file name becomes that attribute's value; the shader
// actions use "@file" in the same way.
ZAM_DROP(drag_movie_qtmovie) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "vor.qt.movie @moviename", quoted(drag, index));
    return nullptr;
}

ZAM_DROP(drag_javascript_jsui) {
    ZAM_DROP_ARGS;
    BoxDict("jsui").sym("filename", plain(drag, index)).create(drag, view);
    return nullptr;
}

ZAM_DROP(drag_javascript_js) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "js", quoted(drag, index));
    return nullptr;
}

ZAM_DROP(drag_text_text) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "text", quoted(drag, index));
    return nullptr;
}

ZAM_DROP(drag_shader_shader) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "vor.gl.shader foo @name new_shader @file", quoted(drag, index));
    return nullptr;
}

ZAM_DROP(drag_shader_slab) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "vor.gl.slab foo @file", quoted(drag, index));
    return nullptr;
}

// The address is stored as an entry of its own, so it is passed unquoted.
ZAM_DROP(drag_webpage_jweb) {
    ZAM_DROP_ARGS;
    BoxDict("jweb").sym("url", plain(drag, index)).create(drag, view);
    return nullptr;
}

// The folder goes in as "prefix", with "autopopulate" and "depth" both set to 1.
ZAM_DROP(drag_folder_umenu) {
    ZAM_DROP_ARGS;
    BoxDict("umenu").sym("prefix", plain(drag, index)).num("autopopulate", 1).num("depth", 1).create(drag, view);
    return nullptr;
}

ZAM_DROP(drag_folder_folder) {
    ZAM_DROP_ARGS;
    newobj(drag, view, "folder", quoted(drag, index));
    return nullptr;
}

#undef ZAM_DROP_ARGS
#undef ZAM_DROP

} // extern "C"
