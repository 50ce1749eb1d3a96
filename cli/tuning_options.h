#pragma once

#include <string>
#include <vector>

// The options of fit-eq, import-filters and align: tuning a channel of a settings file from a
// measurement, from filters or from distances, without any device; and of measure, which
// makes the measurement they start from.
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
    bool setGain = false;
    bool shelves = false;
    // align
    std::string distances;  // "1=120,2=130" or "CH1=120,CH2=130"
    std::string unit = "cm";
    std::string fromMeasurements;  // "fl.json,fr.json": what measure --json printed
    std::string crossover;         // "CH1:CH3", "1.CH1:3.CH1@3000"
    std::string sum;               // the CSV of the sum at the seat
    // measure (address, channel, out and json as above)
    std::string audio;                  // "sim", "pipewire" or empty: by the link
    std::vector<std::string> playback;  // ports the sweep is played into
    std::string capture;                // the microphone's port
    std::string loopback;               // an input wired back from the first playback port
    std::string sweepSeconds = "2";
    std::string level = "-20";  // dBFS
    std::string calibration;    // the microphone's calibration file
    int position = 1;           // the simulated car's microphone position
};

// The help of fit-eq, import-filters, align and measure: what each does, and examples.
extern const char* const kFitEqAbout;
extern const char* const kFitEqExamples;
extern const char* const kImportFiltersAbout;
extern const char* const kImportFiltersExamples;
extern const char* const kAlignAbout;
extern const char* const kAlignExamples;
extern const char* const kMeasureAbout;
extern const char* const kMeasureExamples;

// The arguments and options of each, on its command.
void AddFitEqOptions(CLI::App& command, TuningOptions& options);
void AddImportFiltersOptions(CLI::App& command, TuningOptions& options);
void AddAlignOptions(CLI::App& command, TuningOptions& options);
void AddMeasureOptions(CLI::App& command, TuningOptions& options);

}  // namespace orvan
