// The completion list of an edited object box: see autocompletion.h.
#include "jpatcherlib/editor/completion/autocompletion.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_prefs.h"
#include "zam/zam_refpage.h"

#include <algorithm>

namespace zam_editor {

namespace {
// Offers completions for a text editor in a desktop window of its own. notifyKeyPressed decides
// whether a key closes the list, moves the choice or leads to tryToComplete, which queries the
// completer, replaces the stored names and fills in the first through autocomplete. Clicks and
// selection changes in the list end in autocomplete too. names, count and typed come from the same
// query and must change together, since rows index names and typed marks where the filled-in part
// begins.
constexpr int kWidth = 200;
constexpr int kMaxRowsShown = 7;
} // namespace

AutoCompletionComponent::AutoCompletionComponent(juce::TextEditor *ed, t_object *c) : editor(ed), completer(c) {
    if (editor) editor->addListener(this);
    t_symbol *name = preferences_getsym("system_fontname");
    if (t_jfont *f = jfont_create(name && name->s_name[0] ? name->s_name : "", 0, 0, 12)) {
        // The font is copied by value, so the jfont can be destroyed straight after.
        if (const juce::Font *jf = jfont_get_juce_font(f)) font = *jf;
        jfont_destroy(f);
    }
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // The second argument asks for the events of nested children as well, so that moves over the
    // list's rows reach mouseMove.
    addMouseListener(this, true);
}

AutoCompletionComponent::~AutoCompletionComponent() {
    // With the counter at zero removeListBox acts at once; a removal put off until later would
    // come after this component is gone.
    inListCallback = 0;
    removeListBox();
    removeMouseListener(this);
    if (editor) editor->removeListener(this);
    if (names) sysmem_freeptr(names);
}

int AutoCompletionComponent::getRowHeight() const { return static_cast<int>(font.getHeight() + 3); }

void AutoCompletionComponent::updateComponentBounds() {
    // Ten names with rows of 15 pixels give 7 * 15 + 2 = 107, and the rest are reached by
    // scrolling. The 2 is the frame that paint draws, one pixel at the top and one at the bottom.
    const int h = static_cast<int>(std::min<t_atom_long>(count, kMaxRowsShown)) * getRowHeight() + 2;
    setSize(kWidth, h);
    if (list) list->setBounds(getLocalBounds().reduced(1));
}

void AutoCompletionComponent::doQuery(const char *text, t_atom_long *n, t_symbol ***out) {
    *n = 0;
    *out = nullptr;
    if (!completer) return;
    object_method(completer, gensym("autocompletion_query"), text, n, out);
    // An array that comes with no names is freed here, so the caller has one to free only when the
    // count is above zero.
    if (*n <= 0 && *out) {
        sysmem_freeptr(*out);
        *out = nullptr;
    }
}

void AutoCompletionComponent::tryToComplete() {
    if (!editor) return;
    const juce::String text = editor->getText();
    if (text.isEmpty()) {
        removeListBox();
        return;
    }
    t_atom_long n = 0;
    t_symbol **found = nullptr;
    doQuery(text.toRawUTF8(), &n, &found);
    if (n <= 0 || !found) {
        removeListBox();
        return;
    }
    // Below the editor at its left edge, where the editor is now (the box
    // grows with its text, the window may have moved).
    if (editor->isShowing()) setTopLeftPosition(editor->localPointToGlobal(juce::Point<int>(0, editor->getHeight() + 4)));
    if (!isOnDesktop()) {
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
        setAlwaysOnTop(true);
        setVisible(true);
    }
    if (!list) {
        list = std::make_unique<juce::ListBox>(juce::String(), this);
        list->setWantsKeyboardFocus(false);
        list->setMouseClickGrabsKeyboardFocus(false);
        list->setRowHeight(getRowHeight());
        list->setColour(juce::ListBox::backgroundColourId, juce::Colours::white);
        addAndMakeVisible(list.get());
    }
    // The array is owned here, so the previous one is freed before it is replaced. This comes
    // before updateContent, because the list then asks getNumRows for the new count.
    if (names) sysmem_freeptr(names);
    names = found;
    count = n;
    typed = text;
    list->updateContent();
    updateComponentBounds();
    selectRow(0);
    autocomplete(names[0]->s_name);
}

void AutoCompletionComponent::selectRow(int row) {
    if (!list) return;
    selecting = true;
    list->selectRow(row, false, true);
    selecting = false;
}

void AutoCompletionComponent::autocomplete(const char *name) {
    if (!editor || !name) return;
    const juce::String full = juce::String::fromUTF8(name);
    const int n = full.length(), t = typed.length(), total = editor->getTotalNumChars();
    // With "met" typed and "metro" offered, "ro" is inserted and positions 3 to 5 are selected. If
    // Down then picks "metronome", 3 to 5 is selected again and replaced by "ronome", so the typed
    // part stays as it was.
    editor->setHighlightedRegion({t, std::max(t, total)});
    if (n >= t) editor->insertTextAtCaret(full.substring(t));
    // The only offer is already typed in full, so there is nothing left to choose.
    if (n == t && count == 1) {
        removeListBox();
        return;
    }
    editor->setHighlightedRegion({t, std::max(t, n)});
    track(name);
}

void AutoCompletionComponent::removeListBox() {
    if (inListCallback > 0) {
        // From inside the list's own callback: once it has returned.
        juce::Component::SafePointer<AutoCompletionComponent> self(this);
        // The safe pointer turns null if this component is deleted before the message arrives, and
        // the call then does nothing.
        juce::MessageManager::callAsync([self] {
            if (self) self->removeListBox();
        });
        return;
    }
    // names and count keep their values after the list is gone, which is why notifyKeyPressed and
    // hover test list before using them.
    list.reset();
    if (isOnDesktop()) removeFromDesktop();
    setVisible(false);
}

void AutoCompletionComponent::notifyKeyPressed(const juce::KeyPress &key) {
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::escapeKey) {
        if (code == juce::KeyPress::backspaceKey) backspaced = true;
        removeListBox();
        return;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) {
        if (!list) return;
        const int r = list->getSelectedRow();
        const int to = code == juce::KeyPress::upKey ? r - 1 : r + 1;
        // The choice stops at both ends of the list and does not wrap around.
        if (r < 0 || to < 0 || to >= count) return;
        selectRow(to);
        autocomplete(names[to]->s_name);
        return;
    }
    const bool polite = preferences_getlong("politeautocompletion") != 0;
    // Nothing sets backspaced to false again, so with this preference on, one Backspace ends the
    // completion for the rest of this component's life.
    if (polite && backspaced) return;
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) return;
    if (key.getModifiers().isCommandDown()) return;
    if (key.getTextCharacter() == 0) return;
    tryToComplete();
}

void AutoCompletionComponent::track(const char *name) {
    auto *info = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(gensym(name)));
    t_symbol *digest = nullptr;
    if (info && dictionary_getsym(info, gensym("digest"), &digest) == 0 && digest) jclue_writetext(0, name, digest->s_name);
    else jclue_clear();
}

// A click on the list's window gives that window the display's focus, which
// the list refuses: the editor takes it back and the list stays.  Any other
// loss of the focus closes the list.
void AutoCompletionComponent::textEditorFocusLost(juce::TextEditor &) {
    juce::ComponentPeer *peer = isOnDesktop() ? getPeer() : nullptr;
    if (peer && peer->isFocused() && editor && editor->isShowing()) {
        editor->grabKeyboardFocus();
        return;
    }
    removeListBox();
}

void AutoCompletionComponent::paint(juce::Graphics &g) {
    g.setColour(juce::Colours::lightgrey);
    g.drawRect(getLocalBounds(), 1);
}

void AutoCompletionComponent::resized() {
    if (list) list->setBounds(getLocalBounds().reduced(1));
}

void AutoCompletionComponent::hover(const juce::MouseEvent &e) {
    if (!list) return;
    const auto at = e.getEventRelativeTo(list.get()).getPosition();
    const int row = list->getRowContainingPosition(at.x, at.y);
    // The class is looked up only when the row changes, not on each mouse move within it.
    if (row >= 0 && row < count && row != hovered) track(names[row]->s_name);
    hovered = row;
}

void AutoCompletionComponent::mouseMove(const juce::MouseEvent &e) { hover(e); }
void AutoCompletionComponent::mouseExit(const juce::MouseEvent &e) { hover(e); }

int AutoCompletionComponent::getNumRows() { return static_cast<int>(count); }

void AutoCompletionComponent::paintListBoxItem(int row, juce::Graphics &g, int width, int height, bool selected) {
    if (row < 0 || row >= count) return;
    if (selected) g.fillAll(juce::Colours::lightblue);
    g.setColour(juce::Colours::black);
    g.setFont(font);
    g.drawText(juce::String::fromUTF8(names[row]->s_name), 2, 0, width - 4, height, juce::Justification(33), true);
}

void AutoCompletionComponent::listBoxItemClicked(int row, const juce::MouseEvent &) {
    if (row < 0 || row >= count) return;
    // autocomplete may close the list, when its only name is already typed in full. The raised
    // counter puts that off until the list has returned from this callback.
    ++inListCallback;
    autocomplete(names[row]->s_name);
    --inListCallback;
}

void AutoCompletionComponent::listBoxItemDoubleClicked(int row, const juce::MouseEvent &) {
    if (row < 0 || row >= count) return;
    ++inListCallback;
    autocomplete(names[row]->s_name);
    // Called while the counter is still raised, so the list is not destroyed under its own
    // double-click handling.
    removeListBox();
    --inListCallback;
}

void AutoCompletionComponent::selectedRowsChanged(int row) {
    if (selecting || row < 0 || row >= count) return;
    ++inListCallback;
    autocomplete(names[row]->s_name);
    --inListCallback;
}

} // namespace zam_editor
