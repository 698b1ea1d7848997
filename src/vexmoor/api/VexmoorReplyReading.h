#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** The whole body of a reply, or nothing when it is longer than the cap; a declared length over the cap is
    refused before anything is read. */
std::optional<juce::MemoryBlock> readCappedReply (juce::InputStream& stream, std::size_t cap);
