// The link under injected faults: replies lost, altered or of the wrong length, a silent
// remote controller, and a plug pulled in the middle of an operation. Every operation
// must end within the waits the protocol prescribes for the frames it sent, decode what
// it heard by the wire rules, and treat a lost link as closed from then on.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "link/bulk_operations.h"
#include "link/discovery.h"
#include "link/register_map.h"
#include "link/remote_commands.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "tests/link/fault_test_support.h"

namespace orvan::testing {
namespace {

// Discovery's worst case on any bus: 4 queries of 300 ms for each of the 10 addresses,
// 20 ms for each register read of at most 10 amplifiers with at most 5 channels of 42
// registers each, and the 30 ms controller check.
constexpr double kDiscoveryBoundMs = 40 * 300 + 10 * 5 * 42 * 20 + 30;

// ---- What the devices said, by the wire rules -------------------------------------------

using ReadKey = std::tuple<int, int, int>;  // sub-code, address nibble, register

// The trace read back: for each request, the reply that followed it, decoded the way the
// wire format defines (a register reply is 6 bytes starting AA; a presence reply is
// 5 bytes starting AA 01; anything else is a failed read).
struct Heard {
    std::array<std::uint16_t, kAddressCount + 1> identity{};
    std::array<int, kAddressCount + 1> queriesAfterAnswer{};
    std::map<ReadKey, std::uint32_t> words;
    bool remoteAnswered = false;
    int scanQueries = 0;
    bool readBackBegan = false;  // a register read was at least tried
};

Heard Listen(const std::vector<TraceLine>& lines) {
    Heard heard;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Bytes& w = lines[i].bytes;
        if (lines[i].dir != 'W' || w.size() != 9) {
            continue;
        }
        const bool replied = i + 1 < lines.size() && lines[i + 1].dir == 'R';
        const Bytes reply = replied ? lines[i + 1].bytes : Bytes{};
        if (w[1] == 0x01) {
            ++heard.scanQueries;
            const int address = w[3];
            if (heard.identity[address] != 0) {
                ++heard.queriesAfterAnswer[address];
            } else if (reply.size() == 5 && reply[0] == 0xAA && reply[1] == 0x01) {
                heard.identity[address] = static_cast<std::uint16_t>(reply[2] | reply[3] << 8);
            }
        } else if (w[1] == 0x03) {
            heard.readBackBegan = true;
            const bool good = reply.size() == 6 && reply[0] == 0xAA;
            heard.words[{w[2], w[3], w[4]}] =
                good ? static_cast<std::uint32_t>(reply[2] | reply[3] << 8 | reply[4] << 16)
                     : 0xFFFFFFFFu;
        } else if (w[1] == 0x06) {
            heard.remoteAnswered = reply == Bytes{0xAA, 0x06, 0x01, 0xAA};
        }
    }
    return heard;
}

bool HasChannel(AmpKind kind, int channel) {
    return channel == 5   ? HasChannelFive(kind)
           : channel <= 2 ? HasChannelsOneTwo(kind)
                          : HasChannelsThreeFour(kind);
}

// Checks one read-back channel against the words the trace shows. A register that was
// never asked for counts as a failed read only when the link was lost on the way.
class ChannelCheck {
  public:
    ChannelCheck(const Heard& heard, int nibble, int channel, bool linkLost)
        : heard_(heard), nibble_(nibble), channel_(channel), linkLost_(linkLost) {}

    void Expect(const AmpRecord& record) const {
        const ChannelSettings& ch = record.Channel(channel_);
        const bool five = channel_ == 5;
        EXPECT_EQ(ch.Gain, static_cast<std::uint8_t>(LevelFromWord(
                               Word(five ? reg::kCh5Level : reg::kLevelRegister[channel_]))));
        const int tone = five ? reg::kCh5ToneBase : reg::ToneBase(channel_);
        EXPECT_EQ(ch.Tone.Bass_Freq, ToneFreqFromWord(Word(tone)));
        EXPECT_EQ(ch.Tone.Bass_Gain, static_cast<std::uint8_t>(ToneGainFromWord(Word(tone + 1))));
        EXPECT_EQ(ch.Tone.Treble_Freq, ToneFreqFromWord(Word(tone + 2)));
        EXPECT_EQ(ch.Tone.Treble_Gain, static_cast<std::uint8_t>(ToneGainFromWord(Word(tone + 3))));
        const int lp = five ? reg::kCh5LowPassBase : reg::LowPassBase(channel_);
        const int hp = five ? reg::kCh5HighPassBase : reg::HighPassBase(channel_);
        EXPECT_EQ(ch.LP_Mode_B1, Mode(lp));
        EXPECT_EQ(ch.LP_Mode_B2, Mode(lp));
        EXPECT_EQ(ch.HP_Mode_B3, Mode(hp));
        EXPECT_EQ(ch.HP_Mode_B4, Mode(hp));
        EXPECT_EQ(ch.LP_Freq_B1, FrequencyFromWord(Word(lp + 1)));
        EXPECT_EQ(ch.LP_Freq_B2, FrequencyFromWord(Word(lp + 4)));
        EXPECT_EQ(ch.HP_Freq_B3, FrequencyFromWord(Word(hp + 1)));
        EXPECT_EQ(ch.HP_Freq_B4, FrequencyFromWord(Word(hp + 4)));
        for (int band = 1; band <= kEqBandCount; ++band) {
            const int base = five ? reg::Ch5EqBandBase(band) : reg::EqBandBase(channel_, band);
            EXPECT_EQ(ch.Band(band).EQ_Freq, FrequencyFromWord(Word(base))) << "band " << band;
            EXPECT_EQ(ch.Band(band).EQ_Q, static_cast<std::uint8_t>(EqQFromWord(Word(base + 1))));
            EXPECT_EQ(ch.Band(band).EQ_Gain,
                      static_cast<std::uint8_t>(EqGainFromWord(Word(base + 2))));
        }
        if (five) {
            EXPECT_EQ(record.ChannelFive.Phase, PhaseFromWord(Word(reg::kCh5Phase)));
        } else {
            EXPECT_EQ(ch.Delay_Time,
                      static_cast<std::uint8_t>(DelayFromByte(Word(reg::DelayRegister(channel_)))));
        }
        EXPECT_EQ(ch.EQ_Status, 0x00FF);
        EXPECT_FALSE(ch.EqBypass);
    }

  private:
    std::uint32_t Word(int reg) const {
        const auto found = heard_.words.find({channel_ == 5 ? 0x23 : 0x13, nibble_, reg});
        if (found == heard_.words.end()) {
            EXPECT_TRUE(linkLost_)
                << "register " << reg << " of channel " << channel_ << " was never read";
            return 0xFFFFFFFF;
        }
        return found->second;
    }
    std::uint8_t Mode(int base) const {
        CrossoverSectionWords words;
        words.Stage1Type = Word(base + 0);
        words.Stage1Damping = Word(base + 2);
        words.Stage2Type = Word(base + 3);
        words.Stage2Damping = Word(base + 5);
        return DecodeMode(words, channel_);
    }

    const Heard& heard_;
    int nibble_;
    int channel_;
    bool linkLost_;
};

class LinkFaultTest : public FaultFixture {
  protected:
    int ScanPasses() const {
        return static_cast<int>(ui.EventsStartingWith("status:1:Devices found:").size());
    }

    // Identities, records and the controller flag are exactly what the replies in the
    // trace say, decoded by the wire rules; whatever was not read keeps its factory value.
    void ExpectModelFollowsReplies() {
        const Heard heard = Listen(Transfers());
        const bool anyAnswer = std::any_of(heard.identity.begin(), heard.identity.end(),
                                           [](std::uint16_t id) { return id != 0; });
        for (int a = 1; a <= kAddressCount; ++a) {
            SCOPED_TRACE("address " + std::to_string(a));
            const std::uint16_t identity = heard.identity[a];
            EXPECT_EQ(heard.queriesAfterAnswer[a], 0) << "an answered address is left";
            if (!anyAnswer) {
                EXPECT_EQ(model.AmpTable[a], a == 1 ? kOfflineIdentity : 0);
            } else {
                EXPECT_EQ(model.AmpTable[a], identity);
            }
            const AmpRecord& record = model.Record(a);
            const AmpRecord& fresh = factory[a - 1];
            // A link lost during the scan leaves read-back out altogether.
            if ((identity & 0xFF) < 0x10 || !heard.readBackBegan) {
                EXPECT_TRUE(record == fresh) << "nothing read, nothing changed";
                continue;
            }
            const int nibble = identity & 0x0F;
            const auto sharing = std::count_if(
                heard.identity.begin() + 1, heard.identity.end(),
                [&](std::uint16_t id) { return (id & 0xFF) >= 0x10 && (id & 0x0F) == nibble; });
            const AmpKind kind = KindFromIdentity(identity);
            for (int c = 1; c <= 5; ++c) {
                SCOPED_TRACE("channel " + std::to_string(c));
                if (!HasChannel(kind, c)) {
                    EXPECT_TRUE(record.Channel(c) == fresh.Channel(c)) << "not read, not changed";
                } else if (sharing == 1) {
                    ChannelCheck(heard, nibble, c, link->LinkWasLost()).Expect(record);
                }
            }
        }
        if (!link->LinkWasLost()) {
            EXPECT_EQ(link->RemotePresent, heard.remoteAnswered);
        }
    }
};

// ---- Faults in the replies --------------------------------------------------------------

struct ReplyFaultCase {
    const char* faults;
    bool expectAllFound;  // no reply fault can keep an amplifier from being found
};

void PrintTo(const ReplyFaultCase& c, std::ostream* out) {
    *out << c.faults;
}

class ReplyFaultTest : public LinkFaultTest,
                       public ::testing::WithParamInterface<ReplyFaultCase> {};

// Discovery and SendAll under every kind of reply fault: the model is what the replies
// said, the time is exactly the prescribed waits of the frames sent, and nothing hangs.
TEST_P(ReplyFaultTest, DiscoveryAndSendAllDecodeWhatCameAndKeepTheirWaits) {
    Start(PlanOf(GetParam().faults));
    const DiscoveryResult result = Discover(*link, ui);

    EXPECT_TRUE(model.DeviceOpen) << "reply faults never close the link";
    EXPECT_FALSE(link->TakeLinkLostNotice());
    EXPECT_EQ(Elapsed(), PrescribedMs());
    EXPECT_LE(Elapsed(), kDiscoveryBoundMs);
    const Heard heard = Listen(Transfers());
    EXPECT_EQ(ScanPasses(), heard.scanQueries);
    EXPECT_EQ(result.CountFound, std::count_if(heard.identity.begin(), heard.identity.end(),
                                               [](std::uint16_t id) { return id != 0; }));
    EXPECT_EQ(ui.events.back(), "status:close");
    ExpectModelFollowsReplies();
    if (GetParam().expectAllFound) {
        for (int a = 1; a <= 4; ++a) {
            const AmpKind kind = bus.AmplifierAt(a)->Kind();
            EXPECT_EQ(model.AmpTable[a], IdentityLowByte(kind, a) | IdentityHighByte(kind) << 8);
        }
    }

    const auto recordsBefore = model.Records;
    const auto tableBefore = model.AmpTable;
    Mark();
    SendAll(*link, ui.bar);
    EXPECT_EQ(Elapsed(), PrescribedMs());
    EXPECT_TRUE(model.Records == recordsBefore);
    EXPECT_EQ(model.AmpTable, tableBefore);
    EXPECT_TRUE(model.DeviceOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFaultTest,
    ::testing::Values(ReplyFaultCase{"drop=0.3,seed=11", false},
                      ReplyFaultCase{"corrupt=0.3,seed=12", false},
                      ReplyFaultCase{"length=0.3,seed=13", false},
                      ReplyFaultCase{"drop=0.1,corrupt=0.1,length=0.1,seed=14", false},
                      ReplyFaultCase{"drop=0.1,corrupt=0.1,length=0.1,seed=15", false},
                      ReplyFaultCase{"corrupt=1,seed=16", false}, ReplyFaultCase{"length=1", false},
                      ReplyFaultCase{"drop=1", false}, ReplyFaultCase{"remote-silent", true}),
    [](const ::testing::TestParamInfo<ReplyFaultCase>& info) {
        std::string name;
        for (const char* c = info.param.faults; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST_F(LinkFaultTest, EveryReplyLostLeavesTheOfflineAmplifierAndNoController) {
    Start(PlanOf("drop=1"));
    const DiscoveryResult result = Discover(*link, ui);
    EXPECT_EQ(result.CountFound, 0);
    EXPECT_EQ(model.CurrentAddress, 1);
    EXPECT_EQ(model.AmpTable[1], kOfflineIdentity);
    EXPECT_FALSE(link->RemotePresent);
    // Forty unanswered queries and the unanswered controller check.
    EXPECT_EQ(Elapsed(), 40 * 300 + 30);
    EXPECT_TRUE(model.Records == factory);
}

// ---- The plug pulled --------------------------------------------------------------------

TEST_F(LinkFaultTest, SendAllStopsAtTheUnplugAndTakesNoMoreTime) {
    for (const std::size_t n : {0u, 1u, 2u, 3u, 151u}) {
        SCOPED_TRACE("unplug=" + std::to_string(n));
        bus.Clear();
        trace.str("");
        ui.events.clear();
        const double start = clock.Now();
        Start(PlanOf(("unplug=" + std::to_string(n)).c_str()));
        FoundAsDiscoveryWould();
        Mark();
        SendAll(*link, ui.bar);

        ExpectLostCleanly();
        const std::vector<SentFrame> frames = Frames();
        ASSERT_EQ(frames.size(), n + 1);
        EXPECT_FALSE(frames.back().delivered);
        EXPECT_EQ(faulty->Counts().framesWritten, n);
        // Each delivered copy of a register write is followed by its 5 ms; the write that
        // found the plug out by nothing, and after it the clock stands still.
        EXPECT_EQ(Elapsed(), 5.0 * n);
        EXPECT_EQ(clock.Now() - start, frames.back().ms);
        EXPECT_EQ(ui.bar.Position(), 100) << "the bar still runs to its end";
        EXPECT_EQ(ui.events.back(), "bar:close");
    }
}

TEST_F(LinkFaultTest, ClosedAfterTheLossEveryPrimitiveIsAQuickNoOp) {
    Start(PlanOf("unplug=1"));
    FoundAsDiscoveryWould();
    link->WriteRegister(1, reg::kLevelRegister[1], 0x123456);
    ExpectLostCleanly();
    Mark();

    link->WriteRegister(1, reg::kLevelRegister[1], 0x654321);
    EXPECT_EQ(link->ReadRegister(reg::kLevelRegister[1], 1, kMainProcessor), 0xFFFFFFFFu);
    link->Tx() = MakePresenceQuery(1);
    link->SendOnce();
    EXPECT_FALSE(link->ReplyPending);
    link->ReadPresenceReply();
    EXPECT_EQ(link->WriteTx(), 0u);
    std::array<std::uint8_t, kReceiveLength> rx{};
    EXPECT_EQ(link->ReadReply(rx), 0u);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(Elapsed(), 0);
    EXPECT_EQ(bus.Register(1, SimProcessor::Main, reg::kLevelRegister[1]), 0x123456u)
        << "the copy before the plug came out landed, nothing after it";

    // The cable stays out: opening again fails, and the loss is not told a second time.
    EXPECT_FALSE(link->OpenLink());
    EXPECT_TRUE(link->LinkWasLost());
    EXPECT_FALSE(link->TakeLinkLostNotice());
    link->CloseLink();
}

struct RemoteUnplugCase {
    const char* name;
    std::size_t unplugAfter;
    std::function<void(DeviceLink&)> operation;
    std::size_t frames;  // written, including the one that found the plug out
    double ms;
    bool remotePresentAfter;
    int controllerByte;  // memory byte 100 afterwards
};

TEST_F(LinkFaultTest, RemoteCommandsFindTheLossAndSkipTheirWaits) {
    const std::vector<RemoteUnplugCase> cases = {
        {"check, plug out before it", 0, CheckRemoteController, 1, 0, false, 0xFF},
        {"check, reply lost", 1, CheckRemoteController, 1, 30, false, 0xFF},
        {"memory write, first copy refused", 0,
         [](DeviceLink& l) { WriteControllerMemory(l, 100, 1, 7); }, 1, 0, true, 0xFF},
        {"memory write, second copy refused", 1,
         [](DeviceLink& l) { WriteControllerMemory(l, 100, 1, 7); }, 2, 30, true, 7},
        {"memory read, request refused", 0,
         [](DeviceLink& l) { EXPECT_FALSE(TryReadControllerMemory(l, 100).has_value()); }, 1, 0,
         false, 0xFF},
        {"memory read, reply lost", 1,
         [](DeviceLink& l) { EXPECT_EQ(ReadControllerMemory(l, 100), 0); }, 1, 30, false, 0xFF},
    };
    for (const RemoteUnplugCase& c : cases) {
        SCOPED_TRACE(c.name);
        bus.Clear();
        Start(PlanOf(("unplug=" + std::to_string(c.unplugAfter)).c_str()));
        link->RemotePresent = true;
        Mark();
        c.operation(*link);
        EXPECT_EQ(Frames().size(), c.frames);
        EXPECT_EQ(Elapsed(), c.ms);
        ExpectLostCleanly();
        // A request that got no answer counts as no answer; a write expects none.
        EXPECT_EQ(link->RemotePresent, c.remotePresentAfter);

        Mark();
        CheckRemoteController(*link);
        WriteControllerMemory(*link, 200, 2, 0x1234);
        EXPECT_FALSE(TryReadControllerMemory(*link, 200).has_value());
        EXPECT_TRUE(Frames().empty());
        EXPECT_EQ(Elapsed(), 0);
        EXPECT_EQ(bus.ControllerByte(100), c.controllerByte) << "nothing more reached it";
    }
}

// A clean discovery of the demo bus, only to know how many frames it writes.
std::size_t FramesOfCleanDiscovery() {
    SimulatedBus bus;
    const ParsedDeviceList demo = ParseDeviceList("demo");
    AddDevices(bus, *demo.devices);
    FaultyBus counting(bus, FaultPlan{});
    VirtualClock clock;
    AmpModel model;
    DeviceLink link(model, counting, clock);
    RecordingUi ui;
    link.OpenLink();
    Discover(link, ui);
    return counting.Counts().framesWritten;
}

// Wherever the plug comes out, discovery finishes at once: the pass in progress ends with
// its own waits, every later pass is the short closed-link pass, no register is read,
// and what was read before the loss stays decoded as it came.
TEST_F(LinkFaultTest, DiscoveryUnpluggedAnywhereFinishesOnClosedLinkPasses) {
    const std::size_t total = FramesOfCleanDiscovery();
    ASSERT_GT(total, 100u);
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{28},
                                std::size_t{29}, std::size_t{200}, total - 1}) {
        SCOPED_TRACE("unplug=" + std::to_string(n));
        bus.Clear();
        trace.str("");
        ui.events.clear();
        model = AmpModel{};
        const double start = clock.Now();
        Start(PlanOf(("unplug=" + std::to_string(n)).c_str()));
        Discover(*link, ui);

        const std::vector<SentFrame> frames = Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(faulty->Counts().framesWritten, n);
        const int queries = Listen(Transfers()).scanQueries;
        const int closedPasses = ScanPasses() - queries;
        EXPECT_GE(closedPasses, 0);
        EXPECT_EQ(clock.Now() - start, PrescribedMs(closedPasses));
        EXPECT_LE(clock.Now() - start - frames.back().ms, 300 + 39 * 10)
            << "after the loss only the pass in progress and closed passes remain";
        EXPECT_EQ(ui.events.back(), "status:close");
        ExpectModelFollowsReplies();
        ExpectLostCleanly();
    }
}

}  // namespace
}  // namespace orvan::testing
