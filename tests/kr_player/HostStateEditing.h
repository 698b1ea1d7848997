#pragma once

// Reading and rewriting the processor's own bytes inside the state JUCE's VST3 host keeps for an instance: the
// host wraps them in a VST 2 bank and an XML document. Attributes and session values reach a plug-in only through
// its state, so tests and benchmarks that need them edit it here.

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace kestrune::test
{
/** The host parameters that switch the fifteen modules on. */
inline constexpr int moduleStatusParameters[] = { 1, 2, 3, 4, 5, 7, 10, 11, 12, 140, 144, 168, 211, 218, 226 };

/** The attributes that place the fifteen modules in the chain. */
inline constexpr const char* modulePositionKeys[] = {
    "ModulePositionEq1",        "ModulePositionColor",    "ModulePositionTransientShaper",
    "ModulePositionCompressor", "ModulePositionDeesser",  "ModulePositionEq2",
    "ModulePositionDelay",      "ModulePositionReverb",   "ModulePositionLimiter",
    "ModulePositionClipper",    "ModulePositionEq3",      "ModulePositionCompressor2",
    "ModulePositionLofi",       "ModulePositionCassette", "ModulePositionGate"
};

/** The host's state with the processor's own bytes inside the VST 2 bank replaced, sizes fixed up, as a damaged
    project would hand them to the processor. */
inline juce::MemoryBlock withProcessorState (const juce::MemoryBlock& hostState, const std::string& processorBytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* componentState = xml->getChildByName ("IComponent");
    juce::MemoryBlock component;
    component.fromBase64Encoding (componentState->getAllSubText());

    constexpr size_t headersSize = 16 + 160;
    const auto* bytes = static_cast<const uint8_t*> (component.getData());
    const auto chunkSize = component.getSize() - headersSize;
    const auto tagSize = (size_t) juce::String ("JUCEPrivateData").length();
    const auto trailerData = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + component.getSize() - tagSize - 8);
    const auto trailerSize = 8 + trailerData + 8 + tagSize;

    juce::MemoryBlock rebuilt (bytes, headersSize);
    rebuilt.append (processorBytes.data(), processorBytes.size());
    rebuilt.append (bytes + headersSize + chunkSize - trailerSize, trailerSize);

    const auto newChunkSize = (uint32_t) (processorBytes.size() + trailerSize);
    auto* out = static_cast<uint8_t*> (rebuilt.getData());
    const auto writeBigEndian = [] (uint8_t* at, uint32_t value)
    {
        for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i)
            at[i] = (uint8_t) (value >> shift);
    };
    writeBigEndian (out + 16 + 4, 160 - 8 + newChunkSize);
    writeBigEndian (out + 16 + 156, newChunkSize);

    componentState->deleteAllTextElements();
    componentState->addTextElement (rebuilt.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

/** Our own bytes inside the host's component state, up to the NUL that ends them. */
inline std::string processorStateOf (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    return std::string (static_cast<const char*> (component.getData()) + 16 + 160);
}

/** The instance's host state with all fifteen modules switched on and placed in order, as a host keeps it. */
inline juce::MemoryBlock everyModuleOnHostState (juce::AudioProcessor& plugin)
{
    for (const auto index : moduleStatusParameters)
        plugin.getParameters()[index]->setValueNotifyingHost (1.0f);

    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto program = nlohmann::json::parse (processorStateOf (hostState));

    for (int i = 0; i < 15; ++i)
        program["Metadata"][modulePositionKeys[i]] = i + 1;

    return withProcessorState (hostState, program.dump() + std::string (1, '\0'));
}
} // namespace kestrune::test
