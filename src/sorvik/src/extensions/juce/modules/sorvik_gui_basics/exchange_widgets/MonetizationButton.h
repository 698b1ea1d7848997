#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AutoScalingHelper;

namespace Sorvik::juce_ext
{
class VexmoorUserProfileLookAndFeel;

/** The green pill on a user profile that starts the creator monetization sign-up: an icon at the left and
    "Monetize my tones" in Inter Semi Bold at the owner view's scale. Darker while hovered, more while pressed.
    The owner sets onClick. */
class MonetizationButton : public juce::Button
{
public:
    /** The owner is the auto-scaling view whose factor the label's font follows; it must outlive the button. */
    explicit MonetizationButton (AutoScalingHelper& owner);
    ~MonetizationButton() override;

    void paintButton (juce::Graphics& g, bool hovered, bool down) override;
    void resized() override;

    AutoScalingHelper& mOwner;
    std::shared_ptr<VexmoorUserProfileLookAndFeel> mLookAndFeel;
    juce::Label mLabel;
    juce::Image mIcon;
};
} // namespace Sorvik::juce_ext
