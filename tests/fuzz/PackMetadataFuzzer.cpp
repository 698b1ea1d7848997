// A content pack's "metadata.json" and its description "<pack id>.json" as the exchange's downloads install them:
// the fuzzer's text is the metadata of a pack whose bank and cover are in place (the text "@sum@" stands for the
// bank's real checksum, so inputs reach past the checksum check), and the same text is a pack's description. The
// reader must load, refuse or fail the pack and never crash.

#include "ContentPackFiles.h"
#include "presets/ContentPackReader.h"
#include "presets/KestruneProfilesManager.h"
#include "program/KestrunePrototypeProgram.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
struct Pack
{
    Pack()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kestrune-fuzz-pack", {}, false);
        content = root.getChildFile ("Content");
        folder = content.getChildFile ("fuzzed");
        folder.createDirectory();
        bank = kestrune::test::makeBankText ({});
        folder.getChildFile ("bank.json").replaceWithText (bank);
        folder.getChildFile ("cover.png").replaceWithText ("PNG");
        checksum = ContentPackReader::sha256Hex (bank);
        profiles.setContentFolder (root.getChildFile ("Descriptions"));
    }

    ~Pack()
    {
        root.deleteRecursively();
    }

    juce::File root, content, folder;
    std::string bank, checksum;
    KestruneProfilesManager profiles;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Pack pack;

    auto text = std::string (reinterpret_cast<const char*> (data), size);
    for (auto at = text.find ("@sum@"); at != std::string::npos; at = text.find ("@sum@", at))
        text.replace (at, 5, pack.checksum);

    pack.folder.getChildFile (ContentPackReader::metadataFileName).replaceWithData (text.data(), text.size());
    const auto result = ContentPackReader::read (pack.folder, "fuzzed", KestrunePrototypeProgram::get(),
                                                 *Sorvik::PluginProperties::getInstance());
    if (result.state == ProgramBankReference::loaded && result.bank == nullptr)
        std::abort();

    // The same text as the pack's description: its folder is not there, so nothing is read on a thread.
    const auto description = pack.root.getChildFile ("Descriptions").getChildFile ("described.json");
    description.getParentDirectory().createDirectory();
    description.replaceWithData (text.data(), text.size());
    (void) pack.profiles.loadPackDescription (description);

    return 0;
}
