/*
 * Sets a clear icon and a left border of 12, which matches the 10 + 2 that layoutIcon adds up.
 */
#include "SearchBarV2.h"

namespace Sorvik::juce_ext
{
SearchBarV2::SearchBarV2 (const juce::Drawable* clearIcon)
{
    setClearIcon (clearIcon);
    mExtraLeftIndent = 2;
    mRightIndent = 0;
    setBorder ({ 0, 12, 0, mIconAreaWidth });
    setJustification (juce::Justification::centredLeft);
}
} // namespace Sorvik::juce_ext
