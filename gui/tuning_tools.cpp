/*
 * Runs the dialogs and windows that work on the settings the main window shows: distance delays,
 * filter import, the read-back check, channel measurement and the response window. Edits from the
 * delay dialog, the import dialog and the response window meet in ApplyEdit, which leaves the
 * focused edit box and then hands a named change to the panel through the operation runner.
 * Dialogs open without blocking, so their handlers run after the opening method has returned and
 * capture copies of what they need. The measuring tool and the response window are made on first
 * use and kept; each reaches the other through MeasureTool and ShowResponse.
 */
#include "gui/tuning_tools.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include "files/filter_import.h"
#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/measure_channels.h"
#include "gui/operation_runner.h"
#include "gui/panel_surface.h"
#include "gui/program_settings.h"
#include "gui/response_window.h"
#include "gui/tuning_dialogs.h"
#include "gui/verify_dialog.h"
#include "link/amplifier_check.h"
#include "link/bulk_operations.h"
#include "model/amp_kind.h"
#include "panel/field_values.h"
#include "panel/held_differences.h"
#include "panel/stored_state.h"

namespace orvan {

namespace {

// A step's name as the first word of a message: "time alignment" -> "Time alignment".
std::string Capitalised(std::string name) {
    // Only a plain a to z is raised, by its distance from 'a'; an empty name or one that starts
    // otherwise comes back unchanged, and the rest of the name keeps its case, so "import filters
    // CH3" gives "Import filters CH3".
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') {
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    }
    return name;
}

// What the check found, amplifier by amplifier: where they hold other values than the
// window shows, the amplifiers that could not be compared, and those that hold it all.
struct CheckReport {
    std::vector<HeldDifference> differences;
    std::vector<std::string> notes;
    std::vector<int> held;
};

// Puts each amplifier of the check in exactly one place: a note when a read failed, held when
// nothing differs, otherwise its differences. The findings and the shown records must come from
// the same check, or old values would be compared with new ones.
CheckReport ReportOf(const AmplifierCheck& check, const HeldRecords& shown) {
    CheckReport report;
    for (const AmplifierFinding& found : check.Amplifiers) {
        // One failed read is enough to leave the whole amplifier out, since a partial read-back
        // can prove neither a match nor a difference.
        if (found.FailedReads > 0) {
            report.notes.push_back(
                "AMP-" + std::to_string(found.Address) + " could not be read back whole (" +
                std::to_string(found.FailedReads) +
                (found.FailedReads == 1 ? " register read" : " register reads") +
                " failed) and was not compared; check the cable and read again.");
            continue;
        }
        // Addresses count from 1 and the records from 0, so AMP-1 is compared with shown[0]; an
        // address of 0 would index far out of range.
        const std::vector<HeldDifference> own =
            DescribeHeldDifferences(found, shown[static_cast<std::size_t>(found.Address - 1)]);
        if (own.empty()) {
            report.held.push_back(found.Address);
        }
        report.differences.insert(report.differences.end(), own.begin(), own.end());
    }
    return report;
}

// Told when nothing differs: the notes, a line each, then which amplifiers hold it all.
std::string NothingDiffersText(const CheckReport& report) {
    std::string text;
    for (const std::string& note : report.notes) {
        text += note + "\n";
    }
    // With no amplifier held, the last note's line break is cut off. With no notes either, the
    // length wraps round to the largest value, which substr takes as "to the end", and the text
    // stays empty.
    return report.held.empty() ? text.substr(0, text.size() - 1) : text + AllHeldText(report.held);
}

}  // namespace

std::string AllHeldText(const std::vector<int>& addresses) {
    std::string list;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // The last name is joined by "and", those before it by commas: 1, 2 and 4 give "AMP-1,
        // AMP-2 and AMP-4 were read back and hold", while 3 alone gives "AMP-3 was read back and
        // holds".
        const char* separator = i == 0 ? "" : i + 1 == addresses.size() ? " and " : ", ";
        list += separator + std::string("AMP-") + std::to_string(addresses[i]);
    }
    return list + (addresses.size() == 1 ? " was" : " were") + " read back and " +
           (addresses.size() == 1 ? "holds" : "hold") + " every setting the window shows.";
}

TuningTools::TuningTools(Questions& questions, LinkSession& session, Dispatcher& dispatcher,
                         ControlPanel& panel, MainWindow& window, DotsWindow& dots,
                         OperationRunner& runner, Hooks hooks)
    : questions_(questions),
      session_(session),
      dispatcher_(dispatcher),
      panel_(panel),
      window_(window),
      dots_(dots),
      runner_(runner),
      hooks_(std::move(hooks)) {}

TuningTools::~TuningTools() {
    // A run goes before the panel and the link it talks to; the response window's end is no
    // hide the user made, and its place is not taken.
    measureTool_.reset();
    // Without its filter the window can still go through a hide while being destroyed, but
    // eventFilter no longer hears of it and the stored position stays as it was.
    if (response_) {
        response_->removeEventFilter(this);
    }
}

void TuningTools::ApplyEdit(const std::string& name,
                            const std::function<void(WorkingSettings&)>& change) {
    hooks_.LeaveEditBox();
    // The inner function refers to the caller's name and change, so it is valid only while this
    // call lasts and must not be kept for later.
    runner_.RunPanelCommand(Capitalised(name),
                            [this, &name, &change] { panel_.ApplyEdit(name, change); });
}

std::uint8_t TuningTools::ChannelsShown() const {
    const AmpModel& model = session_.Model();
    // An available-channels mask of zero counts as not known; the channels then follow from the
    // kind of the amplifier at the current address.
    return model.AvailableChannels != 0 ? model.AvailableChannels
                                        : AvailableChannelsFor(model.KindOf(model.CurrentAddress));
}

TimeAlignmentDialog* TuningTools::OpenTimeAlignment() {
    // A closed dialog may not be deleted yet.
    if (alignmentDialog_ && alignmentDialog_->isVisible()) {
        alignmentDialog_->raise();
        return AlignmentDialog();
    }
    auto* dialog = new TimeAlignmentDialog(ChannelsShown(), &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetApplyHandler([this](const std::vector<ChannelDelay>& delays) {
        ApplyEdit("time alignment", [&delays](WorkingSettings& working) {
            // A delay without a code leaves that channel's present value alone. All channels
            // change inside one ApplyEdit, so they reach the panel as a single named step.
            for (const ChannelDelay& delay : delays) {
                // Channel 5 has a phase control, which distances do not set.
                if (delay.DelayCode && delay.Channel >= 1 && delay.Channel <= kFourChannelCount) {
                    working.Channel(delay.Channel).Delay_Time =
                        static_cast<std::uint8_t>(*delay.DelayCode);
                }
            }
        });
    });
    alignmentDialog_ = dialog;
    dialog->open();
    return dialog;
}

TimeAlignmentDialog* TuningTools::AlignmentDialog() const {
    return static_cast<TimeAlignmentDialog*>(alignmentDialog_.data());
}

void TuningTools::ImportFilters() {
    std::optional<std::filesystem::path> path;
    if (chooseFilters_) {
        path = chooseFilters_();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            &window_, QStringLiteral("Import filters"), QDir::currentPath(),
            QStringLiteral("Filter settings (*.txt *.cfg);;All files (*)"));
        // An empty name means the user cancelled the file dialog, and nothing is imported or told.
        if (!chosen.isEmpty()) {
            path = std::filesystem::path(chosen.toStdString());
        }
    }
    if (path) {
        ImportFiltersFrom(*path);
    }
}

FilterImportDialog* TuningTools::ImportFiltersFrom(const std::filesystem::path& path) {
    const AmpModel& model = session_.Model();
    // Only a channel both selected and shown counts. With several selected, the lowest one takes
    // the filters; 0 means there is none.
    const int channel = LowestChannel(model.ChannelMask & ChannelsShown());
    if (channel == 0) {
        questions_.Inform("Orvan",
                          "No filters were imported: select the channel to take them "
                          "first.");
        return nullptr;
    }
    ImportedFilters imported = ReadFilterFile(path, model.Working.Channel(channel), channel);
    if (!imported.Settings) {
        questions_.Inform("Orvan", "No filters were imported. " + imported.Error);
        return nullptr;
    }
    // An earlier import dialog is dismissed only now that the new file has been read, so a file
    // that fails leaves it open.
    if (importDialog_ && importDialog_->isVisible()) {
        importDialog_->reject();
    }
    auto* dialog = new FilterImportDialog(
        imported, channel, QString::fromStdString(path.filename().string()), &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The channel and the settings are copied into the handler: the import goes to the channel
    // selected when the file was read, even if the selection changes while the dialog is open.
    dialog->SetApplyHandler([this, channel, settings = *imported.Settings] {
        ApplyEdit("import filters CH" + std::to_string(channel),
                  [channel, &settings](WorkingSettings& working) {
                      // Just the bands, the EQ status and the tone are taken over; the channel's
                      // other settings, its delay among them, stay as they are at the moment of
                      // applying.
                      ChannelSettings& target = working.Channel(channel);
                      target.Bands = settings.Bands;
                      target.EQ_Status = settings.EQ_Status;
                      target.Tone = settings.Tone;
                  });
    });
    importDialog_ = dialog;
    dialog->open();
    return dialog;
}

FilterImportDialog* TuningTools::ImportDialog() const {
    return static_cast<FilterImportDialog*>(importDialog_.data());
}

// Returns a dialog only when a complete check found differences; every other outcome gives null,
// usually after a message.
VerifyDialog* TuningTools::VerifyAmplifiers() {
    hooks_.LeaveEditBox();
    // What the panel still has to send goes first: the window already shows it.
    dispatcher_.Flush();
    // What live edits left untold belongs to them, not to the check.
    runner_.TellLive();
    if (runner_.Offline()) {
        questions_.Inform("Orvan", kVerifyOffline);
        return nullptr;
    }
    DeviceLink& link = session_.Link();
    // One snapshot serves both the check and the report, so the amplifiers are judged against the
    // settings as they stood before the reading began.
    const HeldRecords shown = HeldSettings(session_.Model());
    // The mark has to be taken before the check reads anything, because the shortfall message
    // below is worked out from it.
    const LinkMark mark = MarkLink(link);
    const AmplifierCheck check =
        runner_.RunQuietly([&] { return CheckAmplifiers(link, session_.Model(), dots_, shown); });
    hooks_.RefreshControls();
    window_.Surface().update();
    if (!check.Complete) {
        // A lost link is told once, as for any operation; what was read of the amplifiers
        // is not all of it.
        if (const std::optional<std::string> lost =
                runner_.ShortfallMessage("Verify amplifiers", mark)) {
            questions_.Inform(kOrvanCaption, *lost);
        }
        return nullptr;
    }
    const CheckReport report = ReportOf(check, shown);
    // Notes about amplifiers that were not compared are not lost either way: here they go into the
    // message, otherwise into the dialog beside the differences.
    if (report.differences.empty()) {
        questions_.Inform("Orvan", NothingDiffersText(report));
        return nullptr;
    }
    if (verifyDialog_ && verifyDialog_->isVisible()) {
        verifyDialog_->reject();
    }
    auto* dialog = new VerifyDialog(report.differences, report.notes, &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The findings are copied because the user may press send long after this method has ended.
    // What is sent rests on them, not on a fresh read-back.
    dialog->SetSendHandler([this, found = check.Amplifiers] {
        hooks_.LeaveEditBox();
        runner_.RunPanelCommand("Send the window's values", [this, &found] {
            panel_.SendWhereAmplifiersDiffer(kVerifyStepName, found);
        });
        hooks_.RefreshEditMenu();
    });
    verifyDialog_ = dialog;
    dialog->open();
    return dialog;
}

VerifyDialog* TuningTools::VerificationDialog() const {
    return static_cast<VerifyDialog*>(verifyDialog_.data());
}

MeasureChannelsTool& TuningTools::MeasureTool() {
    if (!measureTool_) {
        hooks_.LeaveEditBox();
        measureTool_ = std::make_unique<MeasureChannelsTool>(session_, panel_, dispatcher_,
                                                             questions_, &window_);
        measureTool_->SetFinishedHandler([this] {
            hooks_.RefreshControls();
            hooks_.RefreshEditMenu();
        });
        measureTool_->SetMeasuredHandler([this](const AmpChannel& channel, Measurement measured) {
            // This must come first: it creates the response window if there is none yet, and the
            // next line uses that window unchecked.
            ShowResponse();
            response_->SetMeasured(channel.Address, channel.Channel, std::move(measured));
        });
    }
    return *measureTool_;
}

void TuningTools::CreateResponse() {
    // Owned by the program rather than the main window, so it stays a window of its own.
    response_ = std::make_unique<ResponseWindow>(session_.Model());
    response_->setWindowIcon(window_.windowIcon());
    response_->installEventFilter(this);
    response_->SetMessenger([this](const QString& caption, const QString& text) {
        questions_.Inform(caption.toStdString(), text.toStdString());
    });
    response_->SetEditApplier(
        [this](const std::string& name, const std::function<void(WorkingSettings&)>& change) {
            ApplyEdit(name, change);
        });
    // The tool is looked up when the user asks, not when this window is made, so opening the
    // response window alone creates no measuring tool.
    response_->SetMeasureAgainHandler([this] { MeasureTool().MeasureAgain(); });
    // Comparing curves is where undo and A/B are wanted most: their keys work while this
    // window is the active one, too.
    for (const int id : {command::kUndo, command::kRedo, command::kSwitchAb}) {
        // The menu's own action is shared rather than copied, so its enabled state is the same in
        // both windows. An action the menu lacks is skipped.
        if (QAction* action = window_.Action(id)) {
            response_->addAction(action);
        }
    }
}

void TuningTools::ShowResponse() {
    if (!response_) {
        CreateResponse();
    }
    response_->Refresh();
    // Read before the window is shown, since afterwards it could not be told whether it had been
    // hidden; a window already open is not sent back to its remembered place.
    const bool shown = response_->isVisible();
    response_->ShowBeside(window_);
    // Back where the user last had it, in this run or an earlier one.
    if (!shown) {
        const auto at = ProgramSettings().WindowPosition(QLatin1String(kResponseWindowKey));
        // Not where no screen is any more (a monitor unplugged since).
        if (at && QGuiApplication::screenAt(*at) != nullptr) {
            response_->move(*at);
        }
    }
}

// Does nothing until the window has first been opened; ShowResponse refreshes it at that point
// anyway.
void TuningTools::RefreshResponse() {
    if (response_) {
        response_->Refresh();
    }
}

void TuningTools::CloseResponse() {
    if (response_) {
        response_->close();
    }
}

bool TuningTools::eventFilter(QObject* watched, QEvent* event) {
    // Closing the window hides it too, so both ways store its position, which ShowResponse reads
    // back. The result is false in every case, so the event still reaches the window.
    if (response_ && watched == response_.get() && event->type() == QEvent::Hide) {
        ProgramSettings().SetWindowPosition(QLatin1String(kResponseWindowKey), response_->pos());
    }
    return false;
}

}  // namespace orvan
