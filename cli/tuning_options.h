#pragma once

#include <string>

// The options of fit-eq, import-filters and align: tuning a channel of a settings file from a
// measurement, from filters or from distances, without any device.
namespace CLI {
class App;
}

namespace orvan {

// As typed; the commands check them when they run, so that every mistake is told in the
// words of the option it concerns.
struct TuningOptions {
    std::string settings;  // SETTINGS, the file read
    std::string input;     // fit-eq: MEASUREMENT; import-filters: FILTERS
    int address = 0;       // 1..10
    int channel = 0;       // fit-eq, import-filters: 1..5
    std::string out;       // the settings file written
    bool json = false;
    // fit-eq
    std::string range;      // "LO:HI"
    std::string target;     // "flat" or a target curve file
    std::string tilt;       // dB per decade
    std::string bassShelf;  // "DB" or "DB@HZ"
    std::string maxBoost;
    std::string maxCut;
    int bands = 8;
    bool keepBands = false;
    std::string minSpacing;     // octaves
    std::string trebleAverage;  // Hz
    bool shelves = false;
    bool setGain = false;
    // align
    std::string distances;  // "1=120,2=130" or "CH1=120,CH2=130"
    std::string unit = "cm";
};

struct TuningCommands {
    CLI::App* fitEq = nullptr;
    CLI::App* importFilters = nullptr;
    CLI::App* align = nullptr;
};

// Adds fit-eq, import-filters and align to the command line.
TuningCommands AddMeasurementCommands(CLI::App& app, TuningOptions& options);

}  // namespace orvan
