#include "ContentPackReader.h"

#include "core/application/ApplicationDescriptor.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/programs/Program.h"

#include <juce_graphics/juce_graphics.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <simdjson.h>

#include <limits>
#include <optional>

namespace
{
using Result = ProgramBankReference::LoadResult;

Result failure (std::string reason)
{
    return { ProgramBankReference::failed, nullptr, 0, std::move (reason), {} };
}

/** The dotted numbers of a version text such as "3.3.0"; nothing when a part is not all digits. */
std::optional<std::vector<long>> versionParts (const std::string& text)
{
    std::vector<long> parts;
    juce::StringArray tokens;
    tokens.addTokens (juce::String::fromUTF8 (text.c_str()), ".", {});

    for (const auto& token : tokens)
    {
        if (token.isEmpty() || token.length() > 9 || ! token.containsOnly ("0123456789"))
            return std::nullopt;
        parts.push_back (token.getLargeIntValue());
    }

    return parts;
}

/** Compares part by part, a missing part counting as 0 (so 3.3 and 3.3.0 are the same version). */
bool isAbove (const std::vector<long>& a, const std::vector<long>& b)
{
    for (std::size_t i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? a[i] : 0;
        const auto y = i < b.size() ? b[i] : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

/** The named file of the pack, when the name is a text that stays inside the pack's folder. */
std::optional<juce::File> packFile (const juce::File& folder, const nlohmann::json& name)
{
    if (! name.is_string() || name.get<std::string>().empty())
        return std::nullopt;

    // The archive comes from the service: a name must not lead out of the pack's own folder.
    const auto file = folder.getChildFile (juce::String::fromUTF8 (name.get<std::string>().c_str()));

    if (! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}

bool readWhole (const juce::File& file, std::string& bytes)
{
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return false;

    // A bank larger than this is no bank of presets; the read would only exhaust the host's memory.
    const auto size = stream.getTotalLength();
    if (size < 0 || size > (juce::int64) 1 << 30)
        return false;

    bytes.resize ((std::size_t) size);
    return size == 0 || stream.read (bytes.data(), (int) size) == (int) size;
}
} // namespace

int ContentPackReader::versionOf (const nlohmann::json& version)
{
    // Checked in the wide type before it narrows: a version no int holds would wrap to another one.
    if (version.is_number_unsigned())
        return version.get<std::uint64_t>() <= (std::uint64_t) std::numeric_limits<int>::max()
                   ? (int) version.get<std::uint64_t>()
                   : 0;

    if (version.is_number_integer())
    {
        const auto number = version.get<std::int64_t>();
        return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max() ? (int) number
                                                                                                      : 0;
    }

    return 0;
}

bool ContentPackReader::isInstalled (const juce::File& packFolder)
{
    return packFolder.getChildFile (metadataFileName).existsAsFile();
}

std::string ContentPackReader::sha256Hex (const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size(), digest);
    return juce::String::toHexString (digest, (int) sizeof (digest), 0).toStdString();
}

Result ContentPackReader::read (const juce::File& packFolder, const std::string& packId,
                                const Sorvik::Program& prototype, const Sorvik::ApplicationDescriptor& descriptor)
{
    const auto metadataFile = packFolder.getChildFile (metadataFileName);

    if (! metadataFile.existsAsFile())
        return { ProgramBankReference::notLoaded, nullptr, 0, {}, {} };

    // Measured before the parse: the copies and texts made of a value nested thousands deep recurse through it.
    const auto text = metadataFile.loadFileAsString().toStdString();
    if (! Sorvik::JsonNestingLimit::allows (text))
        return failure (std::string ("its metadata is refused: ") + Sorvik::JsonNestingLimit::refusal);

    const auto metadata = nlohmann::json::parse (text, nullptr, false, false);

    if (! metadata.is_object())
        return failure ("its metadata is no JSON object");

    // Checked first: a pack made for a newer plug-in may hold a bank this one cannot read.
    if (const auto minimum = metadata.find ("minimum_api_version"); minimum != metadata.end())
    {
        const auto required = minimum->is_string() ? versionParts (minimum->get<std::string>()) : std::nullopt;
        const auto own = versionParts (descriptor.getProgramVersionText());

        if (! required || ! own)
            return failure ("its minimum_api_version is no version");

        if (isAbove (*required, *own))
            return { ProgramBankReference::needsNewerPlugin, nullptr, 0,
                     "it needs preset API version " + minimum->get<std::string>(), {} };
    }

    std::vector<nlohmann::json> named;
    if (const auto files = metadata.find ("files"); files != metadata.end())
    {
        if (! files->is_array())
            return failure ("its files are no list");
        named.assign (files->begin(), files->end());
    }
    if (const auto image = metadata.find ("image_file"); image != metadata.end() && ! image->is_null() && *image != "")
        named.push_back (*image);

    for (const auto& name : named)
        if (const auto file = packFile (packFolder, name); ! file || ! file->existsAsFile())
            return failure ("its file " + name.dump() + " is missing");

    const auto bankFile = packFile (packFolder, metadata.value ("bank_file", nlohmann::json()));
    std::string bytes;

    if (! bankFile || ! readWhole (*bankFile, bytes))
        return failure ("its bank file is missing or unreadable");

    const auto checksum = metadata.value ("checksum", nlohmann::json());

    if (! checksum.is_string()
        || ! juce::String (checksum.get<std::string>()).equalsIgnoreCase (juce::String (sha256Hex (bytes))))
        return failure ("its bank file does not match its checksum");

    simdjson::dom::parser parser;
    simdjson::dom::element root;

    if (parser.parse (bytes).get (root) != simdjson::SUCCESS)
        return failure ("its bank file is not JSON");

    auto bank = std::make_shared<Sorvik::ProgramBank> (packId, prototype, descriptor);

    if (const auto refused = bank->fromJson (root, nullptr); ! refused.succeeded)
        return failure ("its bank was refused: " + refused.message);

    // The browsers and the favourites know a pack preset by the pack's id, whatever the document calls its bank.
    for (auto* program : bank->getPrograms())
        program->setBank (packId);

    // The cover is decoded here, off the message thread; a picture that does not decode leaves the pack without one.
    juce::Image cover;
    if (const auto image = packFile (packFolder, metadata.value ("image_file", nlohmann::json())))
        if (image->getSize() <= maxCoverBytes)
            cover = juce::ImageFileFormat::loadFrom (*image);

    const auto version = versionOf (metadata.value ("version", nlohmann::json()));
    return { ProgramBankReference::loaded, std::move (bank), version, {}, cover };
}
