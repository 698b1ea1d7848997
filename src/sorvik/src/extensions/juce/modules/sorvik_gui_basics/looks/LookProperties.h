#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace Sorvik::juce_ext
{
/**
    The component properties by which a view picks a variant of a shared look for one of its controls, and the
    rules by which the looks read them. A key counts only when it holds the stated type: a flag when it compares
    equal, as a var, to the text "true" (a bool true or the text "true"); the font proportion only as a double (an
    int is not meant as one); the text-plate colour only as a 64-bit integer.
*/
namespace LookProperties
{
inline const juce::Identifier textButtonFontProportion { "TextButtonFontProportion" };
inline const juce::Identifier fillTextBackgroundColour { "FillTextBackgroundColour" };
inline const juce::Identifier menuIsOpen { "MenuIsOpen" };
inline const juce::Identifier drawSortArrows { "DrawSortArrows" };
inline const juce::Identifier drawChoiceArrows { "DrawChoiceArrows" };

/** The button's own font proportion, or nothing. */
std::optional<double> getTextButtonFontProportion (const juce::Component& component);

/** The button's text-plate colour, or nothing. */
std::optional<juce::Colour> getFillTextBackgroundColour (const juce::Component& component);

/** Whether the flag is set on the component. */
bool isSet (const juce::Component& component, const juce::Identifier& flag);
} // namespace LookProperties

/**
    The process-wide shared instance of a look: while some component holds the returned pointer every request
    gets the same instance; after the last holder released it, the next request builds a new one. A static weak
    pointer per look, read and replaced under a spin lock.
*/
template <class Look>
std::shared_ptr<Look> getSharedLook()
{
    static juce::SpinLock lock;
    static std::weak_ptr<Look> current;

    const juce::SpinLock::ScopedLockType held (lock);

    if (auto existing = current.lock())
        return existing;

    auto made = std::make_shared<Look>();
    current = made;
    return made;
}
} // namespace Sorvik::juce_ext
