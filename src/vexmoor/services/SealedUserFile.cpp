/*
 * Stores a short text in enciphered form and gives it back only if enciphering the result again
 * reproduces the bytes that were read. write and read are mirror images that share deriveKey and
 * encipher, so a change to either function affects both sides and makes existing files unreadable.
 * Nothing is kept between calls: the key is derived afresh each time, and the file on disk is the
 * only state.
 */
#include "SealedUserFile.h"

#include "core/codecs/Aes128.h"

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
const char* const productConstant = "ORV Kestrune user file 1";

std::string machineId()
{
    // The first file with text left after trimming wins; the second path is tried only when the
    // first is missing or blank.
    for (const char* path : { "/etc/machine-id", "/var/lib/dbus/machine-id" })
        if (const auto text = juce::File (path).loadFileAsString().trim(); text.isNotEmpty())
            return text.toStdString();

    return {};
}

void fill (Sorvik::Aes128::Block& block, const void* data, std::size_t size)
{
    block.setSize ((std::int64_t) size);
    // memcpy must not be given a null pointer even for zero bytes, so an empty text skips the
    // copy.
    if (size > 0)
        std::memcpy (block.getData(), data, size);
}

bool writeAll (int handle, const std::string& bytes)
{
    std::size_t written = 0;
    // One call to write may take fewer bytes than asked. If 20 of 48 bytes go out, the next round
    // offers the remaining 28 from offset 20.
    while (written < bytes.size())
    {
        const auto count = ::write (handle, bytes.data() + written, bytes.size() - written);
        // A count of zero ends the loop as a failure too, since it would otherwise go round
        // without progress.
        if (count <= 0)
            return false;
        written += (std::size_t) count;
    }
    return true;
}

/** The folder, made 0700 when it is new; an existing one is tightened to 0700 if it is ours. */
bool makePrivateFolder (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    struct stat info
    {
    };
    const auto path = folder.getFullPathName().toStdString();
    // lstat looks at the path itself, so a symbolic link to a folder fails the S_ISDIR test.
    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;

    return (info.st_mode & 0777) == 0700 || (info.st_uid == ::getuid() && ::chmod (path.c_str(), 0700) == 0);
}
} // namespace

SealedUserFile::SealedUserFile (juce::File fileToUse)
    : file (std::move (fileToUse))
{
}

std::array<unsigned char, 16> SealedUserFile::deriveKey()
{
    // The line breaks keep the parts apart: without them "ab1" with user 000 and "ab" with user
    // 1000 would give the same material. Changing the order, the separators or the constant
    // changes the key.
    const auto material = machineId() + '\n' + std::to_string (::getuid()) + '\n' + productConstant;

    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (material.data()), material.size(), digest);

    // The digest has 32 bytes and AES-128 takes 16, so the second half is dropped.
    std::array<unsigned char, 16> key {};
    std::memcpy (key.data(), digest, key.size());
    return key;
}

std::string SealedUserFile::encipher (const std::string& text, const std::array<unsigned char, 16>& key)
{
    Sorvik::Aes128::Block input, keyBlock, output;
    fill (input, text.data(), text.size());
    fill (keyBlock, key.data(), key.size());
    // PKCS#7 adds 1 to 16 bytes: a text of 20 bytes becomes 32, one of 16 also becomes 32, and an
    // empty one becomes 16.
    Sorvik::Aes128::encryptEcb (input, output, keyBlock);
    return { reinterpret_cast<const char*> (output.getData()), (std::size_t) output.getSize() };
}

bool SealedUserFile::write (const std::string& text) const
{
    const auto folder = file.getParentDirectory();
    if (! makePrivateFolder (folder))
        return false;

    const auto bytes = encipher (text, deriveKey());
    const auto target = file.getFullPathName().toStdString();
    auto temporary = target + ".XXXXXX";

    // mkstemp makes the file 0600 and exclusively, so no link planted under its name is followed.
    const int handle = ::mkstemp (temporary.data());
    if (handle < 0)
        return false;

    // The data is flushed before the rename, so the final name does not come to stand for content
    // that has not reached the disk. The chain stops at the first failure, and the handle is
    // closed either way.
    const bool written = ::fchmod (handle, 0600) == 0 && writeAll (handle, bytes) && ::fsync (handle) == 0;
    ::close (handle);

    // rename replaces a link at the target itself, never what it points to.
    if (! written || ::rename (temporary.c_str(), target.c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        // The previous file is still in place here, because only a successful rename replaces it.
        return false;
    }

    return true;
}

std::optional<std::string> SealedUserFile::read() const
{
    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return std::nullopt;

    struct stat info
    {
    };
    std::string bytes;
    // The checks use the open handle, so they concern the same file that is then read, even if the
    // path is replaced meanwhile. The longest text that fits is 4095 bytes, which one byte of
    // padding brings to 4096.
    if (::fstat (handle, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0
        && (std::size_t) info.st_size <= maxFileBytes && info.st_size % 16 == 0)
    {
        bytes.resize ((std::size_t) info.st_size);
        // A short read empties the buffer instead of returning, so the handle is closed on one
        // path for success and failure.
        if (::read (handle, bytes.data(), bytes.size()) != (ssize_t) bytes.size())
            bytes.clear();
    }
    ::close (handle);

    if (bytes.empty())
        return std::nullopt;

    const auto key = deriveKey();
    Sorvik::Aes128::Block input, keyBlock, output;
    fill (input, bytes.data(), bytes.size());
    fill (keyBlock, key.data(), key.size());
    if (! Sorvik::Aes128::decryptEcb (input, output, keyBlock))
        return std::nullopt;

    std::string text (reinterpret_cast<const char*> (output.getData()), (std::size_t) output.getSize());

    // The decipher strips padding without looking at it. ECB with PKCS#7 is deterministic, so the text is
    // whole only when enciphering it again gives the very bytes read: any other pad, or a wrong key's
    // garbage, differs in the last block.
    if (encipher (text, key) != bytes)
        return std::nullopt;

    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return std::nullopt;

    return text;
}

bool SealedUserFile::remove() const
{
    const auto path = file.getFullPathName().toStdString();
    // A file that was not there counts as removed, so calling this twice gives true both times.
    return ::unlink (path.c_str()) == 0 || errno == ENOENT;
}
