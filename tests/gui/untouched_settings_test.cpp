/*
 * Plays a user with synthetic clicks, keys, slider actions and menus, then checks what the program
 * made of them. The evidence comes from the panel state, the working settings, the text in the
 * boxes, the frames newly sent on the bus and the messages noted by the recording user interface.
 * Reading the new frames also uses them up, so each check covers just what was sent since the one
 * before. Sending may wait for a program tick, so most checks that nothing was sent run a few
 * ticks first.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QFontInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/label_painter.h"
#include "gui/main_menu.h"
#include "gui/panel_surface.h"
#include "gui/tuning_program.h"
#include "panel/edit_fields.h"
#include "panel/label_ids.h"
#include "panel/skin_layout.h"
#include "panel/tooltips.h"
#include "tests/gui/demo_window_fixture.h"
#include "tests/support/recording_ui.h"

// The window, shown and activated on the simulated demo bus, never changes a setting the
// user did not touch: keyboard focus selects no field, Enter applies the field being
// edited, the boxes take only what their value can be, and a failed save is told.
namespace orvan {
namespace {

namespace fs = std::filesystem;

class UntouchedSettingsTest : public testing::DemoWindowTest {
  protected:
    const PanelState& State() { return program_->Panel().State(); }

    // Runs several turns of the program, so that a write which is held back for a later tick still
    // shows up in the trace.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            program_->Tick();
        }
    }

    // Press, a shaky hand's few pixels of movement, release, on the panel surface.
    void ShakyClick(const skin::SkinRect& rect) {
        PanelSurface& surface = program_->Window().Surface();
        const QPoint at((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
        QTest::mousePress(&surface, Qt::LeftButton, {}, at);
        // The offsets count from the press point and do not add up, so the pointer stays within
        // three pixels of it and ends at (1, 2), where the button is released.
        for (const QPoint step : {QPoint(1, 0), QPoint(2, 1), QPoint(3, -1), QPoint(1, 2)}) {
            // Built by hand to report a move during which the left button is held: no button
            // causes the event, but the left one is among those down.
            QMouseEvent move(QEvent::MouseMove, at + step, surface.mapToGlobal(at + step),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&surface, &move);
        }
        QTest::mouseRelease(&surface, Qt::LeftButton, {}, at + QPoint(1, 2));
    }

    // The focus widget is null when no widget has the keyboard, which counts as no field having
    // it.
    static bool AnyEditOrSliderHasFocus() {
        const QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && (qobject_cast<const QLineEdit*>(focused) != nullptr ||
                                      qobject_cast<const QSlider*>(focused) != nullptr);
    }
};

// A FocusedField of 0 means that no field is being edited. It must stay so through start-up, Tab
// and a menu that opens and closes.
TEST_F(UntouchedSettingsTest, StartUpAndTheKeyboardSelectNoField) {
    EXPECT_EQ(State().FocusedField, 0);
    EXPECT_EQ(State().ActivePanel, skin::PanelId::AmplifierAddress);
    EXPECT_FALSE(AnyEditOrSliderHasFocus());

    QTest::keyClick(&Program().Window(), Qt::Key_Tab);
    QTest::keyClick(&Program().Window(), Qt::Key_Tab);
    EXPECT_EQ(State().FocusedField, 0);
    EXPECT_FALSE(AnyEditOrSliderHasFocus());

    QMenu* file = Program().Window().menuBar()->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    // popup returns at once, where exec would block the test until the menu closed. Closing it
    // hands the keyboard back to the window, and that return must not select a field.
    file->popup(Program().Window().mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    QTest::keyClick(file, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(State().FocusedField, 0);
    Ticks(5);
    EXPECT_TRUE(NewWrites().empty());
}

// The small movement between press and release must not turn the click into a drag or select a
// field.
TEST_F(UntouchedSettingsTest, AShakyClickOnAMuteLabelSendsOnlyTheMute) {
    const auto muteLabel = LabelRect({LabelGroup::Mute, 1});
    ASSERT_TRUE(muteLabel.has_value());
    ShakyClick(*muteLabel);
    Ticks(5);
    // Also empties the list of new frames, so that the count after unmuting starts from zero.
    const std::vector<std::string> muting = NewWrites();
    ASSERT_EQ(muting.size(), 2u) << "one register write, sent twice";
    EXPECT_EQ(muting[0], muting[1]);
    EXPECT_EQ(State().FocusedField, 0);

    // Unmuting the same way sends the channel's level back, and only that.
    ShakyClick(*muteLabel);
    Ticks(5);
    EXPECT_EQ(NewWrites().size(), 2u);
}

// Keyboard focus and the edited field can differ. When the menu closes, Qt gives the keyboard back
// to the CH1 box, and a program that took every focus change for a choice would jump from field 61
// back to 60.
TEST_F(UntouchedSettingsTest, AMenuClosingDoesNotMoveTheField) {
    QLineEdit* ch1Gain = Program().EditBox(1051);
    QTest::mouseClick(ch1Gain, Qt::LeftButton, {}, ch1Gain->rect().center());
    ASSERT_EQ(State().FocusedField, 60);
    // The CH2 gain slider moved with the wheel: its field is edited now, the keyboard
    // stays in the CH1 box.
    QSlider* ch2Slider = Program().Slider(1117);
    // Steps the slider as a wheel or arrow would, but without giving it the keyboard focus, which
    // is the situation needed here.
    ch2Slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(State().FocusedField, 61);

    QMenu* file = Program().Window().menuBar()->actions().first()->menu();
    file->popup(Program().Window().mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    QTest::keyClick(file, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(State().FocusedField, 61);
}

// The typed 7 waits in the CH1 box while the CH2 slider is dragged. Enter must then act on CH2,
// the field edited last, and leave the CH1 delay as it was.
TEST_F(UntouchedSettingsTest, EnterAppliesTheBoxOfTheFieldBeingEdited) {
    AmpModel& model = Program().Session().Model();
    const int ch1Delay = model.Working.Channel(1).Delay_Time;
    QLineEdit* ch1Box = Program().EditBox(1058);
    QTest::mouseClick(ch1Box, Qt::LeftButton, {}, ch1Box->rect().center());
    ASSERT_EQ(State().FocusedField, 53);
    QTest::keyClicks(ch1Box, "7");  // typed, no Enter

    // The CH2 delay slider dragged to 51.
    QSlider* ch2Slider = Program().Slider(1124);
    // Qt reports a slider as dragged only while it is marked as held down, so the move is set
    // between these two calls.
    ch2Slider->setSliderDown(true);
    // The slider runs the other way round from the delay: its position is 135 minus the value, so
    // a delay of 51 is position 84.
    ch2Slider->setSliderPosition(135 - 51);
    ch2Slider->setSliderDown(false);
    ASSERT_EQ(State().FocusedField, 54);
    ASSERT_EQ(model.Working.Channel(2).Delay_Time, 51);
    Ticks(3);
    // Kept to compare with what Enter sends further down.
    const std::vector<std::string> dragged = NewWrites();
    ASSERT_FALSE(dragged.empty());

    // The key goes to whichever widget has the keyboard, as a real one would, or to the window if
    // none has it.
    QTest::keyClick(
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &Program().Window(),
        Qt::Key_Return);
    EXPECT_EQ(model.Working.Channel(2).Delay_Time, 51);
    EXPECT_EQ(model.Working.Channel(1).Delay_Time, ch1Delay);
    EXPECT_EQ(Program().EditBox(1059)->text(), QStringLiteral("51"));
    // Enter sends the edited field at once: the same frames the drag sent.
    EXPECT_EQ(NewWrites(), dragged);
}

// Keys that cannot be part of the value are refused one by one and the rest are kept, so a wrong
// key does not spoil the whole entry.
TEST_F(UntouchedSettingsTest, BoxesTakeOnlyWhatTheirValueCanBe) {
    struct Case {
        int editId;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {1051, "-300", "-30"},      // gain: three characters
        {1056, "123456", "12345"},  // crossover frequency: five digits
        {1056, "-8k0", "80"},       // digits only
        {1058, "1.5", "15"},        // delay: digits only
        {1062, "1800", "180"},      // phase: three digits
        {1063, "20000x", "20000"},  // bass frequency
        {1064, "-100", "-10"},      // bass gain
        {1075, "5000", "500"},      // CH5 band frequency: three digits
        {1091, "200000", "20000"},  // CH1-CH4 band frequency: five digits
        {1083, "2.505", "2.50"},    // Q: four characters
    };
    for (const Case& c : cases) {
        QLineEdit* box = Program().EditBox(c.editId);
        ASSERT_NE(box, nullptr) << c.editId;
        // Emptied first, because text already in the box would use up part of the allowed length.
        box->clear();
        // Typed key by key, since setText would get round the check on input. For "2.505" the keys
        // 2, point, 5 and 0 fill the four places and the last 5 is refused.
        QTest::keyClicks(box, c.typed);
        EXPECT_EQ(box->text().toStdString(), c.shown) << c.editId << " typed " << c.typed;
    }
}

TEST_F(UntouchedSettingsTest, AClickSelectsTheTextSoTypingReplacesIt) {
    QLineEdit* gain = Program().EditBox(1053);  // CH3 gain, "0"
    gain->setText(QStringLiteral("-30"));
    QTest::mouseClick(gain, Qt::LeftButton, {}, QPoint(gain->width() / 2, 5));
    // Lets anything the click has queued run before the keys arrive; the typed text replaces the
    // old only if that is selected by then.
    QApplication::processEvents();
    QTest::keyClicks(gain, "-6");
    EXPECT_EQ(gain->text(), QStringLiteral("-6"));
    QTest::keyClick(gain, Qt::Key_Return);
    // The gain is held as 30 plus the level in dB, so -6 dB is 24 and 0 dB is 30.
    EXPECT_EQ(Program().Session().Model().Working.Channel(3).Gain, 24);

    // A second click in the same box places the cursor, as usual.
    QTest::mouseClick(gain, Qt::LeftButton, {}, QPoint(1, 5));
    QApplication::processEvents();
    EXPECT_FALSE(gain->hasSelectedText());
}

TEST_F(UntouchedSettingsTest, ABoxLeftWithoutEnterShowsItsValueAgain) {
    QLineEdit* highPass = Program().EditBox(1056);
    const QString value = highPass->text();
    // Types into the high-pass box and leaves it in the way passed in. It relies on the click
    // selecting the old text, or the box would not read exactly "80". A failed ASSERT ends just
    // this call and not the test, so the other ways of leaving are still tried.
    const auto typeAndLeave = [&](const std::function<void()>& leave) {
        QTest::mouseClick(highPass, Qt::LeftButton, {}, highPass->rect().center());
        QApplication::processEvents();
        QTest::keyClicks(highPass, "80");
        ASSERT_EQ(highPass->text(), QStringLiteral("80"));
        leave();
        QApplication::processEvents();
        EXPECT_EQ(highPass->text(), value);
    };
    {
        // Names the way of leaving in a failure message, since all three report from the same
        // lines of the lambda.
        SCOPED_TRACE("another box");
        typeAndLeave([&] {
            QLineEdit* lowPass = Program().EditBox(1057);
            QTest::mouseClick(lowPass, Qt::LeftButton, {}, lowPass->rect().center());
        });
    }
    {
        SCOPED_TRACE("Tab");
        typeAndLeave([&] { QTest::keyClick(highPass, Qt::Key_Tab); });
    }
    {
        SCOPED_TRACE("the panel");
        typeAndLeave([&] {
            QTest::mouseClick(&Program().Window().Surface(), Qt::LeftButton, {}, QPoint(5, 5));
        });
    }
    Ticks(5);
    EXPECT_TRUE(NewWrites().empty()) << "nothing typed was taken";
}

TEST_F(UntouchedSettingsTest, EscapeDropsTypedTextFirstAndAsksOnlyThen) {
    // A level sent and not stored, so that ending the program has something to ask about.
    QLineEdit* gain = Program().EditBox(1051);
    QTest::mouseClick(gain, Qt::LeftButton, {}, gain->rect().center());
    gain->setText(QStringLiteral("-6"));
    // setText clears the modified mark, so it is set again to make the text count as typed by the
    // user.
    gain->setModified(true);
    QTest::keyClick(gain, Qt::Key_Return);
    Ticks(5);
    ASSERT_FALSE(NewWrites().empty());

    QLineEdit* delay = Program().EditBox(1058);
    QTest::mouseClick(delay, Qt::LeftButton, {}, delay->rect().center());
    QApplication::processEvents();
    QTest::keyClicks(delay, "99");
    // Queued before the first Escape, so that a question asked too early would be answered and
    // noted rather than stop the test.
    ui_.answers = {Answer::Cancel};
    QTest::keyClick(delay, Qt::Key_Escape);
    EXPECT_EQ(delay->text(), QStringLiteral("0"));
    EXPECT_TRUE(ui_.events.empty()) << "no exit question while text was typed";
    EXPECT_FALSE(Program().Window().Ending());

    // Nothing typed is left to drop, so this Escape asks about ending, and the queued Cancel keeps
    // the program running.
    QTest::keyClick(delay, Qt::Key_Escape);
    ASSERT_EQ(ui_.events.size(), 1u);
    EXPECT_EQ(ui_.events.front().rfind("ask:Orvan:", 0), 0u) << ui_.events.front();
    EXPECT_FALSE(Program().Window().Ending()) << "cancelled";
    Ticks(5);
    EXPECT_TRUE(NewWrites().empty());
}

// A page step moves the thumb but is not a way to change the setting, so the slider has to return
// to the value it shows.
TEST_F(UntouchedSettingsTest, AThumbMovedByAPageStepGoesBackToTheValue) {
    QSlider* gain = Program().Slider(1116);  // CH1 gain at 0 dB: the top end
    const int position = gain->value();
    gain->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(gain->value(), position);
    // Checked besides the value because Qt keeps the two apart: the thumb can stand somewhere the
    // value has not followed.
    EXPECT_EQ(gain->sliderPosition(), position);
    // The next arrow step goes one step from the value, not from where the page went.
    gain->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Program().Session().Model().Working.Channel(1).Gain, 29);
}

TEST_F(UntouchedSettingsTest, EveryControlAndClickableLabelExplainsItself) {
    for (const EditField& field : EditFields()) {
        EXPECT_EQ(Program().EditBox(field.EditId)->toolTip().toStdString(),
                  EditToolTip(field.EditId));
        EXPECT_FALSE(Program().EditBox(field.EditId)->toolTip().isEmpty()) << field.EditId;
        // A SliderId of 0 marks a field that has a box but no slider.
        if (field.SliderId != 0) {
            EXPECT_EQ(Program().Slider(field.SliderId)->toolTip().toStdString(),
                      SliderToolTip(field.SliderId));
        }
    }
    const auto mute = LabelRect({LabelGroup::Mute, 2});
    ASSERT_TRUE(mute.has_value());
    const QPoint over((mute->Left + mute->Right) / 2, (mute->Top + mute->Bottom) / 2);
    EXPECT_EQ(Program().LabelToolTipAt(over).toStdString(), LabelToolTip({LabelGroup::Mute, 2}));
    EXPECT_TRUE(Program().LabelToolTipAt(QPoint(2, 2)).isEmpty()) << "the skin has none";

    // Hovering shows it.
    PanelSurface& surface = Program().Window().Surface();
    // The event Qt sends when the pointer rests on a widget, sent directly so that the test need
    // not wait for the hover delay.
    QHelpEvent help(QEvent::ToolTip, over, surface.mapToGlobal(over));
    QApplication::sendEvent(&surface, &help);
    EXPECT_EQ(QToolTip::text(), Program().LabelToolTipAt(over));
    // The tip belongs to the whole application, so it is taken down before another test runs.
    QToolTip::hideText();
}

TEST_F(UntouchedSettingsTest, BoxesUseTheBoldPanelFont) {
    // QFontInfo tells which font is really used after matching, so this fails if the family is not
    // installed and another takes its place.
    const QFontInfo info(Program().EditBox(1051)->font());
    EXPECT_EQ(info.family().toStdString(), "Liberation Sans");
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(info.pixelSize(), LabelPixelSize(skin::kEditBoxPoints));
}

TEST_F(UntouchedSettingsTest, AFailedSaveAsIsToldWithThePathAndTheReason) {
    // A plain file stands where a folder is needed, so the save fails for every user, even one
    // whom file permissions would not stop.
    const fs::path notAFolder = dir_ / "plain-file";
    std::ofstream(notAFolder) << "x";
    const fs::path target = notAFolder / "car.zov";
    Program().SetFileChooser([&](bool) { return std::optional<fs::path>(target); });
    Program().Window().Action(command::kSaveAs)->trigger();

    ASSERT_EQ(ui_.events.size(), 1u);
    const std::string& told = ui_.events.front();
    EXPECT_EQ(told.rfind("inform:Orvan:", 0), 0u) << told;
    EXPECT_NE(told.find(target.string()), std::string::npos) << told;
    EXPECT_NE(told.find("Not a directory"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(target));

    // A save that works tells nothing.
    ui_.events.clear();
    const fs::path good = dir_ / "car.zov";
    Program().SetFileChooser([&](bool) { return std::optional<fs::path>(good); });
    Program().Window().Action(command::kSaveAs)->trigger();
    EXPECT_TRUE(ui_.events.empty());
    EXPECT_TRUE(fs::exists(good));
}

}  // namespace
}  // namespace orvan
