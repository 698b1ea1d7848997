/*
 * Collects a stream into memory piece by piece, giving up at the first piece that would pass the
 * cap.
 */
#include "VexmoorReplyReading.h"

std::optional<juce::MemoryBlock> readCappedReply (juce::InputStream& stream, std::size_t cap)
{
    // JUCE reports an unknown length as -1, which passes here, so the loop has to count as well.
    if (stream.getTotalLength() > static_cast<juce::int64> (cap))
        return std::nullopt;

    juce::MemoryOutputStream body;
    char buffer[16384];

    for (;;)
    {
        const auto count = stream.read (buffer, (int) sizeof (buffer));
        if (count <= 0)
            break;

        if (body.getDataSize() + (std::size_t) count > cap)
            return std::nullopt;

        body.write (buffer, (size_t) count);
    }

    return body.getMemoryBlock();
}
