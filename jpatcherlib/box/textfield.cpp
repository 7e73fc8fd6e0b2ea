// The text field of a text box (see include/zam/zam_textfield.h): the
// text block and its capacity, the settings of layout, painting and
// editing, measuring through the drawing interface's text layout, and the
// notifications to the box and its patcher.
#include "jpatcherlib/box/textfield_internal.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

// The measurements of a text field's last layout: the font's "M" (the size
// of one character) and the text measured at a wrap width.
struct zam_textfield_memo {
    // Marks the one-character sizes as good for the font and underline held beside them. charwidth
    // and charheight stay unrounded here; the field's own members of the same name get the rounded
    // values.
    bool font_known = false;
    zam_boxfont_key font;
    char underline = 0;
    double charwidth = 0, charheight = 0;
    // The measured sizes hold only for this exact text, wrap and n under the font above, so a
    // change of font clears text_known as well.
    bool text_known = false;
    std::string text;
    double wrap = 0;
    t_atom_long n = 0;
    double width = 0, height = 0;
    t_atom_long lines = 0;
};

namespace zam_textfield {
// Every text block comes from here, but regrow and m_free release it with sysmem_freeptr, so a
// replacement has to return memory which that call can free.
void *(*block_alloc)(t_ptr_size size) = sysmem_newptr;
}

using namespace zam_textfield;

namespace {

// Stays null until class_register has succeeded, so a failed registration is tried again by the
// next textfield_new.
t_class *s_class = nullptr;

// Capacities count characters without the terminator: 31 here means a block of 32 bytes.
constexpr t_ptr_uint kFirstCapacity = 31;
constexpr t_atom_long kReadOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *nobox = gensym("nobox");
    t_symbol *text = gensym("text");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *textchanged = gensym("textchanged");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *frozen_text = gensym("frozen_text");
    t_symbol *getptr_forview = gensym("getptr_forview");
    t_symbol *ready = gensym("ready");
    t_symbol *float64 = gensym("float64");
    t_symbol *char_ = gensym("char");
    t_symbol *symbol = gensym("symbol");
    t_symbol *object = gensym("object");
};
// Built on the first call rather than at load time, so no gensym for this table runs before
// something uses the text field.
const Syms &syms() {
    static const Syms s;
    return s;
}

t_jbox *box_of(t_textfield *x) { return reinterpret_cast<t_jbox *>(x->owner); }
t_object *patcher_of(t_textfield *x) { return x->owner ? jbox_get_patcher(x->owner) : nullptr; }

// The class methods return a pointer, so the integer status (0, -1 or -4) travels inside the
// pointer value and is not an address.
void *as_result(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The owner's text as typed (before #-arguments were replaced), or null.
const char *frozen_text(t_textfield *x) {
    // Asks for the attribute before reading it, since an owner need not have one. A value that is
    // not a string object, or an empty string, counts as no typed text.
    if (!x->owner || !object_attr_get(x->owner, syms().frozen_text)) return nullptr;
    void *s = object_attr_getobj(x->owner, syms().frozen_text);
    if (!s || object_classname(s) != gensym("string")) return nullptr;
    const char *t = string_getptr(s);
    return t && *t ? t : nullptr;
}

// The text-changed notification: the box re-checks its rectangles and the
// views hear "textchanged"; the box's own "textchanged" method runs too.
void text_changed(t_textfield *x) {
    // Until the box sets ready, text can be put in without any notification; textfield_new relies
    // on this when it fills in the saved text.
    if (!x->ready || !x->owner) return;
    if (t_object *p = patcher_of(x)) {
        jbox_validaterects(box_of(x));
        jpatcher_boxnotify(p, x->owner, syms().textchanged);
    }
    // Runs even when the box is in no patcher; only the rectangles and the views depend on one.
    if (method f = zgetfn(x->owner, syms().textchanged)) f(x->owner, x);
}

// A new block of n + 1 bytes holding the text, the old block freed only
// once the new one is there: false (everything as it was) when it cannot
// be had.
bool regrow(t_textfield *x, t_ptr_uint n, bool keep) {
    // Keeps n + 1 from overflowing and the size within what a pointer difference can express. A
    // negative count cast to unsigned would also be turned away here.
    if (n >= static_cast<t_ptr_uint>(PTRDIFF_MAX)) return false;
    auto *block = static_cast<char *>(block_alloc(static_cast<t_ptr_size>(n) + 1));
    if (!block) return false;
    if (keep) {
        const size_t len = std::strlen(x->text);
        // A smaller block cuts the text: "hello" regrown to 3 becomes "hel", with the terminator
        // written at index 3.
        const size_t copy = len < n ? len : n;
        std::memcpy(block, x->text, copy);
        block[copy] = '\0';
    } else {
        block[0] = '\0';
    }
    // From here on, pointers handed out earlier by gettextptr or getptr are dead. Pointer and
    // capacity change together, so the capacity always describes the current block.
    sysmem_freeptr(x->text);
    x->text = block;
    x->capacity = n;
    return true;
}

// Gives a new font that the caller has to destroy, or null without an owner. Underline belongs to
// the field and not to the box's font, so it is added afterwards.
t_jfont *createfont(t_textfield *x) {
    t_jfont *f = x->owner ? jbox_createfont(x->owner) : nullptr;
    if (f && x->underline) jfont_set_underline(f, 1);
    return f;
}

// The box's rectangle in a view: the presentation one in a presentation
// view of a box that is in the presentation, else the patching one.
t_rect rect_for_view(t_textfield *x, t_object *view) {
    // Reads the box without a check, so callers must have made sure that there is an owner.
    t_jbox *b = box_of(x);
    if (b->b_presentation && view && patcherview_get_presentation(view)) return b->b_presentation_rect;
    return b->b_patching_rect;
}

const char *text_for_view(t_textfield *x, t_object *view) {
    // An unlocked view shows what was typed, such as "#1", while a locked view or no view at all
    // gets the field's own text with the argument filled in.
    if (view && !patcherview_get_locked(view))
        if (const char *f = frozen_text(x)) return f;
    return x->text;
}

// ---- Messages. ----

t_atom_long appendtext(t_textfield *x, const char *text) {
    if (!x || !text) return -1;
    const size_t len = std::strlen(x->text), add = std::strlen(text);
    // Grows to exactly the joined length, with no slack: 30 characters plus 5 exceed 31 and give a
    // capacity of 35. On failure the old text is untouched and nobody is notified.
    if (len + add > x->capacity) {
        const t_atom_long err = resizetextbuffer(x, static_cast<t_atom_long>(len + add));
        if (err) return err;
    }
    // The extra byte brings the terminator of the added text along, which ends the joined string.
    std::memcpy(x->text + len, text, add + 1);
    text_changed(x);
    return 0;
}

t_atom_long prependtext(t_textfield *x, const char *text) {
    if (!x || !text) return -1;
    const size_t len = std::strlen(x->text), add = std::strlen(text);
    // The new text may point into the block itself: keep a copy.
    std::string front(text, add);
    if (len + add > x->capacity) {
        const t_atom_long err = resizetextbuffer(x, static_cast<t_atom_long>(len + add));
        if (err) return err;
    }
    // Moves the old text up first, terminator included, and then fills the gap. With "lo" and a
    // front of "hel", "lo" goes to index 3 and the result is "hello". The ranges can overlap,
    // hence memmove.
    std::memmove(x->text + add, x->text, len + 1);
    std::memcpy(x->text, front.data(), add);
    text_changed(x);
    return 0;
}

// Hands out the block itself, not a copy. The pointer holds until the next regrow or the freeing
// of the field, and writing through it sends no text-changed notification. The capacity is
// optional.
t_atom_long gettextptr(t_textfield *x, char **text, t_ptr_uint *capacity) {
    if (!x || !text) return -1;
    *text = x->text;
    if (capacity) *capacity = x->capacity;
    return 0;
}

void *m_settext(t_textfield *x, const char *text) { return as_result(settext(x, text)); }
void *m_appendtext(t_textfield *x, const char *text) { return as_result(appendtext(x, text)); }
void *m_prependtext(t_textfield *x, const char *text) { return as_result(prependtext(x, text)); }
void *m_gettextptr(t_textfield *x, char **text, t_ptr_uint *capacity) {
    return as_result(gettextptr(x, text, capacity));
}
void *m_getptr(t_textfield *x) { return x ? x->text : nullptr; }
void *m_getptr_forview(t_textfield *x, t_object *view) {
    return x ? const_cast<char *>(text_for_view(x, view)) : nullptr;
}
void *m_resizetextbuffer(t_textfield *x, t_atom_long n) { return as_result(resizetextbuffer(x, n)); }
void *m_seteditview(t_textfield *x, t_object *view) {
    if (!x) return nullptr;
    // The two members move together: paint_on skips the edited view, and getlayoutinfo counts an
    // empty last line while isediting is set. A null view ends the editing.
    x->editview = view;
    x->isediting = view ? 1 : 0;
    return nullptr;
}
void *m_createfont(t_textfield *x) { return x ? createfont(x) : nullptr; }
void *m_newtextlayout(t_textfield *x, t_object *view, t_jtextlayout **layout) {
    // Passes no graphics context, so newtextlayout_on takes the one belonging to the view.
    return as_result(x ? newtextlayout_on(x, view, nullptr, layout) : -1);
}
void *m_paint(t_textfield *x, t_object *view) {
    if (x) paint_on(x, view, nullptr);
    return nullptr;
}
void *m_getlayoutinfo(t_textfield *x, t_atom_long n, double *width, double *height, t_atom_long *lines,
                      double *minwidth, double *minheight) {
    if (x) getlayoutinfo(x, n, width, height, lines, minwidth, minheight);
    return nullptr;
}
void *m_appendtodictionary(t_textfield *x, t_object *d) {
    // Saves the field's own text and not the typed form, under the same key that textfield_new
    // reads back.
    if (x && d) dictionary_appendstring(d, syms().text, x->text);
    return nullptr;
}

// Changes of the text field's own attributes that the box's views show.
void *m_notify(t_textfield *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    // Only the field's own attribute changes matter here, and none before the box is ready, so
    // setting up the attributes causes no redraws.
    if (!x || !x->ready || msg != syms().attr_modified || sender != x) return nullptr;
    t_object *p = patcher_of(x);
    if (!p) {
        object_error(&x->ob, "textfield_notify: no patcher.");
        return nullptr;
    }
    t_symbol *name = data ? static_cast<t_attr *>(data)->name : nullptr;
    // Symbols are unique per name, so comparing pointers is enough. A new attribute that alters
    // what the views show must be listed here, as the attributes have no setters of their own to
    // announce it.
    static t_symbol *const shown[] = {gensym("textcolor"),  gensym("textmargins"), gensym("noactivate"),
                                      gensym("readonly"),   gensym("wordwrap"),    gensym("useellipsis"),
                                      gensym("autoscroll"), gensym("wantsreturn"), gensym("wantstab"),
                                      gensym("underline"),  gensym("editonclick"), gensym("justification")};
    if (!name) return nullptr;
    for (t_symbol *s : shown)
        if (name == s) {
            jpatcher_boxnotify(p, x->owner, name);
            break;
        }
    return nullptr;
}

void *m_free(t_textfield *x) {
    // The memo is an ordinary C++ allocation outside the object's own memory, so it has to be
    // deleted before the object goes.
    if (x) zam_textfield::forget_layout(x);
    if (x && x->text) sysmem_freeptr(x->text);
    if (x) x->text = nullptr;
    return nullptr;
}

} // namespace

namespace zam_textfield {

void forget_layout(t_textfield *x) {
    // Fine to call with no memo. The next getlayoutinfo makes a new one; the small tables shared
    // by the thread are not cleared.
    delete x->memo;
    x->memo = nullptr;
}

t_atom_long settext(t_textfield *x, const char *text) {
    if (!x || !text) return -1;
    // Setting the same text again does nothing, so it causes no notification and no new layout.
    if (std::strcmp(text, x->text) == 0) return 0;
    const size_t len = std::strlen(text);
    if (len > x->capacity) {
        // The text may point into the block being replaced: copy first.
        std::string copy(text, len);
        // The old content is about to be replaced, so it is not kept. A text of 40 characters in a
        // field of capacity 31 gets a block of 41 bytes; on failure the old text stays.
        if (!regrow(x, len, false)) {
            object_error(&x->ob, "textfield_settext: out of memory\n");
            return -4;
        }
        std::memcpy(x->text, copy.data(), len + 1);
    } else {
        // The new text may be a part of the current block, so the ranges may overlap. The capacity
        // never shrinks here.
        std::memmove(x->text, text, len + 1);
    }
    text_changed(x);
    return 0;
}

// Sets the capacity to exactly n, which may also shorten the text. No notification goes out, even
// if the text was cut; appendtext and prependtext send theirs once the new text is in.
t_atom_long resizetextbuffer(t_textfield *x, t_atom_long n) {
    if (!x || n < 0) return -1;
    return regrow(x, static_cast<t_ptr_uint>(n), true) ? 0 : -1;
}

t_atom_long newtextlayout_on(t_textfield *x, t_object *view, t_jgraphics *g, t_jtextlayout **layout) {
    // A context given by the caller wins; the view's is used only when there is none.
    if (!g && view) g = patcherview_get_jgraphics(view);
    const char *text;
    // A box with its own getptr_forview decides what is shown in each view, and replaces the
    // choice between typed and own text made by text_for_view.
    if (method own = x->owner ? zgetfn(x->owner, syms().getptr_forview) : nullptr)
        text = static_cast<const char *>(own(x->owner, x, view));
    else
        text = text_for_view(x, view);
    // The order matters: null from the box falls back to the field's text, and only an empty
    // result is then replaced by the placeholder.
    if (!text) text = x->text;
    if (!*text) text = x->emptytext ? x->emptytext->s_name : "";
    if (!layout) return -1;
    t_jrgba black{0, 0, 0, 1};
    *layout = jtextlayout_withbgcolor(g, &black);
    // From here on a layout exists, and the caller must destroy it even if -1 is returned below,
    // as paint_on does.
    if (!*layout) return -1;
    t_jfont *font = createfont(x);
    // A field without an owner also ends here, since createfont gives null for it; rect_for_view
    // below could not do without the box.
    if (!font) return -1;
    const t_rect r = rect_for_view(x, view);
    const double *m = x->textmargins;
    // The ellipsis wins over word wrap: with both set, the text stays on one line and is
    // shortened.
    const t_atom_long flags = x->useellipsis ? (JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS)
                              : !x->wordwrap ? JGRAPHICS_TEXTLAYOUT_NOWRAP
                                             : 0;
    // Margins are left, top, right, bottom. With the starting margins of 4, 3, 4, 3, a box of 100
    // by 20 leaves 92 by 14 for the text.
    jtextlayout_set(*layout, text, font, 0, 0, r.width - m[2] - m[0], r.height - m[3] - m[1], x->justification,
                    flags);
    jfont_destroy(font);
    return 0;
}

void paint_on(t_textfield *x, t_object *view, t_jgraphics *g) {
    // The view in which the text is being edited is skipped, so the text is not drawn there by
    // this path.
    if (view && view == x->editview) return;
    if (!g && view) g = patcherview_get_jgraphics(view);
    if (!g) return;
    // Must start as null, because newtextlayout_on can fail before it writes a layout, and the
    // cleanup below tests for that.
    t_jtextlayout *layout = nullptr;
    if (newtextlayout_on(x, view, g, &layout) == 0) {
        const t_jrgba grey{0.5, 0.5, 0.5, 1};
        // Grey goes with the placeholder. The test looks at the field's own block, not at the text
        // chosen for the view.
        jtextlayout_settextcolor(layout, x->text[0] ? &x->textcolor : &grey);
        jtextlayout_draw(layout, g);
    }
    if (layout) jtextlayout_destroy(layout);
}

void getlayoutinfo(t_textfield *x, t_atom_long n, double *width, double *height, t_atom_long *lines,
                   double *minwidth, double *minheight) {
    if (!x->owner) return;
    // A box lays its text out several times as it is made and fitted, with
    // the same font, text and width: the last measurements are kept in the
    // field, and the font is made only when something is measured.
    if (!x->memo) x->memo = new (std::nothrow) zam_textfield_memo;
    zam_textfield_memo scratch;
    zam_textfield_memo &memo = x->memo ? *x->memo : scratch;
    const zam_boxfont_key key = jbox_fontkey(x->owner);
    t_jfont *font = nullptr;
    // Makes the font at most once per call, from the same key the results are stored under. When
    // the sizes are already known no font is made at all.
    auto made = [&] {
        if (!font) {
            font = jbox_createfont_from(key);
            if (font && x->underline) jfont_set_underline(font, 1);
        }
        return font;
    };
    // Underline is compared separately because the key comes from the box while underline is the
    // field's. Changes to either are found here, so nobody has to invalidate the memo.
    if (!memo.font_known || !(memo.font == key) || memo.underline != x->underline) {
        // The one-character sizes of the last few fonts any field measured
        // on this thread: boxes made one after the other share their fonts.
        struct CharSize {
            zam_boxfont_key font;
            char underline = 0;
            bool used = false;
            double width = 0, height = 0;
        };
        thread_local CharSize sizes[4];
        thread_local unsigned next = 0;
        const CharSize *hit = nullptr;
        for (const CharSize &c : sizes)
            if (c.used && c.font == key && c.underline == x->underline) hit = &c;
        memo.charwidth = memo.charheight = 0;
        if (hit) {
            memo.charwidth = hit->width;
            memo.charheight = hit->height;
        } else {
            if (!made()) return;
            jfont_text_measure(font, "M", &memo.charwidth, &memo.charheight);
            // Replaces the oldest of the four entries in turn. Being thread_local, the table needs
            // no lock.
            CharSize &c = sizes[next++ % 4];
            c.font = key;
            c.underline = x->underline;
            c.used = true;
            c.width = memo.charwidth;
            c.height = memo.charheight;
        }
        memo.font = key;
        memo.underline = x->underline;
        memo.font_known = true;
        // The text sizes were taken with the previous font, so they must be measured again even if
        // text and width are the same.
        memo.text_known = false;
    }
    std::string measured = x->text;
    // The longer of the two forms is measured, so that the box has room for either: "t b" against
    // a typed "t #1" measures "t #1". At equal length the field's own text is taken.
    if (const char *f = frozen_text(x))
        if (std::strlen(f) > measured.size()) measured = f;
    // While editing, an empty last line counts.
    if (x->isediting && !measured.empty() && (measured.back() == '\r' || measured.back() == '\n')) measured += 'M';
    // Rounds up to whole units but forgives tiny excesses: 7.2 becomes 8, while 7.00005 stays 7.
    x->charwidth = std::ceil(memo.charwidth - 0.0001);
    x->charheight = std::ceil(memo.charheight - 0.0001);
    double limit = width ? *width : 0;
    // Written as a negated comparison so that a width that is not a number also falls back to one
    // character, as a null or too small width does.
    if (!(limit >= x->charwidth)) limit = x->charwidth;
    if (height && !(*height >= x->charheight)) *height = x->charheight;
    const double *m = x->textmargins;
    // The incoming width includes the margins: 100 with margins of 4 and 4 wraps at 92. Without
    // word wrap the limit is so large that only line breaks in the text start a new line. A narrow
    // box can give a negative value, such as 7 - 8 = -1.
    const double wrap = x->wordwrap ? limit - m[2] - m[0] : 1000000000.0;
    // Widths that are not a number or negative are measured each time.
    if (!(memo.text_known && wrap >= 0 && memo.wrap == wrap && memo.n == n && memo.text == measured)) {
        memo.width = memo.height = 0;
        memo.lines = 0;
        // The last few short texts any field measured on this thread, by
        // font, wrap width and flag: boxes made one after the other often
        // hold the same text ("+ 1", "t b b") in the same font.
        struct TextSize {
            zam_boxfont_key font;
            char underline = 0;
            bool used = false;
            double wrap = 0;
            t_atom_long n = 0;
            size_t length = 0;
            char text[48] = {};
            double width = 0, height = 0;
            t_atom_long lines = 0;
        };
        thread_local TextSize texts[8];
        thread_local unsigned next_text = 0;
        // At most 47 bytes fit the test. The stored text needs no terminator, as it is compared by
        // length.
        const bool short_text = wrap >= 0 && measured.size() < sizeof texts[0].text;
        const TextSize *hit = nullptr;
        if (short_text)
            for (const TextSize &t : texts)
                if (t.used && t.length == measured.size() && t.wrap == wrap && t.n == n &&
                    t.underline == x->underline && t.font == key && !std::memcmp(t.text, measured.data(), t.length))
                    hit = &t;
        if (hit) {
            memo.width = hit->width;
            memo.height = hit->height;
            memo.lines = hit->lines;
        } else {
            if (!made()) return;
            jfont_text_measure_wrapped(font, measured.c_str(), wrap, n, &memo.width, &memo.height, &memo.lines);
            if (short_text) {
                TextSize &t = texts[next_text++ % 8];
                t.font = key;
                t.underline = x->underline;
                t.used = true;
                t.wrap = wrap;
                t.n = n;
                t.length = measured.size();
                std::memcpy(t.text, measured.data(), t.length);
                t.width = memo.width;
                t.height = memo.height;
                t.lines = memo.lines;
            }
        }
        // A result for a negative or undefined wrap is used for this call but not marked as
        // reusable.
        memo.text_known = wrap >= 0;
        memo.wrap = wrap;
        memo.n = n;
        memo.text.swap(measured);
    }
    // The results include the margins: a text 20.3 wide gives 21 + 4 + 4 = 29. The width passed in
    // is overwritten by what the text needs, which may be less.
    if (width) *width = std::ceil(memo.width - 0.0001) + m[0] + m[2];
    if (height) *height = std::ceil(memo.height - 0.0001) + m[1] + m[3];
    if (lines) *lines = memo.lines;
    if (minwidth) *minwidth = x->charwidth + m[0] + m[2];
    if (minheight) *minheight = x->charheight + m[1] + m[3];
    // Null when every size came from the memo or the tables; otherwise this call owns the font.
    if (font) jfont_destroy(font);
}

} // namespace zam_textfield

extern "C" {

void *textfield_new(t_symbol *, long argc, t_atom *argv) {
    // The first argument must be a non-null object, since the field takes its font, rectangle and
    // patcher from this owner.
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) {
        error("textfield_new: first parameter needs to be the owner.");
        return nullptr;
    }
    if (!s_class) textfield_initclass();
    // The block is taken before the object, so no text field ever exists without one; if the
    // object then fails, the block is given back.
    auto *block = static_cast<char *>(block_alloc(kFirstCapacity + 1));
    if (!block) {
        error("textfield_new: can't allocate text buffer.");
        return nullptr;
    }
    auto *x = s_class ? static_cast<t_textfield *>(object_alloc(s_class)) : nullptr;
    if (!x) {
        sysmem_freeptr(block);
        return nullptr;
    }
    // Must be a valid empty string before settext below, which compares the new text with the old.
    block[0] = '\0';
    x->owner = static_cast<t_object *>(atom_getobj(argv));
    x->text = block;
    x->capacity = kFirstCapacity;
    x->textcolor = {0, 0, 0, 1};
    x->textmargins[0] = 4;
    x->textmargins[1] = 3;
    x->textmargins[2] = 4;
    x->textmargins[3] = 3;
    x->charwidth = x->charheight = 0;
    x->emptytext = syms().empty;
    x->editview = nullptr;
    x->memo = nullptr;
    x->editwhenunlocked = 0;
    x->editonclick = 1;
    x->selectallonedit = 1;
    x->noactivate = 0;
    x->readonly = 0;
    x->wordwrap = 1;
    x->useellipsis = 0;
    x->autoscroll = 0;
    x->wantsreturn = 1;
    x->wantstab = 0;
    x->autofixwidth = 0;
    x->isediting = 0;
    x->underline = 0;
    x->dontsave = 0;
    x->visible = 1;
    x->ready = 0;
    x->justification = JGRAPHICS_TEXT_JUSTIFICATION_LEFT;
    // Comes after the members have their starting values, with ready still 0, so m_notify ignores
    // changes until the box is ready.
    object_obex_autostimulate_set(x, 1);
    if (argc > 1 && atom_gettype(argv + 1) == A_OBJ) {
        auto *d = static_cast<t_object *>(atom_getobj(argv + 1));
        const char *text = nullptr;
        // The second argument is optional and used only if it really is a dictionary with a "text"
        // entry; otherwise the field starts empty.
        if (d && object_classname(d) == syms().dictionary && dictionary_getstring(d, syms().text, &text) == 0 &&
            text)
            settext(x, text);
    }
    return x;
}

void textfield_initclass(void) {
    if (s_class) return;
    const Syms &y = syms();
    t_class *c = class_new("textfield", as_method(textfield_new), as_method(m_free), sizeof(t_textfield), nullptr, A_GIMME, 0);
    if (!c) return;
    // Tells the class where the object's attribute and method storage sits in the struct.
    class_obexoffset_set(c, offsetof(t_textfield, obex));
    auto off = [](size_t o) { return static_cast<t_atom_long>(o); };
    auto add = [c](t_object *attr) {
        if (attr) class_addattr(c, attr);
    };
    // For members of exactly one byte, as the attribute is declared as a char. With no getter or
    // setter, values go straight to and from the struct at this offset.
    auto onebyte = [&](const char *name, size_t offset, t_atom_long flags = 0) {
        add(attr_offset_new(name, y.char_, flags, nullptr, nullptr, off(offset)));
    };
    // Neither code nor the user may set the owner through the attribute; it is fixed in
    // textfield_new.
    add(attr_offset_new("owner", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_textfield, owner))));
    add(attr_offset_array_new("textcolor", y.float64, 4, 0, nullptr, nullptr, 0,
                              off(offsetof(t_textfield, textcolor))));
    add(attr_offset_array_new("textmargins", y.float64, 4, 0, nullptr, nullptr, 0,
                              off(offsetof(t_textfield, textmargins))));
    onebyte("editwhenunlocked", offsetof(t_textfield, editwhenunlocked));
    onebyte("editonclick", offsetof(t_textfield, editonclick));
    onebyte("selectallonedit", offsetof(t_textfield, selectallonedit));
    onebyte("noactivate", offsetof(t_textfield, noactivate));
    onebyte("readonly", offsetof(t_textfield, readonly));
    onebyte("wordwrap", offsetof(t_textfield, wordwrap));
    onebyte("useellipsis", offsetof(t_textfield, useellipsis));
    onebyte("autoscroll", offsetof(t_textfield, autoscroll));
    onebyte("wantsreturn", offsetof(t_textfield, wantsreturn));
    onebyte("wantstab", offsetof(t_textfield, wantstab));
    onebyte("autofixwidth", offsetof(t_textfield, autofixwidth));
    onebyte("isediting", offsetof(t_textfield, isediting));
    add(attr_offset_new("editview", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_textfield, editview))));
    onebyte("dontsave", offsetof(t_textfield, dontsave));
    onebyte("visible", offsetof(t_textfield, visible));
    // The box sets "ready" through the attribute when it is ready; the user
    // cannot.
    onebyte("ready", offsetof(t_textfield, ready), ATTR_SET_OPAQUE_USER);
    add(attr_offset_new("emptytext", y.symbol, 0, nullptr, nullptr, off(offsetof(t_textfield, emptytext))));
    onebyte("underline", offsetof(t_textfield, underline));
    onebyte("justification", offsetof(t_textfield, justification));

    // A_CANT methods are not type checked and cannot be sent as messages from a patcher, so C
    // callers must match each function's parameters exactly.
    class_addmethod(c, as_method(m_settext), "settext", A_CANT, 0);
    class_addmethod(c, as_method(m_appendtext), "appendtext", A_CANT, 0);
    class_addmethod(c, as_method(m_prependtext), "prependtext", A_CANT, 0);
    class_addmethod(c, as_method(m_gettextptr), "gettextptr", A_CANT, 0);
    class_addmethod(c, as_method(m_getptr), "getptr", A_CANT, 0);
    class_addmethod(c, as_method(m_getptr_forview), "getptr_forview", A_CANT, 0);
    class_addmethod(c, as_method(m_resizetextbuffer), "resizetextbuffer", A_CANT, 0);
    class_addmethod(c, as_method(m_seteditview), "seteditview", A_CANT, 0);
    class_addmethod(c, as_method(m_createfont), "createfont", A_CANT, 0);
    class_addmethod(c, as_method(m_newtextlayout), "newtextlayout", A_CANT, 0);
    class_addmethod(c, as_method(m_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(m_getlayoutinfo), "getlayoutinfo", A_CANT, 0);
    class_addmethod(c, as_method(m_appendtodictionary), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    // Registered in the "nobox" name space, so it is not offered as a box of its own. On failure
    // the class is freed and s_class stays null.
    if (class_register(y.nobox, c) != 0) {
        class_free(c);
        return;
    }
    s_class = c;
}

} // extern "C"
