#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/amp_model.h"
#include "panel/edit_fields.h"

// The values behind the edit fields: which channels a field reads and writes, its value
// as text and as a slider position, the step of a drag and the reading of typed text.
// Pure functions of the amplifier model.
namespace orvan {

// The lowest channel set in a mask (bit 0 = CH1), 0 for none.
int LowestChannel(std::uint8_t mask);
// CH5 is selected: the crossover frequencies are capped at 500 Hz.
bool SubwooferCapOn(const AmpModel& model);

// The channels an edit of the field changes (bit 0 = CH1); 0 for the all-amplifier gain.
std::uint8_t FieldChannels(const AmpModel& model, const EditField& field);
// The channel whose value the field shows. With none of its channels selected the first
// channel it could apply to stands in (CH1 for the CH1..CH4 pages).
int ShownChannel(const AmpModel& model, const EditField& field);

// The value of the field for a channel, and the value it shows.
int FieldValue(const AmpModel& model, const EditField& field, int channel);
int ShownValue(const AmpModel& model, const EditField& field);
// Writes a value into every channel the field changes (the all-amplifier gain: into
// MasterLevel only).
void StoreFieldValue(AmpModel& model, const EditField& field, int value);

// The edit box text for a value.
std::string FieldText(const EditField& field, int value);

// The slider of the field: its range 0..max, the position of a value (the largest value
// at the top) and the value of a position.
int SliderMax(const AmpModel& model, const EditField& field);
int SliderPositionOf(const AmpModel& model, const EditField& field, int value);
int ValueAtSliderPosition(const AmpModel& model, const EditField& field, int position);

// One drag step from a value; frequencies take their ceiling from the selection now.
int StepFieldValue(const AmpModel& model, const EditField& field, int value, bool up);

// Typed text read for the field, `fallback` when it is not a value the field takes.
// Fields without a parser always give the fallback.
int ParseFieldText(const AmpModel& model, const EditField& field, std::string_view text,
                   int fallback);

// The value the amplifier plays for `value`: frequencies and Q on their grid, every other
// field as it is. Typed values go through it, so that the box shows what is played.
int SnapFieldValue(const EditField& field, int value);

}  // namespace orvan
