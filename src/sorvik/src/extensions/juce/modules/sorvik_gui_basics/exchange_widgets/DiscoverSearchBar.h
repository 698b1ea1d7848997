#pragma once

#include "SearchBarV2.h"

#include <functional>

namespace Sorvik::juce_ext
{
/**
    The exchange browser's search field. Every change of its text, and the Return key (with the text unchanged),
    runs onSearch; the change arrives from the editor's own asynchronous notification. It keeps a hidden busy
    spinner over its clear icon's place.
*/
class DiscoverSearchBar : public SearchBarV2
{
public:
    /** No search icon is drawn; the placeholder is shown while the field is empty and unfocused. */
    DiscoverSearchBar (const juce::Drawable* searchIcon, const juce::Drawable* clearIcon,
                       const juce::String& placeholder);

    void resized() override;

    std::function<void()> onSearch;
    /** Outside 0..1, so the spinner animates without end. */
    double mProgress = -1.0;
    juce::ProgressBar mProgressBar { mProgress };
};
} // namespace Sorvik::juce_ext
