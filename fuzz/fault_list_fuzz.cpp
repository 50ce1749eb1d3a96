// --sim-faults lists: whatever is typed either gives a plan or a reason, and a plan written
// back with FormatFaultList reads to the very same plan (the program echoes plans that way).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fuzz/fuzz_check.h"
#include "sim/fault_plan.h"

namespace {

using orvan::FaultPlan;
using orvan::fuzz::Check;

void CheckRoundTrip(const FaultPlan& plan) {
    const std::string text = orvan::FormatFaultList(plan);
    const orvan::ParsedFaultList again = orvan::ParseFaultList(text);
    Check(again.plan.has_value(), "a formatted plan reads back");
    Check(*again.plan == plan, "a formatted plan reads back unchanged");
    Check(orvan::FormatFaultList(*again.plan) == text, "formatting is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvan::ParsedFaultList parsed = orvan::ParseFaultList(orvan::fuzz::AsText(data, size));
    Check(parsed.plan.has_value() != !parsed.error.empty(), "a plan or a reason, never both");
    if (parsed.plan) {
        const FaultPlan& plan = *parsed.plan;
        for (double fraction : {plan.drop, plan.corrupt, plan.wrongLength, plan.late}) {
            Check(fraction >= 0.0 && fraction <= 1.0, "fractions lie in 0..1");
        }
        Check(plan.drop + plan.corrupt + plan.wrongLength + plan.late <= 1.0 + 1e-9,
              "fractions share one");
        CheckRoundTrip(plan);
    }

    // Any plan the parser could have produced, built directly from the bytes: fractions
    // anywhere in [0, 1] (also the tiny and odd ones no one would type), counts of up to
    // nine digits.
    FuzzedDataProvider provider(data, size);
    FaultPlan plan;
    plan.drop = provider.ConsumeProbability<double>();
    plan.corrupt = provider.ConsumeProbability<double>() * (1.0 - plan.drop);
    const int scale = provider.ConsumeIntegralInRange<int>(0, 330);
    plan.wrongLength = provider.ConsumeProbability<double>() * std::pow(10.0, -scale);
    plan.late = provider.ConsumeProbability<double>() *
                std::max(0.0, 1.0 - plan.drop - plan.corrupt - plan.wrongLength);
    if (provider.ConsumeBool()) {
        plan.unplugAfter = provider.ConsumeIntegralInRange<std::size_t>(0, 999999999);
    }
    plan.remoteSilent = provider.ConsumeBool();
    plan.seed = provider.ConsumeIntegralInRange<std::uint32_t>(0, 999999999);
    if (plan.drop + plan.corrupt + plan.wrongLength + plan.late <= 1.0) {
        CheckRoundTrip(plan);
    }
    return 0;
}
