#include "CompressorCaptraModel.h"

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

// Ranges in the model's own units. Index 8 keeps the component's placeholder: this model has no auto release.
const ParameterRow parameterRows[] = {
    { 0, "Status", Range {}, 1.0f },
    { 1, "Input Level", Range { -18.0f, 18.0f }, 0.5f },
    { 2, "Threshold", Range { -40.0f, 0.0f }, 1.0f },
    { 3, "Ratio", Range {}, 0.5f },
    { 4, "Attack", Range { 0.5f, 400.0f }, 1.0f },
    { 5, "Release", Range { 1.0f, 2000.0f }, 1.0f },
    { 6, "Knee", Range { 0.0f, 30.0f }, 0.0f },
    { 7, "SideChain HP Frequency", Range { 10.0f, 500.0f }, 0.0f },
    { 9, "Output Level", Range { -18.0f, 18.0f }, 0.5f },
    { 12, "Stereo Link", Range {}, 0.0f },
    { 13, "Auto Makeup Gain", Range {}, 0.0f },
    { 14, "Auto Makeup Offset", Range { -18.0f, 0.0f }, 1.0f },
    { 15, "SmoothingParam", Range { 0.0f, 400.0f }, 0.0f },
};
} // namespace

CompressorCaptraModel::CompressorCaptraModel()
    : KestruneCompressorModel ("Captra Compressor")
{
    for (const auto& row : parameterRows)
        addParameter (row.index, row.name, row.range, row.defaultValue);

    addMixParameters();
    notifyAll();
}

CompressorCaptraModel::~CompressorCaptraModel() = default;

// No gain reduction while the model passes its input through.
double CompressorCaptraModel::getGainLeft()
{
    return 1.0;
}

double CompressorCaptraModel::getGainRight()
{
    return 1.0;
}
} // namespace Sorvik
