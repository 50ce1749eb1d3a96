#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/response_export.h"

class QPainter;

namespace orvan {

// How a curve is drawn: a channel's response in its colour, or one of the curves of a
// measurement, each with a pen of its own so that they never pass for a channel's response.
enum class CurveStyle { Channel, Measured, Predicted, Target };

// One curve as the chart draws it: the numbers and whether its channel is selected.
struct PlotCurve {
    ResponseCurve Curve;
    bool Bold = false;
    CurveStyle Style = CurveStyle::Channel;
};

// A point of the chart in its own units.
struct PlotPoint {
    double Hz = 0.0;
    double Db = 0.0;
};

// The pointer's place and the level of each curve there, marked on screen only.
struct PlotMarker {
    double Hz = 0.0;
    std::vector<std::pair<int, double>> Levels;  // channel, dB
};

// Where things go on a chart of a given size: a log frequency axis from 20 Hz to 20 kHz
// and a linear dB axis, inside margins that leave room for the labels and the legend.
class ChartFrame {
  public:
    // The legend's room at the right; the plot widens it for long curve names.
    static constexpr double kLegendWidth = 128.0;

    ChartFrame(QSize size, DbRange range, double legendWidth = kLegendWidth);

    double Left() const { return left_; }
    double Right() const { return right_; }
    double Top() const { return top_; }
    double Bottom() const { return bottom_; }
    const DbRange& Range() const { return range_; }

    double X(double hz) const;
    double Y(double db) const;
    // The chart point under a widget position; nothing outside the plotting area.
    std::optional<PlotPoint> PointAt(double x, double y) const;

  private:
    double left_;
    double right_;
    double top_;
    double bottom_;
    DbRange range_;
};

// The plotting canvas of the response window. It paints what it is given; the window
// works the curves out from the amplifier model. Painting goes through Paint so that
// the screen, the PNG export and the benchmark draw the very same picture.
class ResponsePlot : public QWidget {
  public:
    static constexpr QSize kDefaultSize{760, 460};

    explicit ResponsePlot(QWidget* parent = nullptr);

    // `frequencies` are shared by every curve.
    void SetChart(std::vector<double> frequencies, std::vector<PlotCurve> curves, QString title);
    void SetMarker(std::optional<PlotMarker> marker);
    // Called with the chart point under the pointer, or nothing when it leaves the plot.
    void SetPointerHandler(std::function<void(std::optional<PlotPoint>)> handler) {
        pointerHandler_ = std::move(handler);
    }

    const std::vector<double>& Frequencies() const { return frequencies_; }
    const std::vector<PlotCurve>& Curves() const { return curves_; }
    const QString& Title() const { return title_; }
    DbRange Range() const { return range_; }
    ChartFrame Frame() const { return ChartFrame(size(), range_, legendWidth_); }
    // Where the name of curve `index` is written in the legend of a chart of `size`, and in
    // what font.
    QRectF LegendTextRect(std::size_t index, QSize size) const;
    static QFont LegendFont(bool bold);

    // The whole chart at `size`; the marker only when asked for (exports leave it out).
    void Paint(QPainter& painter, QSize size, bool withMarker) const;
    // The chart without the marker, the size of `image`.
    void PaintInto(QImage& image) const;
    QImage Render(QSize size) const;

    QSize sizeHint() const override { return kDefaultSize; }
    QSize minimumSizeHint() const override { return {420, 280}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void PaintBackground(QPainter& painter, const ChartFrame& frame, QSize size) const;
    void PaintGrid(QPainter& painter, const ChartFrame& frame) const;
    void PaintCurves(QPainter& painter, const ChartFrame& frame) const;
    void PaintLegend(QPainter& painter, const ChartFrame& frame, QSize size) const;
    void PaintMarker(QPainter& painter, const ChartFrame& frame) const;

    // Curves that coincide share their line in stripes, so that none hides another.
    struct Stripe {
        int Member = 0;
        int Of = 1;
    };
    void FindCoincidingCurves();

    std::vector<double> frequencies_;
    std::vector<PlotCurve> curves_;
    std::vector<Stripe> stripes_;  // one per curve
    QString title_;
    DbRange range_;
    double legendWidth_ = ChartFrame::kLegendWidth;
    std::optional<PlotMarker> marker_;
    // The picture without curves and marker, for the size and pixel ratio it was drawn at.
    mutable QImage background_;
    std::function<void(std::optional<PlotPoint>)> pointerHandler_;
};

}  // namespace orvan
