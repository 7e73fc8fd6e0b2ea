// The find bar: see findcomponent.h.
#include "jpatcherlib/editor/frame/findcomponent.h"

#include "zam/zam.h"
#include "zam/zam_fontinfo.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

juce::Font bar_font() { return juce::Font("Arial", 14.0f, juce::Font::plain); }

// A caption from the "find" labels of the interface file, or the built-in
// English one when the file has none.
juce::String caption(const char *id, const char *fallback) {
    const char *text = nullptr;
    // The lookup returns 0 on success. An entry that is present but empty also falls back, so a
    // button never ends up without a caption.
    if (localize_lookupstring(gensym("find"), gensym(id), &text) == 0 && text && *text)
        return juce::String::fromUTF8(text);
    return fallback;
}

// Sets the height to h as well as fitting the width, so the layout needs no separate height call.
void fit_button(juce::TextButton *b, int h) {
    if (b) b->changeWidthToFitText(h);
}

} // namespace

// A third of what the buttons and 32 pixels of margin leave, held between 100 and 250. With 220
// pixels of buttons, a bar of 800 gives 548 / 3 = 182, one of 300 gives 16 and is raised to 100,
// and one of 1200 gives 316 and is cut to 250.
int find_field_width(int w, int buttons) { return std::clamp((w - buttons - 32) / 3, 100, 250); }

// ---- The field. ----

FindComponentTextEditor::FindComponentTextEditor() : juce::TextEditor(juce::String(), 0) {
    // The base class would fill and outline a plain rectangle; with these colours transparent, the
    // rounded shape drawn in paint stays visible.
    setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // Keeps the text clear of the rounded left end.
    setIndents(15, 0);
    setFont(bar_font());
}

void FindComponentTextEditor::paint(juce::Graphics &g) {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // The radius follows the shorter side: a field of 200 by 20 gives min(80, 8) = 8. The inset of
    // 2 pixels below leaves room for the 1.4 pixel outline, which is centred on the edge and would
    // otherwise be clipped.
    const float corner = static_cast<float>(std::min(std::lround(0.4f * w), std::lround(0.4f * h)));
    const juce::Rectangle<float> r(2.0f, 2.0f, w - 4.0f, h - 4.0f);
    g.setColour(juce::Colours::white);
    g.fillRoundedRectangle(r, corner);
    g.setColour(juce::Colours::white.contrasting().withAlpha(0.5f));
    g.drawRoundedRectangle(r, corner, 1.4f);
    juce::TextEditor::paint(g);
}

// ---- The labels. ----

FindComponentLabel::FindComponentLabel(FindComponent *owner, const juce::String &name)
    : juce::Label(name, juce::String()), findComponent(owner) {
    setFont(bar_font());
}

void FindComponentLabel::mouseDown(const juce::MouseEvent &) {
    if (findComponent) findComponent->findComponentLabelClicked(this);
}

void FindComponentLabel::changeWidthToFitText(int h) {
    // The height has to be set before the width, which is computed from it. A text 70 pixels wide
    // at height 20 gives 70 + 20 + 6 = 96, and an empty label is still 26 wide. A negative h keeps
    // the present height.
    if (h >= 0) setSize(std::max(1, getWidth()), h);
    setSize(getFont().getStringWidth(getText()) + getHeight() + 6, getHeight());
}

// ---- The bar. ----

FindComponent::FindComponent(bool showSelectAll) : selectallshown(showSelectAll) {
    const auto button = [this](const char *id, const char *fallback) {
        auto b = std::make_unique<juce::TextButton>(caption(id, fallback), juce::String());
        b->addListener(this);
        return b;
    };
    selectall = button("selectall", "Select All");
    prev = button("prev", "<");
    next = button("next", ">");
    done = button("done", "Done");
    results1 = std::make_unique<FindComponentLabel>(this, "topresults");
    results2 = std::make_unique<FindComponentLabel>(this, "subpatcherresults");
    results2->setFont(results2->getFont().withStyle(juce::Font::underlined));
    addAndMakeVisible(results1.get());
    addAndMakeVisible(results2.get());
    if (selectallshown) addAndMakeVisible(selectall.get());
    addAndMakeVisible(prev.get());
    addAndMakeVisible(next.get());
    addAndMakeVisible(done.get());
}

// The field is made when it is first needed: a text editor of the toolkit
// keeps the toolkit looking at the mouse ten times a second (as a global
// mouse listener) for as long as it exists, and most windows never show
// their find bar.
FindComponentTextEditor *FindComponent::made_field() const {
    if (!field) {
        auto *self = const_cast<FindComponent *>(this);
        field = std::make_unique<FindComponentTextEditor>();
        field->addListener(self);
        self->addAndMakeVisible(field.get());
        // The layout skips a missing field, so it must run again to give the new one its bounds.
        self->resized();
    }
    return field.get();
}

// Listeners and children are detached while the parts still exist; the unique_ptr members delete
// them after this body. The field may never have been made, hence its test.
FindComponent::~FindComponent() {
    if (field) field->removeListener(this);
    for (juce::TextButton *b : {selectall.get(), prev.get(), next.get(), done.get()}) b->removeListener(this);
    removeAllChildren();
}

// Sends a message without arguments; with no master set, the user's action is dropped.
void FindComponent::tell(const char *message) {
    if (master) object_method(master, gensym(message));
}

// Adds or removes the button only on a real change. Removing it from the bar doesn't delete it, so
// it can be shown again.
void FindComponent::setSelectAllVisible(bool show) {
    if (show && !selectallshown) addAndMakeVisible(selectall.get());
    if (!show && selectallshown) removeChildComponent(selectall.get());
    selectallshown = show;
}

void FindComponent::activateFind(bool show) {
    setVisible(show);
    if (!show) return;
    made_field()->selectAll();
    // The toolkit expects a component to be on screen before it takes the focus, so a bar in a
    // window not yet shown skips this. Hiding returns earlier and so never makes the field.
    if (isShowing()) field->grabKeyboardFocus();
}

juce::String FindComponent::getFindText() const { return field ? field->getText() : juce::String(); }

void FindComponent::setFindText(const juce::String &text) {
    // Empty text is no reason to make a field, since getFindText already returns an empty string
    // without one. Sending no notification keeps a text written by the master from coming back to
    // it as typing.
    if (field || text.isNotEmpty()) made_field()->setText(text, juce::dontSendNotification);
}

void FindComponent::setFindResult1Text(const juce::String &text) {
    results1->setText(text, juce::dontSendNotification);
    // A new text changes the label's width, and the second label is placed behind the first, so
    // the whole row is laid out again.
    resized();
}

void FindComponent::setFindResult2Text(const juce::String &text) {
    results2->setText(text, juce::dontSendNotification);
    resized();
}

// Done is left out, so the bar can be closed when nothing matches.
void FindComponent::setFindEnablement(bool enabled) {
    for (juce::TextButton *b : {selectall.get(), next.get(), prev.get()}) b->setEnabled(enabled);
}

void FindComponent::findComponentLabelClicked(FindComponentLabel *label) {
    if (!master || !label) return;
    // The lower left corner of the label in screen coordinates, so that a menu opened there hangs
    // below it.
    const juce::Point<int> at = label->localPointToGlobal(juce::Point<int>(0, label->getHeight()));
    t_atom a[2];
    atom_setfloat(a, static_cast<double>(at.x));
    atom_setfloat(a + 1, static_cast<double>(at.y));
    object_method_typed(master, gensym(label == results1.get() ? "findresults1clicked" : "findresults2clicked"), 2, a,
                        nullptr);
}

void FindComponent::paint(juce::Graphics &g) {
    const int h = getHeight();
    g.setGradientFill(juce::ColourGradient(juce::Colour(213, 220, 231), 0.0f, 0.0f, juce::Colour(190, 200, 218), 0.0f,
                                           static_cast<float>(h), false));
    g.fillAll();
    g.setColour(juce::Colour(182, 186, 192));
    // A line one pixel high along the bottom edge; in a bar 26 high it is row 25.
    g.fillRect(0, h - 1, getWidth(), 1);
}

void FindComponent::resized() {
    const int w = getWidth(), h = getHeight();
    // The buttons must be fitted first, since their widths decide the field's width and every
    // position after it. Select All counts towards the sum even when it is not shown.
    for (juce::TextButton *b : {selectall.get(), prev.get(), next.get(), done.get()}) fit_button(b, h - 6);
    const int buttons = selectall->getWidth() + prev->getWidth() + next->getWidth() + done->getWidth();
    const int fw = find_field_width(w, buttons);
    results1->changeWidthToFitText(h - 4);
    results2->changeWidthToFitText(h - 4);
    done->setTopLeftPosition(w - done->getWidth() - 4, 3);
    // Everything is placed from the right edge leftwards. With w = 800, buttons of 80, 30, 30 and
    // 60 and a field of 189, Done starts at 736 and the field at 543, ending 4 pixels before it.
    // The loop then puts next at 509, previous at 475 and Select All at 391.
    int x = w - done->getWidth() - fw - 8;
    if (field) field->setBounds(x, 2, fw, h - 4);
    for (juce::TextButton *b : {next.get(), prev.get(), selectall.get()}) {
        x -= 4 + b->getWidth();
        b->setTopLeftPosition(x, 3);
    }
    results1->setTopLeftPosition(4, 2);
    results2->setTopLeftPosition(results1->getWidth() + 4, 2);
}

void FindComponent::textEditorTextChanged(juce::TextEditor &) { tell("findtextchanged"); }
void FindComponent::textEditorReturnKeyPressed(juce::TextEditor &) { tell("findreturnkeypressed"); }
// Escape sends the same message as the Done button.
void FindComponent::textEditorEscapeKeyPressed(juce::TextEditor &) { tell("finddoneclicked"); }
// Losing the focus leaves the bar open with its text and results, as happens when a match is
// selected and the editor takes the focus.
void FindComponent::textEditorFocusLost(juce::TextEditor &) {}

void FindComponent::buttonClicked(juce::Button *b) {
    if (b == done.get()) tell("finddoneclicked");
    else if (b == selectall.get()) tell("findselectallclicked");
    else if (b == next.get()) tell("findnextclicked");
    else if (b == prev.get()) tell("findprevclicked");
}

} // namespace zam_editor
