#pragma once

// The curves of single equaliser bands, for the EQ fit's search (tuning/fit_search.h).
//
// A candidate band is judged many thousands of times, so its smoothed curve is not worked
// out afresh each time: the curve of a peaking band depends only on the distance from its
// frequency in octaves, so each (gain code, Q code) pair is evaluated once with the model's
// filter, smoothed over 1/6 octave, and kept as a table over that distance (a "shape"); a
// band anywhere is then its shape read at an offset, and a band between grid points is read
// from the four shapes around it. The fit's frequencies are spaced evenly in octaves, so one
// offset serves a whole curve.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "model/response.h"

namespace orvan::fit {

// What a shape is the curve of: a peaking band, or a bass or treble shelf (whose curve depends
// only on the distance from its frequency in octaves too).
enum class ShapeKind { Peak, LowShelf, HighShelf };

// The smoothed and the plain dB curve of one (gain, Q code) pair, from Reach() octaves
// below the band's frequency to Reach() above, an entry every Step() octaves; and the plain
// level at the band's own frequency, exactly, where a peak's extreme lies.
struct Shape {
    std::vector<float> Smoothed;
    std::vector<float> Plain;
    double Centre = 0.0;
};

// Where a band's curve starts in a shape, and how far between two entries. Curve point k
// reads entries Entry + 2k and the one after.
struct Offset {
    std::size_t Entry = 0;
    double Fraction = 0.0;
};

class ShapeTable {
  public:
    // `reach`: the furthest a fit frequency lies from any band, in octaves; `step`: half
    // the distance between two fit frequencies.
    ShapeTable(double reach, double step) : reach_(reach), step_(step) {}
    // Worked out with the model on first use, then kept. A shelf's `gain` is its tone gain
    // code, and its width does not count.
    const Shape& Get(int gain, int width, ShapeKind kind = ShapeKind::Peak);
    double Reach() const { return reach_; }
    double Step() const { return step_; }
    // The offset of a band at log2(hz) `bandOctave` for fit frequencies from `lowOctave`.
    Offset OffsetOf(double lowOctave, double bandOctave) const;

  private:
    // Samples the band's dB curve into octaves_ and db_.
    void Sample(const AnalogFilter& filter, double bandwidth);
    Shape& Make(int key);

    double reach_;
    double step_;
    std::unordered_map<int, Shape> shapes_;
    // Working space, kept between shapes.
    std::vector<double> octaves_;
    std::vector<double> db_;
    std::vector<double> integral_;
};

inline double Lerp(const float* entries, double fraction) {
    return (1.0 - fraction) * entries[0] + fraction * entries[1];
}

}  // namespace orvan::fit
