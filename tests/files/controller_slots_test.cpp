/*
 * Pins down how amplifier settings are laid out in the controller's memory and how saving and
 * loading travel over the wire. The first tests check the pure functions for slot bases and the
 * crossover mask; the others run saves and loads through the shared fixture and compare frames,
 * addresses, timing and memory bytes. A save writes the slot, then the TeamIdList from 35006 and
 * the SlotMask at 35016, and these tests hold it to that order. The closing tests also match the
 * status window's events step by step, so a change in the order of groups or texts shows up there.
 */
#include "files/slot_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/amp_model.h"
#include "model/crossover_mode.h"
#include "tests/files/slot_test_support.h"

namespace orvan::testing {
namespace {

// ---- layout ------------------------------------------------------------------------------

TEST(SlotLayoutTest, SlotBasesFollowAddressNibbleAndSlot) {
    // The base is (nibble - 1) x 2500 + (slot - 1) x 500, so nibble 3 slot 2 gives 5000 + 500 =
    // 5500. Nibbles outside 1 to 10 and slots outside 1 to 4 have no base.
    struct Case {
        int nibble, slot;
        std::optional<int> base;
    };
    const Case cases[] = {
        {2, 3, 3500},
        {10, 1, 22500},
        {1, 1, 0},
        {1, 4, 1500},
        {10, 4, 24000},
        {3, 2, 5500},
        {0, 1, std::nullopt},
        {11, 1, std::nullopt},
        {15, 1, std::nullopt},  // would land on the TeamIdList
        {1, 0, std::nullopt},
        {1, 5, std::nullopt},
        {-1, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto base = SlotBase(c.nibble, c.slot);
        // Presence is compared on its own, so an unexpected or absent base is reported without
        // reading an empty optional.
        EXPECT_EQ(base.has_value(), c.base.has_value()) << c.nibble << "/" << c.slot;
        if (base && c.base) {
            EXPECT_EQ(*base, *c.base) << c.nibble << "/" << c.slot;
        }
    }
}

TEST(SlotLayoutTest, CrossoverEnableMaskPerKindAndSection) {
    // The off bit is cleared in all five channels whatever the kind, so a mask that is narrower
    // than 0x3FF proves that the kind limits it.
    const auto allOn = [](AmpRecord& r) {
        for (int c = 1; c <= 5; ++c) {
            ChannelSettings& ch = r.Channel(c);
            for (std::uint8_t* m :
                 {&ch.LP_Mode_B1, &ch.LP_Mode_B2, &ch.HP_Mode_B3, &ch.HP_Mode_B4}) {
                *m = static_cast<std::uint8_t>(*m & ~kModeOff);
            }
        }
    };
    const auto allOff = [](AmpRecord& r) {
        for (int c = 1; c <= 5; ++c) {
            ChannelSettings& ch = r.Channel(c);
            for (std::uint8_t* m :
                 {&ch.LP_Mode_B1, &ch.LP_Mode_B2, &ch.HP_Mode_B3, &ch.HP_Mode_B4}) {
                *m = static_cast<std::uint8_t>(*m | kModeOff);
            }
        }
    };
    struct Case {
        const char* name;
        AmpKind kind;
        std::function<void(AmpRecord&)> set;
        std::uint16_t mask;
    };
    // CH1 to CH4 take two bits each, low-pass then high-pass, from bit 0 up; bits 8 and 9 belong
    // to CH5. CH2 high-pass and CH3 low-pass give 0x008 + 0x010, and bit 8 brings that to 0x118.
    // Bit 8 is set in all rows, even for an unknown kind.
    const Case cases[] = {
        {"5ch all on", AmpKind::FiveChannel, allOn, 0x3FF},
        {"4ch all on", AmpKind::FourChannel, allOn, 0x1FF},
        {"2ch all on", AmpKind::TwoChannel, allOn, 0x10F},
        {"sub all on", AmpKind::Subwoofer, allOn, 0x300},
        {"unknown kind", static_cast<AmpKind>(0x30), allOn, 0x100},
        {"5ch all off: CH5 low-pass still counts", AmpKind::FiveChannel, allOff, 0x100},
        {"one stage on is enough", AmpKind::FiveChannel,
         [&](AmpRecord& r) {
             // Starting from all off leaves the stages set below as the sole reason for the bits
             // of CH1 to CH4.
             allOff(r);
             r.Channel(1).LP_Mode_B2 = 0x11;  // stage 2 on
             r.Channel(4).HP_Mode_B3 = 0x15;  // stage 3 on
         },
         0x181},
        {"CH5 high-pass alone", AmpKind::Subwoofer,
         [&](AmpRecord& r) {
             allOff(r);
             r.Channel(5).HP_Mode_B4 = 0x17;
         },
         0x300},
        {"CH2 high-pass, CH3 low-pass", AmpKind::FourChannel,
         [&](AmpRecord& r) {
             allOff(r);
             r.Channel(2).HP_Mode_B3 = r.Channel(2).HP_Mode_B4 = 0x05;
             r.Channel(3).LP_Mode_B1 = r.Channel(3).LP_Mode_B2 = 0x21;
         },
         0x118},
    };
    for (const Case& c : cases) {
        AmpRecord record;
        ApplyRecordDefaults(record);
        c.set(record);
        EXPECT_EQ(CrossoverEnableMask(record, c.kind), c.mask) << c.name;
    }
}

// ---- saving ------------------------------------------------------------------------------

TEST_F(ControllerSlotTest, SixteenBitValueIsOneFrameAndReadsBackHighByteFirst) {
    Amplifiers({{2, AmpKind::FiveChannel}});
    ChannelSettings& ch1 = model.Record(2).Channel(1);
    ch1.LP_Freq_B1 = ch1.LP_Freq_B2 = 1000;
    ClearTrace();
    Save(3);  // slot 3 of nibble 2 starts at 3500

    // The frame carries the value low byte first, 0xE8 then 0x03 for 1000, while memory ends up
    // with the high byte at the lower address. 0x0DD7 is 3500 + 43, CH1's low-pass frequency.
    const Bytes frame = {0xAA, 0x04, 0x06, 0x0D, 0xD7, 0xE8, 0x03, 0x00, 0xAA};  // 3543
    const std::vector<TraceLine> lines = Transfers();
    std::size_t at = 0;
    while (at < lines.size() && lines[at].bytes != frame) {
        ++at;
    }
    // Two more lines must exist after the match: the repeat of the frame and whatever follows,
    // whose times are compared below. A write is sent twice, 30 ms apart.
    ASSERT_LT(at + 2, lines.size());
    EXPECT_EQ(lines[at + 1].bytes, frame);
    EXPECT_DOUBLE_EQ(lines[at + 1].ms - lines[at].ms, 30.0);
    EXPECT_DOUBLE_EQ(lines[at + 2].ms - lines[at + 1].ms, 30.0);
    EXPECT_EQ(ByteAt(3543), 0x03);
    EXPECT_EQ(ByteAt(3544), 0xE8);

    // Another value in the record makes sure that the 1000 seen after the load came from the
    // controller.
    ch1.LP_Freq_B1 = ch1.LP_Freq_B2 = 500;
    ClearTrace();
    LoadControllerSlot(link, ui, 2, 3);
    EXPECT_EQ(ch1.LP_Freq_B1, 1000);
    EXPECT_EQ(ch1.LP_Freq_B2, 1000);
    const std::vector<TraceLine> reads = Transfers();
    // A word is written in one frame but read back as two single bytes, at 0x0DD7 and 0x0DD8. The
    // fourth byte of each answer holds the data: 0x03, then 0xE8.
    const Bytes high = {0xAA, 0x05, 0x05, 0x0D, 0xD7, 0x00, 0x00, 0x00, 0xAA};
    const Bytes low = {0xAA, 0x05, 0x05, 0x0D, 0xD8, 0x00, 0x00, 0x00, 0xAA};
    std::size_t r = 0;
    while (r < reads.size() && reads[r].bytes != high) {
        ++r;
    }
    // The match is followed by its answer, the second request and the second answer, so three
    // further lines are needed.
    ASSERT_LT(r + 3, reads.size());
    EXPECT_EQ(reads[r + 1].bytes, (Bytes{0xAA, 0x05, 0x00, 0x03, 0x00}));
    EXPECT_DOUBLE_EQ(reads[r + 1].ms - reads[r].ms, 30.0);
    EXPECT_EQ(reads[r + 2].bytes, low);
    EXPECT_EQ(reads[r + 3].bytes, (Bytes{0xAA, 0x05, 0x00, 0xE8, 0x00}));
}

TEST_F(ControllerSlotTest, OnlyTheSlopeBitsOfAModeAreStored) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    // What is stored is the mode's low two bits: 0x93 ends in binary 11 and gives 3, 0xFE ends in
    // 10 and gives 2. Family, pass side and the off bit stay out of the slot.
    const std::pair<std::uint8_t, int> cases[] = {
        {0x85, 1}, {0x93, 3}, {0x00, 0}, {0xFE, 2}, {0x27, 3}};
    for (auto [mode, stored] : cases) {
        ChannelSettings& ch1 = model.Record(1).Channel(1);
        ChannelSettings& ch5 = model.Record(1).Channel(5);
        ch1.LP_Mode_B1 = ch1.LP_Mode_B2 = mode;
        ch5.HP_Mode_B3 = ch5.HP_Mode_B4 = mode;
        Save(1);
        // 42 and 46 are the two stages of CH1's low-pass, 307 and 311 those of CH5's high-pass;
        // each stage has its own byte.
        EXPECT_EQ(ByteAt(42), stored) << int(mode);
        EXPECT_EQ(ByteAt(46), stored) << int(mode);
        EXPECT_EQ(ByteAt(307), stored) << int(mode);
        EXPECT_EQ(ByteAt(311), stored) << int(mode);
    }
}

TEST_F(ControllerSlotTest, SlotOneOfAddressTenStartsAt22500) {
    Amplifiers({{10, AmpKind::TwoChannel}});
    model.Record(10).Channel(1).Gain = 17;
    model.Record(10).Channel(2).Gain = 9;
    ClearTrace();
    Save(1);
    const std::vector<MemoryWrite> writes = MemoryWrites();
    ASSERT_GE(writes.size(), 2u);
    // The levels are the first thing a two-channel save writes: 22500 + 260 for CH1 and one
    // further for CH2.
    EXPECT_EQ(writes[0].address, 22760);
    EXPECT_EQ(writes[1].address, 22761);
    EXPECT_EQ(ByteAt(22760), 17);
    EXPECT_EQ(ByteAt(22761), 9);
}

// Which bytes of its slot each kind writes, how many writes that takes and how long.
TEST_F(ControllerSlotTest, EachKindWritesItsGroupsOnly) {
    using Ranges = std::vector<std::pair<int, int>>;
    // Pairs are first and last offset, both included. Two channels of 16 bytes of crossover fill
    // 42 to 73, and two of 32 bytes of EQ fill 106 to 169. Offset 262 lies between the level pairs
    // and belongs to no group.
    const Ranges pair12 = {{18, 29}, {42, 73}, {106, 169}, {234, 235}, {260, 261}};
    const Ranges pair34 = {{30, 41}, {74, 105}, {170, 233}, {236, 237}, {263, 264}};
    const Ranges ch5 = {{299, 314}, {331, 362}, {419, 419}, {428, 429}};
    const Ranges mask = {{265, 266}};
    const auto join = [](std::initializer_list<Ranges> parts) {
        Ranges all;
        for (const Ranges& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    struct Case {
        AmpKind kind;
        int writes;
        Ranges allowed;
        std::uint16_t maskAllOn;
    };
    // CH1 and CH2 take 2 levels + 16 crossover + 2 delay + 8 tone + 48 EQ = 76 writes, and CH3 and
    // CH4 as many again. CH5 takes 34 and the mask 1, so five channels make 76 + 76 + 34 + 1 =
    // 187.
    const Case cases[] = {
        {AmpKind::FiveChannel, 187, join({pair12, pair34, mask, ch5}), 0x3FF},
        {AmpKind::FourChannel, 153, join({pair12, pair34, mask}), 0x1FF},
        {AmpKind::TwoChannel, 77, join({pair12, mask}), 0x10F},
        {AmpKind::Subwoofer, 35, join({mask, ch5}), 0x300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Controller and model start from nothing for each kind; a list left by the kind before
        // could match and change the number of frames at the end of the save.
        bus.Clear();
        model = AmpModel{};
        link.RemotePresent = true;
        for (int a = 1; a <= 10; ++a) {
            model.ResetRecord(a);
        }
        Amplifiers({{4, c.kind}});
        for (int ch = 1; ch <= 5; ++ch) {  // every section on, even where the kind has none
            ChannelSettings& s = model.Record(4).Channel(ch);
            s.LP_Mode_B1 = s.LP_Mode_B2 = 0x11;
            s.HP_Mode_B3 = s.HP_Mode_B4 = 0x15;
        }
        ClearTrace();
        // The fixture's clock gives the duration: a subwoofer save takes 35 x 60 + 150 = 2250 ms.
        const double start = clock.Now();
        Save(1);
        const int base = 7500;  // slot 1 of nibble 4

        std::vector<MemoryWrite> slotWrites;
        for (const MemoryWrite& w : MemoryWrites()) {
            // Addresses from 35006 on hold the TeamIdList and the SlotMask, which are not part of
            // a slot and are left out of the count.
            if (w.address < 35006) {
                slotWrites.push_back(w);
            }
        }
        EXPECT_EQ(static_cast<int>(slotWrites.size()), c.writes);
        std::set<int> bytes;
        for (const MemoryWrite& w : slotWrites) {
            // A word write covers two offsets, and both must lie in an allowed range.
            for (int b = w.address; b < w.address + w.size; ++b) {
                const int offset = b - base;
                bool inside = false;
                for (auto [lo, hi] : c.allowed) {
                    inside = inside || (offset >= lo && offset <= hi);
                }
                EXPECT_TRUE(inside) << "offset " << offset;
                // The set refuses an offset it already holds, which exposes two groups that
                // overlap. The repeated frame of one write does not count as a second write.
                EXPECT_TRUE(bytes.insert(offset).second) << "offset written twice " << offset;
            }
        }
        EXPECT_EQ(WordAt(base + 265), c.maskAllOn);
        // 60 ms per write, then the TeamIdList entry (read 30, write 60) and the
        // SlotMask (a fresh list never matches, so only its write, 60).
        EXPECT_DOUBLE_EQ(clock.Now() - start, c.writes * 60.0 + 30 + 60 + 60);
    }
}

TEST_F(ControllerSlotTest, SlotMaskCollectsSavesWhileTheTeamStaysTheSame) {
    Amplifiers({{1, AmpKind::FiveChannel}, {3, AmpKind::TwoChannel}});
    Save(1);
    // Slot n is bit n - 1 of the SlotMask. The list entries hold the kinds packed together, so the
    // amplifier at address 3 fills the second entry, 35007, and the unused third one reads 0xFF.
    EXPECT_EQ(ByteAt(35016), 0x01);  // a fresh controller's list never matches
    EXPECT_EQ(ByteAt(35006), 0x40);
    EXPECT_EQ(ByteAt(35007), 0x60);
    EXPECT_EQ(ByteAt(35008), 0xFF);

    ClearTrace();
    Save(3);
    EXPECT_EQ(ByteAt(35016), 0x05);
    // The end of the save, frame by frame: each list entry read then written, then the
    // old mask read and written back with the new bit.
    const auto read = [](int a) {
        // The address goes high byte first; 35006 is 0x88 0xBE.
        return Bytes{0xAA, 0x05, 0x05, std::uint8_t(a >> 8), std::uint8_t(a), 0, 0, 0, 0xAA};
    };
    // A byte write has 0x05 as its third byte, where the word write of the frequency test has
    // 0x06.
    const auto write = [](int a, int v) {
        return Bytes{0xAA, 0x04, 0x05, std::uint8_t(a >> 8), std::uint8_t(a), std::uint8_t(v),
                     0,    0,    0xAA};
    };
    // Writes appear twice because the frame is repeated. The list entries are rewritten even
    // though they already hold these values, and the new mask is 0x01 | 0x04 = 0x05.
    const std::vector<Bytes> expectedTail = {read(35006), write(35006, 0x40), write(35006, 0x40),
                                             read(35007), write(35007, 0x60), write(35007, 0x60),
                                             read(35016), write(35016, 0x05), write(35016, 0x05)};
    const std::vector<Bytes> frames = Written();
    // Without enough frames the subtraction from the end would leave the vector.
    ASSERT_GE(frames.size(), expectedTail.size());
    EXPECT_EQ(std::vector<Bytes>(frames.end() - expectedTail.size(), frames.end()), expectedTail);
}

TEST_F(ControllerSlotTest, ChangedTeamStartsTheSlotMaskAfresh) {
    struct Case {
        const char* name;
        std::function<void(ControllerSlotTest&)> change;
        int slot;
        int mask;
    };
    // Slots 1 and 2 are saved before the change, so the mask stands at 0x03. The same team adds
    // slot 4 and gets 0x03 | 0x08 = 0x0B; a different team drops the old bits and keeps the new
    // slot's alone.
    const Case cases[] = {
        {"same team", [](ControllerSlotTest&) {}, 4, 0x0B},
        {"an amplifier more", [](ControllerSlotTest& t) { t.AddAmplifier(5, AmpKind::Subwoofer); },
         4, 0x08},
        {"another kind listed by someone else",
         [](ControllerSlotTest& t) { t.bus.SetControllerByte(35007, 0x50); }, 3, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.Clear();
        model = AmpModel{};
        link.RemotePresent = true;
        Amplifiers({{1, AmpKind::FiveChannel}, {3, AmpKind::TwoChannel}});
        Save(1);
        Save(2);
        ASSERT_EQ(ByteAt(35016), 0x03);
        // The change has to come between the saves, since the next save compares the team with the
        // list it finds in the controller.
        c.change(*this);
        Save(c.slot);
        EXPECT_EQ(ByteAt(35016), c.mask);
    }
}

TEST_F(ControllerSlotTest, SaveStoresTheWorkingSettingsFirst) {
    Amplifiers({{1, AmpKind::FourChannel}});
    model.Working.Channel(3).Gain = 12;  // edited on the panel, not yet in the record
    SaveControllerSlot(link, ui, 2);
    EXPECT_EQ(model.Record(1).Channel(3).Gain, 12);
    // Slot 2 of nibble 1 starts at 500, and CH3's level is at offset 263.
    EXPECT_EQ(ByteAt(500 + 263), 12);
}

TEST_F(ControllerSlotTest, SaveAndLoadDoNothingWithoutControllerLinkOrSlot) {
    struct Case {
        const char* name;
        bool open;
        bool remote;
        int slot;
        int address;
    };
    const Case cases[] = {
        {"controller absent", true, false, 1, 1},
        {"link closed", false, true, 1, 1},
        {"slot 0", true, true, 0, 1},
        {"slot 5", true, true, 5, 1},
        {"address 0 (load)", true, true, 1, 0},
        {"address 11 (load)", true, true, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.Clear();
        bus.AddRemote();
        bus.AddAmplifier(1, AmpKind::FiveChannel);
        model = AmpModel{};
        // The record, table entry and address mask describe a valid five-channel amplifier, so
        // what stops the save or load is the one condition named by the case.
        model.ResetRecord(1);
        model.AmpTable[1] = 0x0341;
        model.AddressMask = 1;
        model.CurrentAddress = 1;
        if (c.open) {
            link.OpenLink();
        }
        // Set after the link is opened, so the case's value holds whatever opening did to the
        // flag.
        link.RemotePresent = c.remote;
        const AmpRecord before = model.Record(1);
        ClearTrace();
        ui.events.clear();
        // A save is given no address, so the rows with a bad address try the load alone.
        if (c.address == 1) {
            SaveControllerSlot(link, ui, c.slot);
        }
        LoadControllerSlot(link, ui, c.address, c.slot);
        // Doing nothing includes the wire, the status window and the record: a window opened
        // before the conditions are checked would fail here.
        EXPECT_TRUE(Transfers().empty());
        EXPECT_TRUE(ui.events.empty());
        EXPECT_EQ(model.Record(1), before);
        link.CloseLink();
    }
}

TEST_F(ControllerSlotTest, AmplifierWithoutAUsableAddressNibbleIsSkipped) {
    Amplifiers({{1, AmpKind::TwoChannel}});
    // The low nibble of the entry is the address used for the slot; the 0x60 part still says two
    // channels, so the kind is not what causes the skip.
    model.AmpTable[1] = 0x0160;  // nibble 0: no slot of its own
    ClearTrace();
    Save(1);
    for (const MemoryWrite& w : MemoryWrites()) {
        EXPECT_GE(w.address, 35006) << "only the TeamIdList and SlotMask are written";
    }
    ClearTrace();
    LoadControllerSlot(link, ui, 1, 1);
    // Without a slot base there is no address to read, so not even the mask is requested.
    EXPECT_TRUE(MemoryReads().empty());
}

// ---- the dots window -----------------------------------------------------------------

// Line 2 of a save group, then one repaint per memory write.
void SaveGroup(std::vector<std::string>& e, const std::string& text, int writes) {
    e.push_back("status:2:" + text);
    e.push_back("status:restore");
    // Inserts that many copies of the repaint event, so the expected list also fixes the number of
    // writes under a text.
    e.insert(e.end(), writes, "status:repaint");
}
// Every text of a load restores and repaints the window.
void LoadStep(std::vector<std::string>& e, int line, const std::string& text) {
    e.push_back("status:" + std::to_string(line) + ":" + text);
    e.push_back("status:restore");
    e.push_back("status:repaint");
}
// The TeamIdList has ten entries, 35006 to 35015, and the text is shown for each of them even when
// one amplifier is present.
void TeamSteps(std::vector<std::string>& e) {
    for (int a = 1; a <= 10; ++a) {
        LoadStep(e, 2, "Team ID Setting.");
    }
}

TEST_F(ControllerSlotTest, SubwooferTextsAndOrder) {
    Amplifiers({{4, AmpKind::Subwoofer}});
    ClearTrace();
    Save(2);
    // For a subwoofer the mask is written before the groups, which puts one repaint directly after
    // the title. The two-channel kind writes it after them.
    std::vector<std::string> e = {"status:open", "status:1:Save AMP-4 settings to config-2",
                                  "status:repaint"};  // the mask, under no text of its own
    for (auto [text, writes] :
         std::vector<std::pair<std::string, int>>{{"Channel Sub level settings.", 1},
                                                  {"Channel Sub LP settings.", 4},
                                                  {"Channel Sub HP settings.", 4},
                                                  {"Channel Sub Phase settings.", 1},
                                                  {"Channel Sub EQ Gain settings.", 8},
                                                  {"Channel Sub EQ Freq settings.", 8},
                                                  {"Channel Sub EQ Q settings.", 8}}) {
        SaveGroup(e, text, writes);
    }
    TeamSteps(e);
    e.push_back("status:close");
    EXPECT_EQ(ui.events, e);

    // Slot 2 of nibble 4 starts at 8000.
    std::vector<int> writes = {265, 419, 299, 303, 300, 304, 307, 311, 308, 312, 428};
    // An EQ band takes four bytes: frequency word at +0, Q at +2, gain at +3. Gains are sent
    // first, from 334 to 334 + 28 = 362.
    for (int k = 0; k < 8; ++k)
        writes.push_back(334 + 4 * k);
    for (int k = 0; k < 8; ++k)
        writes.push_back(331 + 4 * k);
    for (int k = 0; k < 8; ++k)
        writes.push_back(333 + 4 * k);
    std::vector<int> sent;
    for (const MemoryWrite& w : MemoryWrites()) {
        if (w.address < 35006)
            sent.push_back(w.address - 8000);
    }
    EXPECT_EQ(sent, writes);

    ui.events.clear();
    ClearTrace();
    LoadControllerSlot(link, ui, 4, 2);
    // A load neither opens nor closes the window, so the expected events start with its title
    // line.
    e.clear();
    LoadStep(e, 1, "Loading Config-2 of AMP-4 From EEPROM.");
    for (const char* text : {"Channel Sub Gain Level.", "Channel Sub Xover.", "Channel Sub Phase.",
                             "Channel EQ Freq.", "Channel EQ Gain.", "Channel EQ Q."}) {
        LoadStep(e, 2, text);
    }
    EXPECT_EQ(ui.events, e);
    // Just stage 1 is read from the slot, 299 and 307 for slopes, 300 and 308 for frequencies; the
    // copies for stage 2 at 303 and 311 are written by a save but not read. Words take two reads,
    // high byte first.
    std::vector<int> reads = {265, 266, 419, 299, 307, 300, 301, 308, 309, 428, 429};
    // The load takes EQ frequency, gain and Q in that order, whereas the save sends the gains
    // before the frequencies.
    for (int k = 0; k < 8; ++k) {
        reads.push_back(331 + 4 * k);
        reads.push_back(332 + 4 * k);
    }
    for (int k = 0; k < 8; ++k)
        reads.push_back(334 + 4 * k);
    for (int k = 0; k < 8; ++k)
        reads.push_back(333 + 4 * k);
    std::vector<int> got;
    for (int a : MemoryReads())
        got.push_back(a - 8000);
    EXPECT_EQ(got, reads);
}

TEST_F(ControllerSlotTest, TwoChannelTextsAndOrder) {
    Amplifiers({{3, AmpKind::TwoChannel}});
    ClearTrace();
    Save(1);  // slot 1 of nibble 3 starts at 5000
    // No repaint follows the title here, because the first write already belongs to the level
    // group.
    std::vector<std::string> e = {"status:open", "status:1:Save AMP-3 settings to config-1"};
    for (auto [text, writes] :
         std::vector<std::pair<std::string, int>>{{"Channel-(1 and 2) level settings.", 2},
                                                  {"Channel-1 LP settings.", 4},
                                                  {"Channel-1 HP settings.", 4},
                                                  {"Channel-2 LP settings.", 4},
                                                  {"Channel-2 HP settings.", 4},
                                                  {"Channel-(1 and 2) Delay Time settings.", 2},
                                                  {"Channel-1 Bass settings.", 2},
                                                  {"Channel-1 Treble settings.", 2},
                                                  {"Channel-2 Bass settings.", 2},
                                                  {"Channel-2 Treble settings.", 2},
                                                  {"Channel-1 EQ Gain settings.", 8},
                                                  {"Channel-1 EQ Freq settings.", 8},
                                                  {"Channel-1 EQ Q settings.", 8},
                                                  {"Channel-2 EQ Gain settings.", 8},
                                                  {"Channel-2 EQ Freq settings.", 8},
                                                  {"Channel-2 EQ Q settings.", 8}}) {
        SaveGroup(e, text, writes);
    }
    e.push_back("status:repaint");  // the mask
    TeamSteps(e);
    e.push_back("status:close");
    EXPECT_EQ(ui.events, e);

    std::vector<int> writes = {260, 261};
    // The second pass adds 16 and reaches CH2's sections at 58 and 66.
    for (int c = 0; c < 2; ++c) {
        for (int o : {42, 46, 43, 47, 50, 54, 51, 55})
            writes.push_back(o + 16 * c);
    }
    // Delays come first, then a tone block of six bytes per channel: bass frequency and gain,
    // treble frequency and gain. CH1's are 18, 20, 21 and 23, CH2's start at 24.
    writes.insert(writes.end(), {234, 235, 18, 20, 21, 23, 24, 26, 27, 29});
    // CH2's EQ lies 32 bytes above CH1's, so its final gain is at 109 + 32 + 28 = 169.
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 8; ++k)
            writes.push_back(109 + 32 * c + 4 * k);
        for (int k = 0; k < 8; ++k)
            writes.push_back(106 + 32 * c + 4 * k);
        for (int k = 0; k < 8; ++k)
            writes.push_back(108 + 32 * c + 4 * k);
    }
    writes.push_back(265);
    std::vector<int> sent;
    for (const MemoryWrite& w : MemoryWrites()) {
        if (w.address < 35006)
            sent.push_back(w.address - 5000);
    }
    EXPECT_EQ(sent, writes);

    ui.events.clear();
    ClearTrace();
    LoadControllerSlot(link, ui, 3, 1);
    e.clear();
    LoadStep(e, 1, "Loading Config-1 of AMP-3 From EEPROM.");
    for (const char* text : {"Channel-(1 and 2) Gain level.", "Channel-(1 and 2) Xover.",
                             "Channel-(1 and 2) DelayTime.", "Channel-(1 and 2) Tone.",
                             "Channel-1 EQ Freq.", "Channel-1 EQ Gain.", "Channel-1 EQ Q.",
                             "Channel-2 EQ Freq.", "Channel-2 EQ Gain.", "Channel-2 EQ Q."}) {
        LoadStep(e, 2, text);
    }
    EXPECT_EQ(ui.events, e);
    // The mask is read first, though the save wrote it last, because it decides the on/off state
    // of the sections that follow. All four slopes of the pair are read before any frequency.
    std::vector<int> reads = {265, 266, 260, 261, 42, 50, 58, 66,  43,
                              44,  51,  52,  59,  60, 67, 68, 234, 235};
    // The tone blocks of both channels are read as twelve single bytes in address order, words
    // included.
    for (int o = 18; o <= 29; ++o)
        reads.push_back(o);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 8; ++k) {
            reads.push_back(106 + 32 * c + 4 * k);
            reads.push_back(107 + 32 * c + 4 * k);
        }
        for (int k = 0; k < 8; ++k)
            reads.push_back(109 + 32 * c + 4 * k);
        for (int k = 0; k < 8; ++k)
            reads.push_back(108 + 32 * c + 4 * k);
    }
    std::vector<int> got;
    for (int a : MemoryReads())
        got.push_back(a - 5000);
    EXPECT_EQ(got, reads);
}

TEST_F(ControllerSlotTest, FiveChannelItemTexts) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    Save(1);
    // A set is enough for the save: this test asks whether a text occurs, while the order is fixed
    // by the tests for the other kinds.
    std::set<std::string> saveTexts;
    // The prefix "status:2:" is nine characters long, so what is left is the bare text.
    for (const std::string& e : ui.EventsStartingWith("status:2:"))
        saveTexts.insert(e.substr(9));
    for (const char* t :
         {"Channel-(3 and 4) level settings.", "Channel-4 HP settings.",
          "Channel-(3 and 4) Delay Time settings.", "Channel-3 Treble settings.",
          "Channel-4 EQ Q settings.", "Channel-5 level settings.", "Channel-5 LP settings.",
          "Channel-5 Phase settings.", "Channel-5 EQ Freq settings."}) {
        EXPECT_EQ(saveTexts.count(t), 1u) << t;
    }
    ui.events.clear();
    LoadControllerSlot(link, ui, 1, 1);
    // For the load a vector keeps the order and any repeats, so a text shown twice would fail.
    std::vector<std::string> texts;
    for (const std::string& e : ui.EventsStartingWith("status:2:"))
        texts.push_back(e.substr(9));
    // Ten texts for each channel pair and six for CH5. With five channels they name it
    // "Channel-5", where a subwoofer gets "Channel Sub", or plain "Channel" for its EQ.
    const std::vector<std::string> expected = {"Channel-(1 and 2) Gain level.",
                                               "Channel-(1 and 2) Xover.",
                                               "Channel-(1 and 2) DelayTime.",
                                               "Channel-(1 and 2) Tone.",
                                               "Channel-1 EQ Freq.",
                                               "Channel-1 EQ Gain.",
                                               "Channel-1 EQ Q.",
                                               "Channel-2 EQ Freq.",
                                               "Channel-2 EQ Gain.",
                                               "Channel-2 EQ Q.",
                                               "Channel-(3 and 4) Gain level.",
                                               "Channel-(3 and 4) Xover.",
                                               "Channel-(3 and 4) DelayTime.",
                                               "Channel-(3 and 4) Tone.",
                                               "Channel-3 EQ Freq.",
                                               "Channel-3 EQ Gain.",
                                               "Channel-3 EQ Q.",
                                               "Channel-4 EQ Freq.",
                                               "Channel-4 EQ Gain.",
                                               "Channel-4 EQ Q.",
                                               "Channel-5 Gain Level.",
                                               "Channel-5 Xover.",
                                               "Channel-5 Phase.",
                                               "Channel-5 EQ Freq.",
                                               "Channel-5 EQ Gain.",
                                               "Channel-5 EQ Q."};
    EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace orvan::testing
