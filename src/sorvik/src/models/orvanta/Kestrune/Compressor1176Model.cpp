#include "Compressor1176Model.h"

#include "core/ParameterCurve.h"

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

struct ParameterRow
{
    int index;
    const char* name;
    Range range;
    float defaultValue;
};

// Ranges in the model's own units; the curved ratio maps v to v / (9 - 8v) of its span.
const ParameterRow parameterRows[] = {
    { 0, "Status", Range {}, 1.0f },
    { 1, "Input Level", Range { -18.0f, 18.0f }, 0.5f },
    { 2, "Threshold", Range { -40.0f, 0.0f }, 1.0f },
    { 3, "Ratio", Range { 1.5f, 20.0f, ParameterCurve::SkewLow, 9.0f }, 0.5f },
    { 4, "Attack", Range { 0.5f, 400.0f }, 1.0f },
    { 5, "Release", Range { 1.0f, 2000.0f }, 1.0f },
    { 6, "Knee", Range { 0.0f, 6.0f }, 0.0f },
    { 7, "SideChain HP Frequency", Range { 10.0f, 500.0f }, 0.0f },
    { 8, "Auto Release", Range {}, 0.0f },
    { 9, "Output Level", Range { -18.0f, 18.0f }, 0.5f },
    { 12, "Stereo Link", Range {}, 0.0f },
    { 13, "Auto Makeup Gain", Range {}, 0.0f },
    { 14, "Auto Makeup Offset", Range { -18.0f, 0.0f }, 1.0f },
};
} // namespace

Compressor1176Model::Compressor1176Model()
    : KestruneCompressorModel ("1176 Compressor")
{
    for (const auto& row : parameterRows)
        addParameter (row.index, row.name, row.range, row.defaultValue);

    addMixParameters();
    notifyAll();
}

Compressor1176Model::~Compressor1176Model() = default;

// No gain reduction while the model passes its input through.
double Compressor1176Model::getGainLeft()
{
    return 1.0;
}

double Compressor1176Model::getGainRight()
{
    return 1.0;
}
} // namespace Sorvik
