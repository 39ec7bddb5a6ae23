/*
 * Checks the small widget helpers one by one: two colour parsers, image tinting, a progress bar, a
 * button that runs a closure, focus handling and a fade animation. Drawing is judged by grabbing
 * the widget and reading pixels, with small tolerances for rounding, and behaviour by simulated
 * clicks and keys. The tests share no state with each other, but those with widgets need the
 * process's QApplication to exist first.
 */
#include "widgets/CustomProgressView.h"
#include "widgets/DefaultAnimator.h"
#include "widgets/FocusControl.h"
#include "widgets/HexColor.h"
#include "widgets/ImageTint.h"
#include "widgets/VLButton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tessaly::widgets {
namespace {

struct Rgba {
    int r, g, b, a;
};

// The assertion comes first because reading an empty optional would be undefined.
void expectColor(const std::optional<QColor>& color, Rgba expected) {
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(color->red(), expected.r);
    EXPECT_EQ(color->green(), expected.g);
    EXPECT_EQ(color->blue(), expected.b);
    EXPECT_EQ(color->alpha(), expected.a);
}

TEST(HexColor, LenientFormReadsEveryLengthAndRefusesOthers) {
    // With the prefix and outer spaces removed, 3, 4, 6 or 8 digits are accepted and 0, 5 or 7
    // refused. Alpha comes last and is 255 when absent. In "#zz3g64" the pairs read zz as 0, 3g as
    // 3 and 64 as 0x64.
    const struct {
        const char* text;
        std::optional<Rgba> expected;
    } cases[] = {
        {"  #32a864 \n", Rgba{0x32, 0xa8, 0x64, 255}},
        {"0x32a86480", Rgba{0x32, 0xa8, 0x64, 0x80}},
        {"0X32A864", Rgba{0x32, 0xa8, 0x64, 255}},
        {"32a864", Rgba{0x32, 0xa8, 0x64, 255}},
        {"#fff", Rgba{15, 15, 15, 255}},  // a short digit is not doubled
        {"#fff8", Rgba{15, 15, 15, 8}},
        {"#32a86", std::nullopt},
        {"", std::nullopt},
        {"#1234567", std::nullopt},
        {"#zz3g64", Rgba{0, 3, 0x64, 255}},  // a pair stops at its first non-digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = colorWithHexString(c.text);
        if (!c.expected) {
            EXPECT_FALSE(color.has_value());
        } else {
            expectColor(color, *c.expected);
        }
    }
}

TEST(HexColor, StrictFormReadsOneNumber) {
    expectColor(colorWithHex("#ffc908"), {0xff, 0xc9, 0x08, 255});
    expectColor(colorWithHex("0xffc908"), {0xff, 0xc9, 0x08, 255});
    // The digits form one number, 0x000fff, so red is 0, green 0x0f and blue 0xff, where the
    // lenient form gives 15 for each.
    expectColor(colorWithHex("#fff"), {0, 0x0f, 0xff, 255});  // not expanded
}

// The call ends the process, so GoogleTest runs it in a child process and matches the message on
// its error output.
TEST(HexColorDeathTest, StrictFormStopsOnAnythingElse) {
    EXPECT_DEATH(colorWithHex("ffc908"), "Unable to parse color");
    EXPECT_DEATH(colorWithHex("#ffcz08"), "Unable to parse color");
}

TEST(ImageTint, ColoursOpaquePixelsAndKeepsAlpha) {
    // The four pixels are opaque black, half transparent, fully transparent and opaque grey, so
    // both the colour and the alpha of the source vary.
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(10, 20, 30, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    image.setPixelColor(3, 0, QColor(200, 200, 200, 255));
    // Converted so that the pixels are compared in one known format, whatever format the tint
    // returns.
    const QImage tinted = imageTintedWithColor(image, QColor(0xff, 0, 0)).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(tinted.pixelColor(x, 0).alpha(), image.pixelColor(x, 0).alpha()) << x;
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(0xff, 0, 0));
    EXPECT_EQ(tinted.pixelColor(3, 0), QColor(0xff, 0, 0));
    // At alpha 128 a colour can lose a little to rounding when it is multiplied by alpha and
    // divided back.
    EXPECT_NEAR(tinted.pixelColor(1, 0).red(), 255, 2);
    EXPECT_EQ(tinted.pixelColor(1, 0).green(), 0);

    const QImage untouched = imageTintedWithColor(image, std::nullopt);
    EXPECT_EQ(untouched, image);
}

// Samples the middle row only. The fill is recognised as strong blue with little red, which the
// white track, with red at 255, cannot match.
int filledColumns(CustomProgressView& view) {
    const QImage image = view.grab().toImage();
    int filled = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, image.height() / 2).blue() > 200 && image.pixelColor(x, image.height() / 2).red() < 60)
            ++filled;
    }
    return filled;
}

TEST(CustomProgressView, FillsTheClampedFractionOfTheWidth) {
    CustomProgressView view;
    view.resize(200, 20);
    view.setTrackColor(Qt::white);
    EXPECT_EQ(view.maxValue(), 100);
    // On 200 pixels, 50 of 100 fills 100 columns; 150 is held to the full 200 and -5 to 0. The
    // range from 40 to 40 is empty and has to give 0 instead of dividing by zero.
    const struct {
        double value, minValue, maxValue;
        int expected;
    } cases[] = {{50, 0, 100, 100}, {150, 0, 100, 200}, {-5, 0, 100, 0}, {30, 40, 40, 0}, {0, 0, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // One view serves all cases, so both limits are set again before each value.
        view.setMinValue(c.minValue);
        view.setMaxValue(c.maxValue);
        view.setDoubleValue(c.value);
        EXPECT_NEAR(filledColumns(view), c.expected, 2);
    }
}

TEST(VLButton, RunsItsClosureAndAClosureThatReplacesItselfSafely) {
    int runs = 0;
    VLButton button(nullptr);
    button.click();  // no closure: nothing
    button.setActionBlock([&] {
        ++runs;
        button.setActionBlock([&] { runs += 10; });  // destroys the running closure's original
        // Reads a captured reference after the replacement, which works only if the button keeps
        // the running closure alive until it returns.
        EXPECT_EQ(runs, 1);
    });
    button.click();
    button.click();
    // The first click runs the outer closure and adds 1; the second runs its replacement and adds
    // 10.
    EXPECT_EQ(runs, 11);
}

TEST(FocusControl, ButtonBecomesTheDefaultThatReturnClicks) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton("OK");
    auto* label = new QLabel("plain");
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(label);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    focusControl(&window, button);  // not shown: nothing
    EXPECT_FALSE(button->isDefault());

    window.show();
    // Activated explicitly, because keyboard focus depends on the active window.
    QApplication::setActiveWindow(&window);
    focusControl(&window, button);
    EXPECT_TRUE(button->isDefault());
    EXPECT_EQ(window.focusWidget(), button);

    focusControl(&window, edit);
    EXPECT_EQ(window.focusWidget(), edit);
    // Moving the focus to the edit field leaves the default button in place, so Return typed there
    // still reaches it. The window is a plain QWidget, which, unlike QDialog, does not click a
    // default button by itself.
    EXPECT_TRUE(button->isDefault());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);

    focusControl(&window, label);
    // A label is marked with an orange style instead, while the edit field, focused just before,
    // gets none.
    EXPECT_TRUE(label->styleSheet().contains("255, 165, 0"));
    EXPECT_TRUE(edit->styleSheet().isEmpty());
}

TEST(DefaultAnimator, FadesInThenRemovesTheEffectAndDismissesAtOnce) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    auto* child = new QWidget;
    DefaultAnimator animator;
    animator.animatePresentation(child, &parent);
    EXPECT_EQ(child->parentWidget(), &parent);
    EXPECT_EQ(child->geometry(), parent.rect());
    EXPECT_NE(child->graphicsEffect(), nullptr);
    // The extra 200 ms leave room for the timer to finish late.
    QTest::qWait(DefaultAnimator::kFadeMilliseconds + 200);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
    // Dismissal is checked without waiting, so it has to complete within the call.
    animator.animateDismissal(child);
    EXPECT_EQ(child->parentWidget(), nullptr);
    EXPECT_FALSE(child->isVisible());
    // Dismissal took the child from its parent, so the parent no longer deletes it.
    delete child;
}

}  // namespace
}  // namespace tessaly::widgets
