#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "link/dispatcher.h"
#include "model/working_settings.h"
#include "panel/control_panel.h"
#include "panel/label_ids.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/groups_print.h"

namespace orvan::testing {

// Counts what the panel asks its view to paint.
class CountingView : public PanelView {
  public:
    void RepaintWindow() override { ++repaints; }
    void RedrawPanels() override { ++redraws; }
    void DrawTitles() override { ++titleDraws; }
    void Reset() { repaints = redraws = titleDraws = 0; }

    int repaints = 0;
    int redraws = 0;
    int titleDraws = 0;
};

// A control panel on a simulated bus, started as the program starts: records at factory
// values, the amplifiers found, the lowest one shown and the pages built.
class PanelFixture : public BusFixture {
  protected:
    PanelFixture() : dispatcher(link), panel(link, dispatcher, &view) {}

    using AmpList = std::initializer_list<std::pair<int, AmpKind>>;

    void StartWith(AmpList amps) {
        PrepareModel();
        for (const auto& [address, kind] : amps) {
            ASSERT_TRUE(bus.AddAmplifier(address, kind));
        }
        link.OpenLink();
        ASSERT_TRUE(model.DeviceOpen);
        int lowest = 0;
        for (const auto& [address, kind] : amps) {
            model.AmpTable[address] = static_cast<std::uint16_t>(IdentityLowByte(kind, address) |
                                                                 IdentityHighByte(kind) << 8);
            model.AddressMask |= 1u << (address - 1);
            lowest = lowest == 0 || address < lowest ? address : lowest;
        }
        Finish(lowest);
    }

    // No device: address 1 stands in as a five-channel amplifier and nothing is sent.
    void StartOffline(std::uint16_t identity = 0x0140) {
        PrepareModel();
        model.AmpTable[1] = identity;
        Finish(1);
    }

    // A press and release at the middle of a label.
    void Click(LabelGroup group, int index = 1) {
        const auto rect = LabelRect({group, index});
        ASSERT_TRUE(rect.has_value());
        panel.MouseDown((rect->Left + rect->Right) / 2, (rect->Top + rect->Bottom) / 2);
        panel.MouseUp();
    }

    // The window's wait after a change, in ticks of a millisecond: what is pending goes
    // out once Dispatcher::kDebounceMs have passed since the last change.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            if (dispatcher.Pending() && ++msSinceChange_ >= Dispatcher::kDebounceMs) {
                dispatcher.Flush();
            }
        }
    }

    // The register writes so far, then a fresh trace.
    std::vector<Bytes> TakeWrites() {
        std::vector<Bytes> writes = RegisterWrites();
        ClearTrace();
        return writes;
    }

    CountingView view;
    Dispatcher dispatcher;
    ControlPanel panel;

  private:
    int msSinceChange_ = 0;

    // Every start begins from nothing, so a test may start over with other amplifiers.
    void PrepareModel() {
        bus.Clear();
        model = AmpModel{};
        dispatcher.PendingGroup = Group::None;
        dispatcher.PendingTarget = {};
        dispatcher.SetScheduledHook([this] { msSinceChange_ = 0; });
        panel.PutStartValues();
        for (int address = 1; address <= kAddressCount; ++address) {
            model.ResetRecord(address);
        }
        PutPanelStartValues(model.Working);
    }

    void Finish(int current) {
        model.CurrentAddress = static_cast<std::uint8_t>(current);
        model.AvailableChannels = model.ChannelsForKind(current);
        model.Working.MasterLevelPresent = true;
        model.Working.MasterLevel = 30;
        panel.ShowAmplifier(current, false);
        panel.BuildPages();
        panel.SetActivePanel(skin::PanelId::AmplifierAddress);
        ClearTrace();
        view.Reset();
    }
};

}  // namespace orvan::testing
