/*
 * Exercises SealedUserFile against real files on disk: what a write leaves behind, which contents
 * a read refuses, and how a symbolic link in the file's place is treated. Every test works in its
 * own ScratchFolder. The refusal cases build their bytes with deriveKey and encipher and put them
 * in place with writeBytes, so that read is tested apart from write. Permissions are checked
 * through modeOf.
 */
#include "services/SealedUserFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
struct ScratchFolder
{
    ScratchFolder()
    {
        folder.createDirectory();
    }
    ~ScratchFolder()
    {
        // Deletes from the parent of the folder downwards, so the "ORV" level goes along with
        // everything a test put below it.
        folder.getParentDirectory().deleteRecursively();
    }

    juce::File folder = juce::File::createTempFile ("sealed").getChildFile ("ORV/Kestrune");
};

int modeOf (const juce::File& file)
{
    // Zeroed first: when lstat fails the mode reads as 0 and matches neither 0700 nor 0600. lstat
    // also reports a link itself instead of its target.
    struct stat info
    {
    };
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.deleteFile();
    file.replaceWithData (bytes.data(), bytes.size());
}

TEST (SealedUserFile, RoundTripsThroughAPrivateFolderAndFile)
{
    const ScratchFolder scratch;
    const auto data = scratch.folder.getChildFile ("data");
    const SealedUserFile file (data.getChildFile (".vxaccount"));

    const std::string text = R"({"account":"zoë@example.com","refresh_token":"r-1"})";
    ASSERT_TRUE (file.write (text));
    EXPECT_EQ (file.read(), text);
    EXPECT_EQ (modeOf (data), 0700);
    EXPECT_EQ (modeOf (file.getFile()), 0600);
    // The account file's own name starts with a dot, so it counts as hidden and the expected
    // number of visible entries is 0.
    EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0)
        << "no temporary file is left behind";
    EXPECT_EQ (file.getFile().getSize() % 16, 0);
    EXPECT_EQ (file.getFile().loadFileAsString().contains ("refresh_token"), false);

    ASSERT_TRUE (file.write ("second"));
    EXPECT_EQ (file.read(), "second");
    EXPECT_TRUE (file.remove());
    EXPECT_FALSE (file.read().has_value());
    EXPECT_TRUE (file.remove()) << "removing what is gone succeeds";
}

TEST (SealedUserFile, RestoresNothingFromAFileThatIsNotWhollyOurs)
{
    const ScratchFolder scratch;
    const SealedUserFile file (scratch.folder.getChildFile (".vx"));
    const auto key = SealedUserFile::deriveKey();
    auto otherKey = key;
    // Flipping bits in one byte is enough to make a different key of the same length.
    otherKey[0] ^= 0x5a;

    const auto sealed = SealedUserFile::encipher ("a|b|c|d|true", key);
    auto badPadding = SealedUserFile::encipher (std::string (16, 'x'), key);
    badPadding.resize (16); // one whole block of text, its padding block gone: the last byte reads as 'x'

    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // Sizes follow from the 16-byte blocks: the 12 bytes of "a|b|c|d|true" seal to 16, so the
    // truncated case has 15, and 4096 bytes of text gain a padding block and come to 4112.
    const Case cases[] = {
        { "another key", SealedUserFile::encipher ("a|b|c|d|true", otherKey) },
        { "bad padding", badPadding },
        { "truncated", sealed.substr (0, sealed.size() - 1) },
        { "a whole block short", sealed.substr (16) },
        { "empty", "" },
        { "over 4 KiB", SealedUserFile::encipher (std::string (4096, 'a'), key) },
        { "not UTF-8", SealedUserFile::encipher ("\xff\xfe", key) },
        { "plain text", "a|b|c|d|true" },
    };

    for (const auto& c : cases)
    {
        writeBytes (file.getFile(), c.bytes);
        EXPECT_FALSE (file.read().has_value()) << c.what;
    }

    // The upper edge: 4080 bytes of text plus a full padding block of 16 make exactly 4096.
    writeBytes (file.getFile(), SealedUserFile::encipher (std::string (4080, 'a'), key));
    EXPECT_TRUE (file.read().has_value()) << "4096 bytes on disk is still allowed";
}

TEST (SealedUserFile, NeverFollowsALinkInItsPlace)
{
    const ScratchFolder scratch;
    const SealedUserFile file (scratch.folder.getChildFile (".vx"));
    const auto elsewhere = scratch.folder.getChildFile ("elsewhere");
    // Sealed with the right key, so the link is the only reason left for the read to refuse it.
    writeBytes (elsewhere, SealedUserFile::encipher ("planted", SealedUserFile::deriveKey()));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), file.getFile().getFullPathName().toRawUTF8()), 0);

    EXPECT_FALSE (file.read().has_value()) << "a link is not read";

    ASSERT_TRUE (file.write ("ours"));
    EXPECT_EQ (file.read(), "ours");
    EXPECT_FALSE (file.getFile().isSymbolicLink()) << "the link itself was replaced";
    EXPECT_EQ (SealedUserFile (elsewhere).read(), "planted") << "its target untouched";

    ASSERT_TRUE (file.remove());
    // The write above replaced the first link by a real file, so a second link is needed to test
    // removal.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), file.getFile().getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (file.remove());
    EXPECT_TRUE (elsewhere.existsAsFile()) << "removing the link leaves its target";
}
} // namespace
