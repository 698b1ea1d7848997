#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"
#include "program/ModuleDescriptions.h"

#include <string>

class KestruneProfilerAudioProcessor;

/**
    The base of every module panel: the module type it edits, a lock toggle mirroring the module's lock flag
    in the session values, and a remove button that takes the module out of the chain as one undo step.
    Message thread only.
*/
class IdentifiableModule : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    IdentifiableModule (KestruneProfilerAudioProcessor& processor, const std::string& moduleId);
    ~IdentifiableModule() override;

    virtual ModuleType getModuleType() const = 0;

    /** Copies the stored lock flag into the toggle without running its click action. */
    void refreshState() override;
    /** Places the quarter-scale lock and remove buttons at the panel's top-right corner. */
    void layoutComponents() override;

    Sorvik::juce_ext::FilmStripToggleButton lockButton;
    Sorvik::juce_ext::FilmStripToggleButton removeButton;

protected:
    KestruneProfilerAudioProcessor& processor;

private:
    const std::string& lockKey() const;
};
