/*
 * Turns the amplifier model and the panel state into plain view records for edit boxes, sliders,
 * panel titles and text labels, changing neither. Text, colours and availability are worked out
 * afresh on each call, so a change shows only once the views are made again. The labels are
 * gathered in one list, section by section, while boxes and sliders are made one field at a time.
 * Throughout, being unavailable outranks being selected, active or focused.
 */
#include "panel/control_view.h"

#include "model/channel_names.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

using skin::PanelId;
using skin::Rgb;

// Bit 0 stands for number 1, so a mask of 5 holds 1 and 3. The number must be at least 1, since 0
// would shift by a negative count. Amplifier addresses are tested with it as well as channels.
bool HasBit(std::uint32_t mask, int channel) {
    return (mask >> (channel - 1) & 1u) != 0;
}

// Collects labels in the order they are added. The weight is sticky: each label takes the one in
// force when it is added, so SetWeight must come before the labels it is meant for.
class LabelList {
  public:
    explicit LabelList(int weight) : weight_(weight) {}

    void Add(LabelGroup group, int index, std::string text, Rgb textColour, Rgb fill) {
        // A label with no place on the skin is still added, with a default rectangle.
        const skin::SkinRect rect = LabelRect({group, index}).value_or(skin::SkinRect{});
        labels_.push_back({{group, index}, rect, std::move(text), textColour, fill, weight_});
    }
    void Grey(LabelGroup group, int index, std::string text) {
        Add(group, index, std::move(text), skin::kGrey, skin::kBlack);
    }
    void Lit(LabelGroup group, int index, std::string text) {
        Add(group, index, std::move(text), skin::kBlack, skin::kYellow);
    }
    void Plain(LabelGroup group, int index, std::string text) {
        Add(group, index, std::move(text), skin::kWhite, skin::kBlack);
    }
    void LitIf(bool lit, LabelGroup group, int index, std::string text) {
        lit ? Lit(group, index, std::move(text)) : Plain(group, index, std::move(text));
    }
    void SetWeight(int weight) { weight_ = weight; }
    // Moves the list out, so it belongs after the last Add.
    std::vector<LabelView> Take() { return std::move(labels_); }

  private:
    int weight_;
    std::vector<LabelView> labels_;
};

void AddSelectionLabels(LabelList& out, const AmpModel& model) {
    out.SetWeight(skin::kThinWeight);
    for (int a = 1; a <= kAddressCount; ++a) {
        const std::string text = "AMP" + std::to_string(a);
        // Tested before the current address, so an amplifier outside the mask stays grey even if
        // it is the current one.
        if (!HasBit(model.AddressMask, a)) {
            out.Grey(LabelGroup::Amplifier, a, text);
        } else {
            out.LitIf(a == model.CurrentAddress, LabelGroup::Amplifier, a, text);
        }
    }
    out.SetWeight(skin::kBoldWeight);
    for (int c = 1; c <= kChannelCount; ++c) {
        if (!HasBit(model.AvailableChannels, c)) {
            out.Grey(LabelGroup::Channel, c, ChannelName(c));
        } else {
            out.LitIf(HasBit(model.ChannelMask, c), LabelGroup::Channel, c, ChannelName(c));
        }
    }
    // A lit gain label means the channel plays; a muted one goes dark.
    for (int c = 1; c <= kChannelCount; ++c) {
        if (!HasBit(model.AvailableChannels, c)) {
            out.Grey(LabelGroup::Mute, c, ChannelName(c));
        } else {
            out.LitIf(!model.Working.Muted[c - 1], LabelGroup::Mute, c, ChannelName(c));
        }
    }
}

// HP, LP and BP: an active pass shows olive while the crossover is switched off.
void AddPass(LabelList& out, LabelGroup group, const char* text, bool available, bool active,
             bool crossoverOn) {
    // Availability is tested first: a pass that is still marked active but cannot be used shows
    // grey, not yellow or olive.
    if (!available) {
        out.Grey(group, 1, text);
    } else if (!active) {
        out.Plain(group, 1, text);
    } else {
        out.Add(group, 1, text, skin::kBlack, crossoverOn ? skin::kYellow : skin::kOlive);
    }
}

void AddCrossoverLabels(LabelList& out, const AmpModel& model, const PanelState& state) {
    const CrossoverPanelState& page = model.Working.Crossover;
    const CrossoverSideFlags& first = page.First();
    out.SetWeight(skin::kThinWeight);
    // Live only while channel 5 is selected; otherwise SubsonicOn has no effect on the label.
    if (!HasBit(model.ChannelMask, 5)) {
        out.Grey(LabelGroup::Subsonic, 1, "SUBSONIC");
    } else {
        out.LitIf(page.SubsonicOn, LabelGroup::Subsonic, 1, "SUBSONIC");
    }
    out.LitIf(state.EqFlatShown, LabelGroup::EqFlat, 1, "EQ FLAT");
    out.LitIf(state.EqBypassShown, LabelGroup::EqBypass, 1, "EQ BYPASS");
    out.LitIf(first.FamilyButterworth, LabelGroup::Family, kFamilyButterworth, "BUTTERWORTH");
    out.LitIf(first.FamilyLinkwitzRiley, LabelGroup::Family, kFamilyLinkwitzRiley,
              "LINKWITZ-RILEY");
    out.LitIf(first.FamilyBessel, LabelGroup::Family, kFamilyBessel, "BESSEL");
    out.LitIf(page.CrossoverOn, LabelGroup::OnOff, 1, page.CrossoverOn ? "ON" : "OFF");
    AddPass(out, LabelGroup::HighPass, "HP", page.HpAvailable, page.HpActive, page.CrossoverOn);
    AddPass(out, LabelGroup::BandPass, "BP", page.BpAvailable, page.BpActive, page.CrossoverOn);
    // LP has no availability flag: selecting channel 5 alone withdraws HP and BP but leaves LP
    // usable.
    AddPass(out, LabelGroup::LowPass, "LP", true, page.LpActive, page.CrossoverOn);
    // In the order of the slope texts and of the bits in AllowedSlopes, lowest bit first. With
    // AllowedSlopes at 10 (binary 1010), slopes 1 and 3 are grey, while 2 and 4 are lit or plain
    // by their flags.
    const bool selected[4] = {first.Slope6, first.Slope12, first.Slope18, first.Slope24};
    for (int s = 1; s <= 4; ++s) {
        const std::string text = skin::kSlopeTexts[s - 1];
        if ((first.AllowedSlopes >> (s - 1) & 1u) == 0) {
            out.Grey(LabelGroup::Slope, s, text);
        } else {
            out.LitIf(selected[s - 1], LabelGroup::Slope, s, text);
        }
    }
}

// A bypass shows every band as OFF without touching the switches in bandOn, so their own states
// show again once it ends.
void AddBands(LabelList& out, LabelGroup group, bool enabled, bool bypassed,
              const std::array<bool, kEqBandCount>& bandOn) {
    for (int b = 1; b <= kEqBandCount; ++b) {
        if (!enabled) {
            out.Grey(group, b, "N/A");
        } else if (bypassed) {
            out.Plain(group, b, "OFF");
        } else {
            out.LitIf(bandOn[b - 1], group, b, bandOn[b - 1] ? "ON" : "OFF");
        }
    }
}

void AddToneAndEqLabels(LabelList& out, const AmpModel& model, const PanelState& state) {
    out.SetWeight(skin::kBoldWeight);
    // With channels 3 and 4 selected this is 3, and all four tone labels name channel 3. It is 0
    // when none of CH1 to CH4 is selected, which leaves those labels blank.
    const int toneChannel = LowestChannel(model.ChannelMask & kChannelsOneToFour);
    for (int i = 1; i <= 4; ++i) {
        out.Plain(LabelGroup::Tone, i, toneChannel == 0 ? "" : ChannelName(toneChannel));
    }
    AddBands(out, LabelGroup::BandCh5, state.Available.EqCh5Enabled, model.Working.EqBypass[4],
             state.EqBandOnCh5);
    // The test for 0 must come first, or the index would be -1.
    const bool bypassed = toneChannel != 0 && model.Working.EqBypass[toneChannel - 1];
    AddBands(out, LabelGroup::BandCh1to4, state.Available.EqCh1to4Enabled, bypassed,
             state.EqBandOnCh1to4);
}

}  // namespace

// The same flag decides for a field's box and its slider, so the two cannot disagree.
bool FieldAvailable(const PanelState& state, const EditField& field) {
    return IsFlagOn(state.Available, field.Flag);
}

namespace {

bool IsEqField(const EditField& field) {
    return field.Param == FieldParam::EqFreq || field.Param == FieldParam::EqGain ||
           field.Param == FieldParam::EqQ;
}

// The EQ page of the field shows a bypassed channel: CH5's page channel 5, the other page
// the lowest selected of CH1..CH4, as the band labels have it.
bool ShowsBypassedEq(const AmpModel& model, const EditField& field) {
    // Other fields are never dimmed, even when their channel is bypassed.
    if (!IsEqField(field)) {
        return false;
    }
    if (field.Target == FieldTarget::ChannelFive) {
        return model.Working.EqBypass[4];
    }
    const int channel = LowestChannel(model.ChannelMask & kChannelsOneToFour);
    return channel != 0 && model.Working.EqBypass[static_cast<std::size_t>(channel - 1)];
}

}  // namespace

// An unavailable field returns early with N/A, before its value is read and before focus is
// considered. For the rest, a bypassed EQ value stays readable but dimmed: olive behind it when
// focused, grey text when not.
EditBoxView MakeEditBoxView(const AmpModel& model, const PanelState& state,
                            const EditField& field) {
    EditBoxView view;
    view.EditId = field.EditId;
    if (!FieldAvailable(state, field)) {
        view.Text = "N/A";
        view.Look = EditLook::Unavailable;
        view.ReadOnly = true;
        view.TextColour = skin::kGrey;
        view.Background = skin::kBlack;
        return view;
    }
    view.Text = FieldText(field, ShownValue(model, field));
    view.Dimmed = ShowsBypassedEq(model, field);
    if (state.FocusedField == field.Field) {
        view.Look = EditLook::Focused;
        view.TextColour = skin::kBlack;
        view.Background = view.Dimmed ? skin::kOlive : skin::kYellow;
    } else {
        view.Look = EditLook::Normal;
        view.TextColour = view.Dimmed ? skin::kGrey : skin::kWhite;
        view.Background = skin::kBlack;
    }
    return view;
}

SliderView MakeSliderView(const AmpModel& model, const PanelState& state, const EditField& field) {
    SliderView view;
    view.SliderId = field.SliderId;
    view.Max = SliderMax(model, field);
    view.Enabled = FieldAvailable(state, field);
    // Positions count down from the top, where the value is largest, so a disabled slider rests
    // its thumb at the low end. Max has to be set before this.
    view.Position =
        view.Enabled ? SliderPositionOf(model, field, ShownValue(model, field)) : view.Max;
    return view;
}

std::vector<TitleView> MakeTitleViews(PanelId active) {
    std::vector<TitleView> titles;
    for (const skin::PanelTitle& title : skin::kPanelTitles) {
        titles.push_back(
            {title.Id, title.Rect, title.Text, title.Id == active ? skin::kYellow : skin::kWhite});
    }
    return titles;
}

// SetWeight runs at the start of each section, so the sections do not depend on the weight the one
// before left behind.
std::vector<LabelView> MakeLabelViews(const AmpModel& model, const PanelState& state) {
    LabelList out(skin::kThinWeight);
    AddSelectionLabels(out, model);
    AddCrossoverLabels(out, model, state);
    AddToneAndEqLabels(out, model, state);
    return out.Take();
}

}  // namespace orvan
