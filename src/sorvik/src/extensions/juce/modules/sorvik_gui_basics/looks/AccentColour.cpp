/*
 * Supplies one opaque orange, built on first call and copied out.
 */
#include "AccentColour.h"

namespace Sorvik::juce_ext
{
juce::Colour getAccentColour()
{
    static const juce::Colour accent (0xfffd9536);
    return accent;
}
} // namespace Sorvik::juce_ext
