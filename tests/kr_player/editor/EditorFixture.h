#pragma once

#include "ModuleDescriptions.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomImageCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::test
{
/** JUCE's GUI for the whole suite, and the pictures the build drew. */
class EditorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        Sorvik::juce_ext::CustomImageCache::setArchive (
            juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
    }
    void TearDown() override
    {
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

inline std::unique_ptr<KestruneProfilerAudioProcessor> makePreparedProcessor (double rate = 48000.0, int block = 512)
{
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

/** The editor as the host gets it: from the processor's factory. */
inline std::unique_ptr<KestruneProfilerAudioProcessorEditor> openEditor (KestruneProfilerAudioProcessor& processor)
{
    return std::unique_ptr<KestruneProfilerAudioProcessorEditor> (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
}

/** Writes the fifteen module positions, type 0 first, without undo. */
inline void setChainPositions (KestruneProfilerAudioProcessor& processor, const std::vector<int>& positions)
{
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        processor.setProgramAttribute (processor.moduleDescriptions->descriptions.at (type).mPositionKey,
                                       positions[(std::size_t) type]);
}

/** The fifteen module positions as one text, type 0 first: "1 0 2 ...". */
inline std::string chainPositions (const KestruneProfilerAudioProcessor& processor)
{
    std::string text;
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        text += (type ? " " : "") + std::to_string (processor.getModulePosition (type));
    return text;
}

/** Counts the change messages it receives. */
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
    }
    int count = 0;
};

inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace kestrune::test
