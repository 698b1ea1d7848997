/*
 * Ties a text button to a shared look and to the properties that steer its drawing.
 */
#include "ModuleTextButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/LookProperties.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/ModuleTextLookAndFeel.h"

namespace Sorvik::juce_ext
{
ModuleTextButton::ModuleTextButton()
    : look (getSharedLook<ModuleTextLookAndFeel>())
{
    getProperties().set ("DisableMouseOverlay", "true");
    getProperties().set ("TextButtonSpecialFont", "true");
    setLookAndFeel (look.get());
}

ModuleTextButton::~ModuleTextButton()
{
    // Detached before the shared pointer lets go, since a look must not be destroyed while a
    // component uses it.
    setLookAndFeel (nullptr);
}

void ModuleTextButton::setTextIfChanged (const juce::String& text)
{
    if (getButtonText() != text)
    {
        setButtonText (text);
        repaint();
    }
}
} // namespace Sorvik::juce_ext
