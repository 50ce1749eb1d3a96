// The panel by keys alone, on the real window and the simulated demo bus: Tab and Shift+Tab
// move a ring through the fields and labels, an arrow key sends what a key step of the
// field's slider sends and Ctrl+Z takes it back, Space and Enter press a label as a click
// does, typing goes into the focused field's box, and a screen reader finds every control
// with its name and value.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gui/main_menu.h"
#include "gui/panel_surface.h"
#include "gui/skin_painter.h"
#include "gui/tuning_program.h"
#include "model/device_words.h"
#include "panel/focus_order.h"
#include "panel/skin_layout.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

constexpr int kCh3GainEdit = 1053;
constexpr int kCh3GainSlider = 1118;
constexpr int kCh3GainField = 62;
constexpr int kCh1DelayEdit = 1058;
constexpr int kCh1DelayField = 53;

// A register write of the main processor of amplifier 1, as the trace spells it.
std::string MainWrite(int reg, std::uint32_t value) {
    char text[40];
    std::snprintf(text, sizeof text, "AA 02 12 01 %02X %02X %02X %02X AA", reg, value & 0xFF,
                  value >> 8 & 0xFF, value >> 16 & 0xFF);
    return text;
}
// The link sends every register write twice.
std::vector<std::string> Twice(const std::string& frame) {
    return {frame, frame};
}

// The relative luminance of a colour and the contrast of two, as accessibility guidelines
// measure them; a frame that must be seen wants 3 : 1 at least.
double Luminance(const QColor& colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every ring stands out from the skin under it: nine in ten of its pixels or more at 3 : 1
// (the rest cross the foot of a printed caption that touches a box, "FREQ" over the Q
// boxes).
TEST(FocusRingColour, StandsOutFromTheSkinUnderEveryRing) {
    const QImage skin = RenderSkin(SkinVariant::Paint, 1.0).toImage();
    const QColor ring(skin::kFocusRing.R, skin::kFocusRing.G, skin::kFocusRing.B);
    for (const FocusStop& stop : FocusOrder()) {
        const skin::SkinRect outer = FocusRingRect(stop);
        const skin::SkinRect inner = StopRect(stop);
        int pixels = 0;
        int clear = 0;
        for (int y = outer.Top; y < outer.Bottom; ++y) {
            for (int x = outer.Left; x < outer.Right; ++x) {
                if (!inner.Contains(x, y)) {
                    ++pixels;
                    clear += Contrast(ring, skin.pixelColor(x, y)) >= 3.0 ? 1 : 0;
                }
            }
        }
        EXPECT_GE(clear * 10, pixels * 9)
            << "field " << stop.Field << " label " << static_cast<int>(stop.Label.Group) << "/"
            << stop.Label.Index;
    }
    // And it is none of the colours the labels speak in.
    for (const skin::Rgb& label :
         {skin::kWhite, skin::kGrey, skin::kYellow, skin::kOlive, skin::kBlack}) {
        EXPECT_NE(skin::kFocusRing, label);
    }
}

class KeyboardPanelTest : public testing::DemoWindowTest {
  protected:
    PanelSurface& Surface() { return program_->Window().Surface(); }
    const std::optional<FocusStop>& Focus() { return program_->Panel().KeyFocus(); }
    std::string Box(int editId) { return program_->EditBox(editId)->text().toStdString(); }
    std::string UndoText() {
        return program_->Window().Action(command::kUndo)->text().toStdString();
    }

    // A key on the window, delivered as the desktop delivers it (to the widget with the
    // keyboard, menu shortcuts first); then the live tick.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(program_->Window().windowHandle(), key, modifiers);
        program_->Tick();
    }
    void Tab(int times = 1) {
        for (int i = 0; i < times; ++i) {
            Key(Qt::Key_Tab);
        }
    }
    void TabTo(const FocusStop& stop) {
        for (int i = 0; i <= kFocusStopCount && Focus() != stop; ++i) {
            Key(Qt::Key_Tab);
        }
        ASSERT_EQ(Focus(), stop);
    }

    // The ring as it is painted: its colour on each side of the rectangle it frames.
    bool RingPainted(const skin::SkinRect& ring) {
        const QImage image = Surface().grab().toImage();
        const QColor colour(skin::kFocusRing.R, skin::kFocusRing.G, skin::kFocusRing.B);
        const int midX = (ring.Left + ring.Right) / 2;
        const int midY = (ring.Top + ring.Bottom) / 2;
        return image.pixelColor(midX, ring.Top) == colour &&
               image.pixelColor(midX, ring.Bottom - 1) == colour &&
               image.pixelColor(ring.Left, midY) == colour &&
               image.pixelColor(ring.Right - 1, midY) == colour;
    }

    QAccessibleInterface* SurfaceInterface() {
        return QAccessible::queryAccessibleInterface(&Surface());
    }
    // The surface's accessible child of that name.
    QAccessibleInterface* Child(const QString& name) {
        QAccessibleInterface* surface = SurfaceInterface();
        for (int i = 0; surface != nullptr && i < surface->childCount(); ++i) {
            QAccessibleInterface* child = surface->child(i);
            if (child != nullptr && child->text(QAccessible::Name) == name) {
                return child;
            }
        }
        return nullptr;
    }
};

TEST_F(KeyboardPanelTest, NothingIsFocusedAtStartAndTheFirstTabRingsTheFirstItem) {
    EXPECT_EQ(Focus(), std::nullopt);
    EXPECT_EQ(Surface().FocusRing(), std::nullopt);
    EXPECT_EQ(program_->Panel().State().FocusedField, 0);
    Key(Qt::Key_Up);  // nothing to step
    Key(Qt::Key_Space);
    EXPECT_TRUE(NewWrites().empty());

    Key(Qt::Key_Tab);
    const FocusStop amp1 = LabelStop(LabelGroup::Amplifier, 1);
    EXPECT_EQ(Focus(), amp1);
    ASSERT_EQ(Surface().FocusRing(), FocusRingRect(amp1));
    EXPECT_TRUE(Surface().hasFocus());
    EXPECT_TRUE(RingPainted(FocusRingRect(amp1)));
    EXPECT_TRUE(NewWrites().empty());
}

TEST_F(KeyboardPanelTest, TabToAGainAndTheArrowsSendWhatItsSliderSendsAndCtrlZUndoes) {
    // AMP1..AMP4, the five channel buttons, the all-amplifier gain, then CH1..CH3 gain.
    Tab(4 + 5 + 1 + 3);
    ASSERT_EQ(Focus(), FieldStop(kCh3GainField));
    EXPECT_EQ(program_->Panel().State().FocusedField, kCh3GainField);
    QLineEdit* box = program_->EditBox(kCh3GainEdit);
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor(255, 255, 0)) << "highlighted";
    EXPECT_FALSE(box->hasFocus()) << "the panel keeps the keyboard";
    EXPECT_TRUE(RingPainted(FocusRingRect(FieldStop(kCh3GainField))));
    EXPECT_TRUE(NewWrites().empty()) << "selecting sends nothing";

    Key(Qt::Key_Up);  // at 0 dB, the top already
    EXPECT_TRUE(NewWrites().empty());
    Key(Qt::Key_Down);
    EXPECT_EQ(Box(kCh3GainEdit), "-1");
    EXPECT_EQ(NewWrites(), Twice(MainWrite(216, LevelWord(29))));
    EXPECT_EQ(UndoText(), "&Undo CH3 gain");
    Key(Qt::Key_Up);
    EXPECT_EQ(Box(kCh3GainEdit), "0");
    const std::vector<std::string> up = NewWrites();
    EXPECT_EQ(up, Twice(MainWrite(216, LevelWord(30))));
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Box(kCh3GainEdit), "-10");
    EXPECT_EQ(NewWrites(), Twice(MainWrite(216, LevelWord(20))));

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh3GainEdit), "0");
    EXPECT_EQ(NewWrites(), up);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh3GainEdit), "-1");
    EXPECT_EQ(NewWrites(), Twice(MainWrite(216, LevelWord(29))));

    // The slider's own key step from there sends the same frames as the arrow did.
    QSlider* slider = program_->Slider(kCh3GainSlider);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Up);
    program_->Tick();
    EXPECT_EQ(Box(kCh3GainEdit), "0");
    EXPECT_EQ(NewWrites(), up);
}

TEST_F(KeyboardPanelTest, SpaceMutesTheFocusedLabelAsAClickDoesAndShiftTabGoesBack) {
    const FocusStop mute1 = LabelStop(LabelGroup::Mute, 1);
    Tab(4 + 5 + 6 + 1);
    ASSERT_EQ(Focus(), mute1);
    EXPECT_EQ(program_->Panel().State().ActivePanel, skin::PanelId::GainLevel);
    EXPECT_TRUE(RingPainted(FocusRingRect(mute1)));
    const auto face = [this] {
        for (const LabelFace& f : Surface().Faces()) {
            if (f.Rect == *LabelRect({LabelGroup::Mute, 1})) {
                return f;
            }
        }
        return LabelFace{};
    };
    ASSERT_EQ(face().Fill, skin::kYellow) << "CH1 plays";

    Key(Qt::Key_Space);
    const std::vector<std::string> muting = NewWrites();
    EXPECT_EQ(muting, Twice(MainWrite(209, LevelWord(0))));
    EXPECT_EQ(face().Fill, skin::kBlack) << "CH1 muted";
    EXPECT_EQ(UndoText(), "&Undo CH1 mute");
    Key(Qt::Key_Return);  // Enter presses it too: unmuted
    EXPECT_EQ(face().Fill, skin::kYellow);
    EXPECT_EQ(NewWrites(), Twice(MainWrite(209, LevelWord(30))));

    // The click sends what the key sent; the mouse ends the keyboard's focus.
    const skin::SkinRect rect = *LabelRect({LabelGroup::Mute, 1});
    QTest::mouseClick(&Surface(), Qt::LeftButton, {},
                      QPoint((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2));
    program_->Tick();
    EXPECT_EQ(NewWrites(), muting);
    EXPECT_EQ(Focus(), std::nullopt);
    EXPECT_EQ(Surface().FocusRing(), std::nullopt);
    EXPECT_FALSE(RingPainted(FocusRingRect(mute1)));

    // Back from the mute labels: CH5's gain, then CH4's, by Shift+Tab or Backtab.
    TabTo(mute1);
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), FieldStop(64));
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Focus(), FieldStop(63));
    EXPECT_TRUE(RingPainted(FocusRingRect(FieldStop(63))));
    EXPECT_TRUE(NewWrites().empty());
}

TEST_F(KeyboardPanelTest, ShiftTabFromNothingStartsAtTheEnd) {
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Focus(), LabelStop(LabelGroup::BandCh1to4, 8));
    EXPECT_EQ(program_->Panel().State().ActivePanel, skin::PanelId::EqCh1to4);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focus(), LabelStop(LabelGroup::Amplifier, 1));
    EXPECT_TRUE(NewWrites().empty());
}

TEST_F(KeyboardPanelTest, TypingOnAFocusedFieldGoesIntoItsBoxUntilEnter) {
    TabTo(FieldStop(kCh1DelayField));
    QLineEdit* box = program_->EditBox(kCh1DelayEdit);
    ASSERT_EQ(Box(kCh1DelayEdit), "0");

    // Typed and left by Tab: dropped, nothing sent.
    Key(Qt::Key_9);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(Box(kCh1DelayEdit), "9");
    Key(Qt::Key_Tab);
    EXPECT_EQ(Box(kCh1DelayEdit), "0");
    EXPECT_TRUE(Surface().hasFocus());
    EXPECT_TRUE(NewWrites().empty());
    Key(Qt::Key_Backtab);

    // Typed and taken by Enter: sent at once, and the keys are the panel's again.
    Key(Qt::Key_2);
    Key(Qt::Key_4);
    EXPECT_EQ(Box(kCh1DelayEdit), "24");
    Key(Qt::Key_Return);
    EXPECT_EQ(Box(kCh1DelayEdit), "24");
    EXPECT_EQ(program_->Session().Model().Working.Channel(1).Delay_Time, 24);
    EXPECT_FALSE(NewWrites().empty());
    EXPECT_TRUE(Surface().hasFocus());
    EXPECT_EQ(Focus(), FieldStop(kCh1DelayField));
    Key(Qt::Key_Right);
    EXPECT_EQ(Box(kCh1DelayEdit), "25");
    EXPECT_FALSE(NewWrites().empty());

    // A box clicked into takes the arrow keys as well while nothing is typed in it; the
    // mouse ended the ring.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(Surface().FocusRing(), std::nullopt);
    Key(Qt::Key_Up);
    EXPECT_EQ(Box(kCh1DelayEdit), "26");
    EXPECT_FALSE(NewWrites().empty());
    Key(Qt::Key_Left);  // the box's own: its cursor moves
    EXPECT_EQ(Box(kCh1DelayEdit), "26");
    EXPECT_TRUE(NewWrites().empty());
    TabTo(FieldStop(kCh1DelayField));

    // Escape drops what was typed and gives the keys back, without the closing question.
    Key(Qt::Key_7);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Box(kCh1DelayEdit), "26");
    EXPECT_TRUE(Surface().hasFocus());
    EXPECT_TRUE(ui_.events.empty());
    EXPECT_TRUE(NewWrites().empty());
}

TEST_F(KeyboardPanelTest, AScreenReaderFindsEveryControlWithItsNameAndValue) {
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(program_->EditBox(kCh3GainEdit));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("CH3 gain"));
    EXPECT_EQ(box->text(QAccessible::Value), QStringLiteral("0 dB"));
    EXPECT_EQ(box->role(), QAccessible::SpinBox);
    QAccessibleInterface* slider =
        QAccessible::queryAccessibleInterface(program_->Slider(kCh3GainSlider));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("CH3 gain"));
    EXPECT_EQ(slider->role(), QAccessible::Slider);

    TabTo(FieldStop(kCh3GainField));
    Key(Qt::Key_PageDown);
    Key(Qt::Key_Up);
    EXPECT_EQ(box->text(QAccessible::Value), QStringLiteral("-9 dB"));
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("-9 dB"));
    EXPECT_TRUE(box->state().focused) << "the ring is on its field";
    EXPECT_EQ(SurfaceInterface()->focusChild(), box);

    // Every label and control under the panel has a name and a value.
    QAccessibleInterface* surface = SurfaceInterface();
    ASSERT_NE(surface, nullptr);
    EXPECT_GE(surface->childCount(), 50 + kEditFieldCount);
    int labels = 0;
    for (int i = 0; i < surface->childCount(); ++i) {
        QAccessibleInterface* child = surface->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(surface->indexOfChild(child), i);
        EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << i;
        if (child->role() == QAccessible::CheckBox || child->role() == QAccessible::RadioButton) {
            ++labels;
            EXPECT_EQ(child->parent(), surface);
            EXPECT_FALSE(child->text(QAccessible::Value).isEmpty())
                << child->text(QAccessible::Name).toStdString();
        } else if (child->role() == QAccessible::SpinBox || child->role() == QAccessible::Slider) {
            EXPECT_FALSE(child->text(QAccessible::Value).isEmpty())
                << child->text(QAccessible::Name).toStdString();
        }
    }
    EXPECT_EQ(labels, 50);

    QAccessibleInterface* amp5 = Child(QStringLiteral("AMP5"));
    ASSERT_NE(amp5, nullptr);
    EXPECT_EQ(amp5->text(QAccessible::Value), QStringLiteral("not connected"));
    EXPECT_TRUE(amp5->state().disabled);

    QAccessibleInterface* mute3 = Child(QStringLiteral("CH3 mute"));
    ASSERT_NE(mute3, nullptr);
    EXPECT_EQ(mute3->text(QAccessible::Value), QStringLiteral("playing"));
    TabTo(LabelStop(LabelGroup::Mute, 3));
    EXPECT_EQ(surface->focusChild(), mute3);
    EXPECT_TRUE(mute3->state().focused);
    EXPECT_EQ(mute3->rect().topLeft(),
              Surface().mapToGlobal(QPoint(skin::kMuteLabels[2].Left, skin::kMuteLabels[2].Top)));
    NewWrites();
    Key(Qt::Key_Space);
    EXPECT_EQ(mute3->text(QAccessible::Value), QStringLiteral("muted"));
    EXPECT_TRUE(mute3->state().checked);
    const std::vector<std::string> muted = NewWrites();
    Key(Qt::Key_Space);  // playing again
    NewWrites();

    // The screen reader's press is the key's press.
    QAccessibleActionInterface* action = mute3->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    program_->Tick();
    EXPECT_EQ(NewWrites(), muted);
    EXPECT_EQ(mute3->text(QAccessible::Value), QStringLiteral("muted"));
}

}  // namespace
}  // namespace orvan
