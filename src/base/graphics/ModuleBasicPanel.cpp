#include "ModuleBasicPanel.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomImageCache.h"

using Sorvik::juce_ext::CustomImageCache;

ModuleBasicPanel::ModuleBasicPanel (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                                    ModuleType moduleType, const Look& look)
    : IdentifiableModule (processorToUse, look.moduleId)
    , title (look.title)
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , type (moduleType)
    , background (CustomImageCache::getImage (look.background))
{
    refreshDivider = 4;
    // A click on the title is a click on the panel: it starts a drag in the strip.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    statusButton.setClickingTogglesState (true);
    attachButton (statusButton, processor.moduleDescriptions->descriptions.at (type).mStatusParameterIndex);

    if (isPreview)
        statusButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

void ModuleBasicPanel::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    if (ResizeHelper == nullptr)
        return;

    ResizeHelper->setSize (title, 150, 24);
    ResizeHelper->setTopLeftPosition (title, 14, 10);
    // The switch image is drawn at a fifth of its pixel size.
    statusButton.setTransform (juce::AffineTransform::scale (0.2f));
    ResizeHelper->setBounds (statusButton, 114, 380);
}

void ModuleBasicPanel::paint (juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());
}
