#pragma once

#include "ModuleCompressor1176Component.h"
#include "ModuleCompressorSSLComponent.h"
#include "ModuleCompressorTracedComponent.h"
#include "editor/IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithButton.h"

#include <string>

/**
    The panel of a compressor slot (the first, or with isSecondCompressor the second): the FET, VCA and captured
    views on top of each other, the one the slot's model attribute names showing, and a model chooser whose
    button names the model. The model is "1176", "SSL", "Captra" (the program's own capture, offered while its
    description is a raw one) or a "Ref|bank|preset" reference to a capture saved in the compressor family.
    Choosing writes the model attribute with undo, or opens the trace browser on the saved compressors. The
    views run on this panel's ticks. Message thread only.
*/
class ModuleCompressors final : public IdentifiableModule
{
public:
    enum ChooserItem
    {
        fetItem = 1,
        vcaItem = 2,
        captraItem = 3,
        browserItem = 4
    };

    /** What the model attribute names. */
    enum class ModelKind
    {
        fet,
        vca,
        captured,
        reference,
        none
    };

    static constexpr juce::uint32 chooserColour = 0xff956a53;
    static constexpr juce::uint32 unresolvedColour = 0xffff0000;

    ModuleCompressors (KestruneProfilerAudioProcessor& processor, bool isPreview, bool isSecondCompressor,
                       const std::string& moduleId);
    ~ModuleCompressors() override;

    ModuleType getModuleType() const override
    {
        return isSecondCompressor ? 11 : 3;
    }

    static ModelKind kindOfModel (const std::string& model);

    /** The slot's attributes. */
    const char* modelKey() const noexcept;
    const char* descriptionKey() const noexcept;

    void paint (juce::Graphics& g) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    /** Fills the chooser's menu for what the program and the saved compressors hold now. */
    void rebuildChooserItems();
    /** Carries out the chooser's choice. */
    void chooseItem (int id);

    const bool isSecondCompressor;
    ModuleCompressor1176Component fetView;
    ModuleCompressorSSLComponent vcaView;
    ModuleCompressorTracedComponent captraView;
    ModuleCompressorTracedComponent referenceView;
    Sorvik::juce_ext::ComboBoxWithButton modelChooser;
    /** A resolved reference's bank and preset; empty otherwise. */
    std::string referenceBank, referencePreset;

private:
    bool hasRawDescription() const;

    Sorvik::juce_ext::CachedResampledImage* background;
};
