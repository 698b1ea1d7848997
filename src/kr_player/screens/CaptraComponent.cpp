/*
 * Paints a labelled placeholder and guards operations that would end a capture. They run at once
 * while captureRunning is false, otherwise only after the user confirms in an asynchronous alert.
 */
#include "CaptraComponent.h"

#include "PlaceholderPainting.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/PopupAlertsLookAndFeel.h"

CaptraComponent::CaptraComponent (KestruneProfilerAudioProcessorEditor&, KestruneProfilerAudioProcessor& processor,
                                  const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
{
    setDesignSize (1389, 871);
}

void CaptraComponent::attemptToCloseCaptra (std::function<void()> operation)
{
    if (! captureRunning)
    {
        // Runs before this method returns; an empty std::function would throw here.
        operation();
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Warning")
                             .withMessage ("Your current Trace will be lost. Do you wish to continue?")
                             .withButton ("Yes")
                             .withButton ("No")
                             .withAssociatedComponent (this);

    // The call returns at once, so the callback owns the moved operation and holds a SafePointer,
    // as the component may be deleted while the question is open.
    juce::AlertWindow::showAsync (options,
                                  [safeThis = juce::Component::SafePointer<CaptraComponent> (this),
                                   operation = std::move (operation)] (int result)
                                  {
                                      // Any result but 1, or a component deleted meanwhile, drops
                                      // the operation uncalled.
                                      if (safeThis != nullptr && result == 1)
                                          operation();
                                  });
}

void CaptraComponent::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds(), "Captra");
}
