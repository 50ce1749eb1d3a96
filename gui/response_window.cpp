/*
 * Keeps a chart of filter curves in step with a model that it only reads. Refresh marks the curves
 * stale and rebuilds them at once when the window is visible; while it is hidden, the work waits
 * until a getter, an export, a pointer move or the show event calls EnsureCurrent. Rebuild turns
 * the working settings into filters, evaluates them on a fixed frequency grid and hands the result
 * to the plot. It keeps the filters beside the curves, so that UpdateReadout can evaluate them at
 * the pointer's own frequency. The measurement overlay supplies further curves and calls back
 * through hooks to show a message, refresh or apply an edit.
 */
#include "gui/response_window.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/measurement_overlay.h"
#include "gui/message_boxes.h"
#include "gui/readout_line.h"
#include "gui/response_files.h"
#include "model/amp_kind.h"
#include "model/channel_names.h"
#include "model/scales.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

constexpr double kLowHz = kFreqFloorHz;
constexpr double kHighHz = kFreqCeilingHz;
constexpr QSize kDefaultWindowSize{800, 560};

const char* const kNoPointerText = "Move the pointer over the chart to read frequency and level.";

// A 14 by 14 swatch: the one-pixel outline covers pixels 1 to 12 in both directions, which leaves
// a transparent margin of one pixel on each side.
QIcon ChannelIcon(int channel) {
    QPixmap swatch(14, 14);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    const std::string_view colour = ChannelColour(channel);
    painter.setPen(QColor(60, 60, 60));
    // The colour is a string_view, which need not end in a null character, so its length is passed
    // along explicitly.
    painter.setBrush(
        QColor(QString::fromLatin1(colour.data(), static_cast<qsizetype>(colour.size()))));
    painter.drawRect(1, 1, 11, 11);
    return QIcon(swatch);
}

QString ChannelLabel(int channel) {
    return QString::fromStdString(ChannelName(channel));
}

// The unit is chosen before rounding: 1234.5 gives "1.23 kHz" and 1000 gives "1.00 kHz", while
// 999.96 is still below the limit and reads "1000.0 Hz".
QString FrequencyText(double hz) {
    return hz < 1000.0 ? QString::number(hz, 'f', 1) + QStringLiteral(" Hz")
                       : QString::number(hz / 1000.0, 'f', 2) + QStringLiteral(" kHz");
}

QString LevelText(double db) {
    return QString::number(db, 'f', 2) + QStringLiteral(" dB");
}

// AmpKind::None gives an empty string, which ChartTitle takes as the sign to leave out the
// brackets.
QString KindText(AmpKind kind) {
    switch (kind) {
        case AmpKind::FiveChannel:
            return QStringLiteral("5 channels");
        case AmpKind::FourChannel:
            return QStringLiteral("4 channels");
        case AmpKind::TwoChannel:
            return QStringLiteral("2 channels");
        case AmpKind::Subwoofer:
            return QStringLiteral("subwoofer");
        case AmpKind::None:
            break;
    }
    return {};
}

}  // namespace

ResponseWindow::ResponseWindow(const AmpModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    setWindowTitle(QString::fromLatin1(kTitle));
    // The grid is worked out once, and Rebuild evaluates each curve on it, so a curve's levels
    // match these frequencies by index.
    frequencies_ = LogFrequencies(kLowHz, kHighHz, kPoints);
    // The overlay has to exist before the Refresh at the end of the constructor, which already
    // asks it for a kept measurement. Its hooks capture this window, which owns it.
    measurement_ = std::make_unique<MeasurementOverlay>(
        model_, *this,
        MeasurementOverlay::Hooks{
            [this](const QString& text) { Tell(text); }, [this] { Refresh(); },
            [this](const std::string& name, const std::function<void(WorkingSettings&)>& change) {
                // The applier is looked up when an edit is made, not when the hook is built, so
                // SetEditApplier may be called after construction. Until then an edit is turned
                // down with false.
                if (!applyEdit_) {
                    return false;
                }
                applyEdit_(name, change);
                return true;
            }});
    BuildControls();
    resize(kDefaultWindowSize);
    // Lay the controls out now, so that the picture has the plot's size before the
    // window is first shown.
    layout()->activate();
    // The window is still hidden here, so this sets up the channel buttons and leaves the curves
    // marked stale for their first use.
    Refresh();
}

// Defined here because the header only forward-declares MeasurementOverlay, and the unique_ptr
// needs the complete type to delete it.
ResponseWindow::~ResponseWindow() = default;

void ResponseWindow::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Show:"), this));
    AddChannelButtons(*top);
    top->addStretch(1);
    AddViewButtons(*top);
    root->addLayout(top);

    plot_ = new ResponsePlot(this);
    plot_->SetPointerHandler([this](std::optional<PlotPoint> point) { PointAt(point); });
    // The stretch factor gives the plot the spare height; the rows above and below it have none.
    root->addWidget(plot_, 1);

    // A line of its own: with five channels the read-out needs the window's whole width.
    readout_ = new ReadoutLine(this);
    readout_->SetText(QString::fromLatin1(kNoPointerText));
    root->addWidget(readout_);

    auto* bottom = new QHBoxLayout;
    AddMeasurementButtons(*bottom);
    bottom->addStretch(1);
    for (const ExportKind kind : {ExportKind::Png, ExportKind::Svg, ExportKind::Csv}) {
        auto* button = new QToolButton(this);
        button->setText(ResponseFileButtonText(kind));
        connect(button, &QToolButton::clicked, this, [this, kind] { ExportWithDialog(kind); });
        // The enum value is the array index, so the export kinds must stay within the three slots
        // of exportButtons_. ExportButton looks them up the same way.
        exportButtons_[static_cast<std::size_t>(kind)] = button;
        bottom->addWidget(button);
    }
    root->addLayout(bottom);
}

// Channels count from 1 and the button slots from 0, hence the channel - 1 here and in the
// lookups.
void ResponseWindow::AddChannelButtons(QHBoxLayout& row) {
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        auto* button = new QToolButton(this);
        button->setText(ChannelLabel(channel));
        button->setIcon(ChannelIcon(channel));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        // Checked before the signal is connected. Otherwise the toggle would run SetChannelShown
        // and Refresh, and UpdateChannelButtons would then reach slots that are still null.
        button->setChecked(true);
        button->setToolTip(
            QStringLiteral("Show or hide the curve of %1").arg(ChannelLabel(channel)));
        connect(button, &QToolButton::toggled, this,
                [this, channel](bool checked) { SetChannelShown(channel, checked); });
        channelButtons_[static_cast<std::size_t>(channel - 1)] = button;
        row.addWidget(button);
    }
}

void ResponseWindow::AddViewButtons(QHBoxLayout& row) {
    // A button group is exclusive by default, so checking one view unchecks the one before it.
    auto* views = new QButtonGroup(this);
    const std::array<std::pair<View, const char*>, 3> kViews = {{
        {View::CrossoverOnly, "Crossover only"},
        {View::EqOnly, "EQ only"},
        {View::All, "All"},
    }};
    for (const auto& [view, text] : kViews) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromLatin1(text));
        button->setCheckable(true);
        button->setChecked(view == view_);
        views->addButton(button);
        // This listens to clicked, not toggled: the button that loses its check when another view
        // is picked must not set its own view again.
        connect(button, &QToolButton::clicked, this, [this, view = view] { SetView(view); });
        viewButtons_[static_cast<std::size_t>(view)] = button;
        row.addWidget(button);
    }
    viewButtons_[static_cast<std::size_t>(View::All)]->setToolTip(
        QStringLiteral("Crossover, equaliser, bass and treble, and level together"));
}

void ResponseWindow::AddMeasurementButtons(QHBoxLayout& row) {
    auto* load = new QToolButton(this);
    load->setText(QStringLiteral("Load measurement…"));
    load->setToolTip(
        QStringLiteral("A measured response of the lowest selected channel, as a measurement "
                       "program exports it as text"));
    connect(load, &QToolButton::clicked, this, [this] { LoadMeasurementWithDialog(); });
    row.addWidget(load);
    fitButton_ = new QToolButton(this);
    fitButton_->setText(QStringLiteral("Fit EQ…"));
    fitButton_->setToolTip(QStringLiteral("Fit the measured channel's EQ bands to a target"));
    // There is nothing to fit until a measurement is there; LoadMeasurement and
    // ShowMeasuredOfSelection enable the button.
    fitButton_->setEnabled(false);
    connect(fitButton_, &QToolButton::clicked, this, [this] { OpenFitDialog(); });
    row.addWidget(fitButton_);
    againButton_ = new QToolButton(this);
    againButton_->setText(QStringLiteral("Measure again"));
    againButton_->setToolTip(
        QStringLiteral("Measure the channels measured last once more, and compare each with "
                       "its prediction"));
    againButton_->setEnabled(false);
    connect(againButton_, &QToolButton::clicked, this, [this] {
        // The handler is set from outside and may be absent; calling an empty std::function would
        // throw.
        if (measureAgain_) {
            measureAgain_();
        }
    });
    row.addWidget(againButton_);
}

// The overlay is switched to the selected channel's measurement first, so that the rebuild below
// draws the right one. The buttons are brought up to date even while the window is hidden; only
// the curves wait.
void ResponseWindow::Refresh() {
    ShowMeasuredOfSelection();
    stale_ = true;
    UpdateChannelButtons();
    if (isVisible()) {
        Rebuild();
    }
}

void ResponseWindow::ShowBeside(const QWidget& panel) {
    // A window already showing stays where the user put it.
    if (!isVisible()) {
        if (const QScreen* screen = panel.screen()) {
            // Before it is first shown this window's frame is not known yet; the window
            // manager decorates it as it decorated the panel.
            const QSize decoration = panel.frameGeometry().size() - panel.size();
            const QRect place = ResponsePlacement(panel.frameGeometry(), size() + decoration,
                                                  screen->availableGeometry());
            // The placement may return another size than was asked for. It counts the frame, while
            // resize() takes the size without it, so the decoration comes off again.
            if (place.size() != size() + decoration) {
                resize(place.size() - decoration);
            }
            // move() positions the frame's corner, which is what the placement worked with, so no
            // correction is needed here.
            move(place.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
    // Showing the window rebuilds only curves marked stale. This call reads the model again in any
    // case, also when the window was already open and merely came to the front.
    Refresh();
}

void ResponseWindow::SetView(View view) {
    view_ = view;
    const QSignalBlocker block(viewButtons_[static_cast<std::size_t>(view)]);
    // SetView can be called by code as well as by a click, so the button is checked here to agree
    // with view_.
    viewButtons_[static_cast<std::size_t>(view)]->setChecked(true);
    Refresh();
}

// A channel outside 1 to kChannelCount is ignored. The matching button follows through Refresh and
// UpdateChannelButtons, so a call from code and a click end in the same state.
void ResponseWindow::SetChannelShown(int channel, bool shown) {
    if (channel < 1 || channel > kChannelCount) {
        return;
    }
    shown_[static_cast<std::size_t>(channel - 1)] = shown;
    Refresh();
}

// The range test comes first and short-circuits, so a bad channel number counts as not shown and
// never indexes the array.
bool ResponseWindow::ChannelShown(int channel) const {
    return channel >= 1 && channel <= kChannelCount &&
           shown_[static_cast<std::size_t>(channel - 1)];
}

// A mask of channels, one ChannelBit each. A nonzero AvailableChannels in the model takes
// precedence; zero falls back to what the kind of the current amplifier offers.
std::uint8_t ResponseWindow::ChannelsOfAmplifier() const {
    if (model_.AvailableChannels != 0) {
        return model_.AvailableChannels;
    }
    return AvailableChannelsFor(model_.KindOf(model_.CurrentAddress));
}

ResponseParts ResponseWindow::Parts() const {
    switch (view_) {
        case View::CrossoverOnly:
            return {.Crossover = true, .Eq = false, .Tone = false, .Level = false};
        case View::EqOnly:
            return {.Crossover = false, .Eq = true, .Tone = false, .Level = false};
        case View::All:
            break;
    }
    // View::All returns a default ResponseParts, so what "All" takes in is decided by that type's
    // own defaults.
    return {};
}

// Builds, for example, "Amplifier 3 (4 channels) — EQ only". The bracket is dropped when the kind
// has no text, and without a valid address the title starts with "Working settings".
QString ResponseWindow::ChartTitle() const {
    // Indexed by the value of View, so the order must follow the enumerators.
    static const char* const kViewText[] = {"crossover only", "EQ only",
                                            "crossover, EQ, tone and level"};
    QString amplifier = QStringLiteral("Working settings");
    if (AmpModel::IsAddress(model_.CurrentAddress)) {
        amplifier = QStringLiteral("Amplifier %1").arg(model_.CurrentAddress);
        const QString kind = KindText(model_.KindOf(model_.CurrentAddress));
        if (!kind.isEmpty()) {
            amplifier += QStringLiteral(" (") + kind + QStringLiteral(")");
        }
    }
    return amplifier + QStringLiteral(" — ") +
           QString::fromLatin1(kViewText[static_cast<int>(view_)]);
}

void ResponseWindow::UpdateChannelButtons() {
    const std::uint8_t available = ChannelsOfAmplifier();
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        QToolButton* button = channelButtons_[static_cast<std::size_t>(channel - 1)];
        // Without the blocker, setChecked could emit toggled, and SetChannelShown would call
        // Refresh and come back here in the middle of the loop.
        const QSignalBlocker block(button);
        // Hiding a button leaves the channel's shown_ flag alone, so the user's choice returns
        // with the next amplifier that has the channel.
        button->setVisible((available & ChannelBit(channel)) != 0);
        button->setChecked(ChannelShown(channel));
        QFont font = button->font();
        font.setBold((model_.ChannelMask & ChannelBit(channel)) != 0);
        button->setFont(font);
    }
}

// Must run before anything reads curves_, filters_ or the plot's chart, since a Refresh on a
// hidden window only sets the flag. That is why getters such as Curves and Title are not const.
void ResponseWindow::EnsureCurrent() {
    if (stale_) {
        Rebuild();
    }
}

// Keeps curves_ and filters_ the same length and in the same order, because the read-out pairs
// them by index. A channel that is unavailable, hidden or without filters is skipped before either
// list grows.
void ResponseWindow::Rebuild() {
    const std::uint8_t available = ChannelsOfAmplifier();
    const ResponseParts parts = Parts();
    curves_.clear();
    filters_.clear();
    std::vector<PlotCurve> drawn;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((available & ChannelBit(channel)) == 0 || !ChannelShown(channel)) {
            continue;
        }
        std::optional<ChannelFilters> filters =
            WorkingChannelFilters(model_.Working, channel, parts);
        if (!filters) {
            continue;
        }
        ResponseCurve curve{ChannelLabel(channel).toStdString(), channel,
                            filters->MagnitudesDb(frequencies_)};
        // The plot gets a copy, with boldness added from the selection. The copy has to be taken
        // before the next line moves the curve away.
        drawn.push_back({curve, (model_.ChannelMask & ChannelBit(channel)) != 0});
        curves_.push_back(std::move(curve));
        filters_.push_back(std::move(*filters));
    }
    // The measurement is drawn around 0 dB, so that it shares the scale of the filters'
    // curves.
    measurementCurves_ =
        measurement_->Curves(frequencies_, [this](int channel) { return ChannelShown(channel); });
    // The measurement's curves go to the plot but not into curves_. The SVG and CSV exports and
    // the read-out work from curves_ and so leave them out, while the PNG is rendered by the plot.
    drawn.insert(drawn.end(), measurementCurves_.begin(), measurementCurves_.end());
    plot_->SetChart(frequencies_, std::move(drawn), ChartTitle());
    stale_ = false;
    // The filters are new, so a pointer resting on the chart needs its levels worked out again
    // even though it has not moved.
    UpdateReadout();
}

const std::vector<double>& ResponseWindow::Frequencies() {
    EnsureCurrent();
    return frequencies_;
}

const std::vector<ResponseCurve>& ResponseWindow::Curves() {
    EnsureCurrent();
    return curves_;
}

QString ResponseWindow::Title() {
    EnsureCurrent();
    return plot_->Title();
}

// Read from the plot and not from the channel mask, so it tells what was actually drawn.
std::vector<int> ResponseWindow::BoldChannels() {
    EnsureCurrent();
    std::vector<int> bold;
    for (const PlotCurve& curve : plot_->Curves()) {
        if (curve.Bold) {
            bold.push_back(curve.Curve.Channel);
        }
    }
    return bold;
}

QSize ResponseWindow::PictureSize() const {
    const QSize size = plot_->size();
    // Qt calls a size empty when either side is zero or less; the default then stands in, so that
    // a picture can still be rendered.
    return size.isEmpty() ? ResponsePlot::kDefaultSize : size;
}

QImage ResponseWindow::Render() {
    EnsureCurrent();
    return plot_->Render(PictureSize());
}

void ResponseWindow::PaintInto(QImage& image) {
    EnsureCurrent();
    plot_->PaintInto(image);
}

void ResponseWindow::PointAt(std::optional<PlotPoint> point) {
    // Stored before EnsureCurrent, so that a rebuild triggered there already works with the new
    // point. The UpdateReadout below covers the case where nothing was stale.
    pointer_ = point;
    EnsureCurrent();
    UpdateReadout();
}

QString ResponseWindow::ReadoutText() const {
    return readout_->Text();
}

QString ResponseWindow::ReadoutShownText() const {
    return readout_->ShownText();
}

const QWidget& ResponseWindow::Readout() const {
    return *readout_;
}

// The levels are worked out at the pointer's exact frequency, not read off the drawn
// points, so the read-out does not depend on the curves' resolution.
void ResponseWindow::UpdateReadout() {
    readoutLevels_.clear();
    // With the pointer off the chart, the line shows the comparison left by SetMeasured, if there
    // is one, and otherwise the hint. The marker is removed with the levels.
    if (!pointer_) {
        readoutHz_.reset();
        readout_->SetText(againText_.isEmpty() ? QString::fromLatin1(kNoPointerText) : againText_);
        plot_->SetMarker(std::nullopt);
        return;
    }
    const double hz = pointer_->Hz;
    readoutHz_ = hz;
    QString text = FrequencyText(hz) + QStringLiteral(", pointer ") +
                   QString::number(pointer_->Db, 'f', 1) + QStringLiteral(" dB");
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        // Rebuild pushes a filter for each curve, so index i means the same channel in both lists.
        const double db = filters_[i].MagnitudeDb(hz);
        readoutLevels_.emplace_back(curves_[i].Channel, db);
        // A bar sets the pointer's own values apart from the first channel; later channels are
        // separated by spaces alone.
        text += (i == 0 ? QStringLiteral("   |   ") : QStringLiteral("   ")) +
                ChannelLabel(curves_[i].Channel) + QStringLiteral(" ") + LevelText(db);
    }
    readout_->SetText(text);
    // The marker gets the very levels written in the text, so the chart and the line cannot
    // disagree.
    plot_->SetMarker(PlotMarker{hz, readoutLevels_});
}

bool ResponseWindow::ExportPng(const QString& path) {
    return WritePngFile(path, Render(), lastError_);
}

bool ResponseWindow::ExportSvg(const QString& path) {
    EnsureCurrent();
    SvgChartOptions options;
    // The SVG takes its size from the plot, just as the PNG does, so both keep the proportions
    // seen on screen.
    options.Width = PictureSize().width();
    options.Height = PictureSize().height();
    options.Title = ChartTitle().toStdString();
    return WriteTextFile(path, ResponseSvg(frequencies_, curves_, options), lastError_);
}

bool ResponseWindow::ExportCsv(const QString& path) {
    EnsureCurrent();
    return WriteTextFile(path, ResponseCsv(frequencies_, curves_), lastError_);
}

void ResponseWindow::ExportWithDialog(ExportKind kind) {
    const std::optional<QString> path =
        chooseFile_ ? chooseFile_(kind) : AskResponseFile(this, kind, model_.CurrentAddress);
    // No path means the user cancelled, which ends the export without a message.
    if (!path) {
        return;
    }
    const bool written = kind == ExportKind::Png   ? ExportPng(*path)
                         : kind == ExportKind::Svg ? ExportSvg(*path)
                                                   : ExportCsv(*path);
    if (written) {
        return;
    }
    // The two-argument arg() fills both places in one pass, so a "%1" inside the error text is
    // left as it is.
    Tell(QStringLiteral("The response %1 was not saved.\n\n%2")
             .arg(ResponseFileWhat(kind), lastError_));
}

// A messenger, when set, replaces the box entirely. Otherwise the call blocks until the user
// closes the box, which belongs to the current message owner or, without one, to this window.
void ResponseWindow::Tell(const QString& text) {
    if (messenger_) {
        messenger_(QString::fromLatin1(kTitle), text);
        return;
    }
    QWidget* owner = MessageOwner::Current();
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kTitle), text, QMessageBox::Ok,
                    owner != nullptr ? owner : this);
    box.exec();
}

bool ResponseWindow::LoadMeasurement(const std::filesystem::path& path) {
    // Only channels that are both selected and available count: with 3 and 5 selected and 1 to 4
    // available, the file is taken for channel 3.
    const int channel = LowestChannel(model_.ChannelMask & ChannelsOfAmplifier());
    // A failed load returns before the button or the curves are touched.
    if (!measurement_->Load(path, channel, frequencies_)) {
        return false;
    }
    fitButton_->setEnabled(true);
    Refresh();
    return true;
}

void ResponseWindow::SetMeasured(int address, int channel, Measurement measured) {
    // The comparison must come before Keep, which stores the new measurement for the channel and
    // takes it over by move. If the pointer is on the chart, the text waits until it leaves.
    if (const std::optional<PredictionGap> gap = measurement_->GapTo(address, channel, measured)) {
        againText_ = PredictionGapText(channel, *gap);
        UpdateReadout();
    }
    againButton_->setEnabled(true);
    measurement_->Keep(address, channel, std::move(measured), frequencies_);
    ShowMeasuredOfSelection();
}

// Works in turn with Refresh, which calls this first: when ShowKept returns true, this calls
// Refresh, which asks ShowKept again. The recursion ends only when ShowKept returns false, so that
// must remain its answer once there is nothing new to show.
void ResponseWindow::ShowMeasuredOfSelection() {
    if (measurement_->ShowKept(LowestChannel(model_.ChannelMask & ChannelsOfAmplifier()))) {
        fitButton_->setEnabled(true);
        Refresh();
    }
}

void ResponseWindow::LoadMeasurementWithDialog() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load a measurement"), QString(),
        QStringLiteral("Measurement exports (*.txt *.frd *.csv);;All files (*)"));
    // The dialog returns an empty string when it is cancelled.
    if (!chosen.isEmpty()) {
        LoadMeasurement(std::filesystem::path(chosen.toStdString()));
    }
}

int ResponseWindow::MeasuredChannel() const {
    return measurement_->MeasuredChannel();
}

double ResponseWindow::MeasurementLevelDb() const {
    return measurement_->LevelDb();
}

const std::vector<PlotCurve>& ResponseWindow::MeasurementCurves() {
    EnsureCurrent();
    return measurementCurves_;
}

FitEqDialog* ResponseWindow::OpenFitDialog() {
    return measurement_->OpenFitDialog();
}

QAbstractButton* ResponseWindow::MeasureAgainButton() const {
    return againButton_;
}

QAbstractButton* ResponseWindow::FitButton() const {
    return fitButton_;
}

QAbstractButton* ResponseWindow::ChannelButton(int channel) const {
    // An unknown channel gives null, so callers with an unchecked number have to test the result.
    if (channel < 1 || channel > kChannelCount) {
        return nullptr;
    }
    return channelButtons_[static_cast<std::size_t>(channel - 1)];
}

QAbstractButton* ResponseWindow::ViewButton(View view) const {
    return viewButtons_[static_cast<std::size_t>(view)];
}

QAbstractButton* ResponseWindow::ExportButton(ExportKind kind) const {
    return exportButtons_[static_cast<std::size_t>(kind)];
}

void ResponseWindow::showEvent(QShowEvent* event) {
    // Changes made while the window was hidden only left the stale flag, so the chart is brought
    // up to date here, before the window is painted.
    EnsureCurrent();
    QWidget::showEvent(event);
}

}  // namespace orvan
