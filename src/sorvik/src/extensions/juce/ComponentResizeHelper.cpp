/*
 * Scales child components laid out at fixed design coordinates to the owner's present size. Each
 * placing call looks up or records the child's design size, multiplies it by the width ratio and
 * applies the result, so repeated calls start from the design size and rounding errors do not
 * build up. Nothing here reacts to the owner being resized: the placing calls have to be repeated
 * then.
 */
#include "ComponentResizeHelper.h"

#include <cmath>

namespace Sorvik::juce_ext
{
// A design size below 1 becomes 1, which keeps the divisions by it defined.
ComponentResizeHelper::ComponentResizeHelper (juce::Component& ownerToUse, int width, int height)
    : owner (ownerToUse)
    , designWidth (juce::jmax (1, width))
    , designHeight (juce::jmax (1, height))
{
}

ComponentResizeHelper::~ComponentResizeHelper()
{
    for (auto& [child, size] : designSizes)
        child->removeComponentListener (this);
}

double ComponentResizeHelper::getScale() const noexcept
{
    return owner.getWidth() / static_cast<double> (designWidth);
}

juce::Rectangle<int> ComponentResizeHelper::getDesignSize (const juce::Component& child) const
{
    const auto found = designSizes.find (const_cast<juce::Component*> (&child));
    return found == designSizes.end() ? juce::Rectangle<int>() : found->second;
}

juce::Rectangle<int>& ComponentResizeHelper::registerChild (juce::Component& child, bool updateDesignSize)
{
    // Must run before the child is scaled, since a first call takes its present size as the design
    // size.
    const auto [entry, added] = designSizes.try_emplace (&child, child.getLocalBounds());

    if (added)
        child.addComponentListener (this);
    else if (updateDesignSize)
        entry->second = child.getLocalBounds();

    return entry->second;
}

namespace
{
/** Halves away from zero, as "rounded" reads; JUCE's roundToInt takes halves to the even neighbour. */
int rounded (double value)
{
    return static_cast<int> (std::lround (value));
}
} // namespace

juce::Rectangle<int> ComponentResizeHelper::scaledSize (juce::Rectangle<int> designSize) const
{
    const auto s = getScale();
    return { rounded (designSize.getWidth() * s), rounded (designSize.getHeight() * s) };
}

void ComponentResizeHelper::setTopLeftPosition (juce::Component& child, int x, int y)
{
    const auto size = scaledSize (registerChild (child, false));
    // With a design width of 800 and an owner 1200 wide, x = 33 gives 49 (49.5 truncated). The
    // product is formed in 64 bits so that it cannot overflow int.
    const auto left = static_cast<int> (static_cast<juce::int64> (x) * owner.getWidth() / designWidth);
    const auto top = static_cast<int> (static_cast<juce::int64> (y) * owner.getHeight() / designHeight);
    child.setBounds (left, top, size.getWidth(), size.getHeight());
}

void ComponentResizeHelper::setBounds (juce::Component& child, int x, int y, bool updateDesignSize)
{
    const auto size = scaledSize (registerChild (child, updateDesignSize));
    const auto s = getScale();
    child.setSize (size.getWidth(), size.getHeight());
    // The size is set first because centring works from the child's current size.
    child.setCentrePosition (rounded (x * s), rounded (y * s));
}

void ComponentResizeHelper::setSize (juce::Component& child, int width, int height)
{
    auto& designSize = registerChild (child, false);
    designSize = { width, height };
    const auto size = scaledSize (designSize);
    child.setSize (size.getWidth(), size.getHeight());
}

void ComponentResizeHelper::componentBeingDeleted (juce::Component& component)
{
    // Dropping the entry keeps the destructor from calling into a deleted child.
    designSizes.erase (&component);
}
} // namespace Sorvik::juce_ext
