// Text editing of boxes: see textfieldcomponent.h.
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatchercontroller.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

// A text field that is null, as for a box without one, reads as having the flag off.
bool tf_flag(t_object *tf, const char *name) { return tf && object_attr_getchar(tf, gensym(name)) != 0; }

// The order is left, top, right, bottom, as the callers use it. The four values are zeroed first,
// so a null text field has no margins.
void tf_margins(t_object *tf, double m[4]) {
    m[0] = m[1] = m[2] = m[3] = 0;
    if (!tf) return;
    long n = 4;
    double *pm = m;
    object_attr_getdouble_array(tf, gensym("textmargins"), n, pm);
}

using LayoutInfoFn = void *(*)(t_object *, t_atom_long, double *, double *, t_atom_long *, double *, double *);
using KeyFilterFn = void *(*)(t_object *, t_object *, t_atom_long *, t_atom_long *, t_atom_long *);
using TextFn = void *(*)(t_object *, const char *);
using VoidFn = void *(*)(t_object *);
using ViewFn = void *(*)(t_object *, t_object *);
using CharFn = void *(*)(t_object *, t_atom_long, t_atom_long, const char *);

// The message is looked up by name and skipped if the text field has no such method. A null view
// is passed on as it is; abandonEdit uses that to say that no view is editing any more.
void send_view(t_object *tf, const char *msg, t_object *view) {
    if (method m = tf ? zgetfn(tf, gensym(msg)) : nullptr) reinterpret_cast<ViewFn>(m)(tf, view);
}

// Asks the text field for its text as seen by a view, or with a null view. The result is never
// null. The pointer is not owned here, and the callers copy it into a juce::String at once.
const char *tf_text_for(t_object *tf, t_object *view) {
    method m = tf ? zgetfn(tf, gensym("getptr_forview")) : nullptr;
    const char *t = m ? static_cast<const char *>(reinterpret_cast<ViewFn>(m)(tf, view)) : nullptr;
    return t ? t : "";
}

// Modifier bits of the key filter, as the box's objects read them.
enum : t_atom_long { kShiftBit = 1, kCommandBit = 2, kAltBit = 4, kCtrlBit = 8 };

// On Windows and Linux JUCE treats Ctrl as the Command key, so one press answers to both tests.
// The Ctrl bit is left out then, and the press reads as 2 rather than 2 + 8 = 10.
t_atom_long key_mods(const juce::ModifierKeys &m) {
    return (m.isShiftDown() ? kShiftBit : 0) | (m.isCommandDown() ? kCommandBit : 0) | (m.isAltDown() ? kAltBit : 0) |
           (m.isCtrlDown() && !m.isCommandDown() ? kCtrlBit : 0);
}
juce::ModifierKeys mods_of(t_atom_long bits) {
    int f = 0;
    if (bits & kShiftBit) f |= juce::ModifierKeys::shiftModifier;
    if (bits & kCommandBit) f |= juce::ModifierKeys::commandModifier;
    if (bits & kAltBit) f |= juce::ModifierKeys::altModifier;
    if (bits & kCtrlBit) f |= juce::ModifierKeys::ctrlModifier;
    return juce::ModifierKeys(f);
}

// Both must agree: the user's preference and the flag of this text field.
bool autofix_on(t_object *tf) { return preferences_getlong("autofixwidth") != 0 && tf_flag(tf, "autofixwidth"); }

} // namespace

// ---- The editor. ----

TextfieldTextEditor::TextfieldTextEditor(BoxComponent *o, TextfieldComponent *tc)
    : juce::TextEditor("box text"), owner(o), textfieldComponent(tc) {}

void TextfieldTextEditor::mouseDown(const juce::MouseEvent &e) {
    // The base class goes first, because it moves the caret to the click, and the caret is what
    // tells which character was hit.
    juce::TextEditor::mouseDown(e);
    if (!owner || isEmpty()) return;
    const juce::String text = getText();
    int index = getCaretPosition();
    // A click past the end leaves the caret after the last character, so the index is clamped to a
    // real one. In "foo bar" the caret is 7, the character is the "r" at 6, and the loops widen it
    // to 4..7, "bar". The text is not empty here, so the clamp cannot give -1.
    const int at = std::min(index, text.length() - 1);
    const juce::juce_wchar ch = text[at];
    int start = at, end = at;
    auto word_char = [](juce::juce_wchar c) { return !juce::CharacterFunctions::isWhitespace(c); };
    while (start > 0 && word_char(text[start - 1])) --start;
    while (end < text.length() && word_char(text[end])) ++end;
    const juce::String word = word_char(ch) ? text.substring(start, end) : juce::String();
    // The box gets the caret position itself, not the clamped index, so the number can equal the
    // text's length. A click on white space passes an empty word.
    owner->textfieldComponentMouseDownOnCharacter(index, static_cast<int>(ch), word);
}

bool TextfieldTextEditor::keyPressed(const juce::KeyPress &key) {
    // "k" is the key as the box's filter may rewrite it, while "key" stays as it was typed. The
    // two SafePointers are needed because the filter and the text notifications run code of the
    // box's object, which can delete the box and this editor.
    juce::KeyPress k = key;
    juce::Component::SafePointer<TextfieldTextEditor> self(this);
    juce::Component::SafePointer<BoxComponent> box(owner);
    // While the completion list shows, Space accepts the offer: a space
    // goes after the whole text and the list closes; Up and Down move the
    // list's choice.
    if (AutoCompletionComponent *ac = textfieldComponent->getCompletion()) {
        if (key.getKeyCode() == ' ' && key.getTextCharacter() == ' ' && !key.getModifiers().isAnyModifierKeyDown() &&
            ac->isOnDesktop()) {
            setCaretPosition(getTotalNumChars());
            insertTextAtCaret(" ");
            setCaretPosition(getTotalNumChars());
            ac->removeListBox();
            return true;
        }
        if ((key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey) &&
            ac->listBoxVisible()) {
            ac->notifyKeyPressed(key);
            return true;
        }
    }
    // The box's object may rewrite or swallow the key.
    if (!box || !box->keyPressedFilter(k)) return true;
    // The filter has just run the object's code, so both are tested before a member is touched.
    // The key counts as used, since there is no editor left to take it.
    if (!self || !box) return true;
    t_object *tf = textfieldComponent->getTextfield();
    bool wantsReturn = tf_flag(tf, "wantsreturn");
    const bool wantsTab = tf_flag(tf, "wantstab");
    // Shift turns the meaning of Return around: a field that takes returns ends its edit, and one
    // that does not gets a line break. Shift is then removed from the key, or the "plain" test
    // below would not recognise it as a Return.
    if (k.getKeyCode() == juce::KeyPress::returnKey && k.getModifiers().isShiftDown()) {
        wantsReturn = !wantsReturn;
        k = juce::KeyPress(juce::KeyPress::returnKey);
    }
    const bool plain = !k.getModifiers().isAnyModifierKeyDown();
    const bool isReturn = plain && k.getKeyCode() == juce::KeyPress::returnKey;
    const bool isTab = plain && k.getKeyCode() == juce::KeyPress::tabKey;
    if ((isReturn && !wantsReturn) || (isTab && !wantsTab)) {
        PatcherComponent *pc = box->getPatcherComponent();
        // In a locked patcher the edit just ends: no box is selected and the focus is not moved
        // from here.
        if (pc->getLocked()) {
            box->endEdit();
            return true;
        }
        // Ending the edit may replace the box: it is found again by its
        // moniker afterwards.
        t_object *patcher = pc->getPatcher();
        // The moniker has to be taken before the edit ends, while the box pointer is still good.
        // It is freed below in both cases, Return and Tab.
        t_object *moniker = jpatcher_monikerforobject(patcher, box->getBox());
        box->endEdit();
        if (moniker) {
            // Only Return leaves the box selected; Tab just ends the edit. If the moniker no
            // longer leads to a box with a component, the selection stays as it was.
            if (isReturn) {
                t_object *now = jpatcher_objectformoniker(patcher, moniker);
                if (BoxComponent *bc = now ? pc->boxComponentFromBox(now) : nullptr) {
                    pc->getBoxSelection().deselectAll();
                    pc->getLineSelection().deselectAll();
                    pc->getBoxSelection().addToSelection(bc);
                }
            }
            object_free(moniker);
        }
        juce::Component *focused = juce::Component::getCurrentlyFocusedComponent();
        // The patcher component takes the focus only from one of its own children, so a focus that
        // has moved to something else is left there.
        if (focused && focused != pc && pc->isParentOf(focused) && pc->isShowing()) pc->grabKeyboardFocus();
        return true;
    }
    // Undo and redo go through the edit's own history; cut and paste are
    // told to the object as the menu's would be.
    const juce::ModifierKeys km = k.getModifiers();
    // Lower case makes the comparisons below work whether or not Shift is part of the press.
    const int code = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(k.getKeyCode()));
    if (km.isCommandDown() && !km.isAltDown() && (code == 'z' || code == 'y')) {
        // Command-Y and Command-Shift-Z redo, Command-Z undoes.
        const bool redo = code == 'y' || km.isShiftDown();
        if (redo ? textfieldComponent->redoTextEditing() : textfieldComponent->undoTextEditing())
            if (box) box->textfieldComponentNotifyTextChangedFromMenuCommand();
        // The key is used up even when there was no step to take. Passed on, it would reach the
        // undo built into the JUCE editor, which knows nothing of the histories kept here.
        return true;
    }
    if (km.isCommandDown() && !km.isAltDown() && !km.isShiftDown() && (code == 'x' || code == 'v')) {
        // The text is compared because the key may change nothing, for example in a read-only
        // field or with nothing to paste. The object is told only of a real change, and "self" is
        // tested before the text is read again.
        const juce::String before = getText();
        const bool used = juce::TextEditor::keyPressed(k);
        if (self && box && getText() != before) box->textfieldComponentNotifyTextChangedFromMenuCommand();
        return used;
    }
    // Only a field that wants returns gets here, as the others have ended their edit above. The
    // same goes for tabs below.
    if (isReturn) {
        insertTextAtCaret("\n");
        return true;
    }
    if (isTab) {
        insertTextAtCaret("\t");
        return true;
    }
    const bool used = juce::TextEditor::keyPressed(k);
    // Completion sees the key after the editor has handled it, so it works on the new text. A
    // typed Tab is kept from it, judged by the key before the filter.
    if (self && box && key.getKeyCode() != juce::KeyPress::tabKey) textfieldComponent->editorKeyPressed(k);
    return used;
}

// ---- The text field component. ----

TextfieldComponent::TextfieldComponent(BoxComponent *o)
    : owner(o), textfield(jbox_get_textfield(o->getBox())) {
    // Read once, when the component is made. It decides whether changes are announced and entered
    // through the patcher controller or only handed to the box's object.
    undoSupport = tf_flag(textfield, "editwhenunlocked");
    setMouseCursor(juce::MouseCursor::IBeamCursor);
    updateMouseInterception();
}

// An edit still open is dropped without entering its text. The owner is used on the way, so it
// must still be alive here.
TextfieldComponent::~TextfieldComponent() { abandonEdit(); }

// Gives the text area in canvas units by converting the corners of the box back from pixels. The
// text sits 3 units inside the box plus its margins: a box 100 wide with margins 2 and 4 leaves
// 100 - (2 + 4 + 6) = 88. A box without a parent gives all zeros.
void TextfieldComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) const {
    x = y = w = h = 0;
    if (!owner->getParentComponent()) return;
    PatcherComponent *pc = owner->getPatcherComponent();
    const auto b = owner->getBoundsInParent();
    double l = 0, t = 0, r = 0, bt = 0;
    pc->componentPositionToCanvas(owner->getParentComponent(), b.getX(), b.getY(), &l, &t);
    pc->componentPositionToCanvas(owner->getParentComponent(), b.getRight(), b.getBottom(), &r, &bt);
    double m[4];
    tf_margins(textfield, m);
    x = l + 3 + m[0];
    y = t + 3 + m[1];
    w = (r - l) - (m[0] + m[2] + 6);
    h = (bt - t) - (m[1] + m[3] + 6);
}

// The same inset as in getBoundsCanvasRelative, but in pixels and relative to the box. A margin of
// 2 at zoom 2 gives (3 + 2) * 2 = 10 pixels. A box smaller than its insets gets an area of size 0,
// not a negative one.
void TextfieldComponent::place() {
    const double z = owner->getPatcherComponent()->getZoomFactor();
    double m[4];
    tf_margins(textfield, m);
    const int l = static_cast<int>(std::lround((3 + m[0]) * z)), t = static_cast<int>(std::lround((3 + m[1]) * z));
    const int r = static_cast<int>(std::lround((3 + m[2]) * z)), b = static_cast<int>(std::lround((3 + m[3]) * z));
    setBounds(l, t, std::max(0, owner->getWidth() - l - r), std::max(0, owner->getHeight() - t - b));
}

void TextfieldComponent::resized() {
    if (!editor) return;
    editor->setBounds(getLocalBounds());
    // The font size contains the zoom factor, so it is set again whenever the component is laid
    // out.
    applyFont();
}

// While no edit is open, clicks pass through to the box, except in a locked patcher where the
// field starts its edit on a click. It has to be called again whenever the editor comes or goes.
void TextfieldComponent::updateMouseInterception() {
    const bool takes = editor || (owner->getPatcherComponent()->getLocked() && tf_flag(textfield, "editonclick"));
    setInterceptsMouseClicks(takes, takes);
}

// Copies the text field's attributes to the editor, which must exist. It runs at the start of an
// edit and again when the box changes during one.
void TextfieldComponent::applySettings() {
    editor->setPopupMenuEnabled(false);
    editor->setReadOnly(tf_flag(textfield, "readonly"));
    editor->setMultiLine(true, tf_flag(textfield, "wordwrap"));
    editor->setReturnKeyStartsNewLine(true);
    editor->setTabKeyUsedAsCharacter(true);
    editor->setScrollbarsShown(false);
    editor->setScrollToShowCursor(tf_flag(textfield, "autoscroll"));
    const t_atom_long j = textfield ? object_attr_getlong(textfield, gensym("justification")) : 0;
    // Bit 2 means right and bit 4 centred, and right wins if both are set; with neither the text
    // is left-aligned. Vertically, 16 means bottom and 32 centred, and otherwise the text starts
    // at the top.
    int flags = (j & 2) ? juce::Justification::right : (j & 4) ? juce::Justification::horizontallyCentred
                                                               : juce::Justification::left;
    flags |= (j & 16) ? juce::Justification::bottom : (j & 32) ? juce::Justification::verticallyCentred
                                                               : juce::Justification::top;
    editor->setJustification(juce::Justification(flags));
    t_jrgba c{0, 0, 0, 1};
    if (textfield) object_attr_getjrgba(textfield, gensym("textcolor"), &c);
    // Clamps a colour part to 0..1 before scaling, so a value out of range cannot wrap around in
    // the byte: 1.2 gives 255, and 0.5 gives 127.
    auto byte = [](double v) { return static_cast<juce::uint8>(std::clamp(v, 0.0, 1.0) * 255); };
    editor->setColour(juce::TextEditor::textColourId,
                      juce::Colour(byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)));
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);
    editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentWhite);
    editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
}

void TextfieldComponent::applyFont() {
    t_object *box = owner->getBox();
    t_symbol *name = jbox_get_fontname(box);
    const char *fname = name && name->s_name[0] ? name->s_name : "Courier";
    // The editor draws in screen pixels, so the box's size is multiplied by the zoom: 12 points at
    // 150 percent and a font scale of 1 give 18. The result is kept at 1 or more below, even at a
    // very small zoom.
    const double size = jbox_get_fontsize(box) * owner->getPatcherComponent()->getZoomFactor() * jgraphics_getfontscale();
    const t_atom_long face = jbox_get_fontface(box);
    int style = juce::Font::plain;
    // The face is a number from 0 to 3: 1 is bold, 2 italic and 3 both. Other values are drawn
    // plain.
    if (face == 1 || face == 3) style |= juce::Font::bold;
    if (face == 2 || face == 3) style |= juce::Font::italic;
    const juce::Font f(fname, static_cast<float>(std::max(1.0, size)), style);
    // Selection and caret are saved and put back around the font change, so that zooming during an
    // edit does not lose the user's place.
    const auto sel = editor->getHighlightedRegion();
    const int caret = editor->getCaretPosition();
    editor->applyFontToAllText(f, true);
    if (sel.getLength() > 0) {
        editor->setHighlightedRegion(sel);
    } else {
        editor->setCaretPosition(caret);
    }
}

void TextfieldComponent::applyText() {
    // The last argument tells the editor to send no change message. Text that comes from the
    // object is therefore neither recorded as an undo step nor sent back to it.
    editor->setText(juce::String::fromUTF8(tf_text_for(textfield, nullptr)), false);
}

void TextfieldComponent::beginEdit(const juce::KeyPress *key) {
    // An edit that is already open is not started again, which would lose its text and history; it
    // only gets the focus back. The key passed in is not used then.
    if (editor) {
        if (editor->isShowing()) editor->grabKeyboardFocus();
        return;
    }
    PatcherComponent *pc = owner->getPatcherComponent();
    t_object *view = pc->getPatcherView();
    const bool selectAll = tf_flag(textfield, "selectallonedit");
    place();
    editor = std::make_unique<TextfieldTextEditor>(owner, this);
    editor->setIndents(0, 0);
    editor->setBorder(juce::BorderSize<int>(0));
    addAndMakeVisible(editor.get());
    editor->addListener(this);
    applySettings();
    editor->setBounds(getLocalBounds());
    editor->setText(juce::String::fromUTF8(tf_text_for(textfield, view)), false);
    // The starting text is the base for the history: the first change pushes this text as the step
    // to go back to.
    toldText = editor->getText();
    undoTexts.clear();
    redoTexts.clear();
    applyFont();
    // A box that offers completion gets its list, placed on the screen
    // below the editor at the text's left edge.
    if (t_object *completer = jbox_get_autocompletion(owner->getBox())) {
        completion = std::make_unique<AutoCompletionComponent>(editor.get(), completer);
        completion->setTopLeftPosition(localPointToGlobal(juce::Point<int>(0, editor->getBottom() + 4)));
    }
    if (selectAll) editor->selectAll();
    editor->setCaretVisible(true);
    updateMouseInterception();
    if (editor->isShowing()) editor->grabKeyboardFocus();
    changed = false;
    // The key that opened the edit is typed into the new editor, so the first letter is not lost.
    // Return is left out, because here it only opens the edit; passed on, it would end it again or
    // add a line break.
    if (key && key->getKeyCode() != juce::KeyPress::returnKey) {
        juce::Component::SafePointer<TextfieldComponent> self(this);
        editor->keyPressed(*key);
        // The key goes through the box's filter and text notification, which can close the edit or
        // delete this component.
        if (!self || !editor) return;
    }
    send_view(textfield, "seteditview", view);
    // The box being edited is read before this one takes its place, and its edit is ended first,
    // so its text is entered and only one box at a time is recorded as being edited.
    BoxComponent *previous = pc->getCurrentEditBoxComponent();
    if (previous && previous != owner) previous->endEdit();
    pc->setCurrentEditBox(owner);
}

// Reloads attributes, text and font after the box has changed during an edit. The font comes last
// so that it also covers the text just set.
void TextfieldComponent::somethingChanged() {
    if (!editor) return;
    applySettings();
    editor->setBounds(getLocalBounds());
    applyText();
    applyFont();
}

void TextfieldComponent::showAutocompletion() {
    if (completion) completion->tryToComplete();
}

void TextfieldComponent::editorKeyPressed(const juce::KeyPress &key) {
    if (completion) completion->notifyKeyPressed(key);
}

void TextfieldComponent::abandonEdit() {
    if (!editor) return;
    // The completion list was made with a pointer to the editor, so it goes first. The listener is
    // removed before the editor is deleted, so no further change message arrives.
    completion.reset();
    editor->removeListener(this);
    editor.reset();
    PatcherComponent *pc = owner->getPatcherComponent();
    // The record is cleared only if it still names this box, so the edit of another box is not
    // forgotten.
    if (pc->getCurrentEditBoxComponent() == owner) pc->setCurrentEditBox(nullptr);
    send_view(textfield, "seteditview", nullptr);
    changed = false;
}

void TextfieldComponent::endEdit() {
    if (!editor) return;
    // A change the editor has not told yet is entered too.
    juce::Component::SafePointer<TextfieldComponent> self(this);
    // Reporting the change runs the object's "settext", which can delete this component or close
    // the edit, so both are tested again afterwards.
    flushPendingChange();
    if (!self || !editor) return;
    PatcherComponent *pc = owner->getPatcherComponent();
    t_object *view = pc->getPatcherView();
    // Copied because abandonEdit resets the flag. An edit in which nothing was typed ends without
    // entering text, so it leaves no undo step and does not rebuild the box.
    const bool commit = changed;
    abandonEdit();
    updateMouseInterception();
    if (!commit) return;
    // In a locked patcher the width is not fixed by default. Holding Alt while the edit ends
    // inverts the choice in both cases.
    bool fixwidth = pc->getLocked() ? false : autofix_on(textfield);
    if (juce::ModifierKeys::currentModifiers.isAltDown()) fixwidth = !fixwidth;
    // The entry may free this component with its box: everything needed
    // afterwards is copied first.
    t_object *box = owner->getBox();
    t_object *ctl = pc->getPatcherController();
    juce::Component::SafePointer<PatcherComponent> patcherComponent(pc);
    if (undoSupport && ctl) {
        t_atom a;
        atom_setobj(&a, box);
        // The controller is given the view only for the length of this call. It is set back to
        // null so that later commands do not act on the view of this edit.
        jpatchercontroller_setpatcherview(ctl, view);
        jpatchercontroller_entertext(ctl, &a, fixwidth ? 1 : 0, nullptr);
        jpatchercontroller_setpatcherview(ctl, nullptr);
    } else if (method m = zgetfn(box, gensym("enter"))) {
        reinterpret_cast<VoidFn>(m)(box);
    }
    // The SafePointer shows whether the patcher component has outlived the entry; only then is the
    // view, which was read from it, still used.
    if (patcherComponent && view) object_method(view, gensym("updatefind"));
}

void TextfieldComponent::mouseDown(const juce::MouseEvent &e) {
    if (!editor) {
        if (tf_flag(textfield, "editonclick")) {
            // Set before the edit starts, so that the release of this same click can be told from
            // later ones.
            editStartedByClick = true;
            owner->beginEdit(nullptr);
        }
        return;
    }
    // The press landed on this component, so its event is converted to the editor's coordinates
    // and handed on. Drag and release do the same, which lets the click that opened the edit go on
    // to drag a selection.
    editor->mouseDown(e.getEventRelativeTo(editor.get()));
}

void TextfieldComponent::mouseDrag(const juce::MouseEvent &e) {
    if (editor) editor->mouseDrag(e.getEventRelativeTo(editor.get()));
}

void TextfieldComponent::mouseUp(const juce::MouseEvent &e) {
    if (editor) {
        editor->mouseUp(e.getEventRelativeTo(editor.get()));
        // Selects the whole text once the editor has handled the release. It applies only to the
        // click that opened the edit: a drag keeps the part it selected, and later clicks place
        // the caret as usual.
        if (tf_flag(textfield, "selectallonedit") && editStartedByClick && !e.mouseWasDraggedSinceMouseDown()) {
            editor->setHighlightedRegion({0, editor->getTotalNumChars()});
        }
    }
    editStartedByClick = false;
}

// JUCE's editor posts its change message, so the text can be newer than what the listener has
// heard. The handler is called directly here; when the posted message arrives later, it finds the
// text equal to toldText and does nothing.
void TextfieldComponent::flushPendingChange() {
    if (pending()) textEditorTextChanged(*editor);
}

// The text goes back (or forward) one step; the caret is left after the
// part that differs.
bool TextfieldComponent::restoreText(std::vector<juce::String> &from, std::vector<juce::String> &to) {
    if (!editor || editor->isReadOnly()) return false;
    juce::Component::SafePointer<TextfieldComponent> self(this);
    // Typing that has not been told yet becomes a step of its own first; otherwise it would be
    // missing from the history. The "from" list is tested only afterwards, since this can add to
    // it or empty it.
    flushPendingChange();
    if (!self || !editor || from.empty()) return false;
    const juce::String now = editor->getText(), text = from.back();
    from.pop_back();
    to.push_back(now);
    // Counts the characters the two texts share at their end. Going from "abcd" back to "abd" they
    // share "d", so the suffix is 1 and the caret goes to 3 - 1 = 2, after "ab". The count stops
    // at the shorter text's length.
    int suffix = 0;
    const int shorter = std::min(now.length(), text.length());
    while (suffix < shorter && now[now.length() - 1 - suffix] == text[text.length() - 1 - suffix]) ++suffix;
    // Set before the text is replaced, so a change message that is still on its way finds nothing
    // new and does not record the restored text as another step.
    toldText = text;
    editor->setText(text, false);
    applyFont();
    editor->setCaretPosition(text.length() - suffix);
    // The handler is called by hand, because the text was set silently. While "restoring" is true
    // it skips the history, which would otherwise gain a step and lose the redo list, but the box
    // still hears of the change.
    restoring = true;
    textEditorTextChanged(*editor);
    // The object's reaction to the text may have deleted this component, so the flag is written
    // only if it is still there.
    if (self) restoring = false;
    return true;
}

bool TextfieldComponent::undoTextEditing() { return restoreText(undoTexts, redoTexts); }
bool TextfieldComponent::redoTextEditing() { return restoreText(redoTexts, undoTexts); }

void TextfieldComponent::textEditorTextChanged(juce::TextEditor &) {
    if (!editor) return;
    const juce::String text = editor->getText();
    if (!restoring) {
        // A change told late (or twice) is one step, or none.
        if (text == toldText) return;
        // The text before the change is what gets pushed, and a new change makes the redo steps
        // meaningless. Typing "b" after "a" pushes "a" and makes "ab" the told text.
        undoTexts.push_back(toldText);
        redoTexts.clear();
        toldText = text;
    }
    PatcherComponent *pc = owner->getPatcherComponent();
    // The controller is told once per edit, at the first real change, so opening and closing a box
    // without typing starts nothing. The flag set below keeps later changes from repeating it.
    if (!changed && undoSupport)
        if (t_object *ctl = pc->getPatcherController()) {
            t_atom a;
            atom_setobj(&a, owner->getBox());
            jpatchercontroller_beginentertext(ctl, &a);
        }
    changed = true;
    // This comes last because it runs the object's code, after which this component may be gone.
    // The UTF-8 pointer belongs to the local string and is good only during the call.
    owner->textfieldComponentNotifyTextChanged(text.toRawUTF8());
}

void TextfieldComponent::textEditorReturnKeyPressed(juce::TextEditor &) { owner->endEdit(); }

// ---- The box component's side. ----

bool BoxComponent::isEditing() const { return textfieldComponent && textfieldComponent->isEditing(); }

// Returns false if the box has no text field, or if the patcher is unlocked and the field is not
// editable there. Otherwise the edit is started, or an open one gets the focus. The text field
// component is made at the first edit and used again for later ones.
bool BoxComponent::beginEdit(const juce::KeyPress *key) {
    t_object *tf = jbox_get_textfield(box);
    if (!tf) return false;
    if (!patcherComponent->getLocked() && !tf_flag(tf, "editwhenunlocked")) return false;
    if (!textfieldComponent) {
        textfieldComponent = new TextfieldComponent(this);
        addAndMakeVisible(textfieldComponent);
    }
    // The box itself stops asking for the keyboard, so that a click on its frame does not take the
    // focus from the editor inside it.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    textfieldComponent->beginEdit(key);
    repaint();
    return true;
}

void BoxComponent::endEdit() {
    if (!textfieldComponent) return;
    notify_canhilite(patcherComponent->getLocked());
    // Has to be asked before the edit ends: the focus is normally in the editor, a child of this
    // box, and the editor is deleted on the way.
    const bool hadFocus = hasKeyboardFocus(true);
    juce::Component::SafePointer<BoxComponent> self(this);
    juce::Component::SafePointer<PatcherComponent> pc(patcherComponent);
    textfieldComponent->endEdit();
    if (!self) {
        // The entered text replaced the box (a new or retyped object box),
        // and the focus went with its component: the editor takes it, so
        // that the next key reaches it without a click.
        if (hadFocus && pc && !pc->getLocked() && pc->isShowing() && !juce::Component::getCurrentlyFocusedComponent())
            pc->grabKeyboardFocus();
        return;
    }
    repaint();
    // If the edit had the keyboard, it goes to the box where the box wants it and to the patcher
    // component otherwise. An edit that did not have the focus moves nothing.
    if (hadFocus && isShowing()) {
        if (getWantsKeyboardFocus()) grabKeyboardFocus();
        else if (patcherComponent->isShowing()) patcherComponent->grabKeyboardFocus();
    }
}

// Lets the box's object see a key before the editor does. Key code, modifiers and character are
// passed by address, so the object can change them, and the key is rebuilt from what comes back. A
// null result swallows the key; an object without a filter lets it through unchanged.
bool BoxComponent::keyPressedFilter(juce::KeyPress &key) {
    method m = zgetfn(box, gensym("keyfilter"));
    if (!m) return true;
    t_atom_long code = key.getKeyCode();
    t_atom_long mods = key_mods(key.getModifiers());
    t_atom_long ch = static_cast<t_atom_long>(key.getTextCharacter());
    const bool keep = reinterpret_cast<KeyFilterFn>(m)(box, patcherComponent->getPatcherView(), &code, &mods, &ch) != nullptr;
    if (!keep) return false;
    key = juce::KeyPress(static_cast<int>(code), mods_of(mods), static_cast<juce::juce_wchar>(ch));
    return true;
}

void BoxComponent::textfieldComponentNotifyTextChanged(const char *text) {
    // The object gets the new text before the layout is measured below, so that the measurement
    // can follow what was just typed.
    if (method m = zgetfn(box, gensym("settext"))) reinterpret_cast<TextFn>(m)(box, text);
    t_object *tf = jbox_get_textfield(box);
    if (tf_flag(tf, "editwhenunlocked")) {
        t_object *view = patcherComponent->getPatcherView();
        t_rect r{0, 0, 0, 0};
        jbox_get_rect_for_view(box, view, &r);
        double limit = r.width;
        if (autofix_on(tf)) {
            double vis[4] = {0, 0, 0, 0};
            long n = 4;
            double *pv = vis;
            if (view) object_attr_getdouble_array(view, gensym("visiblecanvasrect"), n, pv);
            // With autofix the text may run to 5 units before the right edge of the visible
            // canvas, but no wider than 600. With 0 to 800 visible, a box at x = 300 gets 800 -
            // 300 - 5 = 495, and one at x = 100 would get 695 and is held to 600. Without autofix
            // the limit is the box's present width.
            limit = std::min(600.0, vis[0] + vis[2] - r.x - 5);
        }
        method li = zgetfn(tf, gensym("getlayoutinfo"));
        if (li) {
            double w = limit, h = r.height, minw = 0, minh = 0;
            t_atom_long lines = 0;
            reinterpret_cast<LayoutInfoFn>(li)(tf, 1, &w, &h, &lines, &minw, &minh);
            // Width and height go in as the room offered and come back as the room used. If the
            // smallest possible width is more than the box has, the box is widened to it and the
            // text measured again, since the line breaks and the height depend on the width.
            if (minw > r.width) {
                r.width = minw;
                w = minw;
                h = r.height;
                reinterpret_cast<LayoutInfoFn>(li)(tf, 1, &w, &h, &lines, &minw, &minh);
            }
            // During typing the box only gets wider, never narrower: a text 120 wide in a box of
            // 100 makes it 120 + 3 = 123, and a shorter text leaves the width alone. The height
            // follows the text both ways.
            if (w > r.width) r.width = w + 3;
            r.height = std::max(h, minh);
            jbox_set_rect_for_view(box, view, &r);
        }
    }
    updateComponentBounds();
    if (annotationShown) showAnnotation();
}

void BoxComponent::textfieldComponentNotifyTextChangedFromMenuCommand() {
    if (method m = zgetfn(box, gensym("textchangedfrommenu"))) reinterpret_cast<VoidFn>(m)(box);
}

// Passes the click on to the object, if it has a method for it. The word's UTF-8 pointer is good
// only during the call.
void BoxComponent::textfieldComponentMouseDownOnCharacter(int index, int character, const juce::String &word) {
    if (method m = zgetfn(box, gensym("mousedownonchar")))
        reinterpret_cast<CharFn>(m)(box, index, character, word.toRawUTF8());
}

namespace {
// Null both for a box that has never been edited and for one whose edit is over, so the callers
// below do nothing outside an edit.
TextfieldTextEditor *BoxComponent_editor(const BoxComponent *bc) {
    TextfieldComponent *tc = bc->getTextfieldComponent();
    return tc ? tc->getTextEditor() : nullptr;
}
} // namespace

void BoxComponent::setTextHighlightedRegion(int start, int length) {
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) {
        // A negative length means up to the end of the text. Start 3 with length 4 selects the
        // characters from 3 up to, but not including, 7.
        const int end = length < 0 ? ed->getTotalNumChars() : start + length;
        ed->setHighlightedRegion({start, end});
    }
}

void BoxComponent::setTextCaretPosition(int position) {
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) ed->setCaretPosition(position);
}

// Replaces the whole text of the open edit, not just the selection, and leaves the caret at the
// end. It returns false, with nothing changed, if the box is not being edited or the text is null.
bool BoxComponent::insertText(const char *text) {
    TextfieldTextEditor *ed = BoxComponent_editor(this);
    if (!ed || !text) return false;
    ed->clear();
    ed->setCaretPosition(0);
    ed->insertTextAtCaret(juce::String::fromUTF8(text));
    ed->setCaretPosition(ed->getTotalNumChars());
    return true;
}

void BoxComponent::showAutocompletion() {
    // Completion is offered only in an unlocked patcher, and the text field component ignores the
    // call if this edit has no completion list.
    if (!patcherComponent->getLocked() && textfieldComponent) textfieldComponent->showAutocompletion();
}

void BoxComponent::editorKeyPressed(const juce::KeyPress &key) {
    if (textfieldComponent) textfieldComponent->editorKeyPressed(key);
}

bool BoxComponent::canCutOrCopyTextEditing() const {
    return textfieldComponent && textfieldComponent->canCutOrCopy();
}
bool BoxComponent::canSelectAllTextEditing() const {
    return textfieldComponent && textfieldComponent->canSelectAll();
}

void BoxComponent::menu_cut() {
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) {
        // JUCE's cut() only deletes the selection and does not touch the clipboard, so the copy
        // has to be made first.
        ed->copy();
        ed->cut();
        textfieldComponentNotifyTextChangedFromMenuCommand();
    }
}
void BoxComponent::menu_copy() {
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) ed->copy();
}
void BoxComponent::menu_paste() {
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) {
        ed->paste();
        textfieldComponentNotifyTextChangedFromMenuCommand();
    }
}
void BoxComponent::menu_selectall() {
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) ed->selectAll();
}
void BoxComponent::menu_clear() {
    // Sent as a Delete key, so it passes the box's key filter like a typed one. With nothing
    // selected it removes the character after the caret.
    if (TextfieldTextEditor *ed = BoxComponent_editor(this)) ed->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
}
void BoxComponent::menu_undo() {
    if (textfieldComponent && textfieldComponent->isEditing()) {
        // Restoring a step tells the object of the new text, which can delete this box; the menu
        // notification is sent only if the box is still there. Redo below follows the same rule.
        juce::Component::SafePointer<BoxComponent> self(this);
        textfieldComponent->undoTextEditing();
        if (self) textfieldComponentNotifyTextChangedFromMenuCommand();
    }
}
void BoxComponent::menu_redo() {
    if (textfieldComponent && textfieldComponent->isEditing()) {
        juce::Component::SafePointer<BoxComponent> self(this);
        textfieldComponent->redoTextEditing();
        if (self) textfieldComponentNotifyTextChangedFromMenuCommand();
    }
}
bool BoxComponent::canUndoTextEditing() const {
    return textfieldComponent && textfieldComponent->canUndoTextEditing();
}
bool BoxComponent::canRedoTextEditing() const {
    return textfieldComponent && textfieldComponent->canRedoTextEditing();
}

// Ends the edit of the box recorded by TextfieldComponent::beginEdit and enters its text if it was
// changed. With no edit open it does nothing.
void PatcherComponent::endCurrentEdit() {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) bc->endEdit();
}

} // namespace zam_editor
