#pragma once

namespace Sorvik
{
/** The responses `designBiquad` makes; stored in `BiquadDesign::type` as an int. */
enum class BiquadType : int
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Peak = 3,
    HighShelf = 4,
    LowShelf = 5
};

/**
    Settings and coefficients of one matched second-order section. The owner keeps its own state and runs
    y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, so a redesign never disturbs a running filter.
*/
struct BiquadDesign
{
    float sampleRate = 44100.0f;
    float frequency = 1000.0f;
    float q = 0.70710677f;
    float gain = 1.0f;       // linear; peak and shelves only
    float outputGain = 1.0f; // linear factor on b0, b1, b2
    float mix = 1.0f;        // the owner's wet share; the design does not read it
    double a0 = 1.0;         // the design neither reads nor writes it
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    int type = (int) BiquadType::LowPass;
    bool alternativeNumerator = false; // other numerator formulas for low-, high- and band-pass
};

/**
    Fills a1, a2, b0, b1, b2 of the record: poles from the analog prototype under the matched z-transform,
    numerators after Vicanek's matched second-order design (first-order matched shelves). The frequency is
    limited to 0.7 times the rate.
*/
void designBiquad (BiquadDesign& design);
} // namespace Sorvik
