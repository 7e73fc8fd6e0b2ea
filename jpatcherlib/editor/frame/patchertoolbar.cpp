// The patcher toolbar: see patchertoolbar.h.
#include "jpatcherlib/editor/frame/patchertoolbar.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam_jclue.h"
#include "zam/zam_path.h"
#include "zam/zam_search.h"

#include <cstring>

namespace zam_editor {

namespace {

// Turns a named toolbar definition into a row of buttons and keeps their enabled and ticked states
// current. The component owns a factory that collects the definition's items when constructed; the
// JUCE toolbar then asks it for the item ids and for one button per id. Timer ticks, activation,
// mouse entry and exit, layout and clicks all lead to the factory's updateToolbar, which asks the
// items for their state. The factory listens to every button it makes, so on a rebuild the buttons
// are deleted before it.
const juce::Colour kBase(202, 202, 202);

// Called for the items of a definition, with the factory as arg. Null items are not stored, so
// they take up no id.
void *append_item(t_jtoolbaritem *item, void *arg) {
    if (item) static_cast<PatcherToolbarItemFactory *>(arg)->appendToolbarItem(item);
    return nullptr;
}

bool has(t_symbol *s) { return s && s->s_name[0]; }

juce::String text_of(t_symbol *s) { return has(s) ? juce::String::fromUTF8(s->s_name) : juce::String(); }

// The separator, spacer and flexible spacer of a reserved item name, else 0.
int reserved_id(t_symbol *name) {
    // JUCE's reserved ids are negative, so 0 is free to mean an ordinary name and ids counted from
    // 1 never collide with them.
    if (!name) return 0;
    if (!std::strcmp(name->s_name, "-")) return juce::ToolbarItemFactory::separatorBarId;
    if (!std::strcmp(name->s_name, " ")) return juce::ToolbarItemFactory::spacerId;
    if (!std::strcmp(name->s_name, "--")) return juce::ToolbarItemFactory::flexibleSpacerId;
    return 0;
}

// An image drawable of the icon file found on the search path, or null.
std::unique_ptr<juce::Drawable> icon_drawable(t_symbol *icon) {
    if (!has(icon) || std::strlen(icon->s_name) > PATH_FILENAME_MAXLEN) return nullptr;
    char name[PATH_CHAR_MAX];
    std::strncpy(name, icon->s_name, sizeof name - 1);
    // strncpy writes no terminator when the source fills the count, so the last byte is set here.
    name[sizeof name - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return nullptr;
    char full[PATH_CHAR_MAX] = "", native[PATH_CHAR_MAX] = "";
    if (path_topathname(path, name, full) != 0) return nullptr;
    // The lookup gives a folder number and a name; these become a full path, then the slash form
    // handed to juce::File.
    if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return nullptr;
    const juce::File file(juce::String::fromUTF8(native));
    if (!file.existsAsFile()) return nullptr;
    // This too gives null when the file can't be read as an image, so the caller has one failure
    // case to handle.
    return juce::Drawable::createFromImageFile(file);
}

// The name shown in place of an icon.
std::unique_ptr<juce::Drawable> text_drawable(const juce::String &text) {
    auto d = std::make_unique<juce::DrawableText>();
    const juce::Font font(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
    d->setText(text);
    d->setFont(font, true);
    d->setColour(juce::Colour(47, 79, 79));
    d->setJustification(juce::Justification::centred);
    // The box gives the drawable the bounds that are later scaled into the button. Text 30 wide
    // gets a box of 32, and text of no width still gets one of 3.
    const float w = static_cast<float>(std::max(1, font.getStringWidth(text))) + 2.0f;
    d->setBoundingBox(juce::Parallelogram<float>(juce::Rectangle<float>(0.0f, 0.0f, w, font.getHeight())));
    return d;
}

} // namespace

// ---- The mouse over the toolbar. ----

class PatcherToolbarComponent::MouseWatcher : public juce::MouseListener {
public:
    explicit MouseWatcher(PatcherToolbarComponent &t) : toolbar(t) {}
    void mouseEnter(const juce::MouseEvent &) override { toolbar.setIsMouseInside(true); }
    void mouseExit(const juce::MouseEvent &) override { toolbar.setIsMouseInside(false); }

private:
    PatcherToolbarComponent &toolbar;
};

// ---- The toolbar. ----

PatcherToolbarComponent::PatcherToolbarComponent(t_patcherview *v) : view(v) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    init();
    mouseListener = std::make_unique<MouseWatcher>(*this);
    // With true the watcher also hears events of the buttons inside. Moving from one button to the
    // next therefore gives an exit and an enter, and both pass through setIsMouseInside.
    addMouseListener(mouseListener.get(), true);
}

PatcherToolbarComponent::~PatcherToolbarComponent() {
    // The order matters: no tick may come during teardown, the watcher is taken off while it still
    // exists, and the items are deleted while the factory, a member, is still alive.
    stopTimer();
    removeMouseListener(mouseListener.get());
    clear();
}

void PatcherToolbarComponent::init() {
    // A set factory marks the items as built. It must be assigned before addDefaultItems, which
    // calls resized and so comes back here; this test ends that recursion.
    if (factory) return;
    t_symbol *id = view && view->toolbarid ? view->toolbarid : gensym("");
    factory = std::make_unique<PatcherToolbarItemFactory>(this, view, id);
    addDefaultItems(*factory);
    for (int i = 0; i < getNumItems(); ++i)
        if (juce::ToolbarItemComponent *c = getItemComponent(i)) {
            // The loop also reaches separators and spacers, which don't come from createItem.
            c->setWantsKeyboardFocus(false);
            c->setMouseClickGrabsKeyboardFocus(false);
        }
}

void PatcherToolbarComponent::resized() {
    init();
    factory->updateToolbar();
    juce::Toolbar::resized();
}

void PatcherToolbarComponent::toolbarChanged() {
    // The item components listen to the factory: they go first.
    clear();
    // With the factory gone, init builds again instead of returning, and reads the view's
    // toolbarid anew.
    factory.reset();
    init();
    resized();
}

void PatcherToolbarComponent::updateToolbar() {
    if (factory) factory->updateToolbar();
}

void PatcherToolbarComponent::setActive(bool a) {
    if (a == active) return;
    active = a;
    // The flag is stored first because both calls below read it.
    updateTimer();
    updateToolbar();
    repaint();
}

void PatcherToolbarComponent::setIsMouseInside(bool inside) {
    if (inside == mouseInside) return;
    mouseInside = inside;
    updateTimer();
    updateToolbar();
    repaint();
}

void PatcherToolbarComponent::updateTimer() {
    if (isVisible() && active) {
        // Starting a running timer would begin its interval again, so repeated calls could hold
        // the next tick off.
        if (!isTimerRunning()) startTimer(kPollInterval);
    } else {
        // No tick will follow, so the items are brought up to date once more. In an inactive
        // toolbar this disables them unless the mouse is inside.
        updateToolbar();
        stopTimer();
    }
}

void PatcherToolbarComponent::visibilityChanged() { updateTimer(); }

PatcherToolbarButton *PatcherToolbarComponent::getButton(int itemId) const {
    // Ids and indexes differ, so the items are searched. An id that belongs to a separator or
    // spacer gives null through the cast.
    for (int i = 0; i < getNumItems(); ++i)
        if (getItemId(i) == itemId) return dynamic_cast<PatcherToolbarButton *>(getItemComponent(i));
    return nullptr;
}

void PatcherToolbarComponent::paint(juce::Graphics &g) {
    const juce::Colour base = active ? kBase : juce::Colour(232, 232, 232);
    const juce::Colour end = base.darker(active ? 0.3f : 0.1f);
    const bool across = isVertical();
    // The shade runs over the toolbar's thickness: left to right when it is vertical, else top to
    // bottom.
    g.setGradientFill(juce::ColourGradient(base, 0.0f, 0.0f, end, across ? static_cast<float>(getWidth() - 1) : 0.0f,
                                           across ? 0.0f : static_cast<float>(getHeight() - 1), false));
    g.fillAll();
}

// ---- The items. ----

PatcherToolbarItemFactory::PatcherToolbarItemFactory(PatcherToolbarComponent *t, t_patcherview *v, t_symbol *id)
    : toolbar(t), view(v), toolbarId(id) {
    items.reserve(8);
    // An id without a definition leaves the list empty; the frame drops a toolbar that has no
    // items.
    if (t_jtoolbar *bar = has(id) ? jtoolbar_lookup(id) : nullptr) jtoolbar_funall(bar, as_method(&append_item), this);
}

t_jtoolbaritem *PatcherToolbarItemFactory::itemAt(int itemId) const {
    // Reserved ids are negative and fail the range test, so callers get null for them and skip
    // them.
    return itemId >= 1 && itemId <= static_cast<int>(items.size()) ? items[static_cast<size_t>(itemId - 1)] : nullptr;
}

// Lists ordinary items by position and each reserved kind at most once, at the end. For the names
// A, "-", B, "-" the ids are 1, 3 and separatorBarId.
void PatcherToolbarItemFactory::getAllToolbarItemIds(juce::Array<int> &ids) {
    bool separator = false, spacer = false, flexible = false;
    for (size_t i = 0; i < items.size(); ++i) {
        switch (reserved_id(items[i]->t_name)) {
        case separatorBarId: separator = true; break;
        case spacerId: spacer = true; break;
        case flexibleSpacerId: flexible = true; break;
        default: ids.add(static_cast<int>(i) + 1);
        }
    }
    if (separator) ids.add(separatorBarId);
    if (spacer) ids.add(spacerId);
    if (flexible) ids.add(flexibleSpacerId);
}

// Keeps the definition's order and its repeats: A, "-", B, "-" gives 1, separatorBarId, 3,
// separatorBarId.
void PatcherToolbarItemFactory::getDefaultItemSet(juce::Array<int> &ids) {
    for (size_t i = 0; i < items.size(); ++i) {
        const int reserved = reserved_id(items[i]->t_name);
        ids.add(reserved ? reserved : static_cast<int>(i) + 1);
    }
}

juce::ToolbarItemComponent *PatcherToolbarItemFactory::createItem(int itemId) {
    t_jtoolbaritem *item = itemAt(itemId);
    if (!item) return nullptr;
    t_symbol *name = item->t_name;
    t_symbol *caption = nullptr, *icon = nullptr, *downicon = nullptr, *downcaption = nullptr;
    t_jcommand *command = nullptr;
    bool destroy = false;
    // A command takes precedence over a menu of the same name. A name that is neither still gets a
    // button, showing the name as text and having no caption.
    if (t_jcommand *c = name ? jcommand_lookup(name) : nullptr) {
        command = c;
        caption = has(c->c_caption) ? c->c_caption : c->c_label;
        icon = c->c_icon;
        downicon = c->c_downicon;
        downcaption = c->c_downcaption;
        destroy = (c->c_flags & 0x40) != 0;
    } else if (t_jmenu *m = name ? jmenu_lookup(name) : nullptr) {
        caption = has(m->m_caption) ? m->m_caption : m->m_label;
        icon = m->m_icon;
        downicon = m->m_downicon;
        downcaption = m->m_downcaption;
        // A menu pops up at the button's lower edge, where the caption stands, so the caption
        // always goes first. For a command a flag decides.
        destroy = true;
    }
    if (!has(downcaption)) downcaption = caption;
    std::unique_ptr<juce::Drawable> normal = icon_drawable(icon);
    if (!normal) normal = text_drawable(text_of(has(icon) ? icon : name));
    // No text stands in for a missing down icon: it stays null and paintButtonArea keeps using the
    // normal one.
    std::unique_ptr<juce::Drawable> down = icon_drawable(downicon);
    auto *button = new PatcherToolbarButton(toolbar, itemId, text_of(caption), text_of(downcaption),
                                            std::move(normal), std::move(down), command, destroy);
    // The button holds a plain pointer to this factory, while the JUCE toolbar that receives the
    // button owns and deletes it.
    button->addListener(this);
    return button;
}

void PatcherToolbarItemFactory::updateToolbar() {
    const bool asking = toolbar->getActive() || toolbar->getIsMouseInside();
    for (int i = 0; i < toolbar->getNumItems(); ++i) {
        const int id = toolbar->getItemId(i);
        t_jtoolbaritem *item = itemAt(id);
        if (!item) continue;
        auto *button = dynamic_cast<PatcherToolbarButton *>(toolbar->getItemComponent(i));
        if (!button) continue;
        if (asking) {
            // These values hold if the status call leaves them alone: unticked and enabled.
            t_atom_long tick = 0, enable = 1;
            jtoolbaritem_getstatus(item, view ? &view->ob : nullptr, &tick, &enable);
            button->setEnabled(enable != 0);
            // Without dontSendNotification a changed tick would count as a click and run the item
            // from the poll.
            button->setToggleState(tick != 0, juce::dontSendNotification);
        } else {
            // The tick is left as last known; only the enabled state changes.
            button->setEnabled(false);
        }
        // Comes after the toggle state is set, since the caption's text depends on it.
        button->updateCaption();
    }
}

// Running the item may change or close the window: only the toolbar, when
// it is still there, is touched afterwards.
void PatcherToolbarItemFactory::buttonClicked(juce::Button *b) {
    auto *button = dynamic_cast<PatcherToolbarButton *>(b);
    if (!button) return;
    t_jtoolbaritem *item = itemAt(button->getItemId());
    if (!item) return;
    auto *window = view ? static_cast<t_object *>(object_method(&view->ob, gensym("getwind"))) : nullptr;
    // The lower left corner in screen coordinates: a button 26 high at (100, 500) gives (100,
    // 526). All use of the button comes before the click is processed, as that may delete it.
    const juce::Point<int> at = button->localPointToGlobal(juce::Point<int>(0, button->getHeight()));
    if (button->shouldDestroyCaptionOnClick()) button->destroyCaptionComponent();
    juce::Component::SafePointer<PatcherToolbarComponent> still(toolbar);
    jtoolbaritem_processclick(item, window, 1, at.x, at.y);
    if (still) still->updateToolbar();
}

// ---- One button. ----

PatcherToolbarButton::PatcherToolbarButton(PatcherToolbarComponent *t, int itemId, const juce::String &captionText,
                                           const juce::String &downText, std::unique_ptr<juce::Drawable> n,
                                           std::unique_ptr<juce::Drawable> d, t_jcommand *c, bool destroy)
    : juce::ToolbarItemComponent(itemId, captionText, true), toolbar(t), normal(std::move(n)), down(std::move(d)),
      downCaption(downText), command(c), destroyOnClick(destroy) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // The tick comes from the item's status alone; a click must not flip it by itself.
    setClickingTogglesState(false);
}

PatcherToolbarButton::~PatcherToolbarButton() { caption.reset(); }

bool PatcherToolbarButton::getToolbarItemSizes(int depth, bool, int &preferred, int &minimum, int &maximum) {
    preferred = minimum = maximum = depth;
    return true;
}

void PatcherToolbarButton::paintButtonArea(juce::Graphics &g, int w, int h, bool, bool) {
    const juce::Drawable *d = getToggleState() && down ? down.get() : normal.get();
    // A margin of 2 pixels on each side is kept, so at 4 or less no room is left for the icon.
    if (!d || w <= 4 || h <= 4) return;
    if (isEnabled()) {
        d->drawWithin(g, juce::Rectangle<float>(2.0f, 2.0f, static_cast<float>(w - 4), static_cast<float>(h - 4)),
                      juce::RectanglePlacement::centred, 1.0f);
        return;
    }
    // A disabled icon is drawn whole into a clear image and then faded once, so that its
    // overlapping shapes don't show through each other. A 26 pixel button uses a 22 pixel image
    // placed at (2, 2).
    juce::Image faded(juce::Image::ARGB, w - 4, h - 4, true);
    {
        juce::Graphics ig(faded);
        d->drawWithin(ig, juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(w - 4), static_cast<float>(h - 4)),
                      juce::RectanglePlacement::centred, 1.0f);
    }
    faded.multiplyAllAlphas(0.3f);
    g.drawImageAt(faded, 2, 2);
}

void PatcherToolbarButton::mouseEnter(const juce::MouseEvent &e) {
    juce::ToolbarItemComponent::mouseEnter(e);
    createCaptionComponent();
    if (command) jcommand_showclue(command, gensym(getButtonText().toRawUTF8()));
}

void PatcherToolbarButton::mouseExit(const juce::MouseEvent &e) {
    juce::ToolbarItemComponent::mouseExit(e);
    caption.reset();
    if (command) jclue_clear();
}

void PatcherToolbarButton::visibilityChanged() {
    juce::ToolbarItemComponent::visibilityChanged();
    // The caption is a separate component held by the button, so it is dropped here in case no
    // mouse exit comes when the button is hidden.
    caption.reset();
}

void PatcherToolbarButton::createCaptionComponent() {
    const bool on = getToggleState();
    // Remembers the state the text was chosen for, so that updateCaption can tell when it is out
    // of date.
    captionToggle = on ? 1 : 0;
    caption = std::make_unique<ToolbarCaptionComponent>(on ? downCaption : getButtonText(), isEnabled());
    caption->showBelow(this);
}

void PatcherToolbarButton::updateCaption() {
    // Without a caption nothing happens, so polling never opens one; only hovering does.
    if (caption && captionToggle != (getToggleState() ? 1 : 0)) {
        caption.reset();
        createCaptionComponent();
    }
}

} // namespace zam_editor
