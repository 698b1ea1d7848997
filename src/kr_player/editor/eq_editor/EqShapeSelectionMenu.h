#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"

#include <functional>
#include <memory>
#include <vector>

class KestruneProfilerAudioProcessor;

/** The strip of seven shape icons the band popup's shape button opens; a click reports its shape. Leaving it
    upwards closes it. Design size 152 × 18. */
class EqShapeSelectionMenu : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    EqShapeSelectionMenu (KestruneProfilerAudioProcessor& processor, const juce::String& name);

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;
    void mouseExit (const juce::MouseEvent& event) override;

    std::vector<std::unique_ptr<Sorvik::juce_ext::FilmStripToggleButton>> shapeButtons;
    int selectedShape = 0;
    std::function<void (int)> onShapeSelected;
};
