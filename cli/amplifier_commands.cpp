/*
 * Carries out each command that works on the amplifiers, after they have been found and read back
 * into the model of the DeviceCommand. A run that depends on held values first asks NotReadBack,
 * then marks the link where it reports through Outcome, calls the operation, and last turns what
 * went wrong into one line of text. An empty Problem means the command was done; a text means it
 * was not, even when part of the work took effect. The mark has to be taken before the first
 * transfer, since the shortfall is counted from it.
 */
#include "cli/amplifier_commands.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/amp_report.h"
#include "cli/diff_command.h"
#include "cli/get_set_command.h"
#include "cli/measure_command.h"
#include "files/apply_settings.h"
#include "files/slot_commands.h"
#include "files/zov_file.h"
#include "link/bulk_operations.h"
#include "link/link_failures.h"
#include "link/link_outcome.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// Writes what was read although some amplifiers failed. It works on a copy of the model, so the
// command's own model still holds the incomplete records afterwards.
Problem DumpPartly(DeviceCommand& c) {
    std::error_code error;
    // An error while looking counts as "exists": the file is written only when it is certain that
    // nothing is there to be replaced.
    if (fs::exists(c.Request().file, error) || error) {
        return "dump --partial: " + c.Request().file +
               " exists; --partial writes only a file that does not exist yet";
    }
    // The amplifiers that were not read whole are written as absent, so that nothing in
    // the file passes for read that was not.
    AmpModel partial = c.Model();
    const std::vector<int> unread = IncompleteAddresses(c.Model(), c.Session().DiscoveryFailures());
    for (int address : unread) {
        // The mask bit comes from the address nibble of the table entry, so it has to be read
        // before the entry is set to 0 below. Nibble 3 clears bit 2, that is 1u << 2, and leaves
        // the other amplifiers' bits alone.
        const int nibble = partial.AmpTable[address] & kIdentityAddressNibble;
        partial.AddressMask &= ~(1u << (nibble - 1));
        partial.ResetRecord(address);
        partial.AmpTable[address] = 0;
    }
    if (!SaveSettingsFile(partial, c.Request().file)) {
        return "cannot write " + c.Request().file;
    }
    // Asked of the trimmed copy, so the message names just the amplifiers whose values are in the
    // file.
    const std::vector<int> saved = FoundAddresses(partial);
    if (unread.empty()) {
        c.Out() << "dump: " << AmpList(saved) << " read back and saved to " << c.Request().file
                << '\n';
        return std::nullopt;
    }
    // The file has been written here, yet a text is returned so that the run does not pass for a
    // complete dump. With AMP-1 saved and AMP-3 unread it reads "dump: AMP-1 saved to car.zov;
    // AMP-3 not read back whole and left out".
    return "dump: " + (saved.empty() ? std::string("no amplifier") : AmpList(saved)) +
           " saved to " + c.Request().file + "; " + AmpList(unread) +
           " not read back whole and left out";
}

// Shared body of reset and link, which differ in the operation, the texts and the need for values
// read back. A reset skips the read-back check because it does not start from the held values.
Problem OnAmplifier(DeviceCommand& c, bool linkChannels) {
    const int address = c.Request().address;
    const std::vector<int> found = FoundAddresses(c.Model());
    if (std::ranges::find(found, address) == found.end()) {
        return "no amplifier at address " + std::to_string(address) + " (found: " + AmpList(found) +
               ")";
    }
    // Linking copies channel 1 as it was read back to every other channel.
    if (linkChannels) {
        if (auto problem = c.NotReadBack({address})) {
            return problem;
        }
    }
    // Neither operation below is given an address, so the model has to be switched to the
    // requested amplifier first.
    SwitchToAmplifierModel(c.Model(), address);
    const LinkMark mark = MarkLink(c.Link());
    if (linkChannels) {
        LinkAllChannels(c.Link(), c.Model(), c.Ui());
    } else {
        FactoryDefault(c.Link(), c.Model(), c.Ui());
    }
    // A message raised on the way ends the run before the link is judged; just the first one is
    // passed on.
    if (!c.Questions().Messages().empty()) {
        return "link: " + c.Questions().Messages().front();
    }
    if (auto problem = c.Answered()) {
        return problem;
    }
    const std::string amp = "AMP-" + std::to_string(address);
    return linkChannels
               ? c.Outcome(mark, "link: channel 1 of " + amp + " copied to every channel and sent",
                           "link: channel 1 of " + amp + " not fully copied")
               : c.Outcome(mark, "reset: " + amp + " set to factory defaults and sent",
                           "reset: " + amp + " factory defaults not fully sent");
}

}  // namespace

Problem ScanAmplifiers(DeviceCommand& c) {
    // The list comes from the presence replies, which the read-back failures do not
    // touch; those are told, and make the run fail, after it.
    if (c.Request().json) {
        c.Out() << ScanJson(c.Model(), c.Link().RemotePresent).dump(2) << '\n';
    } else {
        c.Out() << ScanText(c.Model(), c.Link().RemotePresent);
    }
    // Asked after the list is out, so stdout is complete, and with --json still one whole
    // document, when the run fails.
    const std::vector<int> unread = IncompleteAddresses(c.Model(), c.Session().DiscoveryFailures());
    if (unread.empty()) {
        return std::nullopt;
    }
    // With AMP-2 and AMP-3 incomplete this gives "scan: AMP-2, AMP-3 were found but not read back
    // whole".
    return "scan: " + AmpList(unread) + (unread.size() == 1 ? " was" : " were") +
           " found but not read back whole";
}

Problem DumpAmplifiers(DeviceCommand& c) {
    if (c.Request().partial) {
        return DumpPartly(c);
    }
    // A file of values some of which were never read would pass for what the amplifiers
    // hold, and it would replace a good one: the file is left as it is.
    if (auto problem = c.NotReadBack(FoundAddresses(c.Model()))) {
        return *problem + "; --partial writes the others to a new file";
    }
    // Reached only when every amplifier found was read back, so the file holds no value that was
    // not read.
    if (!SaveSettingsFile(c.Model(), c.Request().file)) {
        return "cannot write " + c.Request().file;
    }
    c.Out() << "dump: " << AmpList(FoundAddresses(c.Model())) << " read back and saved to "
            << c.Request().file << '\n';
    return std::nullopt;
}

Problem ApplyFile(DeviceCommand& c) {
    const LinkMark mark = MarkLink(c.Link());
    // The file as it was checked before the link was opened.
    const std::optional<ProfileDocument>& settings = c.Checked().settings;
    // CheckFileToSend fills these settings before the link is opened. Without them nothing is sent
    // and the command's own "not sent" text is returned.
    if (!settings) {
        return c.NotDoneText();
    }
    KeepOnModel(c.Model(), ApplySettingsFile(c.Link(), c.Model(), c.Ui(), *settings, true, 0));
    // Asked before Outcome, so that a link that gave no answer is reported as such and not as a
    // file partly sent.
    if (auto problem = c.Answered()) {
        return problem;
    }
    return c.Outcome(
        mark, "apply: " + c.Request().file + " sent to " + AmpList(FoundAddresses(c.Model())),
        "apply: " + c.Request().file + " not fully sent");
}

Problem StoreSettings(DeviceCommand& c) {
    const LinkMark mark = MarkLink(c.Link());
    // Sends no values of its own choosing: each amplifier keeps what it holds, and the result is
    // judged by the transfers since the mark.
    SaveToAmplifiers(c.Link(), c.Model(), c.Ui());
    if (auto problem = c.Answered()) {
        return problem;
    }
    return c.Outcome(
        mark, "store: settings stored in the memory of " + AmpList(FoundAddresses(c.Model())),
        "store: settings not fully stored");
}

Problem SaveSlot(DeviceCommand& c) {
    if (!c.Link().RemotePresent) {
        return std::string("no DORVEX remote controller answered");
    }
    // The slot and its file are made of the values read back.
    if (auto problem = c.NotReadBack(FoundAddresses(c.Model()))) {
        return problem;
    }
    // Marked after the read-back check and before the save, so failures during discovery are not
    // blamed on the slot.
    const LinkMark mark = MarkLink(c.Link());
    SaveConfigCommand(c.Link(), c.Ui(), c.Request().slot);
    if (auto problem = c.Answered()) {
        return problem;
    }
    const std::string slot = std::to_string(c.Request().slot);
    const std::string file = SlotFilePath(c.Request().slot).string();
    // By now the file is on disk, so a shortfall is worded as a save that reached the file but not
    // fully the controller.
    if (auto why = ShortfallSince(c.Link(), mark, false)) {
        return "slot save: config " + slot + " saved to " + file +
               " but not fully to the remote controller: " + *why;
    }
    // Looked at a second time because the controller can fall silent during the transfer, after
    // the check at the top has passed.
    if (!c.Link().RemotePresent) {
        return "the remote controller stopped answering; config " + slot + " is incomplete";
    }
    return c.Outcome(mark,
                     "slot save: config " + slot + " of " + AmpList(FoundAddresses(c.Model())) +
                         " saved to " + file + " and the remote controller",
                     "slot save: config " + slot + " not fully saved");
}

Problem ReadSlot(DeviceCommand& c) {
    if (!c.Link().RemotePresent) {
        return std::string("no DORVEX remote controller answered");
    }
    const LinkMark mark = MarkLink(c.Link());
    // The refusal is kept and not returned at once: the link's shortfall is looked at first, as it
    // may be the cause. A refusal with no shortfall is passed on as it stands.
    const Problem refused = ReadConfigCommand(c.Link(), c.Ui(), c.Request().slot);
    const std::string slot = std::to_string(c.Request().slot);
    // A refusal because the controller gave no answer is the lost link's doing.
    if (auto why = ShortfallSince(c.Link(), mark, false)) {
        return "slot read: config " + slot + " not fully read and sent: " + *why;
    }
    if (refused) {
        return refused;
    }
    if (auto problem = c.Answered()) {
        return problem;
    }
    // No transfer has to have failed for this: the amplifiers were sent values, but some came from
    // the slot's file instead of the controller, which the user has to know.
    if (!c.Link().RemotePresent) {
        return "the remote controller stopped answering; where it gave nothing the amplifiers "
               "got the values of " +
               SlotFilePath(c.Request().slot).string();
    }
    return c.Outcome(mark,
                     "slot read: config " + slot + " sent to " + AmpList(FoundAddresses(c.Model())),
                     "slot read: config " + slot + " not fully sent");
}

Problem ResetAmplifier(DeviceCommand& c) {
    return OnAmplifier(c, false);
}

Problem LinkChannels(DeviceCommand& c) {
    return OnAmplifier(c, true);
}

Problem GetOnLink(DeviceCommand& c) {
    // Only the requested amplifier has to be read whole; a failure on AMP-2 does not stop "get 1
    // 3".
    if (auto problem = c.NotReadBack({c.Request().address})) {
        return problem;
    }
    return GetValues(c.Request(), c.Model(), c.Out());
}

Problem SetOnLink(DeviceCommand& c) {
    // Every group set sends carries the channel's other values as read back.
    if (auto problem = c.NotReadBack({c.Request().address})) {
        return problem;
    }
    // SetValues prints its own report, so there is no mark or Outcome here; after it the link has
    // to have answered before the values are verified.
    if (auto problem = SetValues(c.Request(), c.Link(), c.Ui(), c.Out())) {
        return problem;
    }
    if (auto problem = c.Answered()) {
        return problem;
    }
    return c.Verified();
}

Problem DiffOnLink(DeviceCommand& c) {
    // Every amplifier found takes part in the comparison, so one incomplete record stops it:
    // values never read would show up as differences.
    if (auto problem = c.NotReadBack(FoundAddresses(c.Model()))) {
        return problem;
    }
    // Differences are not a Problem. They are told through DifferFound, which keeps them apart
    // from trouble in the exit status.
    return DiffWithAmplifiers(c.Request(), c.Model(), c.Out(), c.DifferFound());
}

Problem MeasureOnLink(DeviceCommand& c) {
    // The sweep starts from the channel's high-pass as read back.
    if (auto problem = c.NotReadBack({c.Request().tuning.address})) {
        return problem;
    }
    return RunMeasure(c.Request(), c.Session(), c.Out());
}

}  // namespace orvan
