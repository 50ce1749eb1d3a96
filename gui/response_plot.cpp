/*
 * Draws level curves over a logarithmic frequency axis, on screen or into an image. SetChart takes
 * the data, derives the dB range, the legend width and the stripes of coinciding curves, and drops
 * the cached background when something drawn in it has changed. Paint builds a ChartFrame for the
 * requested size, redraws the background if needed, and lays the curves and then the marker over
 * it. Pointer positions go back through a frame made from the same range and legend width, so the
 * read-out agrees with the picture.
 */
#include "gui/response_plot.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orvan {
namespace {

// Margins around the plotting area: dB labels and axis title on the left, the legend on
// the right, the title above, frequency labels, axis title and the note below.
constexpr double kMarginLeft = 64.0;
// The legend: a gap after the plot, the line sample, a gap, the name, a margin at the edge.
constexpr double kLegendGap = 14.0;
// SetChart, LegendTextRect and PaintLegend all use these, so the measured room and the drawn names
// move together.
constexpr double kLegendSample = 34.0;
constexpr double kLegendEdge = 10.0;
constexpr double kLegendRow = 22.0;
constexpr double kMarginTop = 42.0;
constexpr double kMarginBottom = 64.0;

const QColor kPageColour(245, 246, 250);
const QColor kPlotColour(255, 255, 255);
const QColor kThirdOctaveColour(236, 236, 236);
const QColor kDecadeColour(188, 188, 188);
const QColor kLevelColour(220, 220, 220);
const QColor kZeroColour(128, 128, 128);
const QColor kFrameColour(60, 60, 60);
const QColor kTextColour(34, 34, 34);
const QColor kNoteColour(100, 100, 100);

constexpr double kCurveWidth = 1.5;
constexpr double kBoldCurveWidth = 3.0;
// Curves closer than this everywhere are one line on screen.
constexpr double kCoincidentDb = 0.01;
constexpr double kStripePixels = 9.0;
// How far a drawn curve may stray from its exact points.
constexpr double kSimplifyPixels = 0.2;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed margins on any
// screen resolution.
QFont ChartFont(int pixels, bool bold = false) {
    // Arial where it is installed, Liberation Sans (same metrics) elsewhere.
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor CurveColour(int channel) {
    // A string_view need not end in a null character, so its length is passed along.
    const std::string_view name = ChannelColour(channel);
    return QColor(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

// The step grows with the span, which holds the grid to nine level lines at most up to a span of
// 96 dB.
double DbGridStep(const DbRange& range) {
    const double span = range.Max - range.Min;
    return span <= 24.0 ? 3.0 : span <= 48.0 ? 6.0 : span <= 96.0 ? 12.0 : 24.0;
}

// Thin grid lines sit on pixel centres, so they stay one crisp pixel wide.
double Crisp(double coordinate) {
    return std::floor(coordinate) + 0.5;
}

const QColor kMeasuredColour(128, 128, 128);
const QColor kTargetColour(20, 20, 20);

// Coinciding curves take turns along the line: each draws every n-th stripe.
QPen CurvePen(const PlotCurve& curve, int member, int of) {
    // The measurement styles return from here with their own pens and ignore `member` and `of`.
    switch (curve.Style) {
        case CurveStyle::Measured:
            return QPen(kMeasuredColour, kCurveWidth, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        case CurveStyle::Predicted:
            return QPen(CurveColour(curve.Curve.Channel), 2.0, Qt::DashLine, Qt::FlatCap,
                        Qt::BevelJoin);
        case CurveStyle::Target:
            return QPen(kTargetColour, kCurveWidth, Qt::DotLine, Qt::FlatCap, Qt::BevelJoin);
        case CurveStyle::Channel:
            break;
    }
    const double width = curve.Bold ? kBoldCurveWidth : kCurveWidth;
    QPen pen(CurveColour(curve.Curve.Channel), width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    if (of > 1) {
        // Dash lengths count in pen widths; member m starts m stripes along the line.
        const double dash = kStripePixels / width;
        // Round caps would stretch each dash into the neighbouring curve's stripe.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern({dash, dash * (of - 1)});
        // Three curves 1.5 wide get dashes of 6 and gaps of 12 pen widths. Their offsets are 0, 12
        // and 6, so their first full dashes begin 0, 9 and 18 pixels along the line and together
        // fill it.
        pen.setDashOffset(dash * ((of - member) % of));
    }
    return pen;
}

// Drops the points that a straight segment between kept points passes within `tolerance`
// pixels (vertically): flat and gently bending stretches become a few segments, which
// makes the stroking cheap, while the line moves by a fraction of a pixel. Expects x to
// increase along the line, as frequencies do; a point where it does not is kept.
QPolygonF Simplified(const QPolygonF& points, double tolerance) {
    if (points.size() < 3) {
        return points;
    }
    QPolygonF kept;
    kept.reserve(points.size());
    QPointF anchor = points.front();
    kept.append(anchor);
    // The slopes from the anchor that pass every point since it.
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    for (qsizetype i = 1; i < points.size(); ++i) {
        QPointF v = points[i] - anchor;
        // A point is passed over only if its own slope from the anchor lies within the limits set
        // by the points before it. With a tolerance of 0.2 and the anchor at (0, 0), the point (1,
        // 0) allows slopes from -0.2 to 0.2; (2, 0.3) has slope 0.15, passes, and narrows them to
        // 0.05 to 0.2; (3, 0) has slope 0 and fails, so (2, 0.3) is kept.
        if (v.x() > 0.0 && v.y() / v.x() >= low && v.y() / v.x() <= high) {
            low = std::max(low, (v.y() - tolerance) / v.x());
            high = std::min(high, (v.y() + tolerance) / v.x());
            continue;
        }
        // The previous point is the last one a single segment could reach, so it becomes the new
        // anchor and the limits restart from the current point.
        anchor = points[i - 1];
        kept.append(anchor);
        v = points[i] - anchor;
        if (v.x() > 0.0) {
            low = (v.y() - tolerance) / v.x();
            high = (v.y() + tolerance) / v.x();
        } else {
            // Without an advance in x there is no usable slope: the point is kept as it is and the
            // limits open fully again.
            anchor = points[i];
            kept.append(anchor);
            low = -std::numeric_limits<double>::infinity();
            high = std::numeric_limits<double>::infinity();
        }
    }
    // Points are mostly kept only when a later one fails, so the end of the line is usually still
    // missing here.
    if (kept.back() != points.back()) {
        kept.append(points.back());
    }
    return kept;
}

QString DbLabel(double db) {
    const QString text = QString::number(db, 'f', 0);
    return db > 0.0 ? QStringLiteral("+") + text : text;
}

}  // namespace

ChartFrame::ChartFrame(QSize size, DbRange range, double legendWidth)
    : left_(kMarginLeft),
      right_(std::max(kMarginLeft + 40.0, size.width() - legendWidth)),
      top_(kMarginTop),
      bottom_(std::max(kMarginTop + 40.0, size.height() - kMarginBottom)),
      range_(range) {
    // Written as a negation so that a NaN limit is caught too, along with an empty or reversed
    // range.
    if (!(range_.Max > range_.Min)) {
        range_ = DbRange{};
    }
}

// Equal frequency ratios take equal widths. Over the three decades from 20 Hz, 200 Hz lies a third
// of the way: x = 253.3 for a plot from 64 to 632. `hz` must be positive for the logarithm.
double ChartFrame::X(double hz) const {
    const double span = std::log10(kChartHighHz / kChartLowHz);
    return left_ + std::log10(hz / kChartLowHz) / span * (right_ - left_);
}

double ChartFrame::Y(double db) const {
    const double y = top_ + (range_.Max - db) / (range_.Max - range_.Min) * (bottom_ - top_);
    // The deep stop band lies far below the area and is clipped; short coordinates keep
    // the stroker fast and exact.
    const double reach = bottom_ - top_;
    // The limit is one plot height beyond either edge: for a plot from 42 to 396, y stays between
    // -312 and 750.
    return std::clamp(y, top_ - reach, bottom_ + reach);
}

std::optional<PlotPoint> ChartFrame::PointAt(double x, double y) const {
    // Points exactly on an edge count as inside.
    if (x < left_ || x > right_ || y < top_ || y > bottom_) {
        return std::nullopt;
    }
    const double span = std::log10(kChartHighHz / kChartLowHz);
    PlotPoint point;
    // The inverse of X(); the dB line below inverts Y(), whose clamp plays no part inside the
    // plot.
    point.Hz = kChartLowHz * std::pow(10.0, (x - left_) / (right_ - left_) * span);
    point.Db = range_.Max - (y - top_) / (bottom_ - top_) * (range_.Max - range_.Min);
    return point;
}

ResponsePlot::ResponsePlot(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the pointer handler
    // would miss plain hovering.
    setMouseTracking(true);
    // The background fills the whole widget with opaque colour, so Qt need not erase it before
    // each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ResponsePlot::SetChart(std::vector<double> frequencies, std::vector<PlotCurve> curves,
                            QString title) {
    std::vector<ResponseCurve> plain;
    plain.reserve(curves.size());
    for (const PlotCurve& curve : curves) {
        plain.push_back(curve.Curve);
    }
    const DbRange range = ChartDbRange(plain);
    // Compares the new curves with those still held in curves_, so it has to run before the moves
    // below. Levels are left out on purpose: the background does not show them, and new levels
    // alone keep the cache.
    auto legendChanged = [this, &curves] {
        return !std::equal(curves.begin(), curves.end(), curves_.begin(), curves_.end(),
                           [](const PlotCurve& a, const PlotCurve& b) {
                               return a.Bold == b.Bold && a.Curve.Channel == b.Curve.Channel &&
                                      a.Curve.Name == b.Curve.Name && a.Style == b.Style;
                           });
    };
    if (title != title_ || range.Min != range_.Min || range.Max != range_.Max || legendChanged()) {
        // A null image makes the next Paint draw the background afresh.
        background_ = QImage();
    }
    frequencies_ = std::move(frequencies);
    curves_ = std::move(curves);
    title_ = std::move(title);
    range_ = range;
    // As wide as the longest name needs ("CH1 predicted", "target"): a legend cut short
    // would leave curves without a name.
    legendWidth_ = ChartFrame::kLegendWidth;
    for (const PlotCurve& curve : curves_) {
        const QFontMetricsF metrics(LegendFont(curve.Bold));
        // The fixed parts take 58 pixels, so a name of up to 70 fits the default 128, while one of
        // 80 widens the legend to 138.
        legendWidth_ = std::max(
            legendWidth_,
            kLegendGap + kLegendSample + kLegendEdge +
                std::ceil(metrics.horizontalAdvance(QString::fromStdString(curve.Curve.Name))));
    }
    // Runs after curves_ is replaced, as PaintCurves reads stripes_ by curve index.
    FindCoincidingCurves();
    update();
}

QFont ResponsePlot::LegendFont(bool bold) {
    return ChartFont(13, bold);
}

QRectF ResponsePlot::LegendTextRect(std::size_t index, QSize size) const {
    const ChartFrame frame(size, range_, legendWidth_);
    const double x = frame.Right() + kLegendGap + kLegendSample;
    // The same row positions as in PaintLegend, and they must stay so. With the top at 42, index 2
    // has its centre at 42 + 10 + 44 = 96 and its box from 87 to 105. The index is not checked
    // against the number of curves.
    const double y = frame.Top() + 10 + kLegendRow * static_cast<double>(index);
    return {x, y - 9, size.width() - kLegendEdge - x, 18};
}

// Groups each channel curve with the earliest one it coincides with, its leader. Members are
// numbered while the groups form, and the final group size is copied to all of them afterwards.
void ResponsePlot::FindCoincidingCurves() {
    auto coincide = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            // A gap matches only a gap. A gap against a number gives a difference that is NaN or
            // infinite, which fails the negated comparison and separates the curves.
            const bool bothMissing = !std::isfinite(a[i]) && !std::isfinite(b[i]);
            if (!bothMissing && !(std::abs(a[i] - b[i]) < kCoincidentDb)) {
                return false;
            }
        }
        return true;
    };
    const std::size_t count = curves_.size();
    std::vector<std::size_t> leader(count);
    stripes_.assign(count, Stripe{});
    for (std::size_t i = 0; i < count; ++i) {
        leader[i] = i;
        // The measurement's curves have pens of their own and are never striped.
        for (std::size_t j = 0; j < i && curves_[i].Style == CurveStyle::Channel; ++j) {
            // Only leaders are compared, so closeness does not chain: of flat curves at 0, 0.008
            // and 0.016 dB the second joins the first, but the third starts its own group.
            if (leader[j] == j && curves_[j].Style == CurveStyle::Channel &&
                coincide(curves_[i].Curve.MagnitudesDb, curves_[j].Curve.MagnitudesDb)) {
                leader[i] = j;
                break;
            }
        }
        Stripe& first = stripes_[leader[i]];
        // The leader's Of starts at 1 and doubles as the next free number: the first follower
        // becomes member 1 and raises it to 2, the second becomes member 2 and raises it to 3.
        stripes_[i].Member = leader[i] == i ? 0 : first.Of++;
    }
    // Until now only the leaders hold the full count, and CurvePen needs it for every member to
    // space the dashes.
    for (std::size_t i = 0; i < count; ++i) {
        stripes_[i].Of = stripes_[leader[i]].Of;
    }
}

// The marker is not part of the cached background, so moving it costs only a repaint.
void ResponsePlot::SetMarker(std::optional<PlotMarker> marker) {
    marker_ = std::move(marker);
    update();
}

// Can be const because background_ is a mutable cache. It holds one picture, so painting at
// another size or pixel ratio replaces it and the next screen paint builds it again.
void ResponsePlot::Paint(QPainter& painter, QSize size, bool withMarker) const {
    const ChartFrame frame(size, range_, legendWidth_);
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // Everything but the curves changes only with the size, the dB range, the title and
    // the legend; drawing it once keeps a redraw during a slider drag to the curves.
    if (background_.isNull() || background_.size() != size * ratio ||
        background_.devicePixelRatio() != ratio) {
        // The image is sized in device pixels, 1520 x 920 for a 760 x 460 chart at ratio 2.
        // Setting the ratio before the painter opens lets the drawing code go on in logical units.
        background_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        background_.setDevicePixelRatio(ratio);
        QPainter backgroundPainter(&background_);
        PaintBackground(backgroundPainter, frame, size);
    }
    painter.save();
    painter.drawImage(QPointF(0, 0), background_);
    PaintCurves(painter, frame);
    if (withMarker && marker_) {
        PaintMarker(painter, frame);
    }
    painter.restore();
}

// The fills come first, since everything after them is drawn on top.
void ResponsePlot::PaintBackground(QPainter& painter, const ChartFrame& frame, QSize size) const {
    painter.fillRect(QRect(QPoint(0, 0), size), kPageColour);
    painter.fillRect(
        QRectF(QPointF(frame.Left(), frame.Top()), QPointF(frame.Right(), frame.Bottom())),
        kPlotColour);
    PaintGrid(painter, frame);
    PaintLegend(painter, frame, size);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(kTextColour);
    painter.setFont(ChartFont(15, true));
    painter.drawText(QRectF(frame.Left(), 8, frame.Right() - frame.Left(), 26), Qt::AlignCenter,
                     title_);
    painter.setPen(kNoteColour);
    painter.setFont(ChartFont(11));
    painter.drawText(QRectF(8, size.height() - 20, size.width() - 16, 16),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Analog prototypes of the filters: the amplifier's sample "
                                    "rate is not known to the program."));
}

void ResponsePlot::PaintGrid(QPainter& painter, const ChartFrame& frame) const {
    // Lines one pixel wide on pixel centres need no smoothing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Third-octave lines at the base-ten centres 10^(k/10); every tenth is a decade.
    for (const bool decades : {false, true}) {
        painter.setPen(QPen(decades ? kDecadeColour : kThirdOctaveColour, 1.0));
        // The range covers the centres within the axis: k = 14 is 25.1 Hz and k = 43 is 19953 Hz,
        // while k = 13, at 19.95 Hz, would fall just left of the plot.
        for (int k = 14; k <= 43; ++k) {
            if ((k % 10 == 0) != decades) {
                continue;
            }
            const double x = Crisp(frame.X(std::pow(10.0, k / 10.0)));
            painter.drawLine(QPointF(x, frame.Top()), QPointF(x, frame.Bottom()));
        }
    }
    const DbRange& range = frame.Range();
    const double step = DbGridStep(range);
    painter.setFont(ChartFont(12));
    // Starts at the first multiple of the step inside the range: a minimum of -40 with step 6
    // gives -36. The small allowance keeps a line that falls on the maximum.
    for (double db = std::ceil(range.Min / step) * step; db <= range.Max + 1e-9; db += step) {
        const double y = Crisp(frame.Y(db));
        painter.setPen(QPen(std::abs(db) < 1e-9 ? kZeroColour : kLevelColour, 1.0));
        painter.drawLine(QPointF(frame.Left(), y), QPointF(frame.Right(), y));
        painter.setPen(kTextColour);
        painter.drawText(QRectF(0, y - 8, frame.Left() - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                         DbLabel(db));
    }
    // Drawn after the grid, so that the frame covers grid lines lying on the edges.
    painter.setPen(QPen(kFrameColour, 1.0));
    painter.drawRect(QRectF(QPointF(Crisp(frame.Left()), Crisp(frame.Top())),
                            QPointF(Crisp(frame.Right()), Crisp(frame.Bottom()))));

    painter.setPen(kTextColour);
    for (const auto& [hz, text] : kChartFrequencyLabels) {
        const double x = frame.X(hz);
        painter.drawText(QRectF(x - 30, frame.Bottom() + 4, 60, 16), Qt::AlignCenter,
                         QString::fromLatin1(text));
    }
    painter.setFont(ChartFont(12, true));
    painter.drawText(QRectF(frame.Left(), frame.Bottom() + 21, frame.Right() - frame.Left(), 18),
                     Qt::AlignCenter, QStringLiteral("Frequency (Hz)"));
    painter.save();
    // The origin moves to the middle of the label before the turn, and the text box is centred on
    // it, so the text turns about its own centre and reads upwards.
    painter.translate(14, (frame.Top() + frame.Bottom()) / 2);
    painter.rotate(-90);
    painter.drawText(QRectF(-80, -9, 160, 18), Qt::AlignCenter, QStringLiteral("Level (dB)"));
    painter.restore();
}

void ResponsePlot::PaintCurves(QPainter& painter, const ChartFrame& frame) const {
    painter.save();
    // Y() limits far levels but still returns places outside the plot; the clip cuts those parts
    // off.
    painter.setClipRect(
        QRectF(QPointF(frame.Left(), frame.Top()), QPointF(frame.Right(), frame.Bottom())));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(frequencies_.size()));
    // The selected channels go on top, so that they stay visible where curves coincide.
    for (const bool bold : {false, true}) {
        for (std::size_t index = 0; index < curves_.size(); ++index) {
            const PlotCurve& curve = curves_[index];
            if (curve.Bold != bold) {
                continue;
            }
            // The stripe goes by the curve's index, not by drawing order, so the two passes do not
            // disturb how coinciding curves share a line.
            painter.setPen(CurvePen(curve, stripes_[index].Member, stripes_[index].Of));
            const std::vector<double>& db = curve.Curve.MagnitudesDb;
            // If the lists differ in length, the surplus values are ignored.
            const std::size_t count = std::min(frequencies_.size(), db.size());
            line.clear();
            // A missing value breaks the line; the curve goes on after it.
            for (std::size_t i = 0; i <= count; ++i) {
                // The extra round at i == count reads no data; it counts as unusable and so
                // flushes the last run.
                const bool usable = i < count && std::isfinite(db[i]) &&
                                    frequencies_[i] >= kChartLowHz &&
                                    frequencies_[i] <= kChartHighHz;
                if (usable) {
                    line.append(QPointF(frame.X(frequencies_[i]), frame.Y(db[i])));
                    continue;
                }
                // Five values with the third missing give two lines, from the first two and the
                // last two. A single value between gaps draws nothing.
                if (line.size() > 1) {
                    painter.drawPolyline(Simplified(line, kSimplifyPixels));
                }
                line.clear();
            }
        }
    }
    painter.restore();
}

void ResponsePlot::PaintLegend(QPainter& painter, const ChartFrame& frame, QSize size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double x = frame.Right() + kLegendGap;
    const double width = size.width();
    double y = frame.Top() + 10;
    for (const PlotCurve& curve : curves_) {
        // Passed as member 0 of 1, so a channel's sample is solid even where its curve is striped
        // in the plot.
        painter.setPen(CurvePen(curve, 0, 1));
        painter.drawLine(QPointF(x, y), QPointF(x + 26, y));
        painter.setPen(kTextColour);
        painter.setFont(LegendFont(curve.Bold));
        painter.drawText(
            QRectF(x + kLegendSample, y - 9, width - kLegendEdge - x - kLegendSample, 18),
            Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(curve.Curve.Name));
        y += kLegendRow;
    }
    if (std::any_of(curves_.begin(), curves_.end(), [](const PlotCurve& c) { return c.Bold; })) {
        painter.setPen(kNoteColour);
        painter.setFont(ChartFont(11));
        // After the loop y is already at the row below the last name, where the note goes.
        painter.drawText(QRectF(x, y - 4, width - kLegendEdge - x, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("bold: selected"));
    }
    painter.restore();
}

// Reads marker_ without a test, so it may be called only when a marker is set, as Paint makes
// sure.
void ResponsePlot::PaintMarker(QPainter& painter, const ChartFrame& frame) const {
    painter.save();
    // A ring reaches 5 pixels from its centre, radius 4 plus half the pen, so 6 more on each side
    // keep one at the edge whole.
    painter.setClipRect(
        QRectF(QPointF(frame.Left(), frame.Top()), QPointF(frame.Right(), frame.Bottom()))
            .adjusted(-6, -6, 6, 6));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double x = frame.X(marker_->Hz);
    painter.setPen(QPen(kZeroColour, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(x, frame.Top()), QPointF(x, frame.Bottom()));
    for (const auto& [channel, db] : marker_->Levels) {
        // A ring for a level off the scale would sit outside the plot or at a clamped height that
        // is not its own.
        if (!std::isfinite(db) || db < frame.Range().Min || db > frame.Range().Max) {
            continue;
        }
        painter.setPen(QPen(CurveColour(channel), 2.0));
        // The filled ring hides the curve beneath it and stands out as a hollow dot.
        painter.setBrush(kPlotColour);
        painter.drawEllipse(QPointF(x, frame.Y(db)), 4.0, 4.0);
    }
    painter.restore();
}

void ResponsePlot::PaintInto(QImage& image) const {
    QPainter painter(&image);
    Paint(painter, image.size(), false);
}

QImage ResponsePlot::Render(QSize size) const {
    // A new QImage has undefined pixels; the opaque background in Paint covers them all.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    PaintInto(image);
    return image;
}

void ResponsePlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    Paint(painter, size(), true);
}

void ResponsePlot::mouseMoveEvent(QMouseEvent* event) {
    if (pointerHandler_) {
        // Frame() uses the widget's current size, the same one paintEvent draws with. Over the
        // margins PointAt gives nothing, so the handler also learns that the pointer has left the
        // plot but not the widget.
        pointerHandler_(Frame().PointAt(event->position().x(), event->position().y()));
    }
    QWidget::mouseMoveEvent(event);
}

void ResponsePlot::leaveEvent(QEvent* event) {
    if (pointerHandler_) {
        // No move event follows once the pointer is outside, so without this call the handler
        // would be left with the last point.
        pointerHandler_(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

}  // namespace orvan
