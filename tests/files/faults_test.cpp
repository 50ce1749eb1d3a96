// Saving a controller slot, applying a settings file with a slot laid over it, and saving
// a settings file afterwards, on the demo devices behind injected faults.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/apply_settings.h"
#include "files/slot_commands.h"
#include "files/zov_file.h"
#include "tests/files/slot_test_support.h"
#include "tests/link/fault_test_support.h"

namespace orvan::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSlot = 2;
constexpr int kDemoAmplifiers = 4;

bool HasChannel(AmpKind kind, int channel) {
    return channel == 5   ? HasChannelFive(kind)
           : channel <= 2 ? HasChannelsOneTwo(kind)
                          : HasChannelsThreeFour(kind);
}

// The controller memory as the frames that reached it leave it: a one-byte write stores its
// byte, a two-byte write its high byte first at the lower address.
std::vector<std::uint8_t> MemoryAfter(std::vector<std::uint8_t> memory,
                                      const std::vector<SentFrame>& frames, bool silent) {
    for (const SentFrame& f : frames) {
        const Bytes& b = f.bytes;
        if (!f.delivered || silent || b.size() != 9 || b[1] != 0x04) {
            continue;
        }
        const std::size_t address = static_cast<std::size_t>(b[3]) << 8 | b[4];
        if (b[2] == 5 && address < memory.size()) {
            memory[address] = b[5];
        } else if (b[2] == 6 && address + 1 < memory.size()) {
            memory[address] = b[6];
            memory[address + 1] = b[5];
        }
    }
    return memory;
}

// Every value the demo amplifiers' records hold is one the program accepts, whatever came
// over the link.
void ExpectRecordsInRange(const AmpModel& model) {
    for (int a = 1; a <= kDemoAmplifiers; ++a) {
        const AmpKind kind = model.KindOf(a);
        const AmpRecord& r = model.Record(a);
        for (int c = 1; c <= 5; ++c) {
            if (!HasChannel(kind, c)) {
                continue;
            }
            SCOPED_TRACE("address " + std::to_string(a) + " channel " + std::to_string(c));
            const ChannelSettings& ch = r.Channel(c);
            const int maxFreq = c == 5 ? 500 : 20000;
            EXPECT_LE(ch.Gain, 30);
            for (const std::uint16_t f :
                 {ch.LP_Freq_B1, ch.LP_Freq_B2, ch.HP_Freq_B3, ch.HP_Freq_B4}) {
                EXPECT_GE(f, 20);
                EXPECT_LE(f, maxFreq);
            }
            for (int k = 1; k <= kEqBandCount; ++k) {
                EXPECT_GE(ch.Band(k).EQ_Freq, 20);
                EXPECT_LE(ch.Band(k).EQ_Freq, maxFreq);
                EXPECT_LE(ch.Band(k).EQ_Gain, 36);
                EXPECT_LE(ch.Band(k).EQ_Q, 250);
            }
            if (c == 5) {
                EXPECT_LE(r.ChannelFive.Phase, 180);
            } else {
                EXPECT_LE(ch.Delay_Time, 135);
                EXPECT_LE(ch.Tone.Bass_Gain, 24);
                EXPECT_LE(ch.Tone.Treble_Gain, 24);
                EXPECT_GE(ch.Tone.Bass_Freq, 20);
                EXPECT_LE(ch.Tone.Bass_Freq, 20000);
                EXPECT_GE(ch.Tone.Treble_Freq, 20);
                EXPECT_LE(ch.Tone.Treble_Freq, 20000);
            }
        }
    }
}

// The address nibble whose slot image a controller memory address lies in.
int NibbleOfSlotAddress(int memoryAddress) {
    return memoryAddress / (kSlotPlacesPerAddress * kSlotBytes) + 1;
}

// Index among the controller reads of the first one whose reply was not a valid 5-byte
// reply; -1 when every read was answered.
int FirstFailedControllerRead(const std::vector<TraceLine>& lines) {
    int index = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].dir != 'W' || lines[i].bytes.size() != 9 || lines[i].bytes[1] != 0x05) {
            continue;
        }
        const bool answered = i + 1 < lines.size() && lines[i + 1].dir == 'R' &&
                              lines[i + 1].bytes.size() == 5 && lines[i + 1].bytes[0] == 0xAA;
        if (!answered) {
            return index;
        }
        ++index;
    }
    return -1;
}

struct SequenceFrames {
    std::size_t afterSlotSave = 0;
    std::size_t afterApply = 0;
};

// Runs slot save, apply with the slot and a file save on one bench, checking after each
// step what holds under every fault. `reference` also replays the apply on a clean copy of
// the state, losing every controller read from the first one that failed here: with faults
// that only lose or cut replies, the outcome must be exactly that one.
class FaultSequence {
  public:
    FaultSequence(FaultBench& bench, const fs::path& dir, bool reference)
        : b_(bench), dir_(dir), reference_(reference) {}

    SequenceFrames Run() {
        SequenceFrames frames;
        b_.FoundAsDiscoveryWould();
        b_.link->RemotePresent = true;
        for (int a = 1; a <= kDemoAmplifiers; ++a) {
            FillSample(b_.model.Record(a), 3 + a);
        }
        b_.model.LoadWorking(1, true);
        SaveSlot();
        frames.afterSlotSave = b_.faulty->Counts().framesWritten;
        const fs::path file = WriteSettingsFile();
        Apply(file);
        frames.afterApply = b_.faulty->Counts().framesWritten;
        SaveAgain();
        return frames;
    }

  private:
    void SaveSlot() {
        SCOPED_TRACE("slot save");
        const auto records = b_.model.Records;
        const std::vector<std::uint8_t> memory = b_.bus.ControllerMemory();
        b_.Mark();
        SaveControllerSlot(*b_.link, b_.ui, kSlot);
        EXPECT_EQ(b_.Elapsed(), b_.PrescribedMs());
        EXPECT_TRUE(b_.model.Records == records) << "saving a slot changes no record";
        EXPECT_EQ(b_.bus.ControllerMemory(),
                  MemoryAfter(memory, b_.Frames(), b_.faulty->Plan().remoteSilent))
            << "the controller holds what reached it and nothing else";
    }

    // A settings file whose values differ from the slot's everywhere.
    fs::path WriteSettingsFile() {
        AmpModel source = b_.model;
        for (int a = 1; a <= kDemoAmplifiers; ++a) {
            FillSample(source.Record(a), 40 + a);
        }
        source.CurrentAddress = 1;
        source.LoadWorking(1, true);
        const fs::path file = dir_ / "tuning.zov";
        EXPECT_TRUE(SaveSettingsFile(source, file));
        return file;
    }

    void Apply(const fs::path& file) {
        SCOPED_TRACE("apply");
        AmpModel fileOnly = b_.model;
        ReadSettingsFile(fileOnly, file);
        const SimulatedBus busBefore = b_.bus;
        const AmpModel modelBefore = b_.model;
        const bool remoteBefore = b_.link->RemotePresent;

        b_.Mark();
        ApplySettingsFile(*b_.link, b_.link->Model(), b_.ui.Ui(), file, false, kSlot);
        EXPECT_EQ(b_.Elapsed(), b_.PrescribedMs());
        ExpectRecordsInRange(b_.model);
        // An amplifier whose slot image was not read at all holds exactly the file's values.
        std::set<int> read;
        for (const SentFrame& f : b_.Frames()) {
            if (f.bytes.size() == 9 && f.bytes[1] == 0x05) {
                read.insert(NibbleOfSlotAddress(f.bytes[3] << 8 | f.bytes[4]));
            }
        }
        for (int a = 1; a <= kDemoAmplifiers; ++a) {
            if (!read.contains(a)) {
                EXPECT_TRUE(b_.model.Record(a) == fileOnly.Record(a)) << "address " << a;
            }
        }
        if (reference_) {
            ExpectSameAsReference(file, busBefore, modelBefore, remoteBefore);
        }
    }

    void ExpectSameAsReference(const fs::path& file, const SimulatedBus& busBefore,
                               const AmpModel& modelBefore, bool remoteBefore) {
        SimulatedBus bus = busBefore;
        GarblingWire wire(bus);
        VirtualClock clock;
        AmpModel model = modelBefore;
        DeviceLink link(model, wire, clock);
        link.RemotePresent = remoteBefore;
        RecordingUi ui;
        wire.GarbleReadsAfter(FirstFailedControllerRead(b_.Transfers()));
        ApplySettingsFile(link, link.Model(), ui.Ui(), file, false, kSlot);
        for (int a = 1; a <= kDemoAmplifiers; ++a) {
            EXPECT_TRUE(model.Record(a) == b_.model.Record(a)) << "address " << a;
            EXPECT_TRUE(bus.AmplifierAt(a)->Registers() == b_.bus.AmplifierAt(a)->Registers())
                << "address " << a;
        }
        EXPECT_EQ(link.RemotePresent, b_.link->RemotePresent);
        EXPECT_EQ(clock.Now(), b_.Elapsed());
    }

    // The settings can still be kept: the file is written, and read back it gives every
    // channel of every amplifier as the records hold it.
    void SaveAgain() {
        SCOPED_TRACE("file save");
        const fs::path file = dir_ / "after.zov";
        ASSERT_TRUE(SaveSettingsFile(b_.model, file));
        AmpModel readBack = b_.model;
        for (int a = 1; a <= kDemoAmplifiers; ++a) {
            readBack.ResetRecord(a);
        }
        ReadSettingsFile(readBack, file);
        for (int a = 1; a <= kDemoAmplifiers; ++a) {
            const AmpKind kind = b_.model.KindOf(a);
            for (int c = 1; c <= 5; ++c) {
                if (HasChannel(kind, c)) {
                    const ChannelSettings& want = b_.model.Record(a).Channel(c);
                    const ChannelSettings& got = readBack.Record(a).Channel(c);
                    EXPECT_EQ(got.Gain, want.Gain) << a << "/" << c;
                    EXPECT_EQ(got.Bands, want.Bands) << a << "/" << c;
                    EXPECT_EQ(got.LP_Freq_B1, want.LP_Freq_B1) << a << "/" << c;
                    EXPECT_EQ(got.HP_Mode_B3, want.HP_Mode_B3) << a << "/" << c;
                    EXPECT_EQ(got.Delay_Time, want.Delay_Time) << a << "/" << c;
                    EXPECT_EQ(got.Tone, want.Tone) << a << "/" << c;
                }
            }
        }
    }

    FaultBench& b_;
    fs::path dir_;
    bool reference_;
};

class FileFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orvan-faults-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string safe = dir.filename().string();
        for (char& c : safe) {
            c = std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
        }
        dir = dir.parent_path() / safe;
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

class FileReplyFaultTest : public FileFaultTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(FileReplyFaultTest, SlotSaveApplyAndFileSaveKeepEverythingConsistent) {
    const FaultPlan plan = PlanOf(GetParam());
    FaultBench bench;
    bench.Start(plan);
    FaultSequence(bench, dir, plan.corrupt == 0.0).Run();
    EXPECT_TRUE(bench.model.DeviceOpen) << "reply faults never close the link";
    EXPECT_FALSE(bench.link->TakeLinkLostNotice());
}

INSTANTIATE_TEST_SUITE_P(Faults, FileReplyFaultTest,
                         // Seeds chosen so that the first failed read falls in the slot
                         // save, early in the apply and late in it; with seeds 31 and 39
                         // altered replies that still look valid are taken and range-tested.
                         ::testing::Values("none", "drop=0.002,seed=21", "drop=0.01,seed=22",
                                           "drop=0.3,seed=23", "length=0.003,seed=24",
                                           "corrupt=0.003,seed=25", "corrupt=0.2,seed=26",
                                           "corrupt=0.01,seed=31", "corrupt=0.005,seed=39",
                                           "drop=0.001,corrupt=0.001,length=0.001,seed=27",
                                           "remote-silent"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// The plug pulled anywhere in the sequence: the link closes at that transfer, nothing more
// is sent, the rest goes by without waits, and the settings can still be saved to a file.
TEST_F(FileFaultTest, UnplugAnywhereClosesTheLinkAndKeepsTheFileSaveWorking) {
    FaultBench clean;
    clean.Start(FaultPlan{});
    const SequenceFrames total = FaultSequence(clean, dir, false).Run();
    ASSERT_GT(total.afterSlotSave, 100u);
    ASSERT_GT(total.afterApply, total.afterSlotSave + 100);
    const std::size_t save = total.afterSlotSave;
    const std::size_t apply = total.afterApply - save;
    for (const std::size_t n : {std::size_t{0}, save / 2, save - 1, save, save + 3,
                                save + apply / 2, total.afterApply - 1}) {
        SCOPED_TRACE("unplug=" + std::to_string(n));
        FaultPlan plan;
        plan.unplugAfter = n;
        FaultBench bench;
        bench.Start(plan);
        FaultSequence(bench, dir, false).Run();
        EXPECT_FALSE(bench.model.DeviceOpen);
        EXPECT_EQ(bench.faulty->Counts().framesWritten, n);
        EXPECT_EQ(bench.faulty->Counts().refused, 1u) << "no transfer after the first refused";
        EXPECT_TRUE(bench.link->TakeLinkLostNotice());
        EXPECT_FALSE(bench.link->TakeLinkLostNotice());
    }
}

}  // namespace
}  // namespace orvan::testing
