#pragma once

#include "core/programs/OperationResult.h"

#include <juce_core/juce_core.h>

namespace Sorvik::juce_ext
{
/** The application's state codec: what the state restore passes bytes through when they are not JSON. */
class AudioApplicationStateEncryptor
{
public:
    virtual ~AudioApplicationStateEncryptor() = default;
    virtual OperationResult decode (const juce::MemoryBlock& input, juce::MemoryBlock& output) = 0;
};

/** The codec the plug-in installs: states are stored in clear, so decoding copies the bytes. */
class DummyAudioApplicationStateEncryptor final : public AudioApplicationStateEncryptor
{
public:
    OperationResult decode (const juce::MemoryBlock& input, juce::MemoryBlock& output) override
    {
        output = input;
        return OperationResult::success();
    }
};
} // namespace Sorvik::juce_ext
