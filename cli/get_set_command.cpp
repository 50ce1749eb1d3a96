/*
 * Checks the arguments of get and set, prints values from a model already read back, and makes
 * live changes by operating a ControlPanel. CheckGetSetArguments needs only the request, while
 * GetValues and SetValues first ask TargetProblem whether the amplifier and channel were found.
 * SetValues parses the pairs again, selects the one channel on the panel, checks families against
 * slopes and hands the pairs one by one to SendPair, which edits through Edit and judges by the
 * link whether the frames went out. The selection has to come first, because the crossover page
 * and clicks such as LowPassClick are given no channel. A returned string is the reason for a
 * refusal or failure.
 */
#include "cli/get_set_command.h"

#include <algorithm>
#include <vector>

#include "cli/amp_report.h"
#include "cli/parameter_table.h"
#include "link/bulk_operations.h"
#include "link/dispatcher.h"
#include "link/link_outcome.h"
#include "model/channel_names.h"
#include "panel/control_panel.h"
#include "panel/label_ids.h"

namespace orvan {
namespace {

using Problem = std::optional<std::string>;

constexpr const char* kArrow = " \u2192 ";

// One PARAMETER VALUE pair after parsing. Value.Text is what gets typed into an edit box and
// quoted in refusals; which of its other members counts (Family, Slope or On) follows from
// ValueKindOf(Parameter).
struct SetPair {
    ChannelParameter Parameter;
    SetValue Value;
};

std::string AmpName(int address) {
    return "AMP-" + std::to_string(address);
}

// A value of the equaliser's bands, which a bypass holds back.
bool IsBandValue(ParamId id) {
    return id == ParamId::EqFrequency || id == ParamId::EqGain || id == ParamId::EqQ ||
           id == ParamId::EqBand || id == ParamId::EqFlat;
}

// The pairs of set, each read for the request's channel.
std::optional<std::vector<SetPair>> ReadPairs(const CliRequest& request, std::string& problem) {
    // The words must pair up: "gain -6 mute" has three, so the last one, mute, is named as lacking
    // its value. The empty list is tested separately because back() may not be called on it.
    if (request.settings.empty() || request.settings.size() % 2 != 0) {
        problem = "set takes PARAMETER VALUE pairs; " +
                  (request.settings.empty() ? std::string("none given")
                                            : "'" + request.settings.back() + "' has no value") +
                  " (see orvan-cli set --help)";
        return std::nullopt;
    }
    std::vector<SetPair> pairs;
    // Steps by two, name at i and value at i + 1; the even count checked above keeps i + 1 in
    // range. The first bad name or value ends the reading, so the caller gets either all pairs or
    // one reason.
    for (std::size_t i = 0; i < request.settings.size(); i += 2) {
        const std::string& name = request.settings[i];
        const auto parameter = FindParameter(name);
        if (!parameter) {
            problem = "set: no parameter '" + name + "' (see orvan-cli set --help)";
            return std::nullopt;
        }
        ParsedSetValue parsed = ParseSetValue(*parameter, request.channel, request.settings[i + 1]);
        if (!parsed.value) {
            problem = parsed.error;
            return std::nullopt;
        }
        // The order given is kept and a parameter named twice stays as two pairs, since both the
        // slope check and the sending depend on the order.
        pairs.push_back({*parameter, *parsed.value});
    }
    return pairs;
}

// Turns the page's separate family flags into one value. Linkwitz-Riley has no test of its own: it
// is the answer when neither of the other two flags is set.
CrossoverFamily PageFamily(const CrossoverSideFlags& side) {
    if (side.FamilyButterworth) {
        return CrossoverFamily::Butterworth;
    }
    return side.FamilyBessel ? CrossoverFamily::Bessel : CrossoverFamily::LinkwitzRiley;
}

// Like PageFamily for the slope flags, with 12 dB/oct as the answer when none of the flags for 6,
// 18 and 24 is set.
CrossoverSlope PageSlope(const CrossoverSideFlags& side) {
    if (side.Slope6) {
        return CrossoverSlope::Db6;
    }
    if (side.Slope18) {
        return CrossoverSlope::Db18;
    }
    return side.Slope24 ? CrossoverSlope::Db24 : CrossoverSlope::Db12;
}

// Relies on the enumerators counting up from 0 in steps of 6 dB/oct: Db6 is 0 and gives 6, Db24 is
// 3 and gives 6 * 4 = 24. Edit derives its button number from the same order.
int SlopeDbOf(CrossoverSlope slope) {
    return 6 * (static_cast<int>(slope) + 1);
}

// Low-pass and high-pass count alike here and in IsSlope, because both sections share one family
// and one slope.
bool IsFamily(const ChannelParameter& p) {
    return p.Id == ParamId::LowPassFamily || p.Id == ParamId::HighPassFamily;
}

bool IsSlope(const ChannelParameter& p) {
    return p.Id == ParamId::LowPassSlope || p.Id == ParamId::HighPassSlope;
}

// The crossover page has one family and one slope for both sections, and Linkwitz-Riley
// lacks 6 and 18 dB/oct. The pairs are checked in the order they will be sent, from what
// the page shows for the channel now, so that a refusal comes before anything is sent.
Problem CheckFamiliesAndSlopes(const CrossoverSideFlags& page, const std::vector<SetPair>& pairs) {
    // These two follow the page as the pairs would change it, so each pair is judged against the
    // state left by the ones before. With Linkwitz-Riley at 12 shown, a slope of 18 followed by
    // Butterworth is refused at the first pair, whereas Butterworth followed by 18 passes.
    CrossoverFamily family = PageFamily(page);
    CrossoverSlope slope = PageSlope(page);
    for (const SetPair& pair : pairs) {
        const std::string given = ParameterName(pair.Parameter) + " " + pair.Value.Text;
        if (IsFamily(pair.Parameter)) {
            // The new family is tested against the slope in force at this point: going to
            // Linkwitz-Riley while the slope is 18 is refused, even if a later pair would set 12.
            if (!FamilyHasSlope(pair.Value.Family, slope)) {
                return given + ": the slope is " + std::to_string(SlopeDbOf(slope)) +
                       " dB/oct, which Linkwitz-Riley lacks (it has 12 and 24); set the slope "
                       "to 12 or 24 first";
            }
            family = pair.Value.Family;
        } else if (IsSlope(pair.Parameter)) {
            if (!FamilyHasSlope(family, pair.Value.Slope)) {
                return given + ": the family is Linkwitz-Riley, which takes 12 or 24 dB/oct";
            }
            slope = pair.Value.Slope;
        }
    }
    return std::nullopt;
}

// As a user would: click the channel on, then every other selected one off (CH5 is always
// selected alone). The last click brings the crossover, tone and EQ pages to the channel.
void SelectOnly(ControlPanel& panel, int channel) {
    // A click on a selected channel would take it off, so CH1 to CH4 are clicked only when their
    // bit is clear. With CH1 and CH2 selected and CH3 wanted, the clicks are 3, 1, 2, and some
    // channel stays selected throughout.
    if (IsSubChannel(channel) || (panel.Model().ChannelMask & ChannelBit(channel)) == 0) {
        panel.ChannelClick(channel);
    }
    for (int other = 1; other <= kFourChannelCount; ++other) {
        if (other != channel && (panel.Model().ChannelMask & ChannelBit(other)) != 0) {
            panel.ChannelClick(other);
        }
    }
}

// CH1 to CH4 share one set of band switches and CH5 has its own. Bands count from 1, the arrays
// from 0, so band 8 is at index 7.
bool BandSwitchShown(const ControlPanel& panel, int channel, int band) {
    const PanelState& state = panel.State();
    return IsSubChannel(channel) ? state.EqBandOnCh5[band - 1] : state.EqBandOnCh1to4[band - 1];
}

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// The value as the panel holds it now, in the texts of show.
std::string ValueText(ControlPanel& panel, int channel, const ChannelParameter& parameter) {
    WorkingSettings& working = panel.Model().Working;
    // The switches handled here are read from the panel's live state; what is left falls through
    // to KeptValueText, which reads the working settings.
    switch (parameter.Id) {
        case ParamId::Mute:
            return OnOff(working.IsMuted(channel));
        case ParamId::EqBypass:
            return OnOff(working.LiveEqBypass(channel));
        case ParamId::EqFlat:
            return OnOff(panel.State().EqFlatShown);
        case ParamId::EqBand:
            return OnOff(BandSwitchShown(panel, channel, parameter.Band));
        default:
            break;
    }
    return KeptValueText(working, channel, parameter);
}

// Whether a switch already is as asked, so that clicking it would turn it the other way.
bool SwitchIs(ControlPanel& panel, int channel, const ChannelParameter& parameter, bool on) {
    // Mute and EQ bypass are looked up by channel, but the crossover switches come from the page,
    // which shows the selected channel. The answer is therefore right only after SelectOnly has
    // brought the page to this channel.
    const WorkingSettings& working = panel.Model().Working;
    const CrossoverPanelState& page = working.Crossover;
    switch (parameter.Id) {
        case ParamId::Mute:
            return working.Muted[channel - 1] == on;
        case ParamId::LowPassOn:
            return page.LpActive == on;
        case ParamId::HighPassOn:
            return page.HpActive == on;
        case ParamId::Subsonic:
            return page.SubsonicOn == on;
        case ParamId::EqBand:
            return BandSwitchShown(panel, channel, parameter.Band) == on;
        case ParamId::EqBypass:
            return working.EqBypass[channel - 1] == on;
        default:
            break;
    }
    // A parameter without a case counts as not yet as asked; Edit then goes on to ClickSwitch,
    // which does nothing for it.
    return false;
}

// Each click toggles, so the caller must have asked SwitchIs first. Only the mute click names its
// channel; the others act on what the panel has selected.
void ClickSwitch(ControlPanel& panel, int channel, const ChannelParameter& parameter) {
    switch (parameter.Id) {
        case ParamId::Mute:
            panel.MuteClick(channel);
            break;
        case ParamId::LowPassOn:
            panel.LowPassClick();
            break;
        case ParamId::HighPassOn:
            panel.HighPassClick();
            break;
        case ParamId::Subsonic:
            panel.SubsonicClick();
            break;
        case ParamId::EqBand:
            panel.BandClick(parameter.Band);
            break;
        case ParamId::EqBypass:
            panel.EqBypassClick();
            break;
        default:
            break;
    }
}

int FamilyButton(CrossoverFamily family) {
    switch (family) {
        case CrossoverFamily::Butterworth:
            return kFamilyButterworth;
        case CrossoverFamily::Bessel:
            return kFamilyBessel;
        case CrossoverFamily::LinkwitzRiley:
            break;
    }
    return kFamilyLinkwitzRiley;
}

// Makes one edit on the panel. False when nothing was sent because the switch already was
// as asked.
bool Edit(ControlPanel& panel, int channel, const SetPair& pair, Problem& problem) {
    const ChannelParameter& parameter = pair.Parameter;
    switch (ValueKindOf(parameter)) {
        case ValueKind::Number: {
            // Typed into the edit box and entered, as the window's user does it.
            const EditField* field = FieldFor(parameter, channel);
            // Focus has to come before the typed value, because ApplyTypedValue is told no field.
            // A parameter without a field for this channel, or a box that refuses the focus, ends
            // here before anything is typed.
            if (field == nullptr || !panel.FocusEditBox(field->EditId)) {
                problem = ParameterName(parameter) + ": the panel does not offer it for " +
                          ChannelName(channel);
                return false;
            }
            panel.ApplyTypedValue(pair.Value.Text);
            return true;
        }
        case ValueKind::Family:
            panel.FamilyClick(FamilyButton(pair.Value.Family));
            return true;
        case ValueKind::Slope:
            // The slope buttons count from 1 and the enumerators from 0, so Db12, which is 1,
            // presses button 2.
            panel.SlopeClick(static_cast<int>(pair.Value.Slope) + 1);
            return true;
        case ValueKind::On:
            // EQ FLAT lit already: the first click only puts the indicator out.
            if (panel.State().EqFlatShown) {
                panel.EqFlatClick();
            }
            panel.EqFlatClick();
            return true;
        case ValueKind::OnOff:
            break;
    }
    // Only on/off switches get this far. Asking for "on" when the switch is on returns false
    // without a click, and SendPair then reports that nothing was sent.
    if (SwitchIs(panel, channel, parameter, pair.Value.On)) {
        return false;
    }
    ClickSwitch(panel, channel, parameter);
    return true;
}

}  // namespace

// The address is looked up before the kind, so KindOf is asked only about an amplifier that was
// found. Channel 0 stands for no particular channel and skips the last test, as get ADDRESS needs.
std::optional<std::string> TargetProblem(const AmpModel& model, int address, int channel) {
    const std::vector<int> found = FoundAddresses(model);
    if (std::ranges::find(found, address) == found.end()) {
        return "no amplifier at address " + std::to_string(address) + " (found: " + AmpList(found) +
               ")";
    }
    const AmpKind kind = model.KindOf(address);
    const std::vector<int> channels = ChannelsOf(kind);
    if (channels.empty()) {
        return AmpName(address) + " is of a kind this program does not know";
    }
    if (channel != 0 && std::ranges::find(channels, channel) == channels.end()) {
        return AmpName(address) + " (" + KindWords(kind) + ") has no " + ChannelName(channel) +
               " (it has " + ChannelRange(kind) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> CheckGetSetArguments(const CliRequest& request) {
    if (request.command == CliCommand::Get) {
        if (request.parameter.empty()) {
            return std::nullopt;
        }
        const auto parameter = FindParameter(request.parameter);
        if (!parameter) {
            return "get: no parameter '" + request.parameter + "' (see orvan-cli set --help)";
        }
        // Get prints what was read back from the amplifier, so a parameter it does not keep has no
        // value to show and is refused before the link is opened.
        if (!IsKept(*parameter)) {
            return "get: " + request.parameter +
                   " is not a value the amplifier keeps; get ADDRESS CHANNEL shows what it does";
        }
        return ChannelRefusal(*parameter, request.channel);
    }
    if (request.command == CliCommand::Set) {
        std::string problem;
        // Run only for its reason; the pairs are dropped and SetValues reads them again once the
        // amplifiers are known.
        if (!ReadPairs(request, problem)) {
            return problem;
        }
    }
    return std::nullopt;
}

std::optional<std::string> GetValues(const CliRequest& request, const AmpModel& model,
                                     std::ostream& out) {
    if (auto problem = TargetProblem(model, request.address, request.channel)) {
        return problem;
    }
    // Without CHANNEL the request holds 0, which here means each channel of that kind of
    // amplifier.
    const std::vector<int> channels = request.channel != 0
                                          ? std::vector<int>{request.channel}
                                          : ChannelsOf(model.KindOf(request.address));
    const auto parameter = FindParameter(request.parameter);
    if (!request.json) {
        if (parameter) {
            out << KeptValueText(model.Record(request.address), request.channel, *parameter)
                << '\n';
        } else {
            out << SettingsText(model, request.address, channels);
        }
        return std::nullopt;
    }
    // The shape of show --json, so that one reader serves both.
    nlohmann::ordered_json amplifier = SettingsJson(model, request.address, channels);
    if (parameter) {
        // PARAMETER comes after CHANNEL on the command line, so a parameter implies a single
        // channel and index 0 is the one asked for.
        nlohmann::ordered_json& channel = amplifier["channels"][0];
        channel = PickParameterJson(channel, *parameter);
    }
    const nlohmann::ordered_json document = {
        {"format_version", kJsonFormatVersion},
        {"amplifiers", nlohmann::ordered_json::array({amplifier})},
        {"unknown", nlohmann::ordered_json::array()}};
    out << document.dump(2) << '\n';
    return std::nullopt;
}

namespace {

// Sends one pair as the panel's edit, and tells it once its frames went out: "AMP-1 CH3
// gain: -3 → -6", or why not.
Problem SendPair(ControlPanel& panel, const DeviceLink& link, const LinkMark& mark,
                 const std::string& where, int channel, const SetPair& pair, std::ostream& out) {
    // Has to be read before Edit, which changes the very state it is taken from.
    const std::string before = ValueText(panel, channel, pair.Parameter);
    Problem failed;
    // False covers both a failed edit and a switch already as asked; the text in failed tells them
    // apart and is looked at first.
    const bool sent = Edit(panel, channel, pair, failed);
    if (failed) {
        return failed;
    }
    // A value is told as set only once its frames went out.
    if (auto why = ShortfallSince(link, mark)) {
        return "set: " + where + " " + ParameterName(pair.Parameter) + " not fully sent: " + *why;
    }
    out << where << " " << ParameterName(pair.Parameter) << ": " << before;
    if (sent) {
        out << kArrow << ValueText(panel, channel, pair.Parameter);
        // Under EQ BYPASS the panel keeps a band value and sends it when the bypass
        // ends, which it cannot within this run: the amplifier does not get it.
        if (IsBandValue(pair.Parameter.Id) && panel.Model().Working.LiveEqBypass(channel)) {
            out << " (the EQ is bypassed; not sent)";
        }
        out << '\n';
    } else {
        out << " (already; nothing sent)\n";
    }
    return std::nullopt;
}

}  // namespace

// Each refusal up to the family and slope check comes before the first edit and says that nothing
// was sent. Pairs are then sent one at a time, so a failure part way leaves the earlier ones in
// effect on the amplifier, with their lines already printed.
std::optional<std::string> SetValues(const CliRequest& request, DeviceLink& link,
                                     const OperationUi& ui, std::ostream& out) {
    const int address = request.address;
    const int channel = request.channel;
    if (auto problem = TargetProblem(link.Model(), address, channel)) {
        return *problem + "; nothing was sent";
    }
    std::string problem;
    const auto pairs = ReadPairs(request, problem);
    if (!pairs) {
        return problem + "; nothing was sent";
    }
    // The panel of the window, started on the amplifiers as read back.
    Dispatcher dispatcher(link);
    ControlPanel panel(link, dispatcher);
    panel.BuildPages();
    panel.SelectAmplifier(address);
    // Must precede the check below, which reads family and slope from the crossover page and would
    // otherwise judge them by another channel.
    SelectOnly(panel, channel);
    if (auto refused = CheckFamiliesAndSlopes(panel.Model().Working.Crossover.First(), *pairs)) {
        return *refused + "; nothing was sent";
    }
    const std::string where = AmpName(address) + " " + ChannelName(channel);
    // Taken once, before the first edit, and used for each pair and for the store, so a shortfall
    // is measured over everything sent since then.
    const LinkMark mark = MarkLink(link);
    for (const SetPair& pair : *pairs) {
        if (auto problem = SendPair(panel, link, mark, where, channel, pair, out)) {
            return problem;
        }
    }
    if (!request.store) {
        out << "set: sent to " << where << "; not stored (--store stores it)\n";
        return std::nullopt;
    }
    if (!SaveToAmplifiers(link, link.Model(), ui)) {
        return std::nullopt;
    }
    if (auto why = ShortfallSince(link, mark)) {
        return "set: sent to " + where + " but not fully stored: " + *why;
    }
    // Storing is not limited to the amplifier that was set, hence the list of all those found.
    out << "set: sent to " << where << " and stored in the memory of "
        << AmpList(FoundAddresses(link.Model())) << '\n';
    return std::nullopt;
}

}  // namespace orvan
