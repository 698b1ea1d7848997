#pragma once

#include <string>
#include <vector>

namespace Sorvik
{
/**
    The five values of a fitted compressor, in the order of its trace text; the defaults are what a text that
    cannot be parsed gives.
*/
struct CompressorTraceValues
{
    float invRatioAttackFF = 1.0f;
    float invRatioAttackFB = 0.0f;
    float invRatioReleaseFF = 1.0f;
    float invRatioReleaseFB = 0.0f;
    float smoothing = 0.0f;
};

/**
    The raw compressor-trace text: "Raw|" and the five values, each as the standard Base64 (with '=' padding) of
    its four IEEE-754 single-precision bytes in little-endian order, separated by "|". Always 48 characters; the
    defaults give "Raw|AACAPw==|AAAAAA==|AACAPw==|AAAAAA==|AAAAAA==".
*/
std::string makeRawCompressorTrace (const CompressorTraceValues& values);

/** The parts of a trace text between its '|' characters, in order. Parts may be empty: two adjacent separators
    give an empty part, a text that ends with '|' gives a final empty part and the empty text one empty part. */
std::vector<std::string> splitCompressorTraceValues (const std::string& text);

/**
    The five values of a raw trace text, bit for bit as written. Anything else gives the defaults: a text that does
    not begin with "Raw|" (case matters; a reference text "Ref|..." must be resolved first), one that does not split
    into exactly six parts, or one with a value part that is not the Base64 of at least four bytes.
*/
CompressorTraceValues parseCompressorTraceString (const std::string& text);
} // namespace Sorvik
