#pragma once

#include "VexmoorLookAndFeel.h"

#include <memory>

namespace Sorvik::juce_ext
{
/** The exchange search bar: a dark pill with soft white text and no visible outline. Shared by its users. */
class VexmoorTextEditorLookAndFeel : public VexmoorLookAndFeel
{
public:
    VexmoorTextEditorLookAndFeel();

    static std::shared_ptr<VexmoorTextEditorLookAndFeel> getSharedInstance();

    /** A pill (corner 0.45 × height) in the editor's background colour. */
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
};
} // namespace Sorvik::juce_ext
