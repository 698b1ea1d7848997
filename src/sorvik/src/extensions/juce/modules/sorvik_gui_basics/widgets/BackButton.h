#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** A small "<" that returns a popup to its previous page, drawn in the button colour its owner sets. */
class BackButton final : public juce::Button
{
public:
    explicit BackButton (const juce::String& name);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace Sorvik::juce_ext
