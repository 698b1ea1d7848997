#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/**
    What the profile page and the sign-up editor do with a picture the user picks: read it from a file, keep its
    centred square, and turn the square into the JPEG the service receives. Message thread.
*/
class ProfilePictureUpload
{
public:
    ProfilePictureUpload() = delete;

    /** The picture of a file the chooser gave: nothing for an empty path, a missing file, a directory or a file
        that does not decode. */
    static std::optional<juce::Image> readChosenFile (const juce::File& file);

    /** The largest centred square: side min(width, height), left (width - side) / 2, top (height - side) / 2. */
    static juce::Image centredSquare (const juce::Image& image);

    /** The picture resampled (Lanczos-3) to side x side and encoded with JUCE's JPEG writer at its default
        quality; nothing for an invalid picture. */
    static std::optional<juce::MemoryBlock> encodeForUpload (const juce::Image& image, int side);
};
