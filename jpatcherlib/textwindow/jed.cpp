// The text editor window "jed" (nobox): an object that owns a toolkit text
// editor inside a frame with a find bar and is the owner of its top-level
// window.  The window asks it for its content, title, dirty state and file
// path and calls it to save and to close; an owner of the editor, when
// there is one, is asked first.  Opening reads a file (a compiled patcher
// as its text form) and reads text that is not UTF-8 as Mac Roman; saving
// writes UTF-8 with LF line breaks into a temporary file that then takes
// the file's place, and a failed save keeps the editor's name and dirty
// state.  Main thread.
#include "jpatcherlib/textwindow/jed_internal.h"

#include "zam/zam.h"
#include "zam/zam_charset.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_compression.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_filetype.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jed.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jwind.h"
#include "zam/zam_prefs.h"
#include "zam/zam_typedwrap.h"

#include "core/files/replacefile_internal.h"
#include "jpatcherlib/editor/frame/findcomponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace zam_jed {

namespace {

// Symbols are interned, so two symbols made from the same text are one pointer and can be compared
// with ==, as J does with the class name.
t_symbol *S(const char *s) { return gensym(s); }
// Message methods return a pointer-sized word. L packs a whole number into it, and word below
// unpacks the number again.
void *L(t_ptr_int v) { return reinterpret_cast<void *>(v); }

constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');

// The object header must stay the first field: J casts a t_object pointer straight to t_jed, and
// &x->ob is handed to the window, the frame and the font panel as the object itself. The
// attributes registered in jed_initclass read several of these fields by offset, so a field's type
// has to match the type named there.
struct t_jed {
    t_object ob;
    void *obex;
    // Not owned: it is asked first for many messages and told "edclose" at the end, but jed_free
    // does not free it.
    t_object *owner;
    // Owned, and freed last in jed_free. It is null while make is still building the object, so
    // the methods test it before use.
    t_object *wind;
    // Owned. It holds the text editor and the find bar.
    JedFrameComponent *frame;
    // Belongs to the frame and dies with it, so jed_free sets it to null without deleting it.
    JedTextEditor *editor;
    t_symbol *filename;
    t_symbol *title;
    // The folder reference that goes with filename. Only a negative one is turned into a full path
    // by filepath_get.
    short path;
    // The fallback rectangle, used when neither the owner nor the window answers "getrect".
    t_rect rect;
    char dirty;
    // Written by m_vis, m_invis and m_close. The attributes "visible" and "listwindow" both read
    // this one field.
    char visible;
    char scratch;
    t_symbol *fontname;
    // The size before the display scale: apply_font multiplies by the scale only when it makes the
    // toolkit font.
    double fontsize;
    // 0 plain, 1 bold, 2 italic, 3 both.
    char fontface;
    char closing; // "close" has hidden it; it is freed from the message loop
    char made;    // the construction finished (an owner hears "edclose")
};

// Null until jed_initclass has registered the class. While it is null, J recognises no object.
t_class *s_class = nullptr;
// The editors alive now: a free scheduled from the message loop finds out
// whether its editor still exists.
std::set<t_jed *> &live() {
    // Allocated once and left alive, so it is not destroyed by static destructors and an editor
    // freed late in the shutdown can still erase itself.
    static auto *s = new std::set<t_jed *>;
    return *s;
}

// The two preferences: the font of the next editor.
t_symbol *s_pref_fontname = nullptr;
t_atom_long s_pref_fontsize = 12;
bool s_prefs_defined = false;

// Falls back to a fixed name until a preference is set or an editor has applied its font.
t_symbol *pref_fontname() { return s_pref_fontname ? s_pref_fontname : S("Lucida Grande"); }

// A checked cast: null, an object of another class, or a call before the class exists all give
// null, so callers can pass in an object of unknown class.
t_jed *J(t_object *x) { return x && s_class && object_classname(x) == S("jed") ? reinterpret_cast<t_jed *>(x) : nullptr; }

// The lookup can hand back the stub method_false in place of null for a message the object lacks,
// so both count as having no method. Without the second test the stub would be called as if the
// owner had a real answer.
bool has_method(t_object *o, t_symbol *s) {
    if (!o) return false;
    method m = object_getmethod(o, s);
    return m && m != as_method(method_false);
}
t_atom_long word(void *r) { return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r)); }

// ---- Preferences ----

t_zam_err answer_sym(t_atom_long *ac, t_atom **av, t_symbol *s) {
    // The atom is written into the array that atom_alloc leaves in av. The alloc flag is a
    // required out parameter that nothing here needs.
    char alloc;
    if (!ac || !av || atom_alloc(ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    atom_setsym(*av, s);
    return ZAM_ERR_NONE;
}
t_zam_err answer_long(t_atom_long *ac, t_atom **av, t_atom_long v) {
    char alloc;
    if (!ac || !av || atom_alloc(ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    return ZAM_ERR_NONE;
}
t_zam_err answer_rect(t_atom_long *ac, t_atom **av, const t_rect &r) {
    char alloc;
    if (!ac || !av || atom_alloc_array(4, ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    atom_setfloat(*av, r.x);
    atom_setfloat(*av + 1, r.y);
    atom_setfloat(*av + 2, r.width);
    atom_setfloat(*av + 3, r.height);
    *ac = 4;
    return ZAM_ERR_NONE;
}

t_zam_err pref_fontname_get(t_object *, t_object *, t_atom_long *ac, t_atom **av) {
    return answer_sym(ac, av, pref_fontname());
}
t_zam_err pref_fontname_set(t_object *, t_object *, t_atom_long ac, t_atom *av) {
    // An empty name or a value of another type is ignored and still reported as no error, so the
    // previous font stays.
    if (ac > 0 && av && atom_gettype(av) == A_SYM && atom_getsym(av) && *atom_getsym(av)->s_name)
        s_pref_fontname = atom_getsym(av);
    return ZAM_ERR_NONE;
}
t_zam_err pref_fontsize_get(t_object *, t_object *, t_atom_long *ac, t_atom **av) {
    return answer_long(ac, av, s_pref_fontsize);
}
// Kept as a whole number: the atom's long value.
t_zam_err pref_fontsize_set(t_object *, t_object *, t_atom_long ac, t_atom *av) {
    // A size of 12.7 is therefore kept as 12. The value is not checked for range here; apply_font
    // replaces a size that is not above zero by 12.
    if (ac > 0 && av && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) s_pref_fontsize = atom_getlong(av);
    return ZAM_ERR_NONE;
}

void define_preferences() {
    // Called both when the class is registered and from make. The flag is set only once both
    // preferences exist, so a failed attempt is repeated at the next call.
    if (s_prefs_defined) return;
    t_object *a = preferences_define("jed_fontname", "symbol", "Text Editor Font", "font", "Font", 0,
                                     as_method(pref_fontname_get), as_method(pref_fontname_set), 1);
    t_object *b = preferences_define("jed_fontsize", "float64", "Text Editor Font Size", nullptr, "Font", 0,
                                     as_method(pref_fontsize_get), as_method(pref_fontsize_set), 1);
    s_prefs_defined = a && b;
}

// ---- Text and font ----

std::string utf8_text(t_jed *x) { return x->editor ? x->editor->getText().toStdString() : std::string(); }

// A new handle of the text as UTF-8 and a terminator; null when memory runs
// out.  *len: the text's length without the terminator.
t_handle text_handle(t_jed *x, t_atom_long *len) {
    const std::string t = utf8_text(x);
    // For the text "abc" the handle has 4 bytes and *len is 3. The length counts UTF-8 bytes, not
    // characters. The caller frees the handle.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(t.size() + 1));
    // A handle can exist although its block could not be allocated, so the handle itself is
    // released before giving up.
    if (!h || !*h) {
        if (h) sysmem_freehandle(h);
        return nullptr;
    }
    std::memcpy(*h, t.data(), t.size());
    (*h)[t.size()] = 0;
    if (len) *len = static_cast<t_atom_long>(t.size());
    return h;
}

// Builds the toolkit font from the object's own name, size and face, then records name and size as
// preferences. It runs at the end of make and after a font panel change, so changing the font in
// one editor also changes what the next new editor starts with.
void apply_font(t_jed *x) {
    if (!x->editor) return;
    t_symbol *name = x->fontname && *x->fontname->s_name ? x->fontname : pref_fontname();
    // Zero, negative, infinite and not-a-number sizes become 12, and anything above 1000 is cut to
    // 1000. The object's own fontsize is left as it was.
    double size = std::isfinite(x->fontsize) && x->fontsize > 0 ? x->fontsize : 12.0;
    size = std::min(size, 1000.0);
    int style = juce::Font::plain;
    if (x->fontface == 1 || x->fontface == 3) style |= juce::Font::bold;
    if (x->fontface == 2 || x->fontface == 3) style |= juce::Font::italic;
    // The scale is applied only to what is drawn. With a size of 12 and a scale of 2 the text is
    // drawn at 24, while 12 goes into the preference; storing the scaled size would make each new
    // editor larger than the last.
    const juce::Font font(juce::String::fromUTF8(name->s_name), static_cast<float>(size * jgraphics_getfontscale()),
                          style);
    // setFont covers text inserted from now on, and the next call restyles the text already there.
    // Both are needed.
    x->editor->setFont(font);
    x->editor->applyFontToAllText(font, true);
    // The last font used is the next editor's.
    s_pref_fontname = name;
    s_pref_fontsize = static_cast<t_atom_long>(size);
    preferences_setsym("jed_fontname", name);
    preferences_setlong("jed_fontsize", s_pref_fontsize);
}

// The text converted to UTF-8 from the encoding (guessed when null).
bool converted(const char *text, t_symbol *encoding, std::string &out) {
    // The text ends at its first zero byte, so callers must pass a terminated string. That is why
    // the file and message buffer paths run terminate first.
    const size_t len = std::strlen(text);
    if (!encoding) encoding = text_encoding(text, len);
    return text_to_utf8(text, len, encoding, out);
}

// ---- Finding ----

void select_range(t_jed *x, int start, int length) {
    // start and length count characters of the toolkit string, not UTF-8 bytes. For a match at 5
    // of length 3 the region is 5 to 8 and the caret stands at 8, which is the position the next
    // find_next searches from.
    if (!x->editor) return;
    // From an empty selection at the start, the caret ends after the match.
    x->editor->setCaretPosition(start);
    x->editor->setHighlightedRegion(juce::Range<int>(start, start + length));
    // The toolkit can give the focus only to a component that is on screen, so a hidden editor
    // just gets the selection.
    if (x->editor->isShowing()) x->editor->grabKeyboardFocus();
}

juce::String find_text(t_jed *x) {
    zam_editor::FindComponent *f = x->frame ? x->frame->getFindComponent() : nullptr;
    return f ? f->getFindText() : juce::String();
}

// Searches from the caret for the text in the find bar. A negative index means no match, and the
// selection and caret then stay where they are.
void find_next(t_jed *x) {
    if (!x->editor) return;
    const juce::String what = find_text(x);
    const int i = find_next_index(x->editor->getText(), what, x->editor->getCaretPosition());
    if (i >= 0) select_range(x, i, what.length());
}

void find_prev(t_jed *x) {
    if (!x->editor) return;
    const juce::String what = find_text(x);
    const int i = find_prev_index(x->editor->getText(), what, x->editor->getCaretPosition());
    if (i >= 0) select_range(x, i, what.length());
}

void show_find(t_jed *x, bool show) {
    if (x->frame) x->frame->setFindVisible(show);
}

// ---- Messages ----

void *m_settext(t_jed *x, const char *text, t_symbol *encoding) {
    // All failures answer -1 and leave the editor's text untouched, because the conversion goes
    // into a local string first.
    if (!x->editor || !text) return L(-1);
    std::string t;
    if (!converted(text, encoding, t)) return L(-1);
    // No change message: the dirty state stays as it was.
    x->editor->setText(juce::String::fromUTF8(t.data(), static_cast<int>(t.size())), false);
    x->editor->textReplaced();
    return L(0);
}

// Inserts at the caret, replacing a selection. Unlike m_settext it goes through the normal edit
// path, so it can be undone and marks the editor dirty.
void *m_inserttext(t_jed *x, const char *text, t_symbol *encoding) {
    if (!x->editor || !text) return L(-1);
    std::string t;
    // A null encoding is replaced before the call, so converted does not guess one here as it does
    // for m_settext. Text that converts to nothing counts as a failure, so a selection is not
    // deleted by it.
    if (!converted(text, encoding ? encoding : S(""), t) || t.empty()) return L(-1);
    x->editor->insertTextAtCaret(juce::String::fromUTF8(t.data(), static_cast<int>(t.size())));
    return L(0);
}

// Sets name and folder together, since filepath_get combines them, and makes the name the window's
// title. It goes through the attribute rather than the field so that whatever follows the
// attribute hears of it. The dirty state is not touched.
void set_filename(t_jed *x, t_symbol *name, short path) {
    x->filename = name ? name : S("");
    x->path = path;
    object_attr_setsym(x, S("title"), x->filename);
}

// The file's error number for a failed replacement: creating when the
// folder or name refused a new file, writing otherwise.
bool creation_error(t_zam_err err) {
    return err == PATH_ERR_NOTFOUND || err == PATH_ERR_ACCESS || err == PATH_ERR_BADNAME ||
           err == PATH_ERR_TOOMANYFILES;
}

// Offers the text to the owner first and writes the file itself only when the owner has no
// "edsave" or answers zero. Name, folder and dirty state change only after one of the two has
// succeeded. Each return path has to free the handle.
void *m_saveto(t_jed *x, t_symbol *name, void *pathword, void *) {
    const short path = static_cast<short>(reinterpret_cast<t_ptr_int>(pathword));
    const char *n = name ? name->s_name : "";
    t_atom_long len = 0;
    t_handle h = text_handle(x, &len);
    if (!h) {
        error("%s: error allocating memory to write file", n);
        return L(-1);
    }
    bool saved = false;
    // The owner gets the text exactly as the editor holds it, with the length without the
    // terminator. The line breaks are converted only for the file written below.
    if (x->owner && has_method(x->owner, S("edsave")))
        saved = word(object_method(x->owner, S("edsave"), h, L(len), name, L(path))) != 0;
    if (!saved) {
        // The name is tested only here because an owner can store the text without one.
        if (!*n) {
            sysmem_freehandle(h);
            error("jed: no file name to save to");
            return L(-1);
        }
        const std::string bytes = text_with_lf(*h, static_cast<size_t>(len));
        const t_zam_err err = zam_replacefile(n, path, bytes.data(), bytes.size());
        if (err != ZAM_ERR_NONE) {
            // Nothing was saved: the editor keeps its name and its changes.
            sysmem_freehandle(h);
            // Both messages carry the same error number; only the wording tells a refused new file
            // from a failed write.
            if (creation_error(err)) error("%s: error %d creating file", n, static_cast<int>(err));
            else error("%s: error %d writing file", n, static_cast<int>(err));
            return L(-1);
        }
    }
    sysmem_freehandle(h);
    set_filename(x, name, path);
    // Cleared last, when the text is known to be stored. The next edit sets it again in
    // textEditorTextChanged.
    object_attr_setchar(x, S("dirty"), 0);
    return L(0);
}

void *m_okclose(t_jed *x, char *prompt, short *answer) {
    // The default answer is filled in before the owner is asked, so an owner that leaves it alone
    // keeps this one: 3 for a scratch editor, otherwise 0.
    if (answer) *answer = x->scratch ? 3 : 0;
    if (x->owner && has_method(x->owner, S("okclose"))) object_method(x->owner, S("okclose"), prompt, answer);
    return nullptr;
}

void free_later(t_jed *x) {
    juce::MessageManager::callAsync([x] {
        // The object can be freed by someone else before the message loop gets here. jed_free
        // erases it from live, so the stale pointer is only compared and not followed.
        if (live().count(x)) object_free(x);
    });
}

// Hidden at once and freed from the message loop: the window that asked
// may still be inside its own handlers.
void *m_close(t_jed *x) {
    // A second "close" before the deferred free would schedule another one, so it returns at once.
    if (x->closing) return nullptr;
    x->closing = 1;
    if (x->wind) object_method(x->wind, S("invis"));
    x->visible = 0;
    // Without a message manager there is no loop to run the deferred free, so the object is freed
    // on the spot and x must not be used after this.
    if (juce::MessageManager::getInstanceWithoutCreating()) free_later(x);
    else object_free(x);
    return nullptr;
}

// Sends "close" to the window instead of closing the editor directly. m_close, by contrast, asks
// nobody and discards whatever the text holds.
void *m_wclose(t_jed *x) {
    if (x->wind) object_method_typed(x->wind, S("close"), 0, nullptr, nullptr);
    return nullptr;
}

void *m_vis(t_jed *x) {
    // Between "close" and the deferred free the object still takes messages. This test keeps it
    // from coming back on screen in that time.
    if (!x->wind || x->closing) return nullptr;
    object_method(x->wind, S("vis"));
    x->visible = 1;
    if (x->editor && x->editor->isShowing()) x->editor->grabKeyboardFocus();
    return nullptr;
}

void *m_invis(t_jed *x) {
    if (!x->visible) return nullptr;
    if (x->wind) object_method(x->wind, S("invis"));
    x->visible = 0;
    return nullptr;
}

void *m_filename(t_jed *x, t_symbol *name, void *pathword) {
    set_filename(x, name, static_cast<short>(reinterpret_cast<t_ptr_int>(pathword)));
    return nullptr;
}

// An owner with this method answers alone. Otherwise the caller receives a new one-entry array
// that is kept nowhere here, and a count of 0 with a null array when memory runs out.
void *m_gettypelist(t_jed *x, t_atom_long *count, t_fourcc **types) {
    if (x->owner && has_method(x->owner, S("gettypelist")))
        return object_method(x->owner, S("gettypelist"), count, types);
    if (!count || !types) return nullptr;
    *types = static_cast<t_fourcc *>(sysmem_newptr(sizeof(t_fourcc)));
    *count = *types ? 1 : 0;
    if (*types) **types = kTEXT;
    return nullptr;
}

void *m_getdefext(t_jed *x, char *ext) {
    if (x->owner && has_method(x->owner, S("getdefext"))) return object_method(x->owner, S("getdefext"), ext);
    // The caller's buffer must hold at least five bytes, the four characters and the terminator.
    if (ext) std::strcpy(ext, ".txt");
    return nullptr;
}

void *m_getdeftype(t_jed *x, t_atom_long *type) {
    if (x->owner && has_method(x->owner, S("getdeftype"))) return object_method(x->owner, S("getdeftype"), type);
    if (type) *type = static_cast<t_atom_long>(kTEXT);
    return nullptr;
}

void *m_getwind(t_jed *x, t_object **out) {
    if (out) *out = x->wind;
    return x->wind;
}

void *m_getcomponent(t_jed *x, juce::Component **out) {
    if (out) *out = x->frame;
    return x->frame;
}

// Tells a menu whether a command is enabled. The editor always reports the question as handled,
// since it can answer for the owner too.
void *m_updatecommand(t_jed *x, t_symbol *name, t_atom_long *handled) {
    if (handled) *handled = 1;
    if (x->owner && has_method(x->owner, S("updatecommand"))) {
        // The owner reports through its own flag whether it knew the command. Its result counts
        // only when the flag is set; a plain zero result would otherwise be taken for "disabled".
        // When it is not set, the enabler registered with the command decides.
        t_atom_long flag = 0;
        void *r = object_method(x->owner, S("updatecommand"), name, &flag);
        if (flag) return r;
    }
    return L(object_commandenabled(x, name));
}

void *m_fontinfochanged(t_jed *x) {
    {
        t_symbol *name = nullptr;
        double size = 0;
        t_atom_long face = 0;
        // The locals start empty, and each value is taken over only when it is usable: an empty
        // name or a size not above zero keeps the old one, but a face outside 0 to 3 becomes
        // plain.
        fontpanel_clientwindow_getfontinfo(&x->ob, &name, &size, &face);
        if (name && *name->s_name) x->fontname = name;
        if (std::isfinite(size) && size > 0) x->fontsize = size;
        x->fontface = static_cast<char>(face >= 0 && face <= 3 ? face : 0);
    }
    apply_font(x);
    return nullptr;
}

// Selects a range clamped to the text. With 10 characters, 4 and 99 select 4 to 10; 8 and 3 give 8
// to 8, an empty selection, because the end is not allowed before the start.
void *m_scroll(t_jed *x, t_atom_long start, t_atom_long end) {
    if (!x->editor) return nullptr;
    const int n = x->editor->getTotalNumChars();
    const int a = static_cast<int>(std::max<t_atom_long>(0, std::min<t_atom_long>(start, n)));
    const int b = static_cast<int>(std::max<t_atom_long>(a, std::min<t_atom_long>(end, n)));
    x->editor->setHighlightedRegion(juce::Range<int>(a, b));
    return nullptr;
}

void *m_findnext(t_jed *x) {
    find_next(x);
    return nullptr;
}
void *m_findprev(t_jed *x) {
    find_prev(x);
    return nullptr;
}
void *m_finddone(t_jed *x) {
    // The bar is hidden first, then the focus goes back to the text so that typing continues
    // there.
    show_find(x, false);
    if (x->editor && x->editor->isShowing()) x->editor->grabKeyboardFocus();
    return nullptr;
}
void *m_nothing(t_jed *) { return nullptr; }

// ---- Rectangles ----

// The owner's answer to a rectangle message, when it has one and answers
// nonzero.
bool owner_rect(t_jed *x, const char *msg, t_rect *r) {
    // The owner gets the editor as its first argument, so one owner can serve several editors. r
    // is both input and output: a "setrect" owner can change the rectangle and the caller sees it.
    return x->owner && has_method(x->owner, S(msg)) && word(object_method(x->owner, S(msg), x, r)) != 0;
}

// Asks in a fixed order: the owner, then the window, then the stored rectangle. *r is therefore
// filled on every path.
void get_rect(t_jed *x, t_rect *r) {
    if (owner_rect(x, "getrect", r)) return;
    if (x->wind && word(object_method(x->wind, S("getrect"), r)) != 0) return;
    *r = x->rect;
}
void get_windowrect(t_jed *x, t_rect *r) {
    if (owner_rect(x, "getwindowrect", r)) return;
    // Without an answer to "getwindowrect" the whole order of get_rect follows, including the
    // owner's "getrect".
    get_rect(x, r);
}
void set_rect(t_jed *x, t_rect *r) {
    if (owner_rect(x, "setrect", r)) {
        // Stored after the owner's call, so what is kept is the rectangle as the owner left it.
        x->rect = *r;
        return;
    }
    // The stored rectangle is not updated here: get_rect asks the window before it looks at the
    // stored one.
    if (x->wind) {
        object_method(x->wind, S("setrect"), r);
        return;
    }
    x->rect = *r;
}
void set_windowrect(t_jed *x, t_rect *r) {
    if (owner_rect(x, "setwindowrect", r)) return;
    if (x->wind) object_method(x->wind, S("setrect"), r);
}

void *m_getrect(t_jed *x, t_rect *r) {
    if (r) get_rect(x, r);
    return L(r ? 1 : 0);
}
void *m_getwindowrect(t_jed *x, t_rect *r) {
    if (r) get_windowrect(x, r);
    return L(r ? 1 : 0);
}
void *m_setrect(t_jed *x, t_rect *r) {
    if (r) set_rect(x, r);
    return L(r ? 1 : 0);
}
void *m_setwindowrect(t_jed *x, t_rect *r) {
    if (r) set_windowrect(x, r);
    return L(r ? 1 : 0);
}

bool rect_of(t_atom_long ac, t_atom *av, t_rect *r) {
    if (ac < 4 || !av) return false;
    double v[4];
    for (int i = 0; i < 4; i++) {
        // Each value passes through float before the test. One value that is not finite refuses
        // the whole rectangle, and *r is written only when all four are good.
        v[i] = static_cast<float>(atom_getfloat(av + i));
        if (!std::isfinite(v[i])) return false;
    }
    *r = t_rect{v[0], v[1], v[2], v[3]};
    return true;
}

t_zam_err rect_get(t_jed *x, t_object *, t_atom_long *ac, t_atom **av) {
    t_rect r{};
    get_rect(x, &r);
    return answer_rect(ac, av, r);
}
t_zam_err rect_set(t_jed *x, t_object *, t_atom_long ac, t_atom *av) {
    t_rect r{};
    if (!rect_of(ac, av, &r)) return ZAM_ERR_GENERIC;
    set_rect(x, &r);
    return ZAM_ERR_NONE;
}
t_zam_err windowrect_get(t_jed *x, t_object *, t_atom_long *ac, t_atom **av) {
    t_rect r{};
    get_windowrect(x, &r);
    return answer_rect(ac, av, r);
}
t_zam_err windowrect_set(t_jed *x, t_object *, t_atom_long ac, t_atom *av) {
    t_rect r{};
    if (!rect_of(ac, av, &r)) return ZAM_ERR_GENERIC;
    set_windowrect(x, &r);
    return ZAM_ERR_NONE;
}
t_zam_err visible_set(t_jed *x, t_object *, t_atom_long ac, t_atom *av) {
    if (ac < 1 || !av) return ZAM_ERR_GENERIC;
    // The field is not written here but by m_vis and m_invis. Setting 1 on an editor that is
    // closing or has no window therefore leaves "visible" at 0.
    if (atom_getlong(av)) m_vis(x);
    else m_invis(x);
    return ZAM_ERR_NONE;
}
t_zam_err filepath_get(t_jed *x, t_object *, t_atom_long *ac, t_atom **av) {
    const char *name = x->filename ? x->filename->s_name : "";
    if (!*name) return answer_sym(ac, av, S(""));
    // A negative folder gives a full path. For other folders, or when the path cannot be built,
    // the bare name is the answer.
    if (x->path < 0) {
        char full[PATH_CHAR_MAX] = "";
        if (path_topathname(x->path, name, full) == 0) return answer_sym(ac, av, S(full));
    }
    return answer_sym(ac, av, S(name));
}

// ---- Commands ----

void *done(t_atom *rv) {
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}
#define COMMAND(name) void *name(t_jed *x, t_symbol *, t_ptr_int, t_atom *, t_atom *rv)

bool has_selection(t_jed *x) { return x->editor && !x->editor->getHighlightedRegion().isEmpty(); }

void copy_selection(t_jed *x) {
    if (!has_selection(x)) return;
    clipboard_settext(x->editor->getHighlightedText().toRawUTF8());
}

// Reads the clipboard through a "clipboard" object, makes sure the data ends in a zero byte,
// unpacks compressed patcher text into readable JSON and inserts the result. The clipboard object
// and the handles are local and freed on the way out.
void paste(t_jed *x) {
    if (!x->editor) return;
    auto *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (!clip) return;
    t_handle h = sysmem_newhandle(0);
    if (h && word(object_method(clip, S("getdata"), h, L(1))) == 0 && *h) {
        const t_ptr_size size = sysmem_handlesize(h);
        // Ends with a terminator.
        if (size == 0 || (*h)[size - 1] != 0) {
            if (sysmem_resizehandle(h, size + 1) == 0 && *h) (*h)[size] = 0;
        }
        // True when the block was extended or already ended in zero. If the resize failed neither
        // holds, and building a string from the block would read beyond its end.
        if (sysmem_handlesize(h) > size || (size && (*h)[size - 1] == 0)) {
            std::string text(*h);
            if (compression_istextcompressedjson(text.data(), static_cast<t_atom_long>(text.size()))) {
                t_handle json = sysmem_newhandle(0);
                // Only a successful unpacking replaces the text; after a failure the compressed
                // form is pasted as it stands.
                if (json && compression_decompressjson(text.data(), static_cast<t_atom_long>(text.size()), json) == 0 &&
                    *json)
                    text = *json;
                if (json) sysmem_freehandle(json);
            }
            if (!text.empty())
                x->editor->insertTextAtCaret(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        }
    }
    if (h) sysmem_freehandle(h);
    object_free(clip);
}

COMMAND(cmd_cut) {
    copy_selection(x);
    // Inserting an empty string over a selection deletes it, as one edit that can be undone.
    // Without a selection neither the clipboard nor the text changes.
    if (has_selection(x)) x->editor->insertTextAtCaret({});
    return done(rv);
}
COMMAND(cmd_copy) {
    copy_selection(x);
    return done(rv);
}
COMMAND(cmd_paste) {
    paste(x);
    return done(rv);
}
COMMAND(cmd_clr) {
    if (has_selection(x)) x->editor->insertTextAtCaret({});
    return done(rv);
}
COMMAND(cmd_selectall) {
    if (x->editor) x->editor->selectAll();
    return done(rv);
}
COMMAND(cmd_windsave) {
    if (x->wind) object_method_typed(x->wind, S("save"), 0, nullptr, nullptr);
    return done(rv);
}
COMMAND(cmd_windsaveas) {
    if (x->wind) object_method_typed(x->wind, S("saveas"), 0, nullptr, nullptr);
    return done(rv);
}
COMMAND(cmd_undo) {
    // Sent as a key press so that the menu command and the keyboard share doUndo, which keeps the
    // undo and redo flags in step.
    if (x->editor) x->editor->keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
    return done(rv);
}
COMMAND(cmd_redo) {
    if (x->editor)
        x->editor->keyPressed(
            juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    return done(rv);
}
COMMAND(cmd_find) {
    show_find(x, true);
    return done(rv);
}
COMMAND(cmd_findnext) {
    find_next(x);
    return done(rv);
}
COMMAND(cmd_findprev) {
    find_prev(x);
    return done(rv);
}
#undef COMMAND

void *en_selection(t_jed *x, t_symbol *) { return L(has_selection(x) ? 1 : 0); }
void *en_paste(t_jed *, t_symbol *) { return L((jclipboard_datatypes() & (1 | 4)) ? 1 : 0); }
void *en_always(t_jed *, t_symbol *) { return L(1); }
void *en_undo(t_jed *x, t_symbol *) { return L(x->editor && x->editor->canUndo() ? 1 : 0); }
void *en_redo(t_jed *x, t_symbol *) { return L(x->editor && x->editor->canRedo() ? 1 : 0); }

// The owner takes a command first when it has a method of that name and
// answers a nonzero long; otherwise the editor's own command runs.
t_zam_err jed_command(t_jed *x, t_symbol *s, long ac, t_atom *av, t_atom *rv) {
    t_atom dummy;
    // Callers may pass no result atom. The local one stands in, because the owner's answer has to
    // be read from it.
    if (!rv) rv = &dummy;
    atom_setlong(rv, 0);
    if (ac < 0 || !av) ac = 0;
    if (x->owner && has_method(x->owner, s)) {
        if (object_method_typed(x->owner, s, ac, av, rv) == ZAM_ERR_NONE && atom_gettype(rv) == A_LONG &&
            atom_getlong(rv) != 0)
            return ZAM_ERR_NONE;
    }
    // The error code is always none; whether a command ran is told by rv, which starts at 0 and is
    // set to 1 by done.
    object_handlecommand(x, s, ac, av, rv);
    return ZAM_ERR_NONE;
}

void add_command(t_class *c, const char *name, method cmd, method enabler) {
    // jed_command is registered as the handler in front of each command, which is what gives the
    // owner its first turn.
    class_addcommand(c, cmd, enabler, as_method(jed_command), name);
}

// ---- Life ----

void jed_free(t_jed *x) {
    live().erase(x);
    if (x->wind) object_method(x->wind, S("invis"));
    // When the window could not be made, the owner never received this editor, so it is not told
    // that it closed.
    if (x->owner && x->made) {
        t_atom_long len = 0;
        if (t_handle h = text_handle(x, &len)) {
            object_method(x->owner, S("edclose"), h, L(len));
            sysmem_freehandle(h);
        } else {
            error("jed_free: error allocating memory");
        }
    }
    delete x->frame;
    x->frame = nullptr;
    x->editor = nullptr;
    if (x->wind) object_free(x->wind);
    x->wind = nullptr;
}

bool windows_possible() {
    // Checks for a display, a message manager that already exists and a call from its own thread.
    // Asking for the manager without creating one keeps this test free of side effects.
    const char *d = std::getenv("DISPLAY");
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    return d && *d && mm && mm->isThisTheMessageThread();
}

// Builds the object in a required order: class and preferences, the check for windows, the fields,
// the frame, and only then the window. Bit 0 of flags leaves the editor hidden, so 0 and 2 show it
// and 1 and 3 do not. Returns null on failure.
t_jed *make(t_object *owner, t_atom_long flags) {
    jed_initclass();
    if (!s_class) return nullptr;
    define_preferences();
    if (!windows_possible()) {
        error("jed: no text window can be made here (windows need a display and the main thread of the application)");
        return nullptr;
    }
    auto *x = static_cast<t_jed *>(object_alloc(s_class));
    if (!x) return nullptr;
    // Registration can return a different pointer from the one passed in, so all the fields are
    // filled in after it and on the pointer it gives back.
    if (auto *r = static_cast<t_jed *>(object_register(S("nobox"), symbol_unique(), x))) x = r;
    x->owner = owner;
    x->wind = nullptr;
    x->filename = S("");
    x->title = S("");
    x->path = 0;
    x->rect = t_rect{0, 0, 640, 480};
    x->dirty = 0;
    x->visible = 0;
    x->scratch = 0;
    x->closing = 0;
    // Stays 0 until the window exists, so the object_free in the failure path below frees the
    // parts without sending "edclose".
    x->made = 0;
    x->fontname = pref_fontname();
    x->fontsize = static_cast<double>(s_pref_fontsize);
    x->fontface = 0;
    x->frame = new JedFrameComponent(&x->ob);
    x->editor = x->frame->getJedTextEditor();
    live().insert(x);
    fontpanel_clientwindow_setfontinfo(&x->ob, x->fontname, x->fontsize, 0);
    // The window takes its content from this object through messages such as "getcomponent", so
    // the frame has to exist by now.
    x->wind = jwind_new(&x->ob);
    if (!x->wind) {
        object_free(x);
        return nullptr;
    }
    x->made = 1;
    apply_font(x);
    if (!(flags & 1)) m_vis(x);
    return x;
}

// The class's constructor for object_new. It shares make with jed_new, so both ways have the same
// checks.
void *jed_construct(t_object *owner, t_atom_long flags) { return make(owner, flags); }

// The new editor of an opened text (no owner, shown).
t_jed *open_text(const char *text) {
    t_jed *x = make(nullptr, 0);
    if (!x) return nullptr;
    const size_t len = std::strlen(text);
    // The window is already on screen when the text arrives. Setting it sends no change message,
    // so a freshly opened text starts out clean.
    m_settext(x, text, text_encoding(text, len));
    return x;
}

// The text form of a message buffer in a new handle (null, after the
// out-of-memory alert, when it does not fit).
t_handle binbuf_text_handle(void *b, t_atom_long *len) {
    t_handle h = sysmem_newhandle(0);
    if (!h) {
        memouch();
        return nullptr;
    }
    // A failure also empties the caller's message buffer but does not free it. On success the
    // caller owns the handle.
    if (binbuf_totext(b, h, len) != 0) {
        sysmem_freehandle(h);
        binbuf_clear(b);
        memouch();
        return nullptr;
    }
    return h;
}

// A handle's text with a terminator (the handle may grow by one byte).
bool terminate(t_handle h, t_atom_long len) {
    if (!h || len < 0) return false;
    const t_ptr_size size = sysmem_handlesize(h);
    // With a length of 5, a handle of 5 bytes grows to 6, while one of 8 bytes keeps its size and
    // gets the zero at index 5. After false the handle must not be read as a string.
    if (static_cast<t_ptr_size>(len) >= size) {
        if (sysmem_resizehandle(h, static_cast<t_ptr_size>(len) + 1) != 0 || !*h) return false;
    }
    (*h)[len] = 0;
    return true;
}

} // namespace

JedFrameComponent *jed_frame(t_object *o) {
    t_jed *x = J(o);
    return x ? x->frame : nullptr;
}

// ---- The toolkit parts ----

JedTextEditor::JedTextEditor(t_object *jed) : juce::TextEditor(), m_jed(jed) {
    setPasswordCharacter(0);
    addListener(this);
    setReturnKeyStartsNewLine(true);
    // Tab inserts a tab character instead of moving the focus to the next component.
    setTabKeyUsedAsCharacter(true);
    setMultiLine(true, true);
    setScrollbarsShown(true);
}

JedTextEditor::~JedTextEditor() { removeListener(this); }

// Catches paste, undo and redo before the toolkit sees them, because its built-in handling would
// bypass the owner, the unpacking of patcher text and the undo flags. All other keys go to the
// base class.
bool JedTextEditor::keyPressed(const juce::KeyPress &key) {
    // Pasting always goes through the editor object's "paste".
    if (key == juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0) ||
        key == juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0)) {
        t_atom rv;
        // The typed message runs through jed_command, so an owner with a "paste" method can take
        // it. The key counts as used whether or not something was pasted.
        if (m_jed) object_method_typed(m_jed, S("paste"), 0, nullptr, &rv);
        return true;
    }
    const auto cmd = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    if (key == juce::KeyPress('z', cmd, 0)) {
        doUndo();
        return true;
    }
    if (key == juce::KeyPress('z', cmd | shift, 0) || key == juce::KeyPress('y', cmd, 0)) {
        doRedo();
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

// The flag is lowered only when an undo finds nothing to do. After one edit and one undo it is
// still set, and the next attempt clears it.
void JedTextEditor::doUndo() {
    if (!undo()) {
        m_canundo = false;
        return;
    }
    // Undoing changes the text, so a change notice follows. The counter makes
    // textEditorTextChanged skip that notice; the toolkit posts it as a message, so raising the
    // counter after undo() is early enough.
    m_undonotices++;
    m_canredo = true;
}

void JedTextEditor::doRedo() {
    if (!redo()) {
        m_canredo = false;
        return;
    }
    m_undonotices++;
    m_canundo = true;
}

// Tells real edits from the echoes of undo and redo. One undo raises the counter to 1 and its
// notice lowers it to 0 with both flags kept; a letter typed after that finds 0, allows undo and
// drops redo.
void JedTextEditor::textEditorTextChanged(juce::TextEditor &) {
    if (m_undonotices > 0) {
        m_undonotices--;
    } else {
        m_canundo = true;
        m_canredo = false;
    }
    // An undo or redo marks the text dirty as well. The attribute is set only on the first change,
    // not on each key.
    if (m_jed && J(m_jed) && !J(m_jed)->dirty) object_attr_setchar(m_jed, S("dirty"), 1);
}

void JedTextEditor::textEditorEscapeKeyPressed(juce::TextEditor &) {
    // Escape acts like the find bar's "done" button: it hides the bar and returns the focus to the
    // text.
    if (m_jed) object_method(m_jed, S("finddoneclicked"));
}

JedFrameComponent::JedFrameComponent(t_object *jed)
    : m_editor(std::make_unique<JedTextEditor>(jed)), m_find(std::make_unique<zam_editor::FindComponent>(false)) {
    addAndMakeVisible(m_editor.get());
    // Added without being made visible, so the bar stays hidden until "find" is used.
    addChildComponent(m_find.get());
    m_find->setFindMaster(jed);
    // Comes last because setting the size calls resized, which uses both children.
    setSize(640, 480);
}

JedFrameComponent::~JedFrameComponent() {
    // The children are detached before they are deleted, so the frame does not hold a pointer to a
    // component that is gone.
    removeAllChildren();
    m_find.reset();
    m_editor.reset();
}

void JedFrameComponent::resized() {
    const int w = getWidth(), h = getHeight();
    if (m_find->isVisible()) {
        m_find->setBounds(0, 0, w, kFindHeight);
        // The editor takes what the bar leaves. In a frame lower than the bar its height is 0, not
        // negative.
        m_editor->setBounds(0, kFindHeight, w, std::max(0, h - kFindHeight));
    } else {
        m_editor->setBounds(0, 0, w, h);
    }
}

void JedFrameComponent::setFindVisible(bool flag) {
    m_find->activateFind(flag);
    // Showing the bar does not change the frame's own size, so the toolkit would not lay the
    // children out again by itself.
    resized();
}

} // namespace zam_jed

using namespace zam_jed;

extern "C" {

void jed_initclass(void) {
    // May be called any number of times; make calls it before each new editor. s_class is set only
    // after the registration at the end, so a failed attempt can be repeated.
    if (s_class) return;
    t_class *c = class_new("jed", as_method(jed_construct), as_method(jed_free), sizeof(t_jed), nullptr, A_CANT, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_jed, obex));
    // Without a getter or setter the attribute reads and writes the field at the offset directly.
    const auto field = [&](const char *name, const char *type, t_atom_long flags, method get, method set,
                           t_atom_long offset) {
        class_addattr(c, attr_offset_new(name, S(type), flags, get, set, offset));
    };
    const t_atom_long hidden = ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;
    field("dirty", "char", 0, nullptr, nullptr, offsetof(t_jed, dirty));
    field("visible", "char", 0, nullptr, as_method(visible_set), offsetof(t_jed, visible));
    field("filename", "symbol", 0, nullptr, nullptr, offsetof(t_jed, filename));
    field("title", "symbol", 0, nullptr, nullptr, offsetof(t_jed, title));
    // A second name for "visible", with the same field and the same setter.
    field("listwindow", "char", 0, nullptr, as_method(visible_set), offsetof(t_jed, visible));
    field("wind", "object", hidden, nullptr, nullptr, offsetof(t_jed, wind));
    field("scratch", "char", 0, nullptr, nullptr, offsetof(t_jed, scratch));
    // Read only: it has no setter, and its value is computed from the name and the folder at each
    // request.
    class_addattr(c, attribute_new("filepath", S("symbol"), hidden | ATTR_SET_OPAQUE, as_method(filepath_get), nullptr));
    class_addattr(c, attribute_new("rect", S("float64"), 0, as_method(rect_get), as_method(rect_set)));
    class_addattr(c, attribute_new("windowrect", S("float64"), 0, as_method(windowrect_get), as_method(windowrect_set)));
    fontpanel_clientwindow_initclass(c);

    // A_CANT methods are called from C with untyped arguments, so each caller must match the
    // method's parameters exactly.
    const auto cant = [&](const char *name, method m) { class_addmethod(c, m, name, A_CANT, 0); };
    cant("settext", as_method(m_settext));
    cant("inserttext", as_method(m_inserttext));
    cant("saveto", as_method(m_saveto));
    cant("okclose", as_method(m_okclose));
    cant("close", as_method(m_close));
    cant("wclose", as_method(m_wclose));
    cant("vis", as_method(m_vis));
    cant("invis", as_method(m_invis));
    cant("filename", as_method(m_filename));
    cant("gettypelist", as_method(m_gettypelist));
    cant("getdefext", as_method(m_getdefext));
    cant("getdeftype", as_method(m_getdeftype));
    cant("getwind", as_method(m_getwind));
    cant("getcomponent", as_method(m_getcomponent));
    cant("updatecommand", as_method(m_updatecommand));
    cant("fontinfochanged", as_method(m_fontinfochanged));
    cant("getrect", as_method(m_getrect));
    cant("getwindowrect", as_method(m_getwindowrect));
    cant("setrect", as_method(m_setrect));
    cant("setwindowrect", as_method(m_setwindowrect));
    class_addmethod(c, as_method(m_scroll), "scroll", A_LONG, A_LONG, 0);
    cant("findnextclicked", as_method(m_findnext));
    // Return in the find bar does the same as its "next" button.
    cant("findreturnkeypressed", as_method(m_findnext));
    cant("findprevclicked", as_method(m_findprev));
    cant("finddoneclicked", as_method(m_finddone));
    // The find bar sends these to its master too. The empty method gives them a receiver, since
    // this editor does nothing with them.
    for (const char *n : {"findselectallclicked", "findtextchanged", "findresults1clicked", "findresults2clicked"})
        cant(n, as_method(m_nothing));

    add_command(c, "cut", as_method(cmd_cut), as_method(en_selection));
    add_command(c, "copy", as_method(cmd_copy), as_method(en_selection));
    add_command(c, "paste", as_method(cmd_paste), as_method(en_paste));
    add_command(c, "clr", as_method(cmd_clr), as_method(en_selection));
    add_command(c, "selectall", as_method(cmd_selectall), as_method(en_always));
    add_command(c, "windsave", as_method(cmd_windsave), as_method(en_always));
    add_command(c, "windsaveas", as_method(cmd_windsaveas), as_method(en_always));
    add_command(c, "undo", as_method(cmd_undo), as_method(en_undo));
    add_command(c, "redo", as_method(cmd_redo), as_method(en_redo));
    add_command(c, "find", as_method(cmd_find), as_method(en_always));
    add_command(c, "findnext", as_method(cmd_findnext), as_method(en_always));
    add_command(c, "findprev", as_method(cmd_findprev), as_method(en_always));

    class_register(S("nobox"), c);
    s_class = c;
    define_preferences();
}

t_object *jed_new(t_object *owner, t_atom_long flags) { return reinterpret_cast<t_object *>(make(owner, flags)); }

void jed_addinvertablecommand(t_class *c, method cmd, method invcmd, method enabler, const char *name,
                              const char *invname) {
    if (!c || !cmd || !name || !*name) return;
    add_command(c, name, cmd, enabler);
    // The inverse command is added only when it has both a method and a name, and it gets no
    // enabler of its own.
    if (invcmd && invname && *invname) add_command(c, invname, invcmd, nullptr);
}

void jed_binbuf(void *binbuf, const char *title) {
    if (!binbuf) return;
    t_atom_long len = 0;
    t_handle h = binbuf_text_handle(binbuf, &len);
    if (!h) return;
    // The text is used only when it could be terminated; the handle is freed in either case.
    if (terminate(h, len)) {
        t_jed *x = make(nullptr, 0);
        if (x) {
            // The encoding is named outright, so no guess is made from the content. The editor
            // copies the text, which lets the handle be freed below.
            m_settext(x, *h, S("utf-8"));
            if (title && *title) object_attr_setsym(x, S("title"), S(title));
        }
    }
    sysmem_freehandle(h);
}

// Two ways of reading lead to one handle: a compiled patcher goes through a message buffer and its
// text form, anything else is read as text. From then on both are terminated, opened and freed
// alike. A failed read reports an error and opens no window.
void jed_openfile(const char *name, short path) {
    if (!name || !*name) return;
    t_fourcc type = 0;
    path_getzamfiletype(name, path, &type);
    t_handle h = nullptr;
    t_atom_long len = 0;
    const bool compiled = type == kZAMB;
    if (compiled) {
        void *b = binbuf_new();
        if (!b) return;
        // The message buffer is needed only until its text form has been made, so it is freed on
        // success and on failure.
        const t_atom_long err = binbuf_read(b, name, path, 1);
        if (err != 0) error("%s: read failed error %d", name, static_cast<int>(err));
        else h = binbuf_text_handle(b, &len);
        freeobject(static_cast<t_object *>(b));
    } else {
        t_filehandle fh = nullptr;
        t_zam_err err = path_opensysfile(name, path, &fh, PATH_READ_PERM);
        if (err == 0 && fh) {
            h = sysmem_newhandle(0);
            if (!h) err = ZAM_ERR_OUT_OF_MEM;
            else if ((err = sysfile_readtextfile(fh, h, 0, TEXT_LB_NATIVE)) != 0) {
                sysmem_freehandle(h);
                h = nullptr;
            }
            sysfile_close(fh);
        } else if (err == 0) {
            // A success code without a file handle is turned into an error, so that it is reported
            // instead of passing silently.
            err = ZAM_ERR_GENERIC;
        }
        if (err != 0) error("%s: can't open, error %d", name, static_cast<int>(err));
        if (h) len = static_cast<t_atom_long>(sysmem_handlesize(h));
    }
    if (!h) return;
    if (terminate(h, len)) {
        if (t_jed *x = open_text(*h)) {
            // The text form of a compiled file gets an untitled name unless the suffix could also
            // stand for text. Its file name stays unset, so the editor does not carry the compiled
            // file's name as the place to save to.
            if (compiled && !fileformat_suffixcouldmap(name, kTEXT)) object_attr_setsym(x, S("title"), jwind_nextuntitled());
            else set_filename(x, S(name), path);
        }
    }
    sysmem_freehandle(h);
}

void jed_open(void) {
    t_fourcc types[] = {kJSON, kZAMB, kTEXT};
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_fourcc type = 0;
    dialog_setkey(ZAM_FOURCC('o', 't', 'x', 't'));
    // A nonzero answer means that no file was chosen, so nothing is opened and no error is shown.
    if (open_dialog(name, &path, &type, types, 3) != 0) return;
    jed_openfile(name, path);
}

} // extern "C"
