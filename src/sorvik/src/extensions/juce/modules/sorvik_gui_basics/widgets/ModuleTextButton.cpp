#include "ModuleTextButton.h"

namespace Sorvik::juce_ext
{
ModuleTextButton::ModuleTextButton()
{
    getProperties().set ("DisableMouseOverlay", "true");
    getProperties().set ("TextButtonSpecialFont", "true");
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
