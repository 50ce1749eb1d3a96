// The Edit menu on the real window and the simulated demo bus: undo and redo name their
// step and send only what the step changed, a slider drag is one step, A/B switches with
// F2, and a channel is copied and pasted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"
#include "panel/skin_layout.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

// Drives the Edit menu through menu actions, key presses and mouse events, then checks the item
// texts, the gain box and the frames written to the bus. Most tests share one pattern: remember
// the box, edit the gain, empty the write log with NewWrites, act, and compare the new writes with
// the earlier ones. Because NewWrites hands out what was written since its last call, its position
// between steps decides which frames a check sees. The indicator test instead grabs the label and
// measures its pixels.
const int kCh3GainEdit = skin::kGainEdits[3].Id;
// Slider and edit box show the same gain: the drag test moves this slider and reads the result
// from the box.
constexpr int kCh3GainSlider = 1118;

class EditMenuTest : public testing::DemoWindowTest {
  protected:
    QAction* Item(int command) const { return program_->Window().Action(command); }
    // The text keeps its & mnemonic marker, so expected strings read "&Undo" and not "Undo".
    std::string Text(int command) const { return Item(command)->text().toStdString(); }
    std::string Box(int editId) const { return program_->EditBox(editId)->text().toStdString(); }

    void Type(int editId, const char* text) {
        QLineEdit* box = program_->EditBox(editId);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        box->setText(QString::fromLatin1(text));
        // QLineEdit::setText clears the modified flag, so it is set again to make the text look
        // typed by a user before Return commits it.
        box->setModified(true);
        QTest::keyClick(box, Qt::Key_Return);
        program_->Tick();
    }
    // Keys go to the main window itself; the response window test needs its own lambda to aim at
    // another window.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&program_->Window(), key, modifiers);
        program_->Tick();
    }
};

TEST_F(EditMenuTest, UndoAndRedoNameTheStepAndSendOnlyItsFrames) {
    EXPECT_EQ(Text(command::kUndo), "&Undo");
    EXPECT_FALSE(Item(command::kUndo)->isEnabled());
    EXPECT_FALSE(Item(command::kRedo)->isEnabled());
    const std::string before = Box(kCh3GainEdit);
    Type(kCh3GainEdit, "-6");
    const std::vector<std::string> edited = NewWrites();
    ASSERT_FALSE(edited.empty());
    EXPECT_EQ(Text(command::kUndo), "&Undo CH3 gain");
    EXPECT_TRUE(Item(command::kUndo)->isEnabled());

    // Focus leaves the edit box first, because a QLineEdit has a Ctrl+Z undo of its own for its
    // text.
    program_->Window().Surface().setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh3GainEdit), before);
    const std::vector<std::string> undone = NewWrites();
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(undone.size(), edited.size());  // the level's frames, once
    for (std::size_t i = 0; i < undone.size(); ++i) {
        EXPECT_EQ(undone[i].substr(0, 14), edited[i].substr(0, 14)) << "same register";
    }
    // The registers agree but the values may not: at least one frame has to differ, or undo would
    // merely have sent -6 again.
    EXPECT_NE(undone, edited);
    EXPECT_EQ(Text(command::kRedo), "&Redo CH3 gain");
    // The edit was the sole step, so undoing it leaves nothing further to undo.
    EXPECT_FALSE(Item(command::kUndo)->isEnabled());

    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh3GainEdit), "-6");
    EXPECT_EQ(NewWrites(), edited);
    EXPECT_EQ(Text(command::kUndo), "&Undo CH3 gain");
}

// A drag of the thumb from press to release is one step, whatever it went through.
TEST_F(EditMenuTest, ASliderDragIsOneStep) {
    QSlider* slider = program_->Slider(kCh3GainSlider);
    ASSERT_NE(slider, nullptr);
    const std::string before = Box(kCh3GainEdit);
    // Just the x of this strip's centre is used: a 4 pixel wide QRect starting at centre - 2 has
    // its centre at centre - 1.
    const QRect handle(slider->rect().center().x() - 2, 0, 4, slider->height());
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(handle.center().x(), 4));
    // Visits y = 10, 22, 34 and so on, ticking after each move so that values in mid-drag get
    // processed. A step recorded per move would push the undo count above 1.
    for (int y = 10; y < slider->height() - 4; y += 12) {
        QTest::mouseMove(slider, QPoint(handle.center().x(), y));
        program_->Tick();
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(handle.center().x(), 40));
    program_->Tick();
    // Without a changed value, the check after the undo would pass even if undo did nothing.
    ASSERT_NE(Box(kCh3GainEdit), before);
    ASSERT_EQ(program_->Panel().History().UndoCount(), 1u);
    EXPECT_EQ(Text(command::kUndo), "&Undo CH3 gain");
    Item(command::kUndo)->trigger();
    // One undo has to return to the value before the press, not to one passed on the way. No Tick
    // runs in between, so the box must be up to date when trigger returns.
    EXPECT_EQ(Box(kCh3GainEdit), before);
}

TEST_F(EditMenuTest, F2SwitchesBetweenAAndB) {
    QLabel* indicator = program_->Window().AbIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(Item(command::kSwitchAb)->isEnabled());
    const std::string a = Box(kCh3GainEdit);
    Item(command::kStoreA)->trigger();
    Type(kCh3GainEdit, "-12");
    Item(command::kStoreB)->trigger();
    EXPECT_TRUE(Item(command::kSwitchAb)->isEnabled());
    // The live side is the letter directly before the closing bold tag in the label's rich text.
    EXPECT_TRUE(indicator->text().contains(QStringLiteral(">B</b>")));
    // Drops the frames of the -12 edit, so that toA holds those of the switch alone.
    NewWrites();

    program_->Window().Surface().setFocus();
    Key(Qt::Key_F2);
    EXPECT_EQ(Box(kCh3GainEdit), a);
    EXPECT_TRUE(indicator->text().contains(QStringLiteral(">A</b>")));
    const std::vector<std::string> toA = NewWrites();
    // Guards the size comparison below, which would also hold for 0 and 0.
    ASSERT_FALSE(toA.empty());
    Key(Qt::Key_F2);
    EXPECT_EQ(Box(kCh3GainEdit), "-12");
    EXPECT_EQ(NewWrites().size(), toA.size());
    // The switch is a step in the history too, and now lies on top of the -12 edit.
    EXPECT_EQ(Text(command::kUndo), "&Undo A/B switch");
}

// While the Frequency Response window is the active one, Ctrl+Z, Ctrl+Y and F2 still act on
// the panel's edits: the same frames go out and the panel shows the values.
TEST_F(EditMenuTest, UndoRedoAndF2WorkWhileTheResponseWindowIsActive) {
    const std::string before = Box(kCh3GainEdit);
    Type(kCh3GainEdit, "-6");
    const std::vector<std::string> edited = NewWrites();
    ASSERT_FALSE(edited.empty());
    program_->ShowResponse();
    QWidget* response = program_->Response();
    ASSERT_NE(response, nullptr);
    response->activateWindow();
    // Activation is asynchronous, so the keys wait until the window really is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(response));
    const auto key = [&](Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(response, which, modifiers);
        program_->Tick();
    };

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh3GainEdit), before);
    const std::vector<std::string> undone = NewWrites();
    ASSERT_EQ(undone.size(), edited.size());
    EXPECT_NE(undone, edited);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh3GainEdit), "-6");
    EXPECT_EQ(NewWrites(), edited);

    // Redo has just restored -6, so A holds -6 and B will hold -12; F2 from B must therefore show
    // -6, not the value in before.
    Item(command::kStoreA)->trigger();
    Type(kCh3GainEdit, "-12");
    Item(command::kStoreB)->trigger();
    // Type clicked into the main window, so the response window is made active again before F2.
    response->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(response));
    NewWrites();
    key(Qt::Key_F2);
    EXPECT_EQ(Box(kCh3GainEdit), "-6");
    EXPECT_TRUE(program_->Window().AbIndicator()->text().contains(QStringLiteral(">A</b>")));
    EXPECT_FALSE(NewWrites().empty());
    EXPECT_TRUE(QApplication::activeWindow() == response)
        << "the keys leave the focus where it was";
}

// The A|B indicator as it is painted: in every state of the comparison, and B live above
// all, each of A, | and B stands out from the bar behind it at least 4.5 : 1.
TEST_F(EditMenuTest, TheAbIndicatorIsReadableInEveryState) {
    const auto luminance = [](QColor c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        // Larger over smaller makes the argument order irrelevant: equal colours give 1, white on
        // black (1 + 0.05) / (0 + 0.05) = 21. The 0.05 also keeps the divisor above zero.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The best contrast of each glyph (a run of columns that differ from the background).
    const auto glyphContrasts = [&](const char* state) {
        QLabel* indicator = program_->Window().AbIndicator();
        const QImage image = indicator->grab().toImage();
        // Takes the pixel near the top left corner as the bar's colour, which holds as long as no
        // glyph reaches it.
        const QColor background = image.pixelColor(1, 1);
        std::vector<double> glyphs;
        bool inGlyph = false;
        for (int x = 0; x < image.width(); ++x) {
            double best = 1.0;
            for (int y = 0; y < image.height(); ++y) {
                best = std::max(best, contrast(image.pixelColor(x, y), background));
            }
            const bool ink = best > 1.3;
            if (ink && !inGlyph) {
                // The first ink column after a gap opens a glyph and later ones raise its best
                // value: columns of 1.0, 3.0, 7.0, 1.0 give one glyph of 7.0. Taking the best
                // keeps paler antialiased edges from counting against it.
                glyphs.push_back(best);
            } else if (ink) {
                glyphs.back() = std::max(glyphs.back(), best);
            }
            inGlyph = ink;
        }
        // Letters that touch would merge into one run, and one at 1.3 or below would not be seen
        // at all; both show up as a wrong count.
        EXPECT_EQ(glyphs.size(), 3u) << state << ": A, | and B";
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_GE(glyphs[i], 4.5) << state << ", glyph " << i;
        }
    };
    glyphContrasts("nothing stored");
    Item(command::kStoreA)->trigger();
    glyphContrasts("A stored");
    Type(kCh3GainEdit, "-12");
    Item(command::kStoreB)->trigger();
    // Confirms that B is live, so that the measurement below really belongs to the state it names.
    ASSERT_TRUE(program_->Window().AbIndicator()->text().contains(QStringLiteral(">B</b>")));
    glyphContrasts("B live");
    Key(Qt::Key_F2);
    ASSERT_TRUE(program_->Window().AbIndicator()->text().contains(QStringLiteral(">A</b>")));
    glyphContrasts("A live");
}

TEST_F(EditMenuTest, PasteIsGreyUntilAChannelIsCopied) {
    EXPECT_FALSE(Item(command::kPasteChannel)->isEnabled());
    // No channel is chosen beforehand; the copy is taken from CH1, which the paste item then
    // names.
    Item(command::kCopyChannel)->trigger();
    EXPECT_TRUE(Item(command::kPasteChannel)->isEnabled());
    EXPECT_EQ(Text(command::kPasteChannel), "&Paste Channel (CH1)");
}

}  // namespace
}  // namespace orvan
