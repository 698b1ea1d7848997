#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Sorvik::juce_ext
{
/** The exchange's text buttons ("Show all", "Open in browser"): a dark pill that brightens a little under the
    mouse and darkens when pressed, whatever colour the button itself asks for. Shared by its users. */
class VexmoorDiscoverBrowserButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VexmoorDiscoverBrowserButtonLookAndFeel();

    static std::shared_ptr<VexmoorDiscoverBrowserButtonLookAndFeel> getSharedInstance();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool hovered,
                               bool down) override;
    /** The default face at 0.6 × the button height × its "TextButtonFontProportion" (1 when it has none). */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
};
} // namespace Sorvik::juce_ext
