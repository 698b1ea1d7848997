#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Sorvik::juce_ext
{
/** The "Follow" button of the profile widgets: a white pill with dark text, dark with white text once toggled on
    ("Following"); fainter when hovered, half faded when disabled. Shared by its users. */
class VexmoorUserProfileFollowBtnLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VexmoorUserProfileFollowBtnLookAndFeel();

    static std::shared_ptr<VexmoorUserProfileFollowBtnLookAndFeel> getSharedInstance();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool hovered,
                               bool down) override;
};
} // namespace Sorvik::juce_ext
