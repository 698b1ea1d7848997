#pragma once

#include "exchange/markup/BarelyMLDisplay.h"

/** What the creator popups share: their Inter faces (made once per process from the embedded fonts) and the way
    they show a Markdown text from the exchange. */
namespace MonetizationText
{
juce::Font interBold (float height);
juce::Font interRegular (float height);

/** Inter Regular 14 in white on nothing, 10 pixels of margin, the only named colour "default" (so notes and
    links take the text colour), and the Markdown translated. */
void showMarkdown (BarelyMLDisplay& display, const juce::String& markdown);
} // namespace MonetizationText
