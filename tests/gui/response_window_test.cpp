/*
 * Drives the response window against a simulated amplifier bus and checks what it computes, draws,
 * reads out and exports, and where it opens on the screen. Fixture tests call StartDemo first,
 * because the accessors dereference the program and window it creates. Input goes through the
 * panel as clicks, typed values and drag steps, which change the model; Refresh then makes the
 * window read that model again. The checks look at the curve values, at rendered pixels or at
 * files written to a directory of the test's own. The placement table needs none of this: it
 * passes plain rectangles to one function.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/response_plot.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"
#include "model/crossover_mode.h"
#include "model/response.h"
#include "model/response_export.h"
#include "panel/label_ids.h"

namespace orvan {
namespace {

using View = ResponseWindow::View;
using ExportKind = ResponseWindow::ExportKind;

// Edit boxes of the panel used here.
constexpr int kHighPassBox = 1056;
constexpr int kLowPassBox = 1057;
constexpr int kGainBoxCh1 = 1051;
constexpr int kGainBoxCh3 = 1053;
// The frequency, gain and Q boxes lie in ranges eight ids apart, so band 4 has its frequency in
// 1094, its gain in 1102 and its Q in 1110.
constexpr int EqFreqBox(int band) {
    return 1090 + band;
}
constexpr int EqGainBox(int band) {
    return 1098 + band;
}
constexpr int EqQBox(int band) {
    return 1106 + band;
}

// |H| of a fourth-order Linkwitz-Riley section is 1/2 at its frequency.
const double kLinkwitzRileyAtCrossoverDb = 20.0 * std::log10(0.5);

// Holds one program with one response window over its model, plus a scratch directory. Both
// objects stay null until StartDemo runs.
class ResponseWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep test processes that run side by side out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("orvan-response-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers from an aborted run are cleared first;
        // the tests that expect an empty directory depend on it.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The window reads the program's model, so it has to go before the program that owns that
        // model.
        window_.reset();
        program_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The demo amplifiers on the simulated bus, run on virtual time, with the response
    // window over the program's model.
    TuningProgram& StartDemo() {
        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        TuningProgram::Created created = TuningProgram::Create(options, questions_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        program_->Window().StopLiveTimer();
        // Refresh later reads this same model again, so the window sees panel changes without
        // being told of them, and program_ must outlive window_.
        window_ = std::make_unique<ResponseWindow>(program_->Session().Model());
        return *program_;
    }

    ControlPanel& Panel() { return program_->Panel(); }
    AmpModel& Model() { return program_->Session().Model(); }
    ResponseWindow& Window() { return *window_; }

    // ApplyTypedValue takes no box id, so the text goes to the box that was focused just before. A
    // failed ASSERT here leaves only this helper: the calling test goes on with the value not
    // applied.
    void Type(int editId, const char* text) {
        ASSERT_TRUE(Panel().FocusEditBox(editId)) << editId;
        Panel().ApplyTypedValue(text);
    }

    // The selected channels get a fourth-order Linkwitz-Riley high-pass at `hz`.
    void HighPassLinkwitzRiley24(const char* hz) {
        Panel().FamilyClick(kFamilyLinkwitzRiley);
        Panel().SlopeClick(4);
        // The click is made only while the high-pass is off, so the helper can be called whether
        // or not the crossover is already running.
        if (!Model().Working.Crossover.HpActive) {
            Panel().HighPassClick();
        }
        Type(kHighPassBox, hz);
    }

    // Searches by channel number, not by position, since hidden channels have no entry and the
    // subwoofer's single curve is CH5 at index 0. Returns null when the channel has no curve. The
    // pointer leads into the window's list, so look it up again after a Refresh or a button click.
    const ResponseCurve* CurveOf(int channel) {
        for (const ResponseCurve& curve : Window().Curves()) {
            if (curve.Channel == channel) {
                return &curve;
            }
        }
        return nullptr;
    }

    // The drawn value at the point nearest to `hz`.
    double DrawnDb(int channel, double hz) {
        const ResponseCurve* curve = CurveOf(channel);
        EXPECT_NE(curve, nullptr) << "no curve for CH" << channel;
        if (curve == nullptr) {
            // NAN makes the caller's EXPECT_NEAR fail as well, since no comparison with NAN holds.
            return NAN;
        }
        // Distance is measured on a logarithmic axis: for 80 Hz, 40 Hz and 160 Hz are equally far,
        // both at |ln| = 0.69. The value returned belongs to a drawn point that may lie slightly
        // beside `hz`, so callers on a steep part of a curve need a tolerance such as 0.15 dB.
        const std::vector<double>& frequencies = Window().Frequencies();
        std::size_t nearest = 0;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            if (std::abs(std::log(frequencies[i] / hz)) <
                std::abs(std::log(frequencies[nearest] / hz))) {
                nearest = i;
            }
        }
        // The index comes from the frequency list; at() throws should the curve hold fewer values
        // than that list.
        return curve->MagnitudesDb.at(nearest);
    }

    // The lowest drawn frequency where the curve has risen to `db`.
    double FirstFrequencyReaching(int channel, double db) {
        // Scans upwards and stops at the first point at or above `db`, so it suits a rising
        // high-pass flank; a curve already that high at the start gives the first frequency. The
        // result is a drawn point, at or just above the true crossing, and NAN if the level is not
        // reached or the channel has no curve.
        const ResponseCurve* curve = CurveOf(channel);
        if (curve == nullptr) {
            return NAN;
        }
        for (std::size_t i = 0; i < curve->MagnitudesDb.size(); ++i) {
            if (curve->MagnitudesDb[i] >= db) {
                return Window().Frequencies()[i];
            }
        }
        return NAN;
    }

    // Counts pixels whose red, green and blue differences add up to less than 60, so smoothed line
    // edges still count. Differences of 20, 20 and 10 make 50 and match; three of 20 make 60 and
    // do not. The loops include bottom() and right(), which in a QRect are the last row and column
    // inside. The area must lie within the image.
    static int PixelsNear(const QImage& image, const QRect& area, QColor colour) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) +
                        std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) <
                    60) {
                    ++count;
                }
            }
        }
        return count;
    }

    // Whether a pixel near `at` has (about) the colour.
    static bool ColourNear(const QImage& image, QPointF at, QColor colour) {
        // Both corners belong to the QRect, so two pixels each way make a square of 5 by 5: centre
        // (10, 10) covers 8 to 12 on both axes. That allows for rounding and line width.
        const QPoint centre = at.toPoint();
        return PixelsNear(image, QRect(centre - QPoint(2, 2), centre + QPoint(2, 2)), colour) > 0;
    }

    // Goes through the window's own colour text, the same text the SVG check searches for, so a
    // changed palette needs no change here.
    static QColor ColourOf(int channel) {
        return QColor(QString::fromStdString(std::string(ChannelColour(channel))));
    }

    // The chart rectangle in picture pixels, drawn in by two on each side so that a line along the
    // border is not counted as part of a curve. It depends on the present picture size and range,
    // so work it out after any resize.
    static QRect PlotArea(ResponseWindow& window) {
        const ChartFrame frame(window.PictureSize(), window.Plot().Range());
        return QRect(
            QPoint(static_cast<int>(frame.Left()) + 2, static_cast<int>(frame.Top()) + 2),
            QPoint(static_cast<int>(frame.Right()) - 2, static_cast<int>(frame.Bottom()) - 2));
    }

    // Binary mode keeps line ends as they were written. A file that cannot be opened gives an
    // empty string, which the callers' content checks then reject.
    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A final line end adds no empty entry: "a\nb\n" gives two lines. The row count of the CSV
    // check relies on this.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    QString PathIn(const std::string& name) const {
        return QString::fromStdString((dir_ / name).string());
    }

    // Declared ahead of the program, which is given these questions in StartDemo; members are
    // destroyed in reverse order, so the questions go last.
    PresetQuestions questions_{Answer::No};
    std::filesystem::path dir_;
    std::unique_ptr<TuningProgram> program_;
    std::unique_ptr<ResponseWindow> window_;
};

TEST_F(ResponseWindowTest, CurvesFollowCrossoverTypedDraggedAndSelectionChanges) {
    StartDemo();
    ASSERT_EQ(Model().CurrentAddress, 1);
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Frequency Response"));
    EXPECT_TRUE(Window().isWindow());
    // The first amplifier shows all five channels, and the ASSERT guards the lookups that follow.
    ASSERT_EQ(Window().Curves().size(), 5u);
    EXPECT_EQ(Window().Frequencies().size(), 500u);
    EXPECT_DOUBLE_EQ(Window().Frequencies().front(), 20.0);
    EXPECT_DOUBLE_EQ(Window().Frequencies().back(), 20000.0);
    // Factory settings: CH1..CH4 without a crossover, flat.
    EXPECT_NEAR(DrawnDb(1, 40.0), 0.0, 1e-6);
    EXPECT_EQ(Window().BoldChannels(), (std::vector<int>{1, 2}));

    HighPassLinkwitzRiley24("80");
    Window().Refresh();
    for (const int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        // With x = frequency / corner, this high-pass has |H| = x^4 / (1 + x^4). At 80 Hz that is
        // 1/2 or -6.02 dB, at 40 Hz 1/17 or -24.6 dB, and at 2000 Hz, 25 times the corner,
        // practically 0 dB.
        EXPECT_NEAR(DrawnDb(channel, 80.0), kLinkwitzRileyAtCrossoverDb, 0.15);
        // One octave down a fourth-order high-pass is about 24.6 dB down.
        EXPECT_NEAR(DrawnDb(channel, 40.0), -24.6, 0.4);
        EXPECT_NEAR(DrawnDb(channel, 2000.0), 0.0, 0.01);
    }
    EXPECT_NEAR(DrawnDb(3, 40.0), 0.0, 1e-6);  // not selected, not changed

    // Dragging moves the high-pass up; the curve's -6 dB point follows.
    const double sentBefore = SentFrequencyHz(Model().Working.Channel(1).HP_Freq_B3);
    const double before = FirstFrequencyReaching(1, kLinkwitzRileyAtCrossoverDb);
    for (int step = 0; step < 40; ++step) {
        Panel().DragStep(true);
    }
    Window().Refresh();
    const double cornerHz = SentFrequencyHz(Model().Working.Channel(1).HP_Freq_B3);
    // The drag must have moved the corner by a clear margin; otherwise the ratio check below could
    // pass with a curve that never followed.
    ASSERT_GT(cornerHz, sentBefore * 1.3);
    // Compares how far each moved, not where each is: both crossings are rounded to drawn points,
    // and the ratio only has to match the corner's own ratio within 0.03.
    EXPECT_NEAR(FirstFrequencyReaching(1, kLinkwitzRileyAtCrossoverDb) / before,
                cornerHz / sentBefore, 0.03);
    EXPECT_NEAR(DrawnDb(1, cornerHz), kLinkwitzRileyAtCrossoverDb, 0.15);

    // A click on CH3 selects CH3 and CH4 as well, and they turn bold.
    Panel().ChannelClick(3);
    Window().Refresh();
    EXPECT_EQ(Window().BoldChannels(), (std::vector<int>{1, 2, 3, 4}));
    // The window's buttons carry the same emphasis as its curves, so selected CH3 is bold and
    // unselected CH5 is not.
    EXPECT_TRUE(Window().ChannelButton(3)->font().bold());
    EXPECT_FALSE(Window().ChannelButton(5)->font().bold());

    // Switching to the subwoofer leaves its one channel, and its own crossover.
    Panel().SelectAmplifier(4);
    Window().Refresh();
    // Stops the test if the list has another size, as the next line reads element 0.
    ASSERT_EQ(Window().Curves().size(), 1u);
    EXPECT_EQ(Window().Curves()[0].Channel, 5);
    EXPECT_EQ(Window().BoldChannels(), (std::vector<int>{5}));
    EXPECT_EQ(Window().Title(), QStringLiteral("Amplifier 4 (subwoofer) — crossover, EQ, "
                                               "tone and level"));
    // isHidden() tells whether a button itself was hidden. isVisible() would be false for all of
    // them here, because the window has not been shown.
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_TRUE(Window().ChannelButton(channel)->isHidden()) << channel;
    }
    EXPECT_FALSE(Window().ChannelButton(5)->isHidden());
    // Factory sub channel: fourth-order Linkwitz-Riley low-pass at 500 Hz.
    EXPECT_NEAR(DrawnDb(5, 1000.0), -24.6, 0.4);
}

TEST_F(ResponseWindowTest, WhileHiddenTheCurvesAreWorkedOutWhenNextNeeded) {
    StartDemo();
    ASSERT_FALSE(Window().isVisible());
    EXPECT_NEAR(DrawnDb(1, 80.0), 0.0, 1e-6);
    HighPassLinkwitzRiley24("80");
    // No Refresh yet: the window shows what it last read.
    EXPECT_NEAR(DrawnDb(1, 80.0), 0.0, 1e-6);
    // The model already holds the new crossover at this point; only the window's curves are
    // behind. An explicit Refresh brings them up to date even while the window is hidden.
    Window().Refresh();
    EXPECT_NEAR(DrawnDb(1, 80.0), kLinkwitzRileyAtCrossoverDb, 0.15);
}

TEST_F(ResponseWindowTest, HiddenChannelsAreNeitherDrawnNorExported) {
    StartDemo();
    Panel().ChannelClick(3);  // CH1..CH4
    Panel().ChannelClick(1);  // CH3, CH4 (CH2 stays: deselecting leaves the partner)
    Panel().ChannelClick(2);
    // Channel n is bit n-1 of the mask, so the three clicks take it from CH1..CH4 (0x0F) over 0x0E
    // to 0x0C, which is CH3 and CH4.
    ASSERT_EQ(Model().ChannelMask, 0x0C);
    // CH4 is selected too, but each gain box belongs to one channel, so CH4 stays with the others
    // at 0 dB and only CH3's line moves away from them.
    Type(kGainBoxCh3, "-12");  // CH3 alone on its own line
    Window().resize(900, 600);
    Window().show();
    Window().Refresh();
    EXPECT_NEAR(DrawnDb(3, 1000.0), -12.0, 1e-9);

    const QColor green = ColourOf(3);
    const QImage shown = Window().Render();
    EXPECT_GT(PixelsNear(shown, PlotArea(Window()), green), 300);

    // The button acts at once: the curve is gone from the list without a Refresh.
    Window().ChannelButton(3)->click();
    EXPECT_FALSE(Window().ChannelShown(3));
    EXPECT_EQ(CurveOf(3), nullptr);
    EXPECT_EQ(Window().Curves().size(), 4u);
    const QImage hidden = Window().Render();
    EXPECT_EQ(PixelsNear(hidden, hidden.rect(), green), 0);  // neither curve nor legend
    // CH1, CH2 and CH4 coincide and share their line; each colour keeps its share.
    for (const int channel : {1, 2, 4}) {
        EXPECT_GT(PixelsNear(hidden, PlotArea(Window()), ColourOf(channel)), 100) << channel;
    }

    // The column heads show that the remaining channels keep their own numbers and do not close up
    // after CH3 is left out.
    ASSERT_TRUE(Window().ExportCsv(PathIn("hidden.csv")));
    EXPECT_EQ(Lines(ReadAll(dir_ / "hidden.csv")).at(0), "Hz,CH1,CH2,CH4,CH5");
    ASSERT_TRUE(Window().ExportSvg(PathIn("hidden.svg")));
    const std::string svg = ReadAll(dir_ / "hidden.svg");
    // The SVG writes colours as text, so a missing colour string means that nothing in the picture
    // was drawn in it.
    EXPECT_EQ(svg.find(std::string(ChannelColour(3))), std::string::npos);
    EXPECT_NE(svg.find(std::string(ChannelColour(4))), std::string::npos);

    // The choice outlives a change of amplifier and back.
    Panel().SelectAmplifier(2);
    Window().Refresh();
    Panel().SelectAmplifier(1);
    Window().Refresh();
    EXPECT_FALSE(Window().ChannelButton(3)->isChecked());
    EXPECT_EQ(CurveOf(3), nullptr);
    Window().ChannelButton(3)->click();
    EXPECT_NE(CurveOf(3), nullptr);
}

TEST_F(ResponseWindowTest, ViewsShowCrossoverOnlyEqOnlyOrEverything) {
    StartDemo();
    HighPassLinkwitzRiley24("80");
    Type(EqFreqBox(4), "1000");
    Type(EqGainBox(4), "6");
    Type(kGainBoxCh1, "-6");
    Window().Refresh();

    // Expected levels for one view. CH1 and CH2 share the crossover and the EQ band because both
    // are selected, while the gain of -6 dB is typed for CH1 alone, so comparing the two shows
    // whether a view includes the level.
    struct Case {
        View view;
        const char* title;
        double at1k;  // CH1
        double at80;  // CH1
        double at20;  // CH1
        double ch2At1k;
    };
    // Two octaves down x is 1/4, so |H| = 1/257, which is -48.2 dB.
    const double hp20 = -48.2;  // fourth-order high-pass, two octaves below 80 Hz
    const Case cases[] = {
        {View::CrossoverOnly, "crossover only", 0.0, kLinkwitzRileyAtCrossoverDb, hp20, 0.0},
        {View::EqOnly, "EQ only", 6.0, 0.0, 0.0, 6.0},
        {View::All, "crossover, EQ, tone and level", 0.0, kLinkwitzRileyAtCrossoverDb - 6.0,
         hp20 - 6.0, 6.0},
    };
    // At 1000 Hz the full view gives CH1 +6 dB of EQ and -6 dB of gain, hence 0, while CH2 keeps
    // its +6. At 80 Hz CH1 has -6.02 from the crossover and -6 from the gain, about -12.02.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Window().ViewButton(c.view)->click();
        EXPECT_EQ(Window().CurrentView(), c.view);
        EXPECT_TRUE(Window().Title().endsWith(QString::fromUtf8(c.title)));
        EXPECT_NEAR(DrawnDb(1, 1000.0), c.at1k, 0.1);
        EXPECT_NEAR(DrawnDb(1, 80.0), c.at80, 0.15);
        EXPECT_NEAR(DrawnDb(1, 20.0), c.at20, 0.5);
        EXPECT_NEAR(DrawnDb(2, 1000.0), c.ch2At1k, 0.1);
        EXPECT_NEAR(DrawnDb(3, 1000.0), 0.0, 1e-6);  // untouched channel
    }
}

TEST_F(ResponseWindowTest, PointerReadOutGivesTheModelResponseAtItsFrequency) {
    StartDemo();
    HighPassLinkwitzRiley24("80");
    Window().resize(900, 600);
    Window().show();
    Window().Refresh();
    EXPECT_EQ(Window().ReadoutHz(), std::nullopt);

    // The frame turns frequency and level into widget positions, so it is taken after the resize,
    // the show and the Refresh; a frame from an earlier size would put the pointer elsewhere.
    const ChartFrame frame = Window().Plot().Frame();
    const QPointF at(frame.X(80.0), frame.Y(-6.0));
    QMouseEvent move(QEvent::MouseMove, at, Window().Plot().mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the read-out can be checked straight
    // away.
    QApplication::sendEvent(&Window().Plot(), &move);

    ASSERT_TRUE(Window().ReadoutHz().has_value());
    const double hz = *Window().ReadoutHz();
    EXPECT_NEAR(hz, 80.0, 1e-6);
    const auto levels = Window().ReadoutLevels();
    ASSERT_EQ(levels.size(), 5u);
    const WorkingSettings& working = Model().Working;
    // The expected level is worked out at the pointer's exact frequency and not at a drawn point,
    // hence the equality check in place of a tolerance. Channel() counts from 1, while the bypass
    // and mute arrays count from 0.
    for (const auto& [channel, db] : levels) {
        SCOPED_TRACE(channel);
        EXPECT_DOUBLE_EQ(
            db, ChannelMagnitudeDb(working.Channel(channel), channel, working.EqBypass[channel - 1],
                                   working.Muted[channel - 1], hz));
    }
    // The amplifier runs the frequency its word stands for, a little off 80 Hz.
    EXPECT_NEAR(levels[0].second, kLinkwitzRileyAtCrossoverDb, 0.02);
    const QString text = Window().ReadoutText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("80.0 Hz, pointer -6.0 dB"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CH1 %1 dB").arg(levels[0].second, 0, 'f', 2)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CH3 0.00 dB"))) << text.toStdString();

    // The pointer stays; the crossover moves under it and the read-out follows.
    Type(kHighPassBox, "160");
    Window().Refresh();
    // With the corner at 160 Hz the resting pointer at 80 Hz is one octave below it, so CH1 reads
    // 1/17 or -24.6 dB.
    EXPECT_NEAR(Window().ReadoutLevels()[0].second, -24.6, 0.4);

    // Off the plotting area there is nothing to read.
    QMouseEvent outside(QEvent::MouseMove, QPointF(2, 2),
                        Window().Plot().mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&Window().Plot(), &outside);
    EXPECT_EQ(Window().ReadoutHz(), std::nullopt);
    EXPECT_TRUE(Window().ReadoutLevels().empty());
    EXPECT_FALSE(Window().ReadoutText().contains(QStringLiteral("CH1")));
}

TEST_F(ResponseWindowTest, PointerReadOutIsOneLineThatNeverResizesTheChart) {
    StartDemo();
    Window().resize(900, 600);
    Window().show();
    Window().Refresh();
    QApplication::processEvents();

    const QWidget& readout = Window().Readout();
    const int lineHeight = readout.fontMetrics().height();
    // Sizes are recorded before the pointer enters the chart; each later position is compared with
    // these first values, so slow creeping would show up too.
    const QSize plotSize = Window().Plot().size();
    const QRect readoutGeometry = readout.geometry();
    EXPECT_EQ(readout.height(), lineHeight);

    // Across the chart, with all five channels in the read-out: the text changes, the
    // chart and the read-out do not move, and what is drawn fits its one line.
    const ChartFrame frame = Window().Plot().Frame();
    int changes = 0;
    // Begins with the text shown while no pointer is on the chart, so the first position counts as
    // a change as well.
    QString previous = Window().ReadoutText();
    for (const double hz : {20.5, 63.0, 99.9, 1000.0, 12345.0, 19000.0}) {
        SCOPED_TRACE(hz);
        const QPointF at(frame.X(hz), frame.Y(-23.4));
        QMouseEvent move(QEvent::MouseMove, at, Window().Plot().mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&Window().Plot(), &move);
        QApplication::processEvents();
        changes += Window().ReadoutText() != previous ? 1 : 0;
        previous = Window().ReadoutText();
        EXPECT_EQ(Window().Plot().size(), plotSize);
        EXPECT_EQ(readout.geometry(), readoutGeometry);
        // Measures the text as it is painted, which may be shortened; the full text goes to the
        // tooltip.
        EXPECT_LE(readout.fontMetrics().horizontalAdvance(Window().ReadoutShownText()),
                  readout.contentsRect().width());
        EXPECT_EQ(readout.toolTip(), Window().ReadoutText());
    }
    // One change for each of the six frequencies, which proves that the size checks ran against
    // differing texts.
    EXPECT_EQ(changes, 6);

    // Too narrow for the whole line: it ends in an ellipsis; the whole text stays readable
    // in the tooltip, and the read-out is still one line.
    Window().resize(Window().minimumSizeHint().width(), 600);
    QApplication::processEvents();
    const QString shown = Window().ReadoutShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the painted text must be an unaltered beginning of
    // the full one.
    EXPECT_TRUE(Window().ReadoutText().startsWith(shown.chopped(1)));
    EXPECT_TRUE(Window().ReadoutText().contains(QStringLiteral("CH5")));
    EXPECT_EQ(readout.height(), lineHeight);
}

TEST(ResponsePlacementTest, BesideThePanelElseBelowElseWhereThePanelLeavesMostRoom) {
    struct Case {
        const char* name;
        QRect main;
        // The size the window would like; the function returns a smaller one when the screen
        // cannot hold it.
        QSize own;
        QRect available;
        QRect expected;
        // Whether the expected place covers part of the panel, which happens once no side has
        // enough room.
        bool overlapsPanel;
    };
    const QRect panel(0, 0, 780, 540);
    // A gap of 8 pixels is kept: the panel ends at 780, so the window starts at 788, or at 548
    // below a panel 540 high. On the 1280 by 900 screen the right strip is 500 wide and the lower
    // one 360 high, yet below is expected, with its top at 900 - 560 = 340. In the left and upper
    // strips the window sits against the screen edge, not against the panel.
    const Case cases[] = {
        {"room on the right", panel, {800, 560}, {0, 0, 1920, 1080}, {788, 0, 800, 560}, false},
        {"right, kept below a top bar",
         {100, 0, 400, 300},
         {800, 560},
         {0, 27, 1920, 1053},
         {508, 27, 800, 560},
         false},
        {"right, pulled up to stay on screen",
         {0, 700, 780, 540},
         {800, 560},
         {0, 0, 1920, 1080},
         {788, 520, 800, 560},
         false},
        {"no room right: below", panel, {800, 560}, {0, 0, 1280, 1200}, {0, 548, 800, 560}, false},
        {"below, pulled left to stay on screen",
         {600, 0, 780, 540},
         {800, 560},
         {0, 0, 1400, 1200},
         {600, 548, 800, 560},
         false},
        {"no room right or below: the larger strip (below)",
         panel,
         {800, 560},
         {0, 0, 1280, 900},
         {0, 340, 800, 560},
         true},
        {"no room right or below: the larger strip (right)",
         panel,
         {800, 560},
         {0, 0, 1500, 800},
         {700, 0, 800, 560},
         true},
        {"panel at the right edge: the left strip, clear of it",
         {1100, 0, 780, 540},
         {800, 560},
         {0, 0, 1920, 1080},
         {0, 0, 800, 560},
         false},
        {"panel at the bottom: the strip above",
         {0, 500, 1280, 540},
         {800, 560},
         {0, 0, 1280, 1040},
         {0, 0, 800, 560},
         true},
        {"a window larger than the screen is shrunk to it",
         panel,
         {2000, 1500},
         {0, 0, 1280, 900},
         {0, 0, 1280, 900},
         true},
        {"second screen to the right",
         {1920, 0, 780, 540},
         {800, 560},
         {1920, 0, 1920, 1080},
         {2708, 0, 800, 560},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect place = ResponsePlacement(c.main, c.own, c.available);
        EXPECT_EQ(place, c.expected);
        EXPECT_TRUE(c.available.contains(place)) << place.x() << "," << place.y();
        // Rectangles that merely touch do not intersect, so a place right next to the panel would
        // count as clear of it.
        EXPECT_EQ(place.intersects(c.main), c.overlapsPanel);
    }
}

TEST_F(ResponseWindowTest, OpensInsideTheScreenAndStaysWhereTheUserMovedIt) {
    TuningProgram& program = StartDemo();
    program.Window().show();
    QApplication::processEvents();
    // Small enough for the test screen, whose size the offscreen platform fixes.
    Window().resize(Window().minimumSizeHint().width(), 300);
    Window().ShowBeside(program.Window());
    QApplication::processEvents();
    const QRect available = program.Window().screen()->availableGeometry();
    EXPECT_TRUE(available.contains(Window().frameGeometry()));
    // Frame geometry takes in the title bar and borders, so the comparison covers all that the
    // window occupies on the screen.
    EXPECT_EQ(Window().frameGeometry(),
              ResponsePlacement(program.Window().frameGeometry(), Window().frameGeometry().size(),
                                available));

    // Asked again while showing (the menu command once more): it stays where it is.
    Window().move(available.topLeft() + QPoint(5, 7));
    QApplication::processEvents();
    const QPoint moved = Window().pos();
    // The window is already visible, so this call must not place it again and undo the user's
    // move.
    Window().ShowBeside(program.Window());
    QApplication::processEvents();
    EXPECT_EQ(Window().pos(), moved);
}

TEST_F(ResponseWindowTest, ExportsWriteAPictureAndTablesOfWhatIsDrawn) {
    StartDemo();
    Window().resize(960, 640);
    Window().show();
    Window().Refresh();
    const QSize plotSize = Window().Plot().size();
    ASSERT_FALSE(plotSize.isEmpty());

    ASSERT_TRUE(Window().ExportPng(PathIn("chart.png"))) << Window().LastError().toStdString();
    const QImage png(PathIn("chart.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), plotSize);
    // QImage equality also compares the pixel format, and a loaded PNG may come back in a
    // different one, so both sides are converted first.
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32),
              Window().Render().convertToFormat(QImage::Format_ARGB32));
    EXPECT_GT(PixelsNear(png, PlotArea(Window()), ColourOf(5)), 100);

    ASSERT_TRUE(Window().ExportSvg(PathIn("chart.svg")));
    QFile svgFile(PathIn("chart.svg"));
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svgFile);
    int paths = 0;
    QString root;
    // Reads to the end even after the root is found, so that malformed XML anywhere shows up in
    // hasError().
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (root.isEmpty()) {
                root = xml.name().toString();
                EXPECT_EQ(xml.attributes().value(QStringLiteral("width")).toInt(),
                          plotSize.width());
            }
            paths += xml.name() == QStringLiteral("path") ? 1 : 0;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, QStringLiteral("svg"));
    // One path element for each of the five curves, so the grid and the legend have to be drawn
    // with other elements.
    EXPECT_EQ(paths, 5);

    ASSERT_TRUE(Window().ExportCsv(PathIn("chart.csv")));
    const std::vector<std::string> lines = Lines(ReadAll(dir_ / "chart.csv"));
    // A heading and one row for each of the 500 drawn frequencies.
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines[0], "Hz,CH1,CH2,CH3,CH4,CH5");
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this text.
    EXPECT_EQ(lines[1].rfind("20.00,", 0), 0u);
    EXPECT_EQ(lines[500].rfind("20000.00,", 0), 0u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Five commas make six fields, the frequency and five channels, so no row may lack a
        // value.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 5) << i;
    }
    EXPECT_TRUE(Window().LastError().isEmpty());
}

TEST_F(ResponseWindowTest, FailingExportsReportFailureAndLeaveNoFile) {
    StartDemo();
    const QString missingDir = PathIn("no-such-dir/x");
    const QString aDirectory = QString::fromStdString(dir_.string());
    struct Case {
        const char* name;
        QString path;
    };
    // Two ways for opening to fail: the parent folder is not there, or the path names an existing
    // directory.
    const Case cases[] = {{"missing folder", missingDir}, {"a folder", aDirectory}};
    for (const Case& c : cases) {
        for (const ExportKind kind : {ExportKind::Png, ExportKind::Svg, ExportKind::Csv}) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(static_cast<int>(kind)));
            const bool written = kind == ExportKind::Png   ? Window().ExportPng(c.path)
                                 : kind == ExportKind::Svg ? Window().ExportSvg(c.path)
                                                           : Window().ExportCsv(c.path);
            EXPECT_FALSE(written);
            // The message must name the path, so the user can see which file was meant.
            EXPECT_TRUE(Window().LastError().contains(c.path))
                << Window().LastError().toStdString();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-dir"));
    // Also rules out a partly written or temporary file left beside the target.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ResponseWindowTest, ExportButtonsAskForTheFileAndShowFailures) {
    StartDemo();
    std::optional<QString> answer;
    std::vector<ExportKind> asked;
    std::vector<QString> messages;
    // The callback captures `answer` by reference, so the test changes the reply between clicks
    // without installing a new chooser. An empty optional stands for a cancelled choice.
    Window().SetFileChooser([&](ExportKind kind) {
        asked.push_back(kind);
        return answer;
    });
    Window().SetMessenger([&](const QString& caption, const QString& text) {
        EXPECT_EQ(caption, QStringLiteral("Frequency Response"));
        messages.push_back(text);
    });

    // Cancelled: nothing written, nothing said.
    Window().ExportButton(ExportKind::Csv)->click();
    EXPECT_EQ(asked, std::vector<ExportKind>{ExportKind::Csv});
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));

    answer = PathIn("button.png");
    Window().ExportButton(ExportKind::Png)->click();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(QImage(PathIn("button.png")).isNull());

    answer = PathIn("missing/button.svg");
    Window().ExportButton(ExportKind::Svg)->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The response picture was not saved.")));
    EXPECT_TRUE(messages[0].contains(*answer)) << messages[0].toStdString();
    // Three clicks, three questions: the failed save did not ask again by itself.
    EXPECT_EQ(asked.size(), 3u);
}

// The picture for the issue: the demo amplifiers, a 24 dB Linkwitz-Riley crossover at
// 80 Hz between the main channels and the sub channel, and two equaliser bands on the
// main channels, all set through the panel as a user would.
TEST_F(ResponseWindowTest, DemoCrossoverAndEqPictureIsExported) {
    StartDemo();
    ASSERT_EQ(Model().ChannelMask, kChannelsOneTwo);
    HighPassLinkwitzRiley24("80");
    Type(EqFreqBox(3), "250");
    Type(EqGainBox(3), "-4");
    Type(EqQBox(3), "1.00");
    Type(EqFreqBox(6), "3000");
    Type(EqGainBox(6), "5");
    Type(EqQBox(6), "0.80");
    // This click moves the selection to the sub channel, so the family, slope and low-pass that
    // follow apply to it and leave the mains alone.
    Panel().ChannelClick(5);
    Panel().FamilyClick(kFamilyLinkwitzRiley);
    Panel().SlopeClick(4);
    Type(kLowPassBox, "80");
    Panel().ChannelClick(1);  // back to CH1 and CH2
    ASSERT_EQ(Model().ChannelMask, kChannelsOneTwo);

    // What the panel set is what the amplifier model holds.
    const ChannelSettings& ch1 = Model().Working.Channel(1);
    EXPECT_EQ(ch1.HP_Mode_B3,
              MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24, true, false));
    EXPECT_EQ(ch1.HP_Freq_B3, 80);
    EXPECT_EQ(Model().Working.Channel(5).LP_Freq_B1, 80);

    Window().resize(900, 580);
    Window().show();
    Window().Refresh();
    // Mains and sub meet 6 dB down at 80 Hz and add up flat around it.
    EXPECT_NEAR(DrawnDb(5, 80.0), kLinkwitzRileyAtCrossoverDb, 0.15);
    EXPECT_NEAR(DrawnDb(5, 160.0), -24.6, 0.4);
    // At 250 Hz the high-pass still takes about 0.09 dB (x = 3.125, |H| = 95.4 / 96.4), which the
    // tolerance has to cover along with the distance to the nearest drawn point.
    EXPECT_NEAR(DrawnDb(1, 250.0), -4.0, 0.15);
    EXPECT_NEAR(DrawnDb(2, 3000.0), 5.0, 0.15);
    EXPECT_EQ(Window().BoldChannels(), (std::vector<int>{1, 2}));

    std::filesystem::create_directories(ORVAN_SCREENSHOT_DIR);
    const QString path = QStringLiteral(ORVAN_SCREENSHOT_DIR "/response_demo.png");
    // A picture from an earlier run would let the load below succeed even if this export wrote
    // nothing.
    QFile::remove(path);
    ASSERT_TRUE(Window().ExportPng(path)) << Window().LastError().toStdString();
    const QImage png(path);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), Window().Plot().size());
    const QRect area = PlotArea(Window());
    for (int channel : {1, 2, 5}) {
        EXPECT_GT(PixelsNear(png, area, ColourOf(channel)), 100) << channel;
    }
    // The curves lie in the picture where their numbers say.
    const ChartFrame frame(png.size(), Window().Plot().Range());
    for (const double hz : {40.0, 80.0, 160.0, 250.0}) {
        SCOPED_TRACE(hz);
        EXPECT_TRUE(ColourNear(png, {frame.X(hz), frame.Y(DrawnDb(5, hz))}, ColourOf(5)));
        // Six dB above the curve the colour must be missing, which shows that the match before it
        // comes from the line and not from a larger coloured area.
        EXPECT_FALSE(ColourNear(png, {frame.X(hz), frame.Y(DrawnDb(5, hz) + 6)}, ColourOf(5)));
    }
    for (const double hz : {30.0, 120.0, 250.0, 3000.0}) {
        SCOPED_TRACE(hz);
        const QPointF at(frame.X(hz), frame.Y(DrawnDb(1, hz)));
        // CH1 and CH2 have the same settings and share one line, so either colour may be found at
        // a given point.
        EXPECT_TRUE(ColourNear(png, at, ColourOf(1)) || ColourNear(png, at, ColourOf(2)));
    }
}

}  // namespace
}  // namespace orvan
