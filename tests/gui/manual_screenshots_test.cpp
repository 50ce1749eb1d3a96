/*
 * Makes the manual's pictures by putting real windows on a simulated bus into a chosen state and
 * grabbing them as images. A table pairs each file name with a function that builds its own
 * program, so no picture depends on another. One test writes the whole table to a build folder;
 * another makes the pictures again and compares their sizes with the stored ones, and requires the
 * pages, the table and the images folder to name the same files. The remaining tests check that
 * the sample edits reach the panel and that the manual's links have targets.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "gui/about_window.h"
#include "gui/bar_window.h"
#include "gui/dots_window.h"
#include "gui/fit_eq_dialog.h"
#include "gui/help_commands.h"
#include "gui/measure_channels.h"
#include "gui/measure_dialog.h"
#include "gui/message_boxes.h"
#include "gui/panel_surface.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"
#include "gui/verify_dialog.h"
#include "link/bulk_operations.h"
#include "link/register_map.h"
#include "model/device_words.h"
#include "model/response.h"
#include "model/scales.h"
#include "panel/label_ids.h"
#include "panel/skin_layout.h"
#include "sim/simulated_bus.h"
#include "tests/gui/demo_window_fixture.h"
#include "tuning/eq_grid.h"

// The pictures of the user manual, made from the real windows on the simulated demo bus
// with virtual time. scripts/update-manual-images.sh copies them into docs/manual/images;
// the check below catches a manual whose pictures no longer fit the program.
namespace orvan {
namespace {

namespace fs = std::filesystem;

// File is a bare name, used both in the output folder and in the manual's images folder. Make runs
// only when called and returns a null image if its window could not be brought into the wanted
// state, which the writing test treats as a failure.
struct Shot {
    const char* File;
    std::function<QImage()> Make;
};

// The program on the demo bus, started as the window starts it, timer stopped so that
// nothing changes behind the picture.
class DemoProgram {
  public:
    DemoProgram() {
        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        TuningProgram::Created created = TuningProgram::Create(options, questions_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        // Stopped after StartUp and before the first grab, so no later tick changes what the
        // picture shows.
        program_->Window().StopLiveTimer();
        program_->Window().show();
        QApplication::processEvents();
    }

    // The two operators let a DemoProgram be used like a pointer: `*program` is what the edit
    // helpers take, `program->` reaches the program's own methods.
    TuningProgram& operator*() { return *program_; }
    TuningProgram* operator->() { return program_.get(); }

    // grab() renders the widget itself, so the picture has the menu bar but not the frame that the
    // desktop draws around a window.
    QImage Window() {
        Settle();
        return program_->Window().grab().toImage();
    }
    // The panel surface alone, without the menu bar. Its top left corner is pixel 0,0, the origin
    // that the crop areas below count from.
    QImage Panel() {
        Settle();
        return program_->Window().Surface().grab().toImage();
    }

  private:
    // No text cursor in the pictures: a box the edits put the keyboard into lets it go
    // (the panel's own highlight stays).
    static void Settle() {
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        // Losing the focus only schedules a repaint; it has to be processed before the grab.
        QApplication::processEvents();
    }

    // Declared before program_, which is created with it, so it is destroyed after the program.
    PresetQuestions questions_{Answer::No};
    std::unique_ptr<TuningProgram> program_;
};

void Type(TuningProgram& program, int editId, const char* text) {
    // The focus comes first because ApplyTypedValue takes no id and so depends on which box was
    // chosen before it. A failed ASSERT leaves this function only; the caller goes on with its
    // next edit.
    ASSERT_TRUE(program.Panel().FocusEditBox(editId)) << editId;
    program.Panel().ApplyTypedValue(text);
    program.RefreshControls();
}

// A session as a user would leave it: AMP1 with a Linkwitz-Riley 24 dB high-pass at
// 80 Hz on CH1/CH2, their level at -6, two equaliser bands moved, CH5 muted, and the Q
// of band 3 focused (yellow).
void EditLikeAnInstaller(TuningProgram& program) {
    ControlPanel& panel = program.Panel();
    panel.FamilyClick(kFamilyLinkwitzRiley);
    // Counted from 1: the fourth slope, which is skin::kSlopeLabels[3] in the test of the edited
    // panel.
    panel.SlopeClick(4);
    panel.HighPassClick();
    Type(program, skin::kHighPassEdit.Id, "80");
    Type(program, skin::kGainEdits[1].Id, "-6");
    Type(program, skin::kGainEdits[2].Id, "-6");
    // The column arrays count from 0, so index 1 is band 2, index 5 is band 6, and index 2 below
    // is band 3.
    Type(program, skin::kEqCh1to4Columns[1].GainEdit.Id, "4");
    Type(program, skin::kEqCh1to4Columns[5].GainEdit.Id, "-3");
    panel.MuteClick(5);
    // Has to stay the last typed value, since the box edited last is the one that keeps the
    // panel's highlight.
    Type(program, skin::kEqCh1to4Columns[2].QEdit.Id, "2.5");
    program.RefreshControls();
}

// The Fit EQ dialog with its result, on a measurement of CH1 in a room that adds two
// resonances (250 Hz and 2.5 kHz) to what the amplifier sends.
QImage FitEqPicture() {
    DemoProgram program;
    // Must come before Response() is dereferenced on the next line.
    program->ShowResponse();
    ResponseWindow& response = *program->Response();
    const WorkingSettings& working = program->Session().Model().Working;
    // A copy, so making up the room leaves the program's working settings as they are.
    ChannelSettings room = working.Channel(1);
    // Sets all bands flat first; otherwise the channel's own equaliser would be counted in the
    // room as well as in `channel`.
    for (EqBand& band : room.Bands) {
        band.EQ_Gain = kFlatEqGainCode;
    }
    room.Band(1) = {FreqFromIndex(NearestScaleIndex(250.0, 1)), 50, kFlatEqGainCode + 5};
    room.Band(2) = {FreqFromIndex(NearestScaleIndex(2500.0, 1)), 30, kFlatEqGainCode + 4};
    room.EQ_Status = 0b11;
    // Only the equaliser part is switched on. Crossover, tone and level already belong to
    // `channel`, and adding them here would apply them twice.
    const ChannelFilters resonances(
        room, 1, false, false, {.Crossover = false, .Eq = true, .Tone = false, .Level = false});
    const ChannelFilters channel = *WorkingChannelFilters(working, 1);
    // The process id keeps test processes that run side by side from writing the same file.
    const fs::path file =
        fs::temp_directory_path() / ("orvan-manual-room-" + std::to_string(::getpid()) + ".txt");
    {
        // The inner block ends the stream's life, which flushes and closes the file before
        // LoadMeasurement reads it.
        std::ofstream out(file);
        for (const double hz : LogFrequencies(15.0, 22000.0, 600)) {
            // Levels in dB add up where filters follow each other: with the channel at -6 and a
            // resonance of +5 the line says 82 - 6 + 5 = 81.
            out << hz << ' ' << 82.0 + channel.MagnitudeDb(hz) + resonances.MagnitudeDb(hz)
                << " 0.0\n";
        }
    }
    EXPECT_TRUE(response.LoadMeasurement(file));
    fs::remove(file);
    FitEqDialog* dialog = response.OpenFitDialog();
    if (dialog == nullptr) {
        // ASSERT_ macros return without a value and cannot be used in a function that returns an
        // image. So the failure is recorded and a null image returned.
        ADD_FAILURE() << "no Fit EQ dialog";
        return {};
    }
    dialog->LowHzBox()->setValue(100.0);
    dialog->HighHzBox()->setValue(8000.0);
    dialog->StartFit();
    // The fit makes progress while events are processed. The limit on the turns keeps a fit that
    // never finishes from hanging the test.
    for (int i = 0; i < 100000 && dialog->Running(); ++i) {
        QApplication::processEvents();
    }
    // Puts the focus on a known button, so the focus mark is in the same place in each picture.
    dialog->ApplyButton()->setFocus();
    QApplication::processEvents();
    return dialog->grab().toImage();
}

// Amplifiers -> Verify amplifiers after two settings were changed behind the window's back.
QImage VerifyPicture() {
    DemoProgram program;
    SimulatedBus& bus = *program->Session().Bus();
    // Written to the simulated devices directly, past the session's model. The program still holds
    // its old values, so the verification finds one difference on device 1 and one on device 2.
    bus.SetRegister(1, SimProcessor::Main, reg::EqBand(3, 2, reg::EqItem::Gain).number,
                    EqGainWord(kFlatEqGainCode - 4));
    bus.SetRegister(2, SimProcessor::Main, reg::Delay(1).number, DelayByte(40));
    VerifyDialog* dialog = program->VerifyAmplifiers();
    if (dialog == nullptr) {
        ADD_FAILURE() << "no Verify amplifiers dialog";
        return {};
    }
    dialog->SendButton()->setFocus();
    QApplication::processEvents();
    return dialog->grab().toImage();
}

// Tools -> Measure channels…: the dialog with AMP-1's front pair ticked, or, once `measured`,
// the Frequency Response window with CH1's measured and predicted curves.
QImage MeasurePicture(bool measured) {
    DemoProgram program;
    MeasureDialog* dialog = program->MeasureTool().Open();
    if (dialog == nullptr) {
        ADD_FAILURE() << "no Measure channels dialog";
        return {};
    }
    // Pairs of amplifier and channel: channels 1 and 2 of AMP-1.
    dialog->Check({{1, 1}, {1, 2}});
    QApplication::processEvents();
    if (!measured) {
        return dialog->grab().toImage();
    }
    dialog->MeasureButton()->click();
    // Has to finish before the response window is looked up, since the measured curve checked
    // below comes from this run.
    EXPECT_TRUE(testing::WaitForMeasurement(program->MeasureTool()));
    ResponseWindow* response = program->Response();
    // Two channels were measured, but the picture must show the first. The null test comes first,
    // so the window is only asked when there is one.
    if (response == nullptr || response->MeasuredChannel() != 1) {
        ADD_FAILURE() << "no measured curve in the response window";
        return {};
    }
    QApplication::processEvents();
    return response->grab().toImage();
}

QImage Crop(const QImage& panel, const QRect& area) {
    return panel.copy(area);
}

// The dots window as discovery shows it while it reads AMP2 back.
class CapturingStatus : public StatusWindow {
  public:
    // Passes the calls on to the real window and watches for the right moment. It holds a
    // reference, so the DotsWindow must outlive it.
    explicit CapturingStatus(DotsWindow& dots) : dots_(dots) {}
    void Open() override { dots_.Open(); }
    void SetText(int line, std::string_view text) override { dots_.SetText(line, text); }
    void Restore() override {}
    void Repaint() override {
        // Forwarded first, so that the line and the lit dot read below are those just drawn.
        dots_.Repaint();
        // Takes the first repaint that shows AMP-2 with the seventh dot or a later one lit. Once
        // picture_ is set, the null test blocks further captures, so the picture does not change
        // as start-up goes on.
        if (picture_.isNull() && dots_.Line(kStepLine) == QStringLiteral("Loading:AMP-2") &&
            dots_.LitDot() >= 7) {
            QApplication::processEvents();
            picture_ = dots_.grab().toImage();
        }
    }
    void Close() override { dots_.Close(); }
    // Stays null if the awaited moment never came, which then fails the test that asked for the
    // picture.
    const QImage& Picture() const { return picture_; }

  private:
    DotsWindow& dots_;
    QImage picture_;
};

// The bar window as storing to the amplifiers shows it, a little past a third.
class CapturingProgress : public ProgressWindow {
  public:
    explicit CapturingProgress(BarWindow& bar) : bar_(bar) {}
    void Open() override { bar_.Open(); }
    void SetText(int line, std::string_view text) override { bar_.SetText(line, text); }
    int Step() override {
        // Step() returns the position before the step. The picture is therefore taken after the
        // step that started at 37, and the caller gets the same return value as from the bar
        // itself.
        const int previous = bar_.Step();
        if (picture_.isNull() && previous == 37) {
            QApplication::processEvents();
            picture_ = bar_.grab().toImage();
        }
        return previous;
    }
    void Close() override { bar_.Close(); }
    const QImage& Picture() const { return picture_; }

  private:
    BarWindow& bar_;
    QImage picture_;
};

std::unique_ptr<LinkSession> DemoSession() {
    LinkOptions options;
    options.Simulate = "demo";
    options.VirtualTime = true;
    LinkSession::Created created = LinkSession::Create(options);
    EXPECT_TRUE(created.session) << created.error;
    // The move is needed: a member of a local object is not moved implicitly on return, and a
    // unique_ptr cannot be copied.
    return std::move(created.session);
}

QImage DotsPicture() {
    auto session = DemoSession();
    DotsWindow dots;
    CapturingStatus status(dots);
    // The picture is taken inside this call, while start-up reports its progress; afterwards it is
    // only fetched.
    session->StartUp(status);
    return status.Picture();
}

QImage BarPicture() {
    auto session = DemoSession();
    SilentStatusWindow quiet;
    // The session has to be started before anything is stored. The quiet status window takes the
    // reports of that phase, which this picture does not need.
    session->StartUp(quiet);
    BarWindow bar;
    CapturingProgress progress(bar);
    MemorySaveLoop(session->Link(), session->Model(), progress);
    return progress.Picture();
}

// One menu of the menu bar, opened, with the menu bar above it as the user sees it; with
// `wholeBar` the bar is shown to its right end (where the A|B indicator is).
QImage MenuPicture(const QString& title,
                   const std::function<void(TuningProgram&)>& prepare = nullptr,
                   bool wholeBar = false) {
    DemoProgram program;
    if (prepare) {
        prepare(*program);
        // Brings the controls up to date with what `prepare` changed before the menu bar is
        // grabbed.
        program->RefreshControls();
    }
    QMenuBar* bar = program->Window().menuBar();
    QMenu* menu = nullptr;
    QAction* action = nullptr;
    for (QAction* candidate : bar->actions()) {
        // Titles are compared without the mnemonic mark: "DO&RVEX" matches "DORVEX". text()
        // returns a copy, so remove() leaves the action alone.
        if (candidate->menu() != nullptr && candidate->text().remove('&') == title) {
            menu = candidate->menu();
            action = candidate;
        }
    }
    if (menu == nullptr) {
        // No menu of that name: the null image makes the calling test fail.
        return {};
    }
    // Opens the menu and highlights its title, so the bar has to be grabbed after this and before
    // the menu is hidden.
    bar->setActiveAction(action);
    QApplication::processEvents();
    const QImage barImage = bar->grab().toImage();
    const QImage menuImage = menu->grab().toImage();
    const QRect item = bar->actionGeometry(action);
    // The opened menu hangs under its title, the part of the bar that leads to it above.
    int width = std::max(item.left() + menuImage.width() + 12, item.right() + 12);
    if (wholeBar) {
        width = std::max(width, barImage.width());
    }
    QImage picture(width, barImage.height() + menuImage.height() + 6, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the area beside and below the menu must be filled.
    picture.fill(program->Window().palette().color(QPalette::Window));
    QPainter painter(&picture);
    // Copies no more of the bar than fits and no more than exists, since the picture may be
    // narrower or wider than the bar.
    painter.drawImage(0, 0, barImage, 0, 0, std::min(width, barImage.width()), barImage.height());
    painter.drawImage(item.left(), barImage.height(), menuImage);
    // The painter has to let go of the image before it is returned.
    painter.end();
    menu->hide();
    return picture;
}

// The panel's groups, for the close-ups (panel pixels).
constexpr QRect kSelectionArea(52, 132, 426, 104);
// Arguments are x, y, width and height. The gain, delay and equaliser areas share the right edge
// at 770 (492 + 278, 322 + 448, 34 + 736), so a shifted panel group usually means changing several
// of them.
constexpr QRect kGainArea(492, 76, 278, 140);
constexpr QRect kCrossoverArea(34, 218, 274, 163);
constexpr QRect kDelayToneArea(322, 218, 448, 163);
constexpr QRect kEqArea(34, 382, 736, 166);

const std::vector<Shot>& Shots() {
    // Built once and never changed, so pointers to its entries, as the size test keeps them, stay
    // valid.
    static const std::vector<Shot> shots{
        {"main-window.png", [] { return DemoProgram().Window(); }},
        {"panel-edited.png",
         [] {
             DemoProgram program;
             EditLikeAnInstaller(*program);
             return program.Panel();
         }},
        {"panel-selection.png", [] { return Crop(DemoProgram().Panel(), kSelectionArea); }},
        {"panel-gain.png",
         [] {
             DemoProgram program;
             EditLikeAnInstaller(*program);
             return Crop(program.Panel(), kGainArea);
         }},
        {"panel-crossover.png",
         [] {
             DemoProgram program;
             EditLikeAnInstaller(*program);
             return Crop(program.Panel(), kCrossoverArea);
         }},
        {"panel-delay-tone.png", [] { return Crop(DemoProgram().Panel(), kDelayToneArea); }},
        {"panel-eq.png",
         [] {
             DemoProgram program;
             EditLikeAnInstaller(*program);
             return Crop(program.Panel(), kEqArea);
         }},
        {"panel-subwoofer.png",
         [] {
             DemoProgram program;
             program->Panel().SelectAmplifier(4);
             program->RefreshControls();
             return program.Panel();
         }},
        {"menu-file.png", [] { return MenuPicture(QStringLiteral("File")); }},
        {"menu-edit.png",
         [] {
             return MenuPicture(
                 QStringLiteral("Edit"),
                 [](TuningProgram& program) {
                     // Side A is stored before the edits and side B after them, so the two sides
                     // differ when the menu is opened. The copy comes last and gives Paste Channel
                     // something to paste.
                     program.Panel().StoreAb(AbSide::A);
                     EditLikeAnInstaller(program);
                     program.Panel().StoreAb(AbSide::B);
                     program.Panel().CopyChannel();
                 },
                 true);
         }},
        {"menu-amplifiers.png", [] { return MenuPicture(QStringLiteral("Amplifiers")); }},
        {"verify-amplifiers.png", VerifyPicture},
        {"menu-dorvex.png",
         [] {
             // The menu names the current folder: one of an installer's, the same on every
             // machine, so that the picture does not change with where the tests run. It is
             // left in place: the tests that make pictures run side by side, and one taking
             // the folder away under the other would change the other's picture.
             const fs::path example = "/tmp/orvan-manual/cars/estate";
             std::error_code ignored;
             fs::create_directories(example, ignored);
             const QString before = QDir::currentPath();
             // Must precede MenuPicture, which creates the program whose menu names the folder.
             // The current folder belongs to the whole process, so it is set back afterwards for
             // the tests that follow.
             EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(example.string())));
             QImage picture = MenuPicture(QStringLiteral("DORVEX"));
             QDir::setCurrent(before);
             return picture;
         }},
        {"menu-view.png", [] { return MenuPicture(QStringLiteral("View")); }},
        {"menu-tools.png", [] { return MenuPicture(QStringLiteral("Tools")); }},
        {"measure-channels.png", [] { return MeasurePicture(false); }},
        {"measured-response.png", [] { return MeasurePicture(true); }},
        {"menu-help.png", [] { return MenuPicture(QStringLiteral("Help")); }},
        {"response-window.png",
         [] {
             DemoProgram program;
             EditLikeAnInstaller(*program);
             ResponseWindow response(program->Session().Model());
             response.show();
             response.Refresh();
             QApplication::processEvents();
             return response.grab().toImage();
         }},
        {"fit-eq.png", FitEqPicture},
        {"dots-window.png", DotsPicture},
        {"bar-window.png", BarPicture},
        {"question-exit.png",
         [] {
             auto box = MakeQuestionBox(kOrvanCaption, kExitQuestion, Buttons::YesNoCancel);
             // show() returns at once, while exec() would wait for an answer that nobody gives.
             box->show();
             QApplication::processEvents();
             return box->grab().toImage();
         }},
        {"about.png",
         [] {
             AboutWindow about;
             about.show();
             QApplication::processEvents();
             return about.grab().toImage();
         }},
    };
    return shots;
}

fs::path FreshDir() {
    return fs::path(ORVAN_SCREENSHOT_DIR) / "manual";
}

fs::path DocsManualDir() {
    return SourceManual().parent_path();
}

std::string ReadText(const fs::path& file) {
    // A file that cannot be opened gives an empty text and no error, so callers have to notice
    // that themselves, by checking the file or by expecting a minimum of matches.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every picture a page shows, as written in the page.
std::vector<std::string> ImageReferences(const std::string& text) {
    // Group 1 is the src of an HTML img tag, group 2 the target of a Markdown picture:
    // ![Panel](images/a.png) yields images/a.png. The quote after the first group is written with
    // a backslash because a bracket directly followed by a quote would end the raw string.
    static const std::regex kImage(R"(<img[^>]*\ssrc="([^"]+)\"|!\[[^\]]*\]\(([^)\s]+)\))");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kImage);
         it != std::sregex_iterator(); ++it) {
        // Exactly one of the two groups takes part in a match, so the other is the fallback.
        found.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    return found;
}

TEST(ManualScreenshotsTest, WritesEveryPictureOfTheManual) {
    QDir().mkpath(QString::fromStdString(FreshDir().string()));
    std::map<std::string, QSize> sizes;
    for (const Shot& shot : Shots()) {
        const QImage image = shot.Make();
        ASSERT_FALSE(image.isNull()) << shot.File;
        const fs::path file = FreshDir() / shot.File;
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
        // Read back from disk, to show that the file itself is a complete picture and not just
        // that save() reported success.
        const QImage written(QString::fromStdString(file.string()));
        EXPECT_EQ(written.size(), image.size()) << shot.File;
        sizes[shot.File] = image.size();
    }
    // The window is the fixed panel under its menu bar; the close-ups are cut from it.
    EXPECT_EQ(sizes["main-window.png"].width(), skin::kWidth);
    // Greater and not equal: the menu bar comes on top of the panel's height, and its own height
    // depends on the style and font.
    EXPECT_GT(sizes["main-window.png"].height(), skin::kHeight);
    EXPECT_EQ(sizes["panel-edited.png"], QSize(skin::kWidth, skin::kHeight));
    EXPECT_EQ(sizes["panel-eq.png"], kEqArea.size());
    EXPECT_EQ(sizes["about.png"], QSize(AboutWindow::kWidth, AboutWindow::kHeight));
}

TEST(ManualScreenshotsTest, TheEditedPanelShowsTheEdits) {
    DemoProgram program;
    const QImage before = program.Panel();
    EditLikeAnInstaller(*program);
    const QImage after = program.Panel();
    EXPECT_NE(before, after);
    EXPECT_EQ(program->EditBox(skin::kHighPassEdit.Id)->text(), QStringLiteral("80"));
    EXPECT_EQ(program->EditBox(skin::kGainEdits[1].Id)->text(), QStringLiteral("-6"));
    EXPECT_EQ(program->EditBox(skin::kEqCh1to4Columns[1].GainEdit.Id)->text(), QStringLiteral("4"));
    // Typed as "2.5" and shown with two decimals, so the box displays the program's value and not
    // the typed characters.
    EXPECT_EQ(program->EditBox(skin::kEqCh1to4Columns[2].QEdit.Id)->text(), QStringLiteral("2.50"));
    // Linkwitz-Riley and 24 are lit (yellow) on the crossover panel.
    const auto lit = [&](const skin::SkinRect& r) {
        // Samples the top left pixel of the label's rectangle, taken as its background, so the
        // lettering should not disturb the result.
        return after.pixelColor(r.Left, r.Top) == QColor(255, 255, 0);
    };
    EXPECT_TRUE(lit(skin::kLinkwitzRiley));
    EXPECT_TRUE(lit(skin::kSlopeLabels[3]));
    // The counter-check: a family that was not chosen must not be lit, otherwise a panel that is
    // yellow all over would pass.
    EXPECT_FALSE(lit(skin::kButterworth));
}

TEST(ManualScreenshotsTest, ThePicturesOfTheManualAndReadmeFitTheProgram) {
    std::map<std::string, const Shot*> made;
    for (const Shot& shot : Shots()) {
        made[shot.File] = &shot;
    }
    const fs::path manual = SourceManual();
    // Two levels above the manual's folder.
    const fs::path readme = DocsManualDir().parent_path().parent_path() / "README.md";
    ASSERT_TRUE(fs::is_regular_file(manual)) << manual;
    ASSERT_TRUE(fs::is_regular_file(readme)) << readme;

    std::set<fs::path> referenced;
    std::map<std::string, QSize> freshSizes;
    for (const fs::path& page : {manual, readme}) {
        const std::vector<std::string> images = ImageReferences(ReadText(page));
        EXPECT_FALSE(images.empty()) << page << " shows no picture";
        for (const std::string& reference : images) {
            // References are relative to their page. From the README "docs/manual/images/a.png"
            // and from the manual "images/a.png" become the same path, so a picture shown on both
            // pages is entered once.
            const fs::path file = (page.parent_path() / reference).lexically_normal();
            SCOPED_TRACE(page.filename().string() + ": " + reference);
            ASSERT_TRUE(fs::is_regular_file(file)) << "missing " << file;
            EXPECT_EQ(file.parent_path(), (DocsManualDir() / "images").lexically_normal());
            referenced.insert(file);
            const std::string name = file.filename().string();
            const auto shot = made.find(name);
            ASSERT_NE(shot, made.end()) << name << " is not made by these tests";
            // Making a picture starts a whole program, so the size is kept for the second page
            // that shows it.
            if (!freshSizes.contains(name)) {
                freshSizes[name] = shot->second->Make().size();
            }
            const QImage stored(QString::fromStdString(file.string()));
            ASSERT_FALSE(stored.isNull()) << file;
            // Sizes are compared and not pixels: a stored picture counts as stale when its
            // dimensions differ from the fresh one's.
            EXPECT_EQ(stored.size(), freshSizes[name])
                << name << " is stale: run scripts/update-manual-images.sh";
        }
    }
    // Every picture made is shown, and no picture lies unused in the images folder.
    for (const Shot& shot : Shots()) {
        // The reverse direction: the loop above finds pictures shown but not made, this one
        // pictures made but not shown, and the next one files that no page refers to.
        EXPECT_TRUE(referenced.contains(DocsManualDir() / "images" / shot.File))
            << shot.File << " is made but not shown";
    }
    for (const auto& entry : fs::directory_iterator(DocsManualDir() / "images")) {
        EXPECT_TRUE(referenced.contains(entry.path().lexically_normal()))
            << entry.path().filename() << " is not shown by the manual or the README";
    }
}

TEST(ManualScreenshotsTest, EveryLinkInsideTheManualHasItsTarget) {
    const std::string page = ReadText(SourceManual());
    std::set<std::string> ids;
    static const std::regex kId(R"(\sid="([^"]+)\")");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kId);
         it != std::sregex_iterator(); ++it) {
        // insert() reports false in `second` if the id was there already, so collecting the ids
        // also finds duplicates. All of them must be collected before the links are checked, as a
        // link may point forward.
        EXPECT_TRUE(ids.insert((*it)[1].str()).second) << "id used twice: " << (*it)[1];
    }
    static const std::regex kLink(R"(href="([^"]*)\")");
    int internal = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kLink);
         it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1].str();
        if (target.starts_with('#')) {
            ++internal;
            // Drops the leading #: "#setup" needs an element with the id "setup".
            EXPECT_TRUE(ids.contains(target.substr(1))) << "no target for " << target;
        } else if (!target.starts_with("http") && !target.starts_with("mailto:")) {
            // What is left is a path relative to the manual's folder. The "http" prefix tested
            // above covers https as well, so web links are not looked up on disk.
            EXPECT_TRUE(fs::exists(DocsManualDir() / target)) << "missing " << target;
        }
    }
    // Guards against passing with nothing checked, for example when the page could not be read or
    // the pattern no longer fits its markup.
    EXPECT_GT(internal, 10) << "the table of contents";
}

}  // namespace
}  // namespace orvan
