#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

/** The question's length against its limit, "12/100", in red once over the limit. Message thread. */
class CharCounterComponent : public juce::Component
{
public:
    CharCounterComponent();
    ~CharCounterComponent() override;

    /** Counts the text's characters (code points, not bytes) and shows the count. */
    void updateCount (const char* utf8Text);

    void resized() override;

    static constexpr juce::uint32 overLimitColour = 0xffff0000;

    juce::Label label;
    std::size_t count = 0;
    std::size_t limit = 100;
};
