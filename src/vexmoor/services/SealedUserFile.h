#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string>

/**
    A small file of the user's own (a saved sign-in, a refresh token) in the product's data folder, enciphered
    with AES-128-ECB and PKCS#7 under a key derived at run time from the machine id, the user id and a
    product constant.

    The key is no secret (anyone who can read those can derive it), so the cipher only obscures: what
    protects the file is that its folder is 0700 and the file 0600. Writes go to a temporary file in the same
    folder and are renamed over the file, so a crash never leaves half a file; symbolic links are never
    followed, on reading or writing.
*/
class SealedUserFile
{
public:
    static constexpr std::size_t maxFileBytes = 4096;

    explicit SealedUserFile (juce::File file);

    const juce::File& getFile() const noexcept
    {
        return file;
    }

    /** Enciphers and stores the text. False when the folder or file cannot be made or written. */
    bool write (const std::string& text) const;

    /** The stored text, or nothing: no file, a link or no regular file, a length that is not a non-zero
        multiple of 16 up to 4 KiB, bad padding, or a text that is not UTF-8. */
    std::optional<std::string> read() const;

    /** Removes the file (not a link's target); true when it is gone. */
    bool remove() const;

    /** SHA-256 of the machine id, the user id and the product constant, first 16 bytes. */
    static std::array<unsigned char, 16> deriveKey();

    /** The same cipher as write, for tests that forge files. */
    static std::string encipher (const std::string& text, const std::array<unsigned char, 16>& key);

private:
    juce::File file;
};
