// The font panel's window: the system's font families in a list, a size
// that is typed or chosen, bold and italic switches and a text colour.  It
// shows the targets' common font (nothing selected when they differ), and
// each choice of the user goes into the "zam" object's font-panel
// attributes, from which the bridge applies it.  Made when first shown,
// hidden by its close button, destroyed at shutdown.  Main thread only.
#include "jpatcherlib/fontpanel/fontpanel_internal.h"

#include "zam/zam_appevents.h"
#include "zam/zam_jgraphics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace zam_fontpanel {
namespace {

t_symbol *S(const char *s) { return gensym(s); }

const double kSizes[] = {9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 36, 48, 64, 72};

// Zero, negative and NaN sizes give an empty string; the test is written as a negation so that NaN
// is caught too. Whole sizes lose their decimals and others keep one: 12.0 gives "12", 12.5 gives
// "12.5" and 10.26 gives "10.3".
juce::String size_text(double size) {
    if (!(size > 0)) return {};
    if (std::floor(size) == size) return juce::String(static_cast<int>(size));
    return juce::String(size, 1);
}

// The text colours offered, as swatches.
const juce::uint32 kColours[] = {0xff000000, 0xff595959, 0xffa6a6a6, 0xffffffff, 0xffd81e1e, 0xffe8821c,
                                 0xffe6c619, 0xff2e9e3a, 0xff1f6fd6, 0xff7a3fc4};

class Swatch : public juce::Component {
public:
    explicit Swatch(juce::Colour c) : colour(c) {}
    void paint(juce::Graphics &g) override {
        g.fillAll(colour);
        g.setColour(current ? juce::Colours::black : juce::Colours::grey);
        g.drawRect(getLocalBounds(), current ? 2 : 1);
    }
    // The choice is made on release, and only while the pointer is still inside, so dragging off
    // the swatch before letting go cancels it.
    void mouseUp(const juce::MouseEvent &e) override {
        if (getLocalBounds().contains(e.getPosition()) && onChoose) onChoose(colour);
    }
    juce::Colour colour;
    // Set from outside by Content, which has to call repaint() afterwards for the border to
    // follow.
    bool current = false;
    std::function<void(juce::Colour)> onChoose;
};

// display() carries a font from the program into the controls, and the handlers further down carry
// a user's choice back out. Both directions record what is on view in the shown fields, which
// shown() reports.
class Content : public juce::Component, private juce::ListBoxModel {
public:
    Content() {
        t_atom_long n = 0;
        t_symbol **list = nullptr;
        if (jfont_getfontlist(&n, &list) == ZAM_ERR_NONE && list) {
            // Null and empty names are dropped, so a row number is an index into families and not
            // into the list returned here.
            for (t_atom_long i = 0; i < n; i++)
                if (list[i] && *list[i]->s_name) families.push_back(list[i]);
            // Just the array is released; the symbols in it are interned and stay valid in
            // families.
            sysmem_freeptr(list);
        }
        fonts.setModel(this);
        fonts.setRowHeight(18);
        fonts.setMultipleSelectionEnabled(false);
        addAndMakeVisible(fonts);

        sizeLabel.setText("Size", juce::dontSendNotification);
        addAndMakeVisible(sizeLabel);
        // ComboBox reserves id 0 for "nothing selected", so the items count from 1.
        int id = 1;
        for (double s : kSizes) sizes.addItem(size_text(s), id++);
        sizes.setEditableText(true);
        sizes.onChange = [this] { sizeChosen(); };
        addAndMakeVisible(sizes);

        bold.setButtonText("Bold");
        italic.setButtonText("Italic");
        bold.onClick = italic.onClick = [this] { faceChosen(); };
        addAndMakeVisible(bold);
        addAndMakeVisible(italic);

        for (juce::uint32 c : kColours) {
            // The component tree keeps plain pointers to the swatches; holding them by unique_ptr
            // keeps their addresses fixed when the vector grows.
            swatches.push_back(std::make_unique<Swatch>(juce::Colour(c)));
            swatches.back()->onChoose = [this](juce::Colour k) { colourChosen(k); };
            addAndMakeVisible(*swatches.back());
        }
        // Setting the size runs resized(), so it comes after the children have been made. Window
        // then fits itself to this size.
        setSize(300, 420);
    }
    // Members die in reverse order, families before fonts, so the list box is detached from its
    // model first and cannot ask for rows that are gone.
    ~Content() override { fonts.setModel(nullptr); }

    void resized() override {
        auto r = getLocalBounds().reduced(6);
        auto strip = r.removeFromBottom(22);
        // At the initial width of 300 the strip is 288 wide and ten swatches get 28 pixels apiece;
        // the 8 left over stay empty at the right.
        const int w = swatches.empty() ? 0 : strip.getWidth() / static_cast<int>(swatches.size());
        for (auto &sw : swatches) sw->setBounds(strip.removeFromLeft(w).reduced(2, 0));
        r.removeFromBottom(6);
        auto row = r.removeFromBottom(24);
        sizeLabel.setBounds(row.removeFromLeft(36));
        sizes.setBounds(row.removeFromLeft(70));
        row.removeFromLeft(8);
        bold.setBounds(row.removeFromLeft(64));
        italic.setBounds(row.removeFromLeft(64));
        r.removeFromBottom(6);
        fonts.setBounds(r);
    }

    void display(const Font &f) {
        // selectRow() calls selectedRowsChanged() at once, and without this flag a font that is
        // merely being shown would be sent out again as a user's choice.
        updating = true;
        // Anything mixed: no current font at all.
        const bool nameShown = f.any && f.mixed == 0 && f.name && *f.name->s_name;
        // A family missing from the list gives -1 and is shown as no selection, while its size,
        // face and colour still appear.
        const int row = nameShown ? rowOf(f.name) : -1;
        if (row >= 0) {
            fonts.selectRow(row, false, true);
            fonts.scrollToEnsureRowIsOnscreen(row);
        } else {
            fonts.deselectAllRows();
        }
        shownName = row >= 0 ? f.name : nullptr;
        const bool any = f.any && f.mixed == 0;
        shownSize = any ? f.size : 0;
        sizes.setText(any ? size_text(f.size) : juce::String(), juce::dontSendNotification);
        shownFace = any ? f.face : 0;
        bold.setToggleState(any && (f.face & 1), juce::dontSendNotification);
        italic.setToggleState(any && (f.face & 2), juce::dontSendNotification);
        for (int i = 0; i < 4; i++) shownColour[i] = any ? f.rgba[i] : (i == 3 ? 1.0 : 0.0);
        // Alpha is fixed at 1 for the comparison, so a translucent text colour still marks the
        // swatch with the same red, green and blue.
        const juce::Colour now = juce::Colour::fromFloatRGBA(static_cast<float>(shownColour[0]),
                                                             static_cast<float>(shownColour[1]),
                                                             static_cast<float>(shownColour[2]), 1.0f);
        for (auto &sw : swatches) {
            sw->current = any && sw->colour == now;
            sw->repaint();
        }
        updating = false;
    }

    // Symbols are interned, so comparing pointers is enough to compare names. Returns -1 for a
    // family that is not listed.
    int rowOf(t_symbol *family) const {
        for (size_t i = 0; i < families.size(); i++)
            if (families[i] == family) return static_cast<int>(i);
        return -1;
    }

    Shown shown() const {
        Shown s;
        s.selected = fonts.getSelectedRow() >= 0;
        s.name = shownName;
        s.size = shownSize;
        s.face = shownFace;
        for (int i = 0; i < 4; i++) s.rgba[i] = shownColour[i];
        return s;
    }

    juce::ListBox fonts;
    juce::ComboBox sizes;
    juce::ToggleButton bold, italic;

private:
    int getNumRows() override { return static_cast<int>(families.size()); }
    void paintListBoxItem(int row, juce::Graphics &g, int width, int height, bool selected) override {
        // ListBox can ask for rows below the last item to be painted, so the index is checked
        // before families is read.
        if (row < 0 || row >= getNumRows()) return;
        if (selected) g.fillAll(juce::Colour(0xff3875d7));
        g.setColour(selected ? juce::Colours::white : fonts.findColour(juce::ListBox::textColourId));
        g.setFont(14.0f);
        g.drawText(juce::String::fromUTF8(families[static_cast<size_t>(row)]->s_name), 6, 0, width - 8, height,
                   juce::Justification::centredLeft, true);
    }
    void selectedRowsChanged(int row) override {
        // The row is -1 when the selection is cleared, which is not a choice of a font.
        if (updating || row < 0 || row >= getNumRows()) return;
        t_symbol *name = families[static_cast<size_t>(row)];
        shownName = name;
        app_fontselection(name->s_name, static_cast<t_atom_long>(std::strlen(name->s_name)), nullptr, nullptr);
    }
    void sizeChosen() {
        if (updating) return;
        const double v = sizes.getText().trim().getDoubleValue();
        // Text that is not a number reads as 0 and is ignored, as is a size above 1000; shownSize
        // then keeps its earlier value.
        if (!(v > 0) || v > 1000) return;
        shownSize = v;
        app_fontselection(nullptr, 0, &v, nullptr);
    }
    void faceChosen() {
        if (updating) return;
        // Bold is bit 1 and italic bit 2, so both together give 3; display() reads the same bits.
        shownFace = (bold.getToggleState() ? 1 : 0) | (italic.getToggleState() ? 2 : 0);
        if (t_object *z = S("zam")->s_thing) object_attr_setlong(z, S("fontpanelfontface"), shownFace);
    }
    void colourChosen(juce::Colour c) {
        if (updating) return;
        for (auto &sw : swatches) {
            sw->current = sw->colour == c;
            sw->repaint();
        }
        // Multiplying by 257 spreads 0 to 255 exactly over 0 to 65535: 216 gives 55512 and 255
        // gives 65535.
        const unsigned short rgb[3] = {static_cast<unsigned short>(c.getRed() * 257),
                                       static_cast<unsigned short>(c.getGreen() * 257),
                                       static_cast<unsigned short>(c.getBlue() * 257)};
        for (int i = 0; i < 3; i++) shownColour[i] = rgb[i] / 65535.0;
        app_fontselection(nullptr, 0, nullptr, rgb);
    }

    std::vector<t_symbol *> families;
    juce::Label sizeLabel;
    std::vector<std::unique_ptr<Swatch>> swatches;
    bool updating = false;
    t_symbol *shownName = nullptr;
    double shownSize = 0;
    t_atom_long shownFace = 0;
    double shownColour[4] = {0, 0, 0, 1};
};

class Window : public juce::DocumentWindow {
public:
    Window() : juce::DocumentWindow("Fonts", juce::Colours::lightgrey, juce::DocumentWindow::closeButton) {
        // The content is a member, so the window must not own or delete it.
        setContentNonOwned(&content, true);
        setResizable(true, false);
        setResizeLimits(220, 300, 800, 1200);
        setTopLeftPosition(60, 60);
    }
    // Detaches the content before it is destroyed as a member, which happens ahead of the base
    // class destructor.
    ~Window() override { clearContentComponent(); }
    void closeButtonPressed() override { setVisible(false); }
    Content content;
};

// The holder itself is never destroyed, so no window is torn down during static destruction;
// window_close() is what frees it.
std::unique_ptr<Window> &window() {
    static auto *w = new std::unique_ptr<Window>;
    return *w;
}

} // namespace

void window_show() {
    if (!window()) window() = std::make_unique<Window>();
    window()->setVisible(true);
    // Passing false brings the window forward without taking the keyboard focus.
    window()->toFront(false);
}

void window_hide() {
    if (window()) window()->setVisible(false);
}

bool window_visible() { return window() && window()->isVisible(); }

// Without a window the font is dropped, so a newly made window stays blank until this is called
// again.
void window_display(const Font &f) {
    if (window()) window()->content.display(f);
}

void window_close() { window().reset(); }

Shown window_shown() { return window() ? window()->content.shown() : Shown{}; }
// This pointer and those below are borrowed: they are null before the window is made and dangle
// after window_close().
juce::Component *window_component() { return window().get(); }
juce::ListBox *window_fontlist() { return window() ? &window()->content.fonts : nullptr; }
juce::ComboBox *window_sizebox() { return window() ? &window()->content.sizes : nullptr; }
juce::ToggleButton *window_bold() { return window() ? &window()->content.bold : nullptr; }
juce::ToggleButton *window_italic() { return window() ? &window()->content.italic : nullptr; }
int window_row_of(t_symbol *family) { return window() ? window()->content.rowOf(family) : -1; }

} // namespace zam_fontpanel
