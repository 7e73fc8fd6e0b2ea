// The modeless progress dialog in a real window (run under xvfb-run): it
// shows itself at 150, 150 as 480 x 120, not resizable, with its message
// read-only and its bar filled as far as the progress says; "Cancel" calls
// the function given and leaves the dialog up, or does nothing without
// one; the variant without "Cancel" has no button; a dialog without
// content ignores its setters; deleting the dialog takes its window away.
#include "zam_test_support.h"
#include "window_test_support.h"

#include "jpatcherlib/windows/ModelessProgressDialog.h"

#include <memory>

namespace {

class ProgressDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        wintest::settle();
        gui.reset();
    }
    static bool on_desktop(juce::Component *c) {
        for (juce::Component *w : wintest::desktop_windows())
            if (w == c) return true;
        return false;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

const juce::Colour kFill(0xFF7690AA);

TEST_F(ProgressDialogWindow, ItShowsItselfWithTheMessageAndABarFilledAsFarAsTheProgress) {
    auto d = std::make_unique<ModelessProgressDialog>("Collecting");
    ASSERT_TRUE(wintest::pump_until([&] { return d->isShowing(); })) << "shown when made";
    EXPECT_TRUE(on_desktop(d.get()));
    EXPECT_EQ(d->getName(), juce::String("Collecting"));
    EXPECT_EQ(d->getBounds(), juce::Rectangle<int>(150, 150, 480, 120));
    EXPECT_FALSE(d->isResizable());
    EXPECT_TRUE(d->isUsingNativeTitleBar());
    EXPECT_FALSE(d->isDropShadowEnabled()) << "the title-only form has no shadow";
    ModelessProgressComponent *c = d->progressComponent();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getBounds().getWidth(), 480) << "the content takes the window's size";

    d->setMessage("Copying 3 files");
    EXPECT_EQ(c->messageEditor().getText(), juce::String("Copying 3 files"));
    EXPECT_TRUE(c->messageEditor().isReadOnly());
    EXPECT_EQ(c->getProgress(), 0.0) << "0 when made";

    // The layout of a 480 x 120 content.
    EXPECT_EQ(c->messageEditor().getBounds(), juce::Rectangle<int>(50, 10, 380, 45));
    EXPECT_EQ(c->progressBar().getBounds(), juce::Rectangle<int>(25, 60, 430, 20));
    ASSERT_NE(c->cancelButton(), nullptr);
    EXPECT_EQ(c->cancelButton()->getBounds(), juce::Rectangle<int>(380, 90, 50, 18));
    EXPECT_EQ(c->cancelButton()->getButtonText(), juce::String("Cancel"));

    // Half way: the left of the bar is filled, the right is not.  The bar
    // follows the value by itself on its own timer.
    d->setProgress(0.5);
    EXPECT_EQ(c->getProgress(), 0.5);
    juce::ProgressBar &bar = c->progressBar();
    const juce::Rectangle<int> left(4, 6, bar.getWidth() / 2 - 40, 8), right(bar.getWidth() / 2 + 40, 6, bar.getWidth() / 2 - 44, 8);
    const auto filled = [&](juce::Rectangle<int> area) {
        juce::Image img = bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.0f);
        return area.getWidth() * area.getHeight() - wintest::pixels_unlike(img, area, kFill, 40);
    };
    ASSERT_TRUE(wintest::pump_until([&] { return filled(left) > left.getWidth() * left.getHeight() / 2; }))
        << "the bar fills as far as the progress";
    EXPECT_LT(filled(right), right.getWidth() * right.getHeight() / 10);
    wintest::snapshot(*d, "progress_dialog");

    // Deleting the dialog takes its window away.
    juce::Component *w = d.get();
    d.reset();
    wintest::settle();
    EXPECT_FALSE(on_desktop(w));
}

TEST_F(ProgressDialogWindow, CancelCallsItsFunctionAndTheDialogStaysUp) {
    auto d = std::make_unique<ModelessProgressDialog>("Rendering", true);
    ASSERT_TRUE(wintest::pump_until([&] { return d->isShowing(); }));
    EXPECT_TRUE(d->isDropShadowEnabled());
    juce::TextButton *cancel = d->progressComponent()->cancelButton();
    ASSERT_NE(cancel, nullptr);
    // The display's pointer over the button, where the clicks are made: a
    // focus change the display reports late makes the button look again at
    // where the mouse is, and with the pointer elsewhere it would let go of
    // a click that is down.
    wintest::XTest xt;
    ASSERT_TRUE(xt.point_at(*cancel));
    // Without a function, a press does nothing.
    wintest::click_centre(*cancel);
    wintest::settle();
    EXPECT_TRUE(d->isShowing());
    int calls = 0;
    d->setCancelCallback([&] { calls++; });
    wintest::click_centre(*cancel);
    ASSERT_TRUE(wintest::pump_until([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(d->isShowing()) << "it stays until its owner deletes it";
    wintest::click_centre(*cancel);
    ASSERT_TRUE(wintest::pump_until([&] { return calls > 1; }));
    EXPECT_EQ(calls, 2);
}

TEST_F(ProgressDialogWindow, WithoutCancelThereIsNoButtonAndWithoutContentTheSettersDoNothing) {
    auto d = std::make_unique<ModelessProgressDialog>("Saving", false);
    ASSERT_TRUE(wintest::pump_until([&] { return d->isShowing(); }));
    ModelessProgressComponent *c = d->progressComponent();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cancelButton(), nullptr);
    EXPECT_EQ(wintest::button_named(d.get(), "Cancel"), nullptr);
    d->clearContentComponent();
    EXPECT_EQ(d->progressComponent(), nullptr);
    d->setProgress(0.75);
    d->setMessage("ignored");
    d->setCancelCallback([] {});
    wintest::settle();
    EXPECT_TRUE(d->isShowing());
}

} // namespace
