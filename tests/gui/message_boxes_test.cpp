/*
 * Checks the message boxes at two levels. Boxes from the Make functions are inspected without
 * being shown, and AnswerFor is called directly with button codes. The calls that block, Ask and
 * Inform, are driven by WhenTheBoxShows, which must be armed before each of them because its timer
 * fires inside the box's own event loop. The last test follows MessageOwner, whose current owner
 * is shared state that the Make functions and Inform both pick up as the box's parent.
 */
#include "gui/message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

namespace orvan {
namespace {

TEST(MessageBoxesTest, QuestionBoxIsAnOwnerlessWarningWithExactTexts) {
    const auto box =
        MakeQuestionBox("ZOV", "Do you want to read Config_2.zov file?", Buttons::YesNo);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("ZOV"));
    EXPECT_EQ(box->text(), QStringLiteral("Do you want to read Config_2.zov file?"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->parentWidget(), nullptr);
    // The whole flag set is compared, so an extra button fails as surely as a missing one.
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);

    const auto exit = MakeQuestionBox("Orvan", "You will exit", Buttons::YesNoCancel);
    EXPECT_EQ(exit->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

TEST(MessageBoxesTest, PlainMessageHasOnlyOk) {
    const auto box = MakeMessageBox("Orvan", "This function is not valid");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->parentWidget(), nullptr);
}

TEST(MessageBoxesTest, ButtonsMapToAnswers) {
    EXPECT_EQ(AnswerFor(QMessageBox::Yes, Buttons::YesNo), Answer::Yes);
    EXPECT_EQ(AnswerFor(QMessageBox::No, Buttons::YesNoCancel), Answer::No);
    EXPECT_EQ(AnswerFor(QMessageBox::Cancel, Buttons::YesNoCancel), Answer::Cancel);
    // NoButton stands for no button chosen. It becomes the mildest answer the set offers: Cancel
    // with YesNoCancel, No with YesNo, which has no Cancel.
    EXPECT_EQ(AnswerFor(QMessageBox::NoButton, Buttons::YesNoCancel), Answer::Cancel);
    EXPECT_EQ(AnswerFor(QMessageBox::NoButton, Buttons::YesNo), Answer::No);
}

// Runs `act` on the question box once it is up.
void WhenTheBoxShows(std::function<void(QMessageBox*)> act) {
    // The lambda holds its own copy of act, since this function has returned long before the 20 ms
    // are over.
    QTimer::singleShot(20, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(box);
    });
}

TEST(MessageBoxesTest, AskReturnsTheClickedButton) {
    MessageBoxQuestions questions;
    WhenTheBoxShows([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    EXPECT_EQ(questions.Ask("Orvan", "Save?", Buttons::YesNoCancel), Answer::No);
    // The timer is single-shot, so the second question needs its own.
    WhenTheBoxShows([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    EXPECT_EQ(questions.Ask("Orvan", "Save?", Buttons::YesNo), Answer::Yes);
}

// Escape must never count as yes: it cancels where it can and says no otherwise.
TEST(MessageBoxesTest, EscapeCancelsOrSaysNo) {
    MessageBoxQuestions questions;
    WhenTheBoxShows([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(questions.Ask("Orvan", "Exit?", Buttons::YesNoCancel), Answer::Cancel);
    WhenTheBoxShows([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(questions.Ask("Orvan", "Reset?", Buttons::YesNo), Answer::No);
}

// A dialog that names itself the owner has the boxes opened meanwhile over it: their parent
// and, on screen, the window they stay above. Outside the scope, and once the owner is gone,
// boxes have no owner again.
TEST(MessageBoxesTest, BoxesOpenOverTheOwnerOfTheirScope) {
    QDialog dialog;
    // Showing the dialog gives it the native window that windowHandle() returns below; being
    // visible alone does not make it the owner.
    dialog.show();
    EXPECT_EQ(MessageOwner::Current(), nullptr);
    {
        const MessageOwner owner(&dialog);
        EXPECT_EQ(MakeMessageBox("Orvan", "told")->parentWidget(), &dialog);
        EXPECT_EQ(MakeQuestionBox("Orvan", "asked", Buttons::YesNo)->parentWidget(), &dialog);
        MessageBoxQuestions questions;
        QWindow* above = nullptr;
        QWidget* parent = nullptr;
        // Capturing by reference works because Inform returns only after the click. Parent and
        // window are copied out while the box is still up.
        WhenTheBoxShows([&](QMessageBox* box) {
            parent = box->parentWidget();
            above = box->windowHandle()->transientParent();
            box->button(QMessageBox::Ok)->click();
        });
        questions.Inform("Fit EQ", "The EQ was not fitted");
        EXPECT_EQ(parent, &dialog);
        EXPECT_EQ(above, dialog.windowHandle());
        {
            // Declared before nested, so the inner scope ends while its dialog still exists, and
            // the outer owner comes back.
            QDialog inner;
            const MessageOwner nested(&inner);
            EXPECT_EQ(MessageOwner::Current(), &inner);
        }
        EXPECT_EQ(MessageOwner::Current(), &dialog);
    }
    EXPECT_EQ(MessageOwner::Current(), nullptr);
    EXPECT_EQ(MakeMessageBox("Orvan", "told")->parentWidget(), nullptr);

    auto gone = std::make_unique<QDialog>();
    const MessageOwner owner(gone.get());
    // The dialog goes while its scope is still open, so Current() must give null and not a
    // dangling pointer.
    gone.reset();
    EXPECT_EQ(MessageOwner::Current(), nullptr);
    EXPECT_EQ(MakeMessageBox("Orvan", "told")->parentWidget(), nullptr);
}

}  // namespace
}  // namespace orvan
