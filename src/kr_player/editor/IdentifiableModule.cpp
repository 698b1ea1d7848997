#include "IdentifiableModule.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <cmath>

using Sorvik::juce_ext::CustomImageCache;

IdentifiableModule::IdentifiableModule (KestruneProfilerAudioProcessor& processorToUse, const std::string& moduleId)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, juce::String::fromUTF8 (moduleId.c_str()))
    , lockButton (CustomImageCache::getImage ("ButtonLock.png"), false, {})
    , removeButton (CustomImageCache::getImage ("ButtonRemove.png"), false, {})
    , processor (processorToUse)
{
    addAndMakeVisible (lockButton);
    lockButton.onClick = [this]
    {
        // The flag is a view setting: the write makes no undo step and its result is not needed.
        processor.setSessionMetadata (lockKey(), lockButton.getToggleState());
    };
    lockButton.setClickingTogglesState (true);
    lockButton.setTooltip ("Lock module");

    addAndMakeVisible (removeButton);
    removeButton.onClick = [this] { processor.removeModuleFromChain (getModuleType(), true); };
    removeButton.setClickingTogglesState (false);
    removeButton.setTooltip ("Remove module");
}

IdentifiableModule::~IdentifiableModule() = default;

const std::string& IdentifiableModule::lockKey() const
{
    return processor.moduleDescriptions->descriptions.at (getModuleType()).mLockKey;
}

void IdentifiableModule::refreshState()
{
    const auto& value = processor.getSessionMetadata (lockKey());
    // Only a damaged saved state holds anything but a boolean here; it reads as unlocked.
    lockButton.setToggleState (value.is_boolean() && value.get<bool>(), juce::dontSendNotification);
}

void IdentifiableModule::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    for (auto* button : { &lockButton, &removeButton })
        button->setTransform (juce::AffineTransform::scale (0.25f));

    // The helper records each button's first size (one filmstrip frame) as its design size.
    ResizeHelper->setBounds (lockButton, 214, 36);
    ResizeHelper->setBounds (removeButton, 214, 15);

    const auto s = static_cast<double> (getWidth()) / ResizeHelper->getDesignWidth();
    const auto lockCut = static_cast<int> (53.0 * s);
    const auto removeCut = static_cast<int> (35.0 * s);
    lockButton.hitRectangle = { 0, lockCut, lockButton.getWidth(), lockButton.getHeight() - lockCut };
    removeButton.hitRectangle = { 0, 0, removeButton.getWidth(), removeButton.getHeight() - removeCut };
}
