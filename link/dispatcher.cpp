#include "link/dispatcher.h"

#include "link/write_commands.h"
#include "model/amp_kind.h"

namespace orvan {

void Dispatcher::Schedule(int paramGroup, int argument) {
    PendingGroup = paramGroup;
    PendingArgument = argument;
    DebounceCountdown = kDebounceTicks;
}

void Dispatcher::OnTimer() {
    if (++TickCounter > kTickWrap) {
        TickCounter = 0;
    }
    if (TickCounter % 10 == 0 && RepaintCountdown > 0) {
        --RepaintCountdown;
        link_.Hooks().RepaintWindow();
    }
    if (DebounceCountdown > 0 && --DebounceCountdown == 0 && PendingGroup != 0) {
        if (link_.Model().DeviceOpen) {
            Dispatch(PendingGroup, PendingArgument);
        }
        PendingGroup = 0;
        PendingArgument = 0;
    }
}

void Dispatcher::ForEachSelected(void (*write)(DeviceLink&, int)) {
    const std::uint8_t mask = link_.Model().ChannelMask;
    for (int channel = 1; channel <= 5; ++channel) {
        if ((mask & ChannelBit(channel)) != 0) {
            write(link_, channel);
        }
    }
}

void Dispatcher::DispatchEq(int paramGroup, int argument) {
    using EqWrite = void (*)(DeviceLink&, int, int, bool, int);
    const EqWrite write = paramGroup == group::kEqGain        ? WriteEqGain
                          : paramGroup == group::kEqFrequency ? WriteEqFrequency
                                                              : WriteEqQ;
    const int bandByte = argument & 0xF0;
    if ((argument & 0x05) == 0x05) {
        write(link_, 5, bandByte, true, 0);
        return;
    }
    const std::uint8_t mask = link_.Model().ChannelMask;
    for (int channel = 1; channel <= 4; ++channel) {
        if ((mask & ChannelBit(channel)) != 0) {
            write(link_, channel, bandByte, true, 0);
        }
    }
}

void Dispatcher::Dispatch(int paramGroup, int argument) {
    if (paramGroup == 0) {
        return;
    }
    link_.ClearTx();
    if (paramGroup < 0 || paramGroup > group::kLast) {
        return;
    }
    switch (paramGroup) {
        case group::kPresence:
            link_.Tx() = MakePresenceQuery(link_.ProbedAddress);
            link_.ExpectedPresenceLength = 5;
            link_.SendOnce();
            break;
        case group::kLevel:
            WriteLevel(link_, argument & 0x0F);
            break;
        case group::kHighPassFrequency:
            ForEachSelected([](DeviceLink& l, int c) { WriteCrossoverFrequency(l, c, kHighPassSide); });
            break;
        case group::kLowPassFrequency:
            ForEachSelected([](DeviceLink& l, int c) { WriteCrossoverFrequency(l, c, 0); });
            break;
        case group::kCrossoverOnOff:
        case group::kHighPassButton:
        case group::kBandPassButton:
        case group::kLowPassButton:
        case group::kButterworth:
        case group::kLinkwitzRiley:
        case group::kBessel:
        case group::kSlope6:
        case group::kSlope12:
        case group::kSlope18:
        case group::kSlope24:
            ForEachSelected(WriteCrossoverType);
            break;
        case group::kSubsonic:
            WriteCrossoverType(link_, 5);
            break;
        case group::kDelay:
            WriteDelay(link_, argument & 0x0F);
            break;
        case group::kPhase:
            WritePhase(link_);
            break;
        case group::kBassFrequency:
            ForEachSelected([](DeviceLink& l, int c) { WriteToneFrequency(l, c, kBassShelf); });
            break;
        case group::kBassGain:
            ForEachSelected([](DeviceLink& l, int c) { WriteToneGain(l, c, kBassShelf); });
            break;
        case group::kTrebleFrequency:
            ForEachSelected([](DeviceLink& l, int c) { WriteToneFrequency(l, c, 0); });
            break;
        case group::kTrebleGain:
            ForEachSelected([](DeviceLink& l, int c) { WriteToneGain(l, c, 0); });
            break;
        case group::kEqGain:
        case group::kEqFrequency:
        case group::kEqQ:
            DispatchEq(paramGroup, argument);
            break;
        default:
            break;  // 10..12: nothing
    }
}

}  // namespace orvan
