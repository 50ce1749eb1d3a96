#include "link/channel_transmission.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bus_fixture.h"

namespace orvan::testing {
namespace {

// One step of a five-channel amplifier as the wire shows it: the text the windows name
// it by, and the registers it writes (first..last in strides) on which processor.
struct StepRow {
    const char* text;
    int subCode;
    int first;
    int last;
    int stride;
};

// Channels 1 and 2 (the two-channel amplifier's ten steps), then 3 and 4 (with them the
// four-channel amplifier's twenty), then channel 5 (a subwoofer's six).
constexpr StepRow kFiveChannelSteps[] = {
    {"Channel-(1 and 2) Gain Level.", 0x12, 209, 210, 1},
    {"Channel-(1 and 2) Xover.", 0x12, 34, 57, 1},
    {"Channel-(1 and 2) DelayTime.", 0x12, 178, 179, 1},
    {"Channel-(1 and 2) Tone.", 0x12, 18, 25, 1},
    {"Channel-1 EQ Gain.", 0x12, 84, 105, 3},
    {"Channel-1 EQ Freq.", 0x12, 82, 103, 3},
    {"Channel-1 EQ Q.", 0x12, 83, 104, 3},
    {"Channel-2 EQ Gain.", 0x12, 108, 129, 3},
    {"Channel-2 EQ Freq.", 0x12, 106, 127, 3},
    {"Channel-2 EQ Q.", 0x12, 107, 128, 3},
    {"Channel-(3 and 4) Gain Level.", 0x12, 216, 217, 1},
    {"Channel-(3 and 4) Xover.", 0x12, 58, 81, 1},
    {"Channel-(3 and 4) DelayTime.", 0x12, 180, 181, 1},
    {"Channel-(3 and 4) Tone.", 0x12, 26, 33, 1},
    {"Channel-3 EQ Gain.", 0x12, 132, 153, 3},
    {"Channel-3 EQ Freq.", 0x12, 130, 151, 3},
    {"Channel-3 EQ Q.", 0x12, 131, 152, 3},
    {"Channel-4 EQ Gain.", 0x12, 156, 177, 3},
    {"Channel-4 EQ Freq.", 0x12, 154, 175, 3},
    {"Channel-4 EQ Q.", 0x12, 155, 176, 3},
    {"Channel-5 Gain Level.", 0x22, 123, 125, 1},
    {"Channel-5 Xover.", 0x22, 26, 37, 1},
    {"Channel-5 Phase.", 0x22, 98, 99, 1},
    {"Channel-5 EQ Gain.", 0x22, 52, 73, 3},
    {"Channel-5 EQ Freq.", 0x22, 50, 71, 3},
    {"Channel-5 EQ Q.", 0x22, 51, 72, 3},
};

struct KindCase {
    AmpKind kind;
    std::size_t firstRow;
    std::size_t rowCount;
};
constexpr KindCase kKinds[] = {{AmpKind::FiveChannel, 0, 26},
                               {AmpKind::FourChannel, 0, 20},
                               {AmpKind::TwoChannel, 0, 10},
                               {AmpKind::Subwoofer, 20, 6}};

std::string ExpectedText(const StepRow& row, AmpKind kind) {
    std::string text = row.text;
    if (kind == AmpKind::Subwoofer) {
        text.replace(0, std::string("Channel-5").size(), "Channel Sub");
    }
    return text;
}

TEST(TransmissionStepsTest, EachKindHasItsStepsInSendingOrderWithTheirTexts) {
    for (const KindCase& c : kKinds) {
        const std::vector<TransmissionStep> steps = TransmissionSteps(c.kind);
        ASSERT_EQ(steps.size(), c.rowCount) << static_cast<int>(c.kind);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(TransmissionStepText(steps[i], c.kind),
                      ExpectedText(kFiveChannelSteps[c.firstRow + i], c.kind))
                << static_cast<int>(c.kind) << " step " << i;
        }
    }
    EXPECT_TRUE(TransmissionSteps(AmpKind::None).empty());
}

class SendWholeAmplifierTest : public BusFixture {
  protected:
    void Amplifier(AmpKind kind) {
        StartWithAmplifier(2, kind);
        model.ChannelsForKind(2);  // its start channels selected
    }

    // (sub-code, register) of the register writes from..to (exclusive).
    std::set<std::pair<int, int>> Registers(const std::vector<Bytes>& writes, std::size_t from,
                                            std::size_t to) const {
        std::set<std::pair<int, int>> regs;
        for (std::size_t i = from; i < to && i < writes.size(); ++i) {
            regs.insert({writes[i][2], writes[i][4]});
        }
        return regs;
    }
};

struct ProgressCall {
    TransmissionStep step;
    StepMoment moment;
    std::size_t writesSoFar;
};

// The callback is told of each step just before its first frame and just after its last:
// what lies between the two calls is exactly that step's registers, and nothing is sent
// between one step's end and the next one's start.
TEST_F(SendWholeAmplifierTest, ProgressBracketsEveryStepsOwnFrames) {
    for (const KindCase& c : kKinds) {
        bus.Clear();
        model = AmpModel{};
        Amplifier(c.kind);
        std::vector<ProgressCall> calls;
        SendWholeAmplifier(link, model.Working, TargetAt(model, model.CurrentAddress),
                           [&](const TransmissionStep& step, StepMoment moment) {
                               calls.push_back({step, moment, RegisterWrites().size()});
                           });

        const std::vector<TransmissionStep> steps = TransmissionSteps(c.kind);
        ASSERT_EQ(calls.size(), 2 * steps.size()) << static_cast<int>(c.kind);
        const std::vector<Bytes> writes = RegisterWrites();
        std::size_t end = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const ProgressCall& starting = calls[2 * i];
            const ProgressCall& sent = calls[2 * i + 1];
            const StepRow& row = kFiveChannelSteps[c.firstRow + i];
            EXPECT_EQ(starting.step, steps[i]);
            EXPECT_EQ(sent.step, steps[i]);
            EXPECT_EQ(starting.moment, StepMoment::Starting);
            EXPECT_EQ(sent.moment, StepMoment::Sent);
            EXPECT_EQ(starting.writesSoFar, end) << row.text;
            std::set<std::pair<int, int>> expected;
            for (int r = row.first; r <= row.last; r += row.stride) {
                expected.insert({row.subCode, r});
            }
            EXPECT_EQ(Registers(writes, starting.writesSoFar, sent.writesSoFar), expected)
                << static_cast<int>(c.kind) << " " << row.text;
            end = sent.writesSoFar;
        }
        EXPECT_EQ(end, writes.size());
    }
}

// Without a callback the same frames go out, with the same waits.
TEST_F(SendWholeAmplifierTest, EmptyProgressSendsTheSame) {
    Amplifier(AmpKind::FiveChannel);
    const double start = clock.Now();
    int calls = 0;
    SendWholeAmplifier(link, model.Working, TargetAt(model, model.CurrentAddress),
                       [&](const TransmissionStep&, StepMoment) { ++calls; });
    const std::vector<Bytes> withProgress = WrittenFrames();
    const double took = clock.Now() - start;
    ClearTrace();

    SendWholeAmplifier(link, model.Working, TargetAt(model, model.CurrentAddress), {});
    EXPECT_EQ(calls, 52);
    EXPECT_EQ(WrittenFrames(), withProgress);
    EXPECT_DOUBLE_EQ(clock.Now() - start, 2 * took);
}

}  // namespace
}  // namespace orvan::testing
