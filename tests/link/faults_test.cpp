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
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "link/bulk_operations.h"
#include "link/discovery.h"
#include "link/register_map.h"
#include "link/remote_commands.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "tests/link/fault_test_support.h"
#include "tests/support/link_failures_print.h"

namespace orvan::testing {
namespace {

// Discovery's worst case on any bus: 4 queries of 300 ms for each of the 10 addresses,
// 20 ms for each register read of at most 10 amplifiers with at most 5 channels of 42
// registers each, and the 30 ms controller check, with the longest drain after every read.
constexpr double kDiscoveryBoundMs =
    40 * 300 + 10 * 5 * 42 * (20 + DeviceLink::kMaxDrainReads * DeviceLink::kDrainWaitMs) + 30;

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
            } else if (reply.size() == 5 && reply[0] == 0xAA && reply[1] == 0x01 &&
                       (reply[2] & 0x0F) == address) {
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

std::uint32_t RegisterWordOf(const Bytes& reply) {
    return static_cast<std::uint32_t>(reply[2] | reply[3] << 8 | reply[4] << 16);
}

bool IsGoodReply(const Bytes& request, const Bytes& reply) {
    switch (request[1]) {
        case 0x01:  // presence: nothing (nobody there), or the answer of the address asked
            return reply.empty() || (reply.size() == 5 && reply[0] == 0xAA && reply[1] == 0x01 &&
                                     (reply[2] & 0x0F) == request[3]);
        case 0x06:  // the controller check: nothing (no controller), or its answer
            return reply.empty() || reply == Bytes{0xAA, 0x06, 0x01, 0xAA};
        default:
            return reply.size() == (request[1] == 0x03 ? 6u : 5u) && reply[0] == 0xAA;
    }
}

// After a read whose reply is not valid, the link reads until a read gets nothing, at
// most kMaxDrainReads times; after a good reply, or no answer to a presence query or the
// controller check, it reads nothing more. Gives the failed reads the trace shows.
LinkFailures ExpectADrainAfterEachFailedRead(const std::vector<TraceLine>& lines) {
    LinkFailures failed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Bytes& w = lines[i].bytes;
        if (lines[i].dir != 'W' || w.size() != 9 || i + 1 >= lines.size() ||
            lines[i + 1].dir != 'R') {
            continue;
        }
        std::size_t drains = 0;
        while (i + 2 + drains < lines.size() && lines[i + 2 + drains].dir == 'R') {
            ++drains;
        }
        const bool read = w[1] == 0x01 || w[1] == 0x03 || w[1] == 0x05 || w[1] == 0x06;
        if (!read || IsGoodReply(w, lines[i + 1].bytes)) {
            EXPECT_EQ(drains, 0u) << "no drain after the frame at " << lines[i].ms << " ms";
            continue;
        }
        // A stray presence or check reply is no failure: the question is asked again.
        if (w[1] == 0x03) {
            ++failed.registerReads;
            ++failed.byDevice[w[3] & 0x0F];
        } else if (w[1] == 0x05) {
            ++failed.controllerReads;
            ++failed.byDevice[LinkFailures::kController];
        }
        EXPECT_GE(drains, 1u) << "a failed read at " << lines[i].ms << " ms is drained";
        EXPECT_LE(drains, static_cast<std::size_t>(DeviceLink::kMaxDrainReads));
        if (drains >= 1 && drains < static_cast<std::size_t>(DeviceLink::kMaxDrainReads)) {
            EXPECT_TRUE(lines[i + 1 + drains].empty) << "the drain ends when a read gets nothing";
        }
    }
    return failed;
}

class LinkFaultTest : public FaultFixture {
  protected:
    // Every valid reply the program took carries the word of the very register it asked
    // for (or the controller byte it asked for), as the devices hold them: no reply was
    // taken for another request's. Only for faults that leave the bytes of a reply alone.
    // Gives how many replies were checked.
    int ExpectValidRepliesAreTheirOwn() {
        const std::vector<TraceLine> lines = Transfers();
        int checked = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const Bytes& w = lines[i].bytes;
            const Bytes& reply = lines[i + 1].bytes;
            if (lines[i].dir != 'W' || w.size() != 9 || lines[i + 1].dir != 'R' ||
                (w[1] != 0x03 && w[1] != 0x05) || !IsGoodReply(w, reply)) {
                continue;
            }
            ++checked;
            if (w[1] == 0x05) {
                EXPECT_EQ(reply[3], bus.ControllerByte(static_cast<std::size_t>(w[3] << 8 | w[4])))
                    << "controller read at " << lines[i].ms << " ms";
                continue;
            }
            const SimProcessor processor =
                w[2] == 0x23 ? SimProcessor::Channel5 : SimProcessor::Main;
            EXPECT_EQ(RegisterWordOf(reply), bus.Register(w[3], processor, w[4]))
                << "register " << int{w[4]} << " of nibble " << int{w[3]} << " read at "
                << lines[i].ms << " ms";
        }
        return checked;
    }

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
    const LinkFailures failed = ExpectADrainAfterEachFailedRead(Transfers());
    EXPECT_EQ(link->Failures(), failed);
    if (faulty->Plan().corrupt == 0.0) {
        // Without an amplifier found (every reply hit) nothing is left to check.
        const FaultCounts& counts = faulty->Counts();
        const bool everyReplyHit =
            counts.replies == counts.dropped + counts.wrongLength + counts.late;
        EXPECT_EQ(ExpectValidRepliesAreTheirOwn() == 0, everyReplyHit);
    }
    if (GetParam().expectAllFound) {
        for (int a = 1; a <= 4; ++a) {
            const AmpKind kind = bus.AmplifierAt(a)->Kind();
            EXPECT_EQ(model.AmpTable[a], IdentityLowByte(kind, a) | IdentityHighByte(kind) << 8);
        }
    }

    const auto recordsBefore = model.Records;
    const auto tableBefore = model.AmpTable;
    Mark();
    SendAll(*link, link->Model(), ui.bar);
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
                      ReplyFaultCase{"drop=1", false}, ReplyFaultCase{"remote-silent", true},
                      ReplyFaultCase{"late=0.005,seed=17", true},
                      ReplyFaultCase{"late=0.3,seed=18", false},
                      ReplyFaultCase{"drop=0.1,length=0.1,late=0.1,seed=19", false},
                      ReplyFaultCase{"late=1", false}),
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

// ---- A reply that comes late ------------------------------------------------------------

// Registers of the amplifier at address 1 (nibble 1), each planted with a word of its own,
// and a plan under which the first reply comes late and the next seven in time.
constexpr int kLateRegisters[] = {209, 210, 216, 217, 178, 179};
constexpr std::size_t kLateCount = std::size(kLateRegisters);
constexpr const char* kFirstReplyLate = "late=0.2,seed=49";

std::uint32_t PlantedWord(std::size_t i) {
    return 0x0A1100u + static_cast<std::uint32_t>(i);
}

Bytes RegisterReadFrame(int reg) {
    return {0xAA, 0x03, 0x13, 0x01, static_cast<std::uint8_t>(reg), 0x00, 0x00, 0x00, 0xAA};
}

Bytes RegisterReply(std::uint32_t word) {
    return {0xAA,
            0x00,
            static_cast<std::uint8_t>(word),
            static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16),
            0x00};
}

TraceLine Line(double ms, char dir, Bytes bytes) {
    const bool empty = bytes.empty();
    return {ms, dir, std::move(bytes), empty};
}

class LateReplyTest : public LinkFaultTest {
  protected:
    void StartWithTheFirstReplyLate() {
        Start(PlanOf(kFirstReplyLate));
        FoundAsDiscoveryWould();
        for (std::size_t i = 0; i < kLateCount; ++i) {
            ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, kLateRegisters[i], PlantedWord(i)));
        }
        for (std::uint16_t m = 100; m < 100 + kLateCount; ++m) {
            ASSERT_TRUE(bus.SetControllerByte(m, static_cast<std::uint8_t>(0x30 + m)));
        }
        Mark();
    }
};

// What the fault does to a link that takes the next reply for its own: the reply that
// missed its read answers the next request, and from there on every register shows the
// word of the one before it. These are the request and read a register read makes,
// without anything after a failure.
TEST_F(LateReplyTest, WithoutADrainEveryLaterRegisterTakesTheWordOfTheOneBefore) {
    StartWithTheFirstReplyLate();
    std::vector<std::optional<std::uint32_t>> got;
    for (const int reg : kLateRegisters) {
        const std::optional<Reply> reply =
            link->Exchange(MakeRegisterRead(subcode::kReadMain, 1, static_cast<std::uint8_t>(reg)),
                           DeviceLink::kReadWaitMs);
        ASSERT_TRUE(model.DeviceOpen);
        got.push_back(reply ? ParseRegisterReply(reply->Bytes()) : std::nullopt);
    }
    ASSERT_EQ(faulty->Counts().late, 1u);
    EXPECT_FALSE(got[0].has_value());
    for (std::size_t i = 1; i < kLateCount; ++i) {
        EXPECT_EQ(got[i], PlantedWord(i - 1)) << "register " << kLateRegisters[i];
    }
}

// The same traffic through ReadRegister: the failed read is drained, the late reply read
// away 5 ms later, and every later register gets its own word. The trace is exact.
TEST_F(LateReplyTest, ReadRegisterDrainsTheLateReplyAndEveryLaterValueIsItsOwn) {
    StartWithTheFirstReplyLate();
    const double t0 = clock.Now();
    EXPECT_EQ(link->ReadRegister(kLateRegisters[0], 1, kMainProcessor), DeviceLink::kFailedRead);
    for (std::size_t i = 1; i < kLateCount; ++i) {
        EXPECT_EQ(link->ReadRegister(kLateRegisters[i], 1, kMainProcessor), PlantedWord(i))
            << "register " << kLateRegisters[i];
    }
    ASSERT_EQ(faulty->Counts().late, 1u);
    EXPECT_EQ(link->Failures().registerReads, 1u);
    EXPECT_EQ(link->Failures().byDevice[1], 1u);
    EXPECT_EQ(link->FailureMessageSince({}),
              "1 register read failed; the values read may be wrong");

    std::vector<TraceLine> expected = {
        Line(t0, 'W', RegisterReadFrame(kLateRegisters[0])),
        Line(t0 + 20, 'R', {}),                             // the reply is not there yet
        Line(t0 + 25, 'R', RegisterReply(PlantedWord(0))),  // the drain reads it away
        Line(t0 + 30, 'R', {}),                             // and ends on an empty read
    };
    double ms = t0 + 30;
    for (std::size_t i = 1; i < kLateCount; ++i) {
        expected.push_back(Line(ms, 'W', RegisterReadFrame(kLateRegisters[i])));
        expected.push_back(Line(ms + 20, 'R', RegisterReply(PlantedWord(i))));
        ms += 20;
    }
    EXPECT_EQ(Transfers(), expected);
    EXPECT_EQ(clock.Now(), ms);
}

// A controller memory read whose reply comes late is drained the same way, so the next
// byte of a slot is not the byte before it.
TEST_F(LateReplyTest, ControllerReadDrainsTheLateReplyAndTheNextBytesAreTheirOwn) {
    StartWithTheFirstReplyLate();
    const double t0 = clock.Now();
    EXPECT_FALSE(TryReadControllerMemory(*link, 100).has_value());
    EXPECT_FALSE(link->RemotePresent);
    for (std::uint16_t m = 101; m < 100 + kLateCount; ++m) {
        EXPECT_EQ(TryReadControllerMemory(*link, m), 0x30 + m) << "memory byte " << m;
    }
    ASSERT_EQ(faulty->Counts().late, 1u);
    EXPECT_EQ(link->Failures().controllerReads, 1u);
    EXPECT_EQ(link->Failures().byDevice[LinkFailures::kController], 1u);

    const std::vector<TraceLine> lines = Transfers();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], Line(t0, 'W', {0xAA, 0x05, 0x05, 0x00, 100, 0x00, 0x00, 0x00, 0xAA}));
    EXPECT_EQ(lines[1], Line(t0 + 30, 'R', {}));
    EXPECT_EQ(lines[2], Line(t0 + 35, 'R', {0xAA, 0x05, 0x00, 0x30 + 100, 0x00}));
    EXPECT_EQ(lines[3], Line(t0 + 40, 'R', {}));
    EXPECT_EQ(lines[4].ms, t0 + 40);
    EXPECT_EQ(lines[4].dir, 'W');
    EXPECT_EQ(lines.size(), 4 + 2 * (kLateCount - 1)) << "no drain after a good read";
}

// The transfer that finds the plug out counts as failed, and so does everything that was
// still to be sent after it: that work was not done, for the device it was meant for.
TEST_F(LinkFaultTest, TheTransferThatFindsTheLinkGoneAndEverythingAfterItCount) {
    // Failures of one loss: reads, controller reads, writes, and how many of them were
    // meant for AMP-1 (nibble 1) and for the remote controller.
    const auto lost = [](std::size_t reads, std::size_t controllerReads, std::size_t writes,
                         std::size_t forAmp, std::size_t forController) {
        LinkFailures failures;
        failures.registerReads = reads;
        failures.controllerReads = controllerReads;
        failures.writes = writes;
        failures.linksLost = 1;
        failures.byDevice[1] = forAmp;
        failures.byDevice[LinkFailures::kController] = forController;
        return failures;
    };
    struct Case {
        const char* name;
        std::size_t unplugAfter;
        std::function<void(DeviceLink&)> operation;
        LinkFailures failures;
    };
    const std::vector<Case> cases = {
        {"register read, request refused", 0,
         [](DeviceLink& l) { l.ReadRegister(209, 1, kMainProcessor); }, lost(1, 0, 1, 2, 0)},
        {"register read, reply lost", 1,
         [](DeviceLink& l) { l.ReadRegister(209, 1, kMainProcessor); }, lost(1, 0, 0, 1, 0)},
        {"register write, second copy refused", 1,
         [](DeviceLink& l) {
             l.WriteRegister(l.CurrentNibble(), {reg::Processor::Main, 209}, 0x123456);
         },
         lost(0, 0, 1, 1, 0)},
        {"memory read, request refused", 0, [](DeviceLink& l) { TryReadControllerMemory(l, 100); },
         lost(0, 1, 1, 0, 2)},
        {"presence query refused", 0, [](DeviceLink& l) { l.QueryPresence(1, {}); },
         lost(0, 0, 1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.Clear();
        Start(PlanOf(("unplug=" + std::to_string(c.unplugAfter)).c_str()));
        FoundAsDiscoveryWould();
        Mark();
        c.operation(*link);
        ExpectLostCleanly();
        EXPECT_EQ(link->Failures(), c.failures);

        // After the loss: a read (its request), a write (both copies) and a controller
        // read, none of which goes out, and none of which passes for done.
        const LinkFailures mark = link->Failures();
        link->ReadRegister(210, 1, kMainProcessor);
        link->WriteRegister(link->CurrentNibble(), {reg::Processor::Main, 210}, 0x654321);
        TryReadControllerMemory(*link, 101);
        LinkFailures after;
        after.notSent = 4;
        after.byDevice[1] = 3;
        after.byDevice[LinkFailures::kController] = 1;
        EXPECT_EQ(link->Failures().Since(mark), after);
        EXPECT_EQ(link->FailureMessageSince(mark),
                  std::optional<std::string>("4 frames could not be sent: the link had been lost"));
    }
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
        SendAll(*link, link->Model(), ui.bar);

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
    link->WriteRegister(link->CurrentNibble(), {reg::Processor::Main, reg::kLevelRegister[1]},
                        0x123456);
    ExpectLostCleanly();
    Mark();

    link->WriteRegister(link->CurrentNibble(), {reg::Processor::Main, reg::kLevelRegister[1]},
                        0x654321);
    EXPECT_EQ(link->ReadRegister(reg::kLevelRegister[1], 1, kMainProcessor), 0xFFFFFFFFu);
    bool waited = false;
    EXPECT_FALSE(link->QueryPresence(1, [&waited] { waited = true; }).has_value());
    EXPECT_TRUE(waited) << "the caller's wait is the caller's to skip";
    EXPECT_FALSE(link->Send(MakePresenceQuery(1), 5));
    EXPECT_FALSE(link->Exchange(MakeControllerCheck(), 30).has_value());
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

// The installer plugs the cable back in (the window's Find amplifiers again): the link opens
// again, every frame arrives, and the plan's unplug does not strike a second time. The counts
// still name the unplug where it struck.
TEST_F(LinkFaultTest, AReplugOpensTheLinkAgainForGood) {
    Start(PlanOf("unplug=1"));
    FoundAsDiscoveryWould();
    link->WriteRegister(link->CurrentNibble(), {reg::Processor::Main, reg::kLevelRegister[1]},
                        0x123456);
    ExpectLostCleanly();
    faulty->Replug();
    EXPECT_FALSE(faulty->LinkLost());
    EXPECT_EQ(faulty->LastOpenError(), OpenError::None);
    ASSERT_TRUE(link->OpenLink());
    EXPECT_FALSE(link->LinkWasLost());
    Mark();

    for (std::uint32_t value : {0x111111u, 0x222222u, 0x333333u}) {
        link->WriteRegister(link->CurrentNibble(), {reg::Processor::Main, reg::kLevelRegister[1]},
                            value);
        EXPECT_EQ(bus.Register(1, SimProcessor::Main, reg::kLevelRegister[1]), value);
    }
    EXPECT_EQ(link->ReadRegister(reg::kLevelRegister[1], 1, kMainProcessor), 0x333333u);
    EXPECT_TRUE(link->IsOpen());
    EXPECT_FALSE(link->TakeLinkLostNotice());
    EXPECT_EQ(Transfers().size(), 6u + 2u);
    const FaultCounts& counts = faulty->Counts();
    EXPECT_TRUE(counts.unplugged);
    EXPECT_EQ(counts.framesWritten, 1u) << "where the plug came out";
    EXPECT_EQ(DescribeFaults(counts).rfind("link unplugged after 1 frame", 0), 0u)
        << DescribeFaults(counts);

    // Once plugged in, Replug changes nothing.
    faulty->Replug();
    EXPECT_TRUE(link->IsOpen());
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
        // A read the loss took with it says nothing of the controller.
        {"memory read, request refused", 0,
         [](DeviceLink& l) { EXPECT_FALSE(TryReadControllerMemory(l, 100).has_value()); }, 1, 0,
         true, 0xFF},
        {"memory read, reply lost", 1,
         [](DeviceLink& l) { EXPECT_EQ(ReadControllerMemory(l, 100), 0); }, 1, 30, true, 0xFF},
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
