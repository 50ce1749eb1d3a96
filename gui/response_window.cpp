#include "gui/response_window.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "files/measurement_import.h"
#include "gui/message_boxes.h"
#include "model/amp_kind.h"
#include "model/channel_names.h"
#include "model/scales.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

constexpr double kLowHz = kFreqFloorHz;
constexpr double kHighHz = kFreqCeilingHz;
constexpr QSize kDefaultWindowSize{800, 560};
constexpr int kGapBesidePanel = 8;
constexpr int kReadoutMinimumWidth = 200;

const char* const kNoPointerText = "Move the pointer over the chart to read frequency and level.";

struct ExportInfo {
    const char* Button;
    const char* DialogTitle;
    const char* Filter;
    const char* Suffix;
    const char* What;  // for the failure message
};

const ExportInfo& InfoOf(ResponseWindow::ExportKind kind) {
    static const ExportInfo kInfo[] = {
        {"Save PNG…", "Save the response picture as PNG", "PNG image (*.png)", "png", "picture"},
        {"Save SVG…", "Save the response picture as SVG", "SVG image (*.svg)", "svg", "picture"},
        {"Save CSV…", "Save the response values as CSV", "CSV table (*.csv)", "csv", "values"},
    };
    return kInfo[static_cast<int>(kind)];
}

QIcon ChannelIcon(int channel) {
    QPixmap swatch(14, 14);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    const std::string_view colour = ChannelColour(channel);
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(
        QColor(QString::fromLatin1(colour.data(), static_cast<qsizetype>(colour.size()))));
    painter.drawRect(1, 1, 11, 11);
    return QIcon(swatch);
}

QString ChannelLabel(int channel) {
    return QString::fromStdString(ChannelName(channel));
}

QString FrequencyText(double hz) {
    return hz < 1000.0 ? QString::number(hz, 'f', 1) + QStringLiteral(" Hz")
                       : QString::number(hz / 1000.0, 'f', 2) + QStringLiteral(" kHz");
}

QString LevelText(double db) {
    return QString::number(db, 'f', 2) + QStringLiteral(" dB");
}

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

// The pointer read-out: always one line, whatever its text, so that moving the pointer
// never changes the height left to the chart. Its width comes from the layout alone; a
// text longer than the line ends in an ellipsis and shows whole in the tooltip.
class ReadoutLine : public QWidget {
  public:
    explicit ReadoutLine(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void SetText(const QString& text) {
        if (text == text_) {
            return;
        }
        text_ = text;
        setToolTip(text);
        update();
    }
    const QString& Text() const { return text_; }
    QString ShownText() const {
        return fontMetrics().elidedText(text_, Qt::ElideRight, contentsRect().width());
    }

    QSize sizeHint() const override { return {kReadoutMinimumWidth, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            updateGeometry();
        }
        QWidget::changeEvent(event);
    }

  private:
    QString text_;
};

QRect ResponsePlacement(const QRect& mainFrame, const QSize& own, const QRect& available) {
    const int width = std::min(own.width(), available.width());
    const int height = std::min(own.height(), available.height());
    const auto clampX = [&](int x) {
        return std::clamp(x, available.left(), available.right() + 1 - width);
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, available.top(), available.bottom() + 1 - height);
    };
    const int roomRight = available.right() - mainFrame.right() - kGapBesidePanel;
    if (roomRight >= width) {
        return {mainFrame.right() + 1 + kGapBesidePanel, clampY(mainFrame.top()), width, height};
    }
    const int roomBelow = available.bottom() - mainFrame.bottom() - kGapBesidePanel;
    if (roomBelow >= height) {
        return {clampX(mainFrame.left()), mainFrame.bottom() + 1 + kGapBesidePanel, width, height};
    }
    // No side has room for the whole window: it goes where it covers the least of the
    // panel, against the screen's edge of the largest strip the panel leaves free.
    const QRect inside = mainFrame.intersected(available);
    const long long right =
        static_cast<long long>(available.right() - inside.right()) * available.height();
    const long long left =
        static_cast<long long>(inside.left() - available.left()) * available.height();
    const long long below =
        static_cast<long long>(available.bottom() - inside.bottom()) * available.width();
    const long long above =
        static_cast<long long>(inside.top() - available.top()) * available.width();
    const long long largest = std::max({right, left, below, above});
    if (largest == right) {
        return {available.right() + 1 - width, clampY(mainFrame.top()), width, height};
    }
    if (largest == below) {
        return {clampX(mainFrame.left()), available.bottom() + 1 - height, width, height};
    }
    if (largest == left) {
        return {available.left(), clampY(mainFrame.top()), width, height};
    }
    return {clampX(mainFrame.left()), available.top(), width, height};
}

ResponseWindow::ResponseWindow(const AmpModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    setWindowTitle(QString::fromLatin1(kTitle));
    frequencies_ = LogFrequencies(kLowHz, kHighHz, kPoints);
    BuildControls();
    resize(kDefaultWindowSize);
    // Lay the controls out now, so that the picture has the plot's size before the
    // window is first shown.
    layout()->activate();
    Refresh();
}

ResponseWindow::~ResponseWindow() = default;

void ResponseWindow::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Show:"), this));
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        auto* button = new QToolButton(this);
        button->setText(ChannelLabel(channel));
        button->setIcon(ChannelIcon(channel));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setChecked(true);
        button->setToolTip(
            QStringLiteral("Show or hide the curve of %1").arg(ChannelLabel(channel)));
        connect(button, &QToolButton::toggled, this,
                [this, channel](bool checked) { SetChannelShown(channel, checked); });
        channelButtons_[static_cast<std::size_t>(channel - 1)] = button;
        top->addWidget(button);
    }
    top->addStretch(1);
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
        connect(button, &QToolButton::clicked, this, [this, view = view] { SetView(view); });
        viewButtons_[static_cast<std::size_t>(view)] = button;
        top->addWidget(button);
    }
    viewButtons_[static_cast<std::size_t>(View::All)]->setToolTip(
        QStringLiteral("Crossover, equaliser, bass and treble, and level together"));
    root->addLayout(top);

    plot_ = new ResponsePlot(this);
    plot_->SetPointerHandler([this](std::optional<PlotPoint> point) { PointAt(point); });
    root->addWidget(plot_, 1);

    // A line of its own: with five channels the read-out needs the window's whole width.
    readout_ = new ReadoutLine(this);
    readout_->SetText(QString::fromLatin1(kNoPointerText));
    root->addWidget(readout_);

    auto* bottom = new QHBoxLayout;
    loadButton_ = new QToolButton(this);
    loadButton_->setText(QStringLiteral("Load measurement…"));
    loadButton_->setToolTip(
        QStringLiteral("A measured response of the lowest selected channel, as a measurement "
                       "program exports it as text"));
    connect(loadButton_, &QToolButton::clicked, this, [this] { LoadMeasurementWithDialog(); });
    bottom->addWidget(loadButton_);
    fitButton_ = new QToolButton(this);
    fitButton_->setText(QStringLiteral("Fit EQ…"));
    fitButton_->setToolTip(QStringLiteral("Fit the measured channel's EQ bands to a target"));
    fitButton_->setEnabled(false);
    connect(fitButton_, &QToolButton::clicked, this, [this] { OpenFitDialog(); });
    bottom->addWidget(fitButton_);
    bottom->addStretch(1);
    for (const ExportKind kind : {ExportKind::Png, ExportKind::Svg, ExportKind::Csv}) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(InfoOf(kind).Button));
        connect(button, &QToolButton::clicked, this, [this, kind] { ExportWithDialog(kind); });
        exportButtons_[static_cast<std::size_t>(kind)] = button;
        bottom->addWidget(button);
    }
    root->addLayout(bottom);
}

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
            if (place.size() != size() + decoration) {
                resize(place.size() - decoration);
            }
            move(place.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
    Refresh();
}

void ResponseWindow::SetView(View view) {
    view_ = view;
    const QSignalBlocker block(viewButtons_[static_cast<std::size_t>(view)]);
    viewButtons_[static_cast<std::size_t>(view)]->setChecked(true);
    Refresh();
}

void ResponseWindow::SetChannelShown(int channel, bool shown) {
    if (channel < 1 || channel > kChannelCount) {
        return;
    }
    shown_[static_cast<std::size_t>(channel - 1)] = shown;
    Refresh();
}

bool ResponseWindow::ChannelShown(int channel) const {
    return channel >= 1 && channel <= kChannelCount &&
           shown_[static_cast<std::size_t>(channel - 1)];
}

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
    return {};
}

QString ResponseWindow::ChartTitle() const {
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
        const QSignalBlocker block(button);
        button->setVisible((available & ChannelBit(channel)) != 0);
        button->setChecked(ChannelShown(channel));
        QFont font = button->font();
        font.setBold((model_.ChannelMask & ChannelBit(channel)) != 0);
        button->setFont(font);
    }
}

void ResponseWindow::EnsureCurrent() {
    if (stale_) {
        Rebuild();
    }
}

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
        drawn.push_back({curve, (model_.ChannelMask & ChannelBit(channel)) != 0});
        curves_.push_back(std::move(curve));
        filters_.push_back(std::move(*filters));
    }
    AddMeasurementCurves(drawn);
    plot_->SetChart(frequencies_, std::move(drawn), ChartTitle());
    stale_ = false;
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
    if (!pointer_) {
        readoutHz_.reset();
        readout_->SetText(QString::fromLatin1(kNoPointerText));
        plot_->SetMarker(std::nullopt);
        return;
    }
    const double hz = pointer_->Hz;
    readoutHz_ = hz;
    QString text = FrequencyText(hz) + QStringLiteral(", pointer ") +
                   QString::number(pointer_->Db, 'f', 1) + QStringLiteral(" dB");
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        const double db = filters_[i].MagnitudeDb(hz);
        readoutLevels_.emplace_back(curves_[i].Channel, db);
        text += (i == 0 ? QStringLiteral("   |   ") : QStringLiteral("   ")) +
                ChannelLabel(curves_[i].Channel) + QStringLiteral(" ") + LevelText(db);
    }
    readout_->SetText(text);
    plot_->SetMarker(PlotMarker{hz, readoutLevels_});
}

bool ResponseWindow::ExportPng(const QString& path) {
    const QImage image = Render();
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        lastError_ = QStringLiteral("Could not write %1: %2").arg(path, writer.errorString());
        return false;
    }
    lastError_.clear();
    return true;
}

bool ResponseWindow::ExportSvg(const QString& path) {
    EnsureCurrent();
    SvgChartOptions options;
    options.Width = PictureSize().width();
    options.Height = PictureSize().height();
    options.Title = ChartTitle().toStdString();
    return WriteText(path, ResponseSvg(frequencies_, curves_, options));
}

bool ResponseWindow::ExportCsv(const QString& path) {
    EnsureCurrent();
    return WriteText(path, ResponseCsv(frequencies_, curves_));
}

// Through a temporary file that replaces the target only when everything was written, so
// a failed export never leaves half a file in place of a good one.
bool ResponseWindow::WriteText(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        lastError_ = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.commit()) {
        lastError_ = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    lastError_.clear();
    return true;
}

std::optional<QString> ResponseWindow::AskForFile(ExportKind kind) {
    if (chooseFile_) {
        return chooseFile_(kind);
    }
    const ExportInfo& info = InfoOf(kind);
    const QString suggested = QStringLiteral("response-amplifier-%1.%2")
                                  .arg(model_.CurrentAddress)
                                  .arg(QString::fromLatin1(info.Suffix));
    QString path = QFileDialog::getSaveFileName(this, QString::fromLatin1(info.DialogTitle),
                                                suggested, QString::fromLatin1(info.Filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".") + QString::fromLatin1(info.Suffix);
    }
    return path;
}

void ResponseWindow::ExportWithDialog(ExportKind kind) {
    const std::optional<QString> path = AskForFile(kind);
    if (!path) {
        return;
    }
    const bool written = kind == ExportKind::Png   ? ExportPng(*path)
                         : kind == ExportKind::Svg ? ExportSvg(*path)
                                                   : ExportCsv(*path);
    if (written) {
        return;
    }
    const QString text = QStringLiteral("The response %1 was not saved.\n\n%2")
                             .arg(QString::fromLatin1(InfoOf(kind).What), lastError_);
    if (messenger_) {
        messenger_(QString::fromLatin1(kTitle), text);
        return;
    }
    QWidget* owner = MessageOwner::Current();
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kTitle), text, QMessageBox::Ok,
                    owner != nullptr ? owner : this);
    box.exec();
}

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
    const int channel = LowestChannel(model_.ChannelMask & ChannelsOfAmplifier());
    if (!AmpModel::IsAddress(model_.CurrentAddress) || channel == 0) {
        Tell(
            QStringLiteral("The measurement was not loaded: select the channel it was taken "
                           "of first."));
        return false;
    }
    ImportedMeasurement imported = ReadMeasurementFile(path);
    if (!imported.measurement) {
        Tell(QStringLiteral("The measurement was not loaded.\n\n%1")
                 .arg(QString::fromStdString(imported.error)));
        return false;
    }
    measured_.erase({model_.CurrentAddress, channel});
    Show(Taken(model_.CurrentAddress, channel, std::move(*imported.measurement)));
    return true;
}

ResponseWindow::LoadedMeasurement ResponseWindow::Taken(int address, int channel,
                                                        Measurement measured) const {
    LoadedMeasurement loaded;
    loaded.Address = address;
    loaded.Channel = channel;
    loaded.Measured = std::move(measured);
    if (address == model_.CurrentAddress) {
        loaded.Then = model_.Working.Channel(channel);
        loaded.ThenBypassed = model_.Working.EqBypass[static_cast<std::size_t>(channel - 1)];
        loaded.ThenFilters =
            WorkingChannelFilters(model_.Working, channel).value_or(ChannelFilters{});
    } else {
        const AmpRecord& record = model_.Record(address);
        loaded.Then = record.Channel(channel);
        loaded.ThenBypassed = loaded.Then.EqBypass;
        loaded.ThenFilters = RecordChannelFilters(record, channel).value_or(ChannelFilters{});
    }
    // The smoothed curve does not change with the settings: worked out once, here.
    loaded.SmoothedDb = SmoothedLevels(loaded.Measured, frequencies_, kFitSmoothingOctaves);
    const double low = loaded.Measured.Hz.front();
    const double high = loaded.Measured.Hz.back();
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < frequencies_.size(); ++i) {
        if (frequencies_[i] < low || frequencies_[i] > high) {
            loaded.SmoothedDb[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        sum += loaded.SmoothedDb[i];
        ++count;
    }
    loaded.LevelDb = count > 0 ? sum / count : 0.0;
    return loaded;
}

void ResponseWindow::Show(LoadedMeasurement loaded) {
    measurement_ = std::move(loaded);
    preview_.reset();
    if (fitDialog_ && fitDialog_->isVisible()) {
        fitDialog_->reject();
    }
    fitButton_->setEnabled(true);
    Refresh();
}

void ResponseWindow::SetMeasured(int address, int channel, Measurement measured) {
    measured_[{address, channel}] = Taken(address, channel, std::move(measured));
    ShowMeasuredOfSelection();
}

void ResponseWindow::ShowMeasuredOfSelection() {
    const int channel = LowestChannel(model_.ChannelMask & ChannelsOfAmplifier());
    const auto found = measured_.find({model_.CurrentAddress, channel});
    if (found == measured_.end() ||
        (measurement_ && measurement_->Address == found->second.Address &&
         measurement_->Channel == channel &&
         measurement_->Measured.Db == found->second.Measured.Db)) {
        return;
    }
    Show(found->second);
}

void ResponseWindow::LoadMeasurementWithDialog() {
    std::optional<std::filesystem::path> path;
    if (chooseMeasurement_) {
        path = chooseMeasurement_();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Load a measurement"), QString(),
            QStringLiteral("Measurement exports (*.txt *.frd *.csv);;All files (*)"));
        if (!chosen.isEmpty()) {
            path = std::filesystem::path(chosen.toStdString());
        }
    }
    if (path) {
        LoadMeasurement(*path);
    }
}

int ResponseWindow::MeasuredChannel() const {
    return measurement_ ? measurement_->Channel : 0;
}

double ResponseWindow::MeasurementLevelDb() const {
    return measurement_ ? measurement_->LevelDb : 0.0;
}

const std::vector<PlotCurve>& ResponseWindow::MeasurementCurves() {
    EnsureCurrent();
    return measurementCurves_;
}

// The measurement is drawn only over the amplifier it was taken of, around 0 dB so that it
// shares the scale of the filters' curves.
void ResponseWindow::AddMeasurementCurves(std::vector<PlotCurve>& drawn) {
    measurementCurves_.clear();
    if (!measurement_ || measurement_->Address != model_.CurrentAddress ||
        !ChannelShown(measurement_->Channel)) {
        return;
    }
    const LoadedMeasurement& m = *measurement_;
    const QString channel = ChannelLabel(m.Channel);
    const auto shifted = [&](std::vector<double> db) {
        for (std::size_t i = 0; i < db.size(); ++i) {
            db[i] = std::isfinite(m.SmoothedDb[i]) ? db[i] - m.LevelDb
                                                   : std::numeric_limits<double>::quiet_NaN();
        }
        return db;
    };
    measurementCurves_.push_back(
        {{(channel + QStringLiteral(" measured")).toStdString(), m.Channel, shifted(m.SmoothedDb)},
         false,
         CurveStyle::Measured});
    // While the Fit EQ dialog shows a result, the prediction is that of the fitted bands.
    WorkingSettings now = model_.Working;
    if (preview_) {
        ChannelSettings& settings = now.Channel(m.Channel);
        settings.Bands = preview_->Settings.Bands;
        settings.EQ_Status = preview_->Settings.EQ_Status;
        now.LiveEqBypass(m.Channel) = preview_->Settings.EqBypass;
    }
    const ChannelFilters nowFilters =
        WorkingChannelFilters(now, m.Channel).value_or(ChannelFilters{});
    measurementCurves_.push_back(
        {{(channel + QStringLiteral(" predicted")).toStdString(), m.Channel,
          shifted(PredictedLevels(m.Measured, m.ThenFilters, nowFilters, frequencies_,
                                  kFitSmoothingOctaves))},
         false,
         CurveStyle::Predicted});
    if (preview_ && !preview_->Hz.empty()) {
        const Measurement target{preview_->Hz, preview_->TargetDb};
        std::vector<double> db(frequencies_.size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t i = 0; i < frequencies_.size(); ++i) {
            if (frequencies_[i] >= target.Hz.front() && frequencies_[i] <= target.Hz.back()) {
                db[i] = LevelAt(target, frequencies_[i]) - m.LevelDb;
            }
        }
        measurementCurves_.push_back(
            {{"target", m.Channel, std::move(db)}, false, CurveStyle::Target});
    }
    drawn.insert(drawn.end(), measurementCurves_.begin(), measurementCurves_.end());
}

FitEqDialog* ResponseWindow::OpenFitDialog() {
    if (!measurement_ || measurement_->Address != model_.CurrentAddress) {
        Tell(QStringLiteral("Load a measurement of a channel of this amplifier first."));
        return nullptr;
    }
    // A closed dialog may not be deleted yet.
    if (fitDialog_ && fitDialog_->isVisible()) {
        fitDialog_->raise();
        return fitDialog_.data();
    }
    const LoadedMeasurement& m = *measurement_;
    FitRequest request;
    request.Channel = m.Channel;
    // The fit starts from the channel as it is now: the measurement is first brought to
    // the settings made since it was taken.
    request.Current = model_.Working.Channel(m.Channel);
    request.EqBypassed = model_.Working.EqBypass[static_cast<std::size_t>(m.Channel - 1)];
    request.Measured = m.Measured;
    if (request.Current != m.Then || request.EqBypassed != m.ThenBypassed) {
        const ChannelFilters now =
            WorkingChannelFilters(model_.Working, m.Channel).value_or(ChannelFilters{});
        request.Measured.Db = PredictedLevels(m.Measured, m.ThenFilters, now, m.Measured.Hz, 0.0);
    }
    auto* dialog = new FitEqDialog(std::move(request), fitChoices_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // What the dialog tells is about its fields: the message opens over it.
    dialog->SetMessenger([this, dialog](const QString&, const QString& text) {
        const MessageOwner owner(dialog);
        Tell(text);
    });
    // The next dialog starts where this one was left, however it was closed.
    connect(dialog, &QDialog::finished, this,
            [this, dialog] { fitChoices_ = dialog->CurrentChoices(); });
    dialog->SetPreviewHandler([this](const FitResult* result) {
        if (result != nullptr) {
            preview_ = *result;
        } else {
            preview_.reset();
        }
        Refresh();
    });
    dialog->SetApplyHandler([this](const FitResult& result) { ApplyFit(result); });
    fitDialog_ = dialog;
    dialog->show();
    return dialog;
}

void ResponseWindow::ApplyFit(const FitResult& result) {
    if (!measurement_ || !applyEdit_) {
        return;
    }
    const int channel = measurement_->Channel;
    const ChannelSettings fitted = result.Settings;
    const bool gain = result.GainCodeAfter != result.GainCodeBefore;
    const bool shelves = result.ShelvesFitted;
    applyEdit_("fit EQ " + ChannelLabel(channel).toStdString(),
               [channel, fitted, gain, shelves](WorkingSettings& working) {
                   ChannelSettings& settings = working.Channel(channel);
                   settings.Bands = fitted.Bands;
                   settings.EQ_Status = fitted.EQ_Status;
                   if (gain) {
                       settings.Gain = fitted.Gain;
                   }
                   if (shelves) {
                       settings.Tone = fitted.Tone;
                   }
                   working.LiveEqBypass(channel) = fitted.EqBypass;
               });
    Refresh();
}

QAbstractButton* ResponseWindow::LoadMeasurementButton() const {
    return loadButton_;
}

QAbstractButton* ResponseWindow::FitButton() const {
    return fitButton_;
}

QAbstractButton* ResponseWindow::ChannelButton(int channel) const {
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
    EnsureCurrent();
    QWidget::showEvent(event);
}

}  // namespace orvan
