// The window shows what the amplifiers play, on the real window and the simulated demo bus
// (1=5ch, 2=4ch, 3=2ch, 4=sub): the all-amplifier gain and its undo send every channel its
// own level and end the mutes in sight, band edits wait while the equaliser is bypassed, and
// a pasted channel gets what the page, the file and the amplifier then all hold.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/amp_report.h"
#include "cli/diff_command.h"
#include "cli/parameter_table.h"
#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/tuning_program.h"
#include "link/discovery.h"
#include "link/virtual_clock.h"
#include "model/device_words.h"
#include "panel/label_ids.h"
#include "panel/skin_layout.h"
#include "sim/simulated_bus.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

constexpr int kMasterSlider = 1115;
constexpr int kCh1GainEdit = 1051;

// A register write as the trace shows it: the value's bytes low first.
std::string Frame(int subCode, int nibble, int reg, std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "AA 02 %02X %02X %02X %02X %02X %02X AA", subCode, nibble, reg,
                  value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF);
    return text;
}

// Every register write goes out twice.
void AddWrite(std::vector<std::string>& frames, int subCode, int nibble, int reg,
              std::uint32_t value) {
    frames.push_back(Frame(subCode, nibble, reg, value));
    frames.push_back(Frame(subCode, nibble, reg, value));
}

// Level codes per address 1..4 and channel 1..5 (index 0 unused).
using DemoLevels = std::array<std::array<int, 6>, 5>;

// The all-amplifier level write on the demo bus: channel 5's level with its two companion
// words, then CH1..CH4 (on both processors of the five-channel amplifier), amplifier by
// amplifier, each channel it has.
std::vector<std::string> EveryAmplifierLevels(const DemoLevels& levels) {
    constexpr int kCh5 = 0x22, kMain = 0x12, kBoth = 0x32;
    constexpr int kLevelReg[6] = {0, 209, 210, 216, 217, 123};
    std::vector<std::string> frames;
    const auto channelFive = [&](int address) {
        AddWrite(frames, kCh5, address, kLevelReg[5], LevelWord(levels[address][5]));
        AddWrite(frames, kCh5, address, 124, kChannel5LevelCompanion);
        AddWrite(frames, kCh5, address, 125, kChannel5LevelCompanion);
    };
    const auto channels = [&](int address, int subCode, int last) {
        for (int channel = 1; channel <= last; ++channel) {
            AddWrite(frames, subCode, address, kLevelReg[channel],
                     LevelWord(levels[address][channel]));
        }
    };
    channelFive(1);
    channels(1, kBoth, 4);
    channels(2, kMain, 4);
    channels(3, kMain, 2);
    channelFive(4);
    return frames;
}

class ShownAsPlayedTest : public testing::DemoWindowTest {
  protected:
    AmpModel& Model() { return program_->Panel().Model(); }
    std::string Box(int editId) { return program_->EditBox(editId)->text().toStdString(); }

    void Type(int editId, const char* text) {
        QLineEdit* box = program_->EditBox(editId);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        box->setText(QString::fromLatin1(text));
        box->setModified(true);
        QTest::keyClick(box, Qt::Key_Return);
        program_->Tick();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        program_->Window().Surface().setFocus();
        QTest::keyClick(&program_->Window(), key, modifiers);
        program_->Tick();
    }
    void Menu(int command) {
        program_->Window().Action(command)->trigger();
        program_->Tick();
    }

    // The centre of a slider's thumb.
    QPoint Thumb(QSlider& slider) {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.sliderPosition();
        option.sliderValue = slider.value();
        // As QSlider has it: a vertical slider runs bottom up unless inverted.
        option.upsideDown = !slider.invertedAppearance();
        return slider.style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
            .center();
    }
    // Press on the thumb and move it `pixels` down, one pixel at a time, without letting go;
    // with `ticking` the live timer runs out between the moves.
    QPoint PressAndMove(QSlider& slider, int pixels, bool ticking) {
        const QPoint at = Thumb(slider);
        QTest::mousePress(&slider, Qt::LeftButton, {}, at);
        for (int step = 1; step <= pixels; ++step) {
            QTest::mouseMove(&slider, at + QPoint(0, step));
            if (ticking) {
                program_->Tick();
            }
        }
        return at + QPoint(0, pixels);
    }
    void Release(QSlider& slider, QPoint at) {
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
        program_->Tick();
    }
    void DragThumb(int sliderId, int pixels) {
        QSlider* slider = program_->Slider(sliderId);
        ASSERT_NE(slider, nullptr);
        Release(*slider, PressAndMove(*slider, pixels, false));
    }

    // Press and release on a label of the panel.
    void ClickLabel(LabelId label) {
        const std::optional<skin::SkinRect> rect = LabelRect(label);
        ASSERT_TRUE(rect.has_value());
        PanelSurface& surface = program_->Window().Surface();
        const QPoint at((rect->Left + rect->Right) / 2, (rect->Top + rect->Bottom) / 2);
        QTest::mousePress(&surface, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&surface, Qt::LeftButton, {}, at);
        program_->Tick();
    }

    // The label as the window paints it now.
    LabelFace Face(LabelId label) {
        const std::optional<skin::SkinRect> rect = LabelRect(label);
        EXPECT_TRUE(rect.has_value());
        for (const LabelFace& face : program_->Window().Surface().Faces()) {
            if (rect && face.Rect == *rect) {
                return face;
            }
        }
        ADD_FAILURE() << "no face for the label";
        return {};
    }
    // A gain label lit yellow: the channel plays.
    bool Plays(int channel) {
        const LabelFace face = Face({LabelGroup::Mute, channel});
        return face.Fill == skin::kYellow && face.TextColour == skin::kBlack;
    }
    // A gain label gone dark: the channel is muted.
    bool ShownMuted(int channel) {
        const LabelFace face = Face({LabelGroup::Mute, channel});
        return face.Fill == skin::kBlack && face.TextColour == skin::kWhite;
    }

    // The level codes the demo amplifiers hold: the shown one's as the panel has them (a
    // muted channel's is 0), the others' as their records.
    DemoLevels HeldLevels() {
        DemoLevels levels{};
        for (int address = 1; address <= 4; ++address) {
            for (int channel = 1; channel <= 5; ++channel) {
                if (address == Model().CurrentAddress) {
                    levels[address][channel] = Model().Working.Muted[channel - 1]
                                                   ? 0
                                                   : Model().Working.Channel(channel).Gain;
                } else {
                    levels[address][channel] = Model().Record(address).Channel(channel).Gain;
                }
            }
        }
        return levels;
    }
    // A register of an EQ band of CH1..CH4 on the main processor.
    static int EqRegister(int channel, int band, int item) {
        return 82 + 24 * (channel - 1) + 3 * (band - 1) + item;
    }
    // The band's frequency, Q or gain write as the panel holds it for AMP1's channel.
    std::vector<std::string> BandWrite(int channel, int band, int item) {
        const EqBand& values = Model().Working.Channel(channel).Band(band);
        const std::uint32_t word = item == kFreq ? FrequencyWord(values.EQ_Freq)
                                   : item == kQ  ? EqQWord(values.EQ_Q)
                                                 : EqGainWord(values.EQ_Gain);
        std::vector<std::string> frames;
        AddWrite(frames, 0x12, 1, EqRegister(channel, band, item), word);
        return frames;
    }
    // The eight band gains of a channel: flat, or as the panel holds them.
    std::vector<std::string> Gains(int channel, bool flat) {
        std::vector<std::string> frames;
        for (int band = 1; band <= 8; ++band) {
            if (flat) {
                AddWrite(frames, 0x12, 1, EqRegister(channel, band, kGain),
                         EqGainWord(kFlatEqGainCode));
            } else {
                const std::vector<std::string> write = BandWrite(channel, band, kGain);
                frames.insert(frames.end(), write.begin(), write.end());
            }
        }
        return frames;
    }
    static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const std::vector<std::string>& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    // A box drawn dimmed: grey text (on olive while highlighted).
    bool Dimmed(int editId) {
        const QPalette palette = program_->EditBox(editId)->palette();
        return palette.color(QPalette::Text) == QColor(130, 130, 130) ||
               palette.color(QPalette::Base) == QColor(127, 127, 0);
    }

    // The lit family and slope labels of the crossover page.
    std::vector<std::string> CrossoverShape() {
        std::vector<std::string> lit;
        for (const LabelFace& face : program_->Window().Surface().Faces()) {
            for (const LabelGroup group : {LabelGroup::Family, LabelGroup::Slope}) {
                for (int i = 1; i <= 4; ++i) {
                    if (LabelRect({group, i}) == face.Rect && face.Fill == skin::kYellow) {
                        lit.push_back(face.Text);
                    }
                }
            }
        }
        return lit;
    }

    // The crossover type and damping registers (not the frequencies) among the frames:
    // "<sub-code> <register>" each.
    static std::vector<std::string> CrossoverShapeWrites(const std::vector<std::string>& frames) {
        std::vector<std::string> found;
        for (const std::string& frame : frames) {
            const int sub = std::stoi(frame.substr(6, 2), nullptr, 16);
            const int reg = std::stoi(frame.substr(12, 2), nullptr, 16);
            const bool ch5 = sub == 0x22;
            const int first = ch5 ? 26 : 34;
            const int last = ch5 ? 37 : 81;
            const int item = (reg - first) % 3;  // 0 type, 1 frequency, 2 damping
            if (reg >= first && reg <= last && item != 1) {
                found.push_back(frame.substr(6, 2) + " " + std::to_string(reg));
            }
        }
        return found;
    }

    // Saves the settings as the window's Save As does, into the test's folder.
    std::filesystem::path SaveFile(const char* name) {
        const std::filesystem::path path = dir_ / name;
        program_->SetFileChooser([path](bool) { return std::optional(path); });
        Menu(command::kSaveAs);
        EXPECT_TRUE(std::filesystem::exists(path));
        return path;
    }

    // What the amplifiers hold, read back from the bus as orvan-cli reads it.
    AmpModel ReadAmplifiers() {
        AmpModel amps;
        VirtualClock clock;
        DeviceLink reader(amps, *program_->Session().Bus(), clock);
        reader.OpenLink();
        SilentStatusWindow quiet;
        Discover(reader, quiet);
        return amps;
    }

    // The file, as show prints it, against the amplifier read back, value by value, for the
    // channels of AMP1; and orvan-cli's diff finds nothing either.
    void ExpectFileHoldsWhatAmp1Plays(const std::filesystem::path& file,
                                      std::initializer_list<int> channels) {
        const AmpModel amps = ReadAmplifiers();
        const LoadedSettingsFile loaded = LoadSettingsForShow(file);
        ASSERT_TRUE(loaded.view) << loaded.error;
        const AmpRecord& shown = loaded.view->model.Record(1);
        for (int channel : channels) {
            for (const ChannelParameter& parameter : KeptParameters(channel)) {
                EXPECT_EQ(KeptValueText(shown, channel, parameter),
                          KeptValueText(amps.Record(1), channel, parameter))
                    << "CH" << channel << " " << ParameterName(parameter);
            }
        }
        CliRequest request;
        request.file = file.string();
        request.otherFile = kAmplifiersSide;
        std::ostringstream out;
        bool differ = true;
        EXPECT_EQ(DiffWithAmplifiers(request, amps, out, differ), std::nullopt);
        EXPECT_FALSE(differ) << out.str();
    }

    static constexpr int kFreq = 0;
    static constexpr int kQ = 1;
    static constexpr int kGain = 2;

    static DemoLevels Every(int code) {
        DemoLevels levels{};
        for (auto& amplifier : levels) {
            amplifier.fill(code);
        }
        return levels;
    }
};

// A typed CH1 level, then the all-amplifier gain moved: undo puts every amplifier back on
// its own levels, CH1 at the level typed (the record of the shown amplifier still holds the
// level from before the typing), and redo sends the move again.
TEST_F(ShownAsPlayedTest, UndoOfTheAllAmplifierGainSendsEveryChannelItsOwnLevel) {
    Type(kCh1GainEdit, "-15");
    ASSERT_EQ(NewWrites(), (std::vector<std::string>{Frame(0x12, 1, 209, LevelWord(15)),
                                                     Frame(0x12, 1, 209, LevelWord(15))}));
    const DemoLevels before = HeldLevels();
    ASSERT_EQ(before[1][1], 15);
    ASSERT_NE(Model().Record(1).Channel(1).Gain, 15) << "what made the undo send stale levels";

    DragThumb(kMasterSlider, 3);
    const int master = Model().Working.MasterLevel;
    ASSERT_LT(master, 30) << "the thumb moved down";
    const std::vector<std::string> moved = NewWrites();
    EXPECT_EQ(moved, EveryAmplifierLevels(Every(master)));
    EXPECT_EQ(Box(kCh1GainEdit), std::to_string(master - 30));
    EXPECT_EQ(program_->Panel().History().UndoName(), "all-amplifier gain");

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh1GainEdit), "-15");
    EXPECT_EQ(Box(1002), "0");
    EXPECT_EQ(NewWrites(), EveryAmplifierLevels(before));
    EXPECT_EQ(HeldLevels(), before);

    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Box(kCh1GainEdit), std::to_string(master - 30));
    EXPECT_EQ(NewWrites(), moved);
}

// The all-amplifier gain ends every mute it reaches: the label lights as the thumb moves,
// before the level has even gone out, and a click on it mutes. Undo of the move mutes the
// channels again with their own levels behind the mutes, on another amplifier too.
TEST_F(ShownAsPlayedTest, TheAllAmplifierGainUnmutesAtOnceAndItsUndoMutesAgain) {
    ClickLabel({LabelGroup::Amplifier, 2});
    ClickLabel({LabelGroup::Mute, 3});
    ASSERT_TRUE(ShownMuted(3));
    ClickLabel({LabelGroup::Amplifier, 1});
    Type(kCh1GainEdit, "-12");
    ClickLabel({LabelGroup::Mute, 1});
    ASSERT_TRUE(ShownMuted(1));
    NewWrites();
    const DemoLevels mutedLevels = HeldLevels();
    ASSERT_EQ(mutedLevels[1][1], 0);
    ASSERT_EQ(mutedLevels[2][3], 0);

    // The thumb pressed and moved, not yet let go, the live timer not yet run out.
    QSlider& slider = *program_->Slider(kMasterSlider);
    const QPoint at = PressAndMove(slider, 3, false);
    EXPECT_TRUE(Plays(1)) << "lit as soon as the level is set";
    EXPECT_TRUE(NewWrites().empty());
    Release(slider, at);
    const int master = Model().Working.MasterLevel;
    ASSERT_LT(master, 30);
    EXPECT_EQ(NewWrites(), EveryAmplifierLevels(Every(master)));
    EXPECT_TRUE(Plays(1));

    // The lit label mutes.
    ClickLabel({LabelGroup::Mute, 1});
    EXPECT_TRUE(ShownMuted(1));
    EXPECT_EQ(NewWrites(), (std::vector<std::string>{Frame(0x12, 1, 209, LevelWord(0)),
                                                     Frame(0x12, 1, 209, LevelWord(0))}));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Plays(1));
    EXPECT_EQ(NewWrites(), (std::vector<std::string>{Frame(0x12, 1, 209, LevelWord(master)),
                                                     Frame(0x12, 1, 209, LevelWord(master))}));

    // Undo of the move: muted again, every other level back as it was.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(ShownMuted(1));
    EXPECT_EQ(Box(kCh1GainEdit), "-12");
    EXPECT_EQ(NewWrites(), EveryAmplifierLevels(mutedLevels));
    // A click brings CH1 back at the level it had before the mute.
    ClickLabel({LabelGroup::Mute, 1});
    EXPECT_TRUE(Plays(1));
    EXPECT_EQ(NewWrites(), (std::vector<std::string>{Frame(0x12, 1, 209, LevelWord(18)),
                                                     Frame(0x12, 1, 209, LevelWord(18))}));
    // AMP2's CH3 is muted again as well.
    ClickLabel({LabelGroup::Amplifier, 2});
    EXPECT_TRUE(ShownMuted(3));
    EXPECT_TRUE(Plays(4));
}

TEST_F(ShownAsPlayedTest, TheAllAmplifierGainSaysThatItUnmutes) {
    for (const QWidget* control : {static_cast<const QWidget*>(program_->Slider(kMasterSlider)),
                                   static_cast<const QWidget*>(program_->EditBox(1002))}) {
        EXPECT_TRUE(control->toolTip().contains(QStringLiteral("unmutes the muted ones")))
            << control->toolTip().toStdString();
    }
}

// CH1..CH4 page, band 3 and band 4.
const skin::EqColumn& kBand3 = skin::kEqCh1to4Columns[2];
const skin::EqColumn& kBand4 = skin::kEqCh1to4Columns[3];

// Under EQ BYPASS the amplifier plays every band of CH1 and CH2 flat. Band edits change
// the values the page shows, dimmed, and send nothing, nor does their undo; the end of the
// bypass sends the band shapes that waited, then the gains.
TEST_F(ShownAsPlayedTest, BandEditsUnderEqBypassWaitForItsEnd) {
    ClickLabel({LabelGroup::EqBypass, 1});
    EXPECT_EQ(NewWrites(), Join({Gains(1, true), Gains(2, true)}));
    EXPECT_EQ(Face({LabelGroup::EqBypass, 1}).Fill, skin::kYellow);
    EXPECT_EQ(Face({LabelGroup::BandCh1to4, 3}).Text, "OFF");
    EXPECT_TRUE(Dimmed(kBand3.GainEdit.Id));
    EXPECT_FALSE(Dimmed(skin::kEqCh5Columns[2].GainEdit.Id)) << "CH5 is not bypassed";

    Type(kBand3.FreqEdit.Id, "1000");
    Type(kBand3.GainEdit.Id, "-6");
    Type(kBand3.QEdit.Id, "2.00");
    DragThumb(kBand3.Slider.Id, 6);
    ClickLabel({LabelGroup::BandCh1to4, 5});  // band 5 switched off
    EXPECT_TRUE(NewWrites().empty()) << "nothing while bypassed";
    EXPECT_EQ(Box(kBand3.FreqEdit.Id), "1000");
    EXPECT_EQ(Box(kBand3.QEdit.Id), "2.00");
    const std::string draggedGain = Box(kBand3.GainEdit.Id);
    EXPECT_NE(draggedGain, "-6");
    EXPECT_TRUE(Dimmed(kBand3.FreqEdit.Id));
    EXPECT_TRUE(Dimmed(kBand3.QEdit.Id));
    EXPECT_EQ(Face({LabelGroup::BandCh1to4, 5}).Text, "OFF");

    // Undo of the band switch, the drag and the typed Q: the values go back, nothing is sent.
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Box(kBand3.GainEdit.Id), "-6");
    EXPECT_NE(Box(kBand3.QEdit.Id), "2.00");
    EXPECT_EQ(program_->Panel().History().UndoName(), "CH1,CH2 EQ band 3 gain");

    // The end of the bypass: band 3's frequency and Q (the Q as it is again), then the gains.
    ClickLabel({LabelGroup::EqBypass, 1});
    EXPECT_EQ(NewWrites(), Join({BandWrite(1, 3, kFreq), BandWrite(1, 3, kQ), Gains(1, false),
                                 BandWrite(2, 3, kFreq), BandWrite(2, 3, kQ), Gains(2, false)}));
    EXPECT_EQ(Model().Working.Channel(2).Band(3).EQ_Freq, 1000);
    EXPECT_FALSE(Dimmed(kBand3.GainEdit.Id));
    EXPECT_EQ(Face({LabelGroup::BandCh1to4, 3}).Text, "ON");

    // Undo of the end: band 3 flat again, which is all that differs.
    Key(Qt::Key_Z, Qt::ControlModifier);
    std::vector<std::string> band3Flat;
    for (int channel : {1, 2}) {
        AddWrite(band3Flat, 0x12, 1, EqRegister(channel, 3, kGain), EqGainWord(kFlatEqGainCode));
    }
    EXPECT_EQ(NewWrites(), band3Flat);
    EXPECT_TRUE(Dimmed(kBand3.GainEdit.Id));
    // Undo of the typed gain made under the bypass: nothing.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(NewWrites().empty());
    // Redo of both: the gain again, then under the ended bypass band 3's gain only (its
    // frequency went out already).
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(NewWrites().empty());
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(NewWrites(), Join({BandWrite(1, 3, kGain), BandWrite(2, 3, kGain)}));
}

// A and B stored under the bypass with different bands: switching sends no band, and the end
// of the bypass sends the band edited under it as the side then on has it.
TEST_F(ShownAsPlayedTest, AbUnderEqBypassSendsTheBandsWhenItEnds) {
    ClickLabel({LabelGroup::EqBypass, 1});
    Menu(command::kStoreA);
    const std::string a = Box(kBand4.FreqEdit.Id);
    Type(kBand4.FreqEdit.Id, "2000");
    Menu(command::kStoreB);
    NewWrites();

    Key(Qt::Key_F2);
    EXPECT_EQ(Box(kBand4.FreqEdit.Id), a);
    EXPECT_TRUE(Dimmed(kBand4.FreqEdit.Id));
    EXPECT_TRUE(NewWrites().empty()) << "A is as flat as B on the amplifier";
    Key(Qt::Key_F2);
    EXPECT_EQ(Box(kBand4.FreqEdit.Id), "2000");
    EXPECT_TRUE(NewWrites().empty());
    Key(Qt::Key_F2);  // A again, and the bypass ends on A
    EXPECT_TRUE(NewWrites().empty());

    ClickLabel({LabelGroup::EqBypass, 1});
    EXPECT_EQ(Model().Working.Channel(1).Band(4).EQ_Freq, std::stoi(a));
    EXPECT_EQ(NewWrites(), Join({BandWrite(1, 4, kFreq), Gains(1, false), BandWrite(2, 4, kFreq),
                                 Gains(2, false)}));
}

// CH1 Butterworth 18 dB/oct low-pass at 2000 Hz pasted onto CH5, and CH5 then onto CH3 and
// CH4. A channel's crossover has one family and slope for both of its sections, and CH5's
// high-pass is its subsonic filter, which a paste leaves alone: between CH5 and CH1..CH4 the
// low-pass frequency is taken, not the family or slope. What the page shows after the
// paste, the file saved then (as show prints it, and as diff compares it) and the registers
// of the amplifier agree; between CH1..CH4 the whole crossover goes, and the page shows it.
TEST_F(ShownAsPlayedTest, PasteToAndFromChannelFiveSendsAndClaimsWhatTheChannelsCanHold) {
    ClickLabel({LabelGroup::Channel, 5});
    Type(skin::kLowPassEdit.Id, "120");
    ClickLabel({LabelGroup::Channel, 1});
    ClickLabel({LabelGroup::Family, kFamilyButterworth});
    ClickLabel({LabelGroup::Slope, 3});
    Type(skin::kLowPassEdit.Id, "2000");
    Type(skin::kEqCh1to4Columns[1].GainEdit.Id, "-4");
    const std::vector<std::string> ch1Shape = CrossoverShape();
    ASSERT_EQ(ch1Shape, (std::vector<std::string>{"BUTTERWORTH", "18"}));
    Menu(command::kCopyChannel);

    ClickLabel({LabelGroup::Channel, 5});
    const std::vector<std::string> ch5Shape = CrossoverShape();
    ASSERT_NE(ch5Shape, ch1Shape);
    ASSERT_EQ(Box(skin::kLowPassEdit.Id), "120");
    const ChannelSettings five = Model().Working.Channel(5);
    NewWrites();
    Menu(command::kPasteChannel);
    // The low-pass frequency (at most 500 Hz), then the bands that changed, as CH5 now
    // has them; no crossover type or damping word.
    const ChannelSettings& pasted = Model().Working.Channel(5);
    std::vector<std::string> expected;
    if (pasted.Gain != five.Gain) {
        AddWrite(expected, 0x22, 1, 123, LevelWord(pasted.Gain));
        AddWrite(expected, 0x22, 1, 124, kChannel5LevelCompanion);
        AddWrite(expected, 0x22, 1, 125, kChannel5LevelCompanion);
    }
    AddWrite(expected, 0x22, 1, 27, FrequencyWord(500));
    AddWrite(expected, 0x22, 1, 30, FrequencyWord(500));
    for (int item : {kGain, kFreq, kQ}) {
        for (int band = 1; band <= 8; ++band) {
            const EqBand& was = five.Band(band);
            const EqBand& now = pasted.Band(band);
            const int reg = 50 + 3 * (band - 1) + item;
            if (item == kGain && now.EQ_Gain != was.EQ_Gain) {
                AddWrite(expected, 0x22, 1, reg, EqGainWord(now.EQ_Gain));
            } else if (item == kFreq && now.EQ_Freq != was.EQ_Freq) {
                AddWrite(expected, 0x22, 1, reg, FrequencyWord(now.EQ_Freq));
            } else if (item == kQ && now.EQ_Q != was.EQ_Q) {
                AddWrite(expected, 0x22, 1, reg, EqQWord(now.EQ_Q));
            }
        }
    }
    const std::vector<std::string> toFive = NewWrites();
    EXPECT_EQ(toFive, expected);
    EXPECT_EQ(CrossoverShapeWrites(toFive), std::vector<std::string>{});
    EXPECT_EQ(ModeFamily(pasted.LP_Mode_B1), ModeFamily(pasted.HP_Mode_B3));
    EXPECT_EQ(CrossoverShape(), ch5Shape);
    EXPECT_EQ(Box(skin::kLowPassEdit.Id), "500");
    EXPECT_EQ(Box(skin::kEqCh5Columns[1].GainEdit.Id), "-4");
    ExpectFileHoldsWhatAmp1Plays(SaveFile("to-ch5.zov"), {1, 2, 3, 4, 5});

    Menu(command::kCopyChannel);
    ClickLabel({LabelGroup::Channel, 3});
    const std::vector<std::string> ch3Shape = CrossoverShape();
    ASSERT_NE(ch3Shape, ch5Shape);
    NewWrites();
    Menu(command::kPasteChannel);
    const std::vector<std::string> fromFive = NewWrites();
    EXPECT_EQ(CrossoverShapeWrites(fromFive), std::vector<std::string>{});
    EXPECT_EQ(CrossoverShape(), ch3Shape);
    EXPECT_EQ(Box(skin::kLowPassEdit.Id), "500");
    ExpectFileHoldsWhatAmp1Plays(SaveFile("from-ch5.zov"), {1, 2, 3, 4, 5});

    // CH1 onto CH3 and CH4: the whole crossover, shown as CH1 had it.
    ClickLabel({LabelGroup::Channel, 1});
    ASSERT_EQ(CrossoverShape(), ch1Shape);
    Menu(command::kCopyChannel);
    ClickLabel({LabelGroup::Channel, 1});  // CH1 off: CH3 and CH4 stay
    ClickLabel({LabelGroup::Channel, 2});
    ASSERT_EQ(Face({LabelGroup::Channel, 3}).Fill, skin::kYellow);
    ASSERT_EQ(CrossoverShape(), ch3Shape);
    NewWrites();
    Menu(command::kPasteChannel);
    EXPECT_EQ(CrossoverShapeWrites(NewWrites()),
              (std::vector<std::string>{
                  "12 58", "12 58", "12 60", "12 60", "12 61", "12 61", "12 63", "12 63",
                  "12 64", "12 64", "12 66", "12 66", "12 67", "12 67", "12 69", "12 69",
                  "12 70", "12 70", "12 72", "12 72", "12 73", "12 73", "12 75", "12 75",
                  "12 76", "12 76", "12 78", "12 78", "12 79", "12 79", "12 81", "12 81"}));
    EXPECT_EQ(CrossoverShape(), ch1Shape);
    EXPECT_EQ(Box(skin::kLowPassEdit.Id), "2000");
    ExpectFileHoldsWhatAmp1Plays(SaveFile("ch1-to-ch3.zov"), {1, 2, 3, 4, 5});
}

}  // namespace
}  // namespace orvan
