/*
 * Reads back what an operation did and turns the outcome into printed lines and, on failure, a
 * closing reason for the caller. WrittenCheck logs register writes from its construction on, so it
 * must exist before the operation starts; Run then checks that log against the amplifiers.
 * VerifyStore needs no log, because it compares the settings held in the model with a fresh read.
 * Both return no value when they have no failure to report.
 */
#include "cli/verify_command.h"

#include <vector>

#include "cli/amp_report.h"
#include "link/amplifier_check.h"
#include "link/bulk_operations.h"
#include "link/link_failures.h"
#include "link/write_check.h"
#include "panel/held_differences.h"
#include "panel/stored_state.h"

namespace orvan {
namespace {

constexpr const char* kPrefix = "orvan-cli: verify: ";

// The bar follows the reads: done of planned, in percent.
class CheckBar {
  public:
    explicit CheckBar(ProgressWindow& progress) : progress_(progress) {
        progress_.Open();
        progress_.SetText(ProgressWindow::kStepLine, "Verifying what was sent");
    }
    ~CheckBar() { progress_.Close(); }
    CheckBar(const CheckBar&) = delete;
    CheckBar& operator=(const CheckBar&) = delete;

    // Steps the window until it has caught up with the reads. One of three gives 33 percent,
    // rounded down, so 100 is not shown before done reaches planned. Nothing planned counts as
    // 100, which also avoids a division by zero.
    void Show(std::size_t done, std::size_t planned) {
        const int percent = planned == 0 ? 100 : static_cast<int>(done * 100 / planned);
        while (shown_ < percent && shown_ < 100) {
            shown_ = progress_.Step() + 1;
            progress_.SetText(ProgressWindow::kPercentLine, std::to_string(shown_) + "%");
        }
    }

  private:
    ProgressWindow& progress_;
    int shown_ = 0;
};

}  // namespace

WrittenCheck::WrittenCheck(DeviceLink& link, bool enabled) : link_(link), enabled_(enabled) {
    if (enabled_) {
        link_.SetWriteLog(&log_);
    }
}

// The link was given a pointer to log_, which dies with this object, so the pointer must be taken
// off the link here.
WrittenCheck::~WrittenCheck() {
    if (enabled_) {
        link_.SetWriteLog(nullptr);
    }
}

std::optional<std::string> WrittenCheck::Run(const std::string& command, ProgressWindow& progress,
                                             std::ostream& out, std::ostream& err,
                                             bool storeAgain) {
    if (!enabled_) {
        return std::nullopt;
    }
    // Copied before the check starts: log_ is still attached while CheckWrites may send registers
    // again, and the list being checked must not change meanwhile.
    const std::vector<RegisterWrite> writes = log_.Writes();
    WriteCheck check;
    {
        // The inner scope closes the bar window before any result is printed.
        CheckBar bar(progress);
        check = CheckWrites(link_, writes, [&bar](std::size_t done, std::size_t planned) {
            bar.Show(done, planned);
        });
    }
    // A lost link ends the run before anything is stored again or listed. With 40 checked and 6
    // unchecked the reason reads "after 40 of 46 registers were read back".
    if (check.Unchecked > 0) {
        return command + ": the link was lost after " + std::to_string(check.Checked) + " of " +
               Counted(check.Checked + check.Unchecked, "register", "registers") +
               " were read back";
    }
    // This comes before the differences are reported, so an amplifier that took some corrections
    // stores them even when other registers still differ.
    if (storeAgain && check.SentAgain > 0) {
        // What was sent once more is live but not yet in the amplifier's memory.
        for (int address : check.SentAgainTo) {
            SaveToAmpMemory(link_, link_.Model(), address);
        }
    }
    for (const RegisterCheck& wrong : check.Differing) {
        err << kPrefix << CheckText(wrong) << '\n';
    }
    if (!check.Differing.empty()) {
        const std::size_t n = check.Differing.size();
        return command + ": " + Counted(n, "register differs", "registers differ") +
               " from what was sent after one retry";
    }
    if (check.Checked == 0) {
        out << "verify: no register was written, none to read back\n";
        return std::nullopt;
    }
    out << "verify: " << Counted(check.Checked, "register", "registers")
        << " read back, all as sent";
    if (check.SentAgain > 0) {
        out << " (" << check.SentAgain << " only after "
            << (check.SentAgain == 1 ? "it was" : "they were") << " sent once more"
            << (storeAgain ? " and stored again" : "") << ")";
    }
    out << '\n';
    return std::nullopt;
}

std::optional<std::string> VerifyStore(DeviceLink& link, StatusWindow& status, std::ostream& out,
                                       std::ostream& err) {
    // The values to compare with are taken from the model before the amplifiers are read again.
    // The entry for AMP-1 is at index 0.
    const HeldRecords shown = HeldSettings(link.Model());
    const AmplifierCheck check = CheckAmplifiers(link, link.Model(), status, shown);
    if (!check.Complete) {
        return std::string("store: the link was lost before every amplifier was read back");
    }
    std::size_t differing = 0;
    std::vector<int> unread;
    std::vector<int> read;
    for (const AmplifierFinding& found : check.Amplifiers) {
        // An amplifier with a failed read is not compared at all, and it is left out of the
        // closing "read back" line.
        if (found.FailedReads > 0) {
            err << kPrefix << "AMP-" << found.Address << " could not be read back whole ("
                << Counted(found.FailedReads, "register read", "register reads") << " failed)\n";
            unread.push_back(found.Address);
            continue;
        }
        read.push_back(found.Address);
        const AmpRecord& before = shown[static_cast<std::size_t>(found.Address - 1)];
        for (const HeldDifference& difference : DescribeHeldDifferences(found, before)) {
            err << kPrefix << "AMP-" << difference.Address << " " << difference.Setting << ": "
                << difference.Shown << " before the store, reads " << difference.Held << '\n';
            ++differing;
        }
    }
    // A difference outranks an unread amplifier in the returned reason; the lines for both are
    // already on err by now.
    if (differing > 0) {
        return "store: " + Counted(differing, "setting does", "settings do") +
               " not read back as before the store";
    }
    if (!unread.empty()) {
        return "store: " + AmpList(unread) + " could not be verified";
    }
    out << "verify: " << AmpList(read) << " read back after the store, every setting as before\n";
    return std::nullopt;
}

}  // namespace orvan
