/*
 * Turns traces from the processor's program bank store into exchange uploads, and exchange items
 * back into stored traces. For an upload, the store family that holds the program decides its type
 * id, its metadata entries and the checks it gets. validateUpload and getUploadWarning must see a
 * signal chain before prepareForUpload does, because that step replaces the references they look
 * for. For a download, the type id picks the family, createProgramFromData parses the bytes, and
 * the result is either written by saveProgramToFolder or loaded by auditionProgram. Methods
 * returning a juce::String message use an empty one for success.
 */
#include "VexmoorPluginImpl.h"

#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "models/dynamics/CompressorTrace.h"
#include "presets/PresetCategories.h"
#include "program/KestrunePrototypeProgram.h"
#include "services/BrowserAccountService.h"

#include <simdjson.h>

namespace
{
enum class TraceFamily
{
    // Covers two cases: an object that is not a Sorvik::Program, and a program that none of the
    // three families holds.
    none,
    compressor,
    signalChain,
    model
};

/** What a signal chain may refer to: its entry, the family the trace lives in and the family's name. */
struct ReferenceSlot
{
    // Metadata key in the signal chain. Its value is either a reference starting with "Ref|" or
    // something else, which the upload steps leave alone.
    const char* entry;
    ProgramBankManagerStore::PresetType family;
    // Goes into the refusal messages users read, so it is display text and not a lookup key.
    const char* familyName;
    // Metadata key that prepareForUpload copies from the referenced trace into the chain, under
    // the same name in both.
    const char* descriptionKey;
};

// validateUpload, getUploadWarning and prepareForUpload all walk this table, so a new kind of
// reference added here is checked, warned about and merged alike.
const ReferenceSlot referenceSlots[] = {
    { "CompressorModel", ProgramBankManagerStore::compressorPresets, "Captra Compressor",
      "CaptraCompressorDescription" },
    { "SaturationModel", ProgramBankManagerStore::modelPresets, "Captra Individual Model",
      "CaptraSaturationDescription" },
};

const char* const mergeWarning =
    "The trace you are trying to upload is using a separate Captra Compressor or Individual Model trace, which will "
    "be merged into the uploaded Captra Preset, do you want to continue?";

Sorvik::Program* asProgram (VexmoorPluginInterface::ProgramInterface& program)
{
    // The pointer form of the cast yields null for another implementation of the interface, where
    // the reference form would throw. Callers either test for null or have already had a family
    // other than none from familyOf, which rules null out.
    return dynamic_cast<Sorvik::Program*> (&program);
}

/** The entry's value as text: a text as it is, anything else as JSON, a missing entry empty. */
std::string entryText (const Sorvik::Program& program, const std::string& key)
{
    const auto& metadata = program.getMetadataMap();
    const auto found = metadata.find (key);
    if (found == metadata.end())
        return {};
    // A text must not go through dump(), which would wrap it in quotes: "Ref|..." would then start
    // with a quote character and isReference would miss it.
    return found->second.value.is_string() ? found->second.value.get<std::string>() : found->second.value.dump();
}

bool isReference (const std::string& text)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that doesn't scan the rest: "Ref|A|B" passes, "MyRef|A" does not.
    return text.rfind ("Ref|", 0) == 0;
}

} // namespace

VexmoorPluginImpl::VexmoorPluginImpl (KestruneProfilerAudioProcessor& processorToServe)
    : processor (processorToServe)
{
}

Sorvik::ServiceEndpoints VexmoorPluginImpl::getServiceEndpoints()
{
    return Sorvik::PluginProperties::getInstance()->getServiceEndpoints();
}

AccountService* VexmoorPluginImpl::getAccountService()
{
    return &getProductAccountService();
}

std::vector<std::string> VexmoorPluginImpl::getExtraSyncedNamespaces()
{
    return {};
}

std::vector<std::string> VexmoorPluginImpl::getExtraLocalNamespaces()
{
    return {};
}

std::vector<std::pair<std::string, std::string>> VexmoorPluginImpl::getFilterChoices()
{
    // Each pair is a type id and the label shown for it. The first three ids are those
    // getEntityType returns and familyForEntityType accepts; "folder_type" has no family here, so
    // the calls that need one reject it.
    return { { "full_signal_chain", "Full Signal Chain" },
             { "compressor", "Compressor" },
             { "entity_type_9", "Individual Model" },
             { "folder_type", "Trace Pack" } };
}

BrowserAccountService& VexmoorPluginImpl::getProductAccountService()
{
    // Built on the first call, and the language guarantees that concurrent first calls construct
    // it once. The lambda runs only then, so endpoints, timeouts and data folder are fixed for the
    // rest of the process, even if the properties later change.
    static BrowserAccountService service (
        []
        {
            BrowserAccountService::Options options;
            const auto properties = Sorvik::PluginProperties::getInstance();
            options.serverUrl = properties->getServiceEndpoints().accountServerUrl;
            options.connectionTimeoutMs = properties->getServiceEndpoints().connectionTimeoutMs;
            options.requestDeadlineMs = properties->getServiceEndpoints().requestDeadlineMs;
            options.dataFolder = Sorvik::PluginProperties::findFolders().data;
            return options;
        }());
    return service;
}

//==============================================================================
// The family test is the store's: only a program a family holds under its bank and name is a trace, so the
// folder and name of a reference are looked up there and never used as a path.

namespace
{
TraceFamily familyOf (ProgramBankManagerStore& store, VexmoorPluginInterface::ProgramInterface& program)
{
    const auto* known = asProgram (program);
    if (known == nullptr)
        return TraceFamily::none;

    // The first family that holds the program wins, so the order of these three tests settles the
    // answer if more than one would match.
    if (store.getFamily (ProgramBankManagerStore::compressorPresets).containsProgram (*known))
        return TraceFamily::compressor;
    if (store.getFamily (ProgramBankManagerStore::signalChainPresets).containsProgram (*known))
        return TraceFamily::signalChain;
    if (store.getFamily (ProgramBankManagerStore::modelPresets).containsProgram (*known))
        return TraceFamily::model;
    return TraceFamily::none;
}
} // namespace

std::string VexmoorPluginImpl::getEntityType (ProgramInterface& program)
{
    switch (familyOf (processor.getProgramBankStore(), program))
    {
        case TraceFamily::compressor:
            return "compressor";
        case TraceFamily::signalChain:
            return "full_signal_chain";
        case TraceFamily::model:
            return "entity_type_9";
        case TraceFamily::none:
            break;
    }
    // An empty id tells the caller that the program is not a trace and has no exchange type.
    return {};
}

std::string VexmoorPluginImpl::getProgramName (ProgramInterface& program)
{
    // The qualified name calls the base class's implementation; without it this override would
    // call itself endlessly.
    return VexmoorPluginInterface::getProgramName (program);
}

juce::var VexmoorPluginImpl::getEntityMetadata (ProgramInterface& program)
{
    // Stays empty for a program outside the families, so the loop below never runs and never
    // dereferences the null that asProgram may return. The result is then an empty object, not a
    // void var.
    std::vector<const char*> keys;
    switch (familyOf (processor.getProgramBankStore(), program))
    {
        case TraceFamily::compressor:
            keys = { "TraceCompressor", "TraceNotes" };
            break;
        case TraceFamily::signalChain:
            keys = { "TracePreamp", "TraceCompressor", "TraceMasterEq", "TraceEffect", "TraceNotes", "TraceCategory" };
            break;
        case TraceFamily::model:
            keys = { "TracePreamp", "TraceNotes" };
            break;
        case TraceFamily::none:
            break;
    }

    auto* metadata = new juce::DynamicObject();
    // An entry the program lacks is still written, as an empty text, so each trace of a family
    // sends the same set of keys.
    for (const auto* key : keys)
        metadata->setProperty (key, juce::String::fromUTF8 (entryText (*asProgram (program), key).c_str()));
    // The var takes a counted reference to the object and deletes it with the last one, so nothing
    // here frees it.
    return juce::var (metadata);
}

std::optional<juce::MemoryBlock> VexmoorPluginImpl::serializeProgram (ProgramInterface& program)
{
    if (familyOf (processor.getProgramBankStore(), program) == TraceFamily::none)
        return std::nullopt;

    // The form the trace's family writes its files in.
    const auto text = asProgram (program)->toJson().dump();
    // The block copies the bytes, which it must, as the text ends with this call. The size is
    // passed explicitly and no terminating zero is included.
    return juce::MemoryBlock (text.data(), text.size());
}

juce::String VexmoorPluginImpl::validateUpload (ProgramInterface& program, const std::string& actingUserId)
{
    auto& store = processor.getProgramBankStore();
    const auto family = familyOf (store, program);
    if (family == TraceFamily::none)
        return "Cannot upload User Preset - only traces are allowed.";
    // The other two families are not searched for references, so being held by the store is all
    // they need to pass.
    if (family != TraceFamily::signalChain)
        return {};

    const auto& chain = *asProgram (program);
    for (const auto& slot : referenceSlots)
    {
        const auto text = entryText (chain, slot.entry);
        if (! isReference (text))
            continue;

        const auto parts = Sorvik::splitCompressorTraceValues (text);
        // Exactly three parts are required because the second and third are used as folder and
        // name in the lookup below. Fewer would make those accesses run past the end.
        if (parts.size() != 3)
            return "Cannot upload file - error during serialization.";

        const auto trace = store.getFamily (slot.family).findProgram (parts[1], parts[2]);
        if (trace == nullptr)
            return "Cannot upload Trace - it contains a " + juce::String (slot.familyName) + " which cannot be found.";

        const auto owner = trace->getUserId();
        // A referenced trace passes if it has no owner, or if its owner is the chain's user or the
        // acting user. With chain user "u1" and acting user "u2", a trace owned by "u1", "u2" or
        // nobody is accepted, and one owned by "u3" is refused.
        if (! owner.empty() && owner != chain.getUserId() && owner != actingUserId)
            return "Cannot upload Trace - it contains a " + juce::String (slot.familyName)
                   + " originally made by another user.";
    }
    return {};
}

std::optional<std::string> VexmoorPluginImpl::getUploadWarning (ProgramInterface& program)
{
    if (familyOf (processor.getProgramBankStore(), program) != TraceFamily::signalChain)
        return std::nullopt;

    // Returns at the first reference found, so a chain with both a compressor and a model
    // reference still raises the question once.
    for (const auto& slot : referenceSlots)
        if (isReference (entryText (*asProgram (program), slot.entry)))
            return std::string (mergeWarning);
    return std::nullopt;
}

std::shared_ptr<VexmoorPluginInterface::ProgramInterface>
VexmoorPluginImpl::prepareForUpload (std::shared_ptr<ProgramInterface> program)
{
    auto& store = processor.getProgramBankStore();
    // Anything but a signal chain is handed back as it came, null included. Null is also the
    // answer when a reference can't be resolved, so callers have to test the result.
    if (program == nullptr || familyOf (store, *program) != TraceFamily::signalChain)
        return program;

    // The uploaded chain must stand alone: each trace it refers to is merged into it, its captured data taken
    // over and the entry pointing at the chain's own ("Captra").
    auto& chain = *asProgram (*program);
    for (const auto& slot : referenceSlots)
    {
        // Taken as a copy, since the entry it came from is overwritten at the end of this pass.
        const auto text = entryText (chain, slot.entry);
        if (! isReference (text))
            continue;

        const auto parts = Sorvik::splitCompressorTraceValues (text);
        const auto trace = parts.size() == 3 ? store.getFamily (slot.family).findProgram (parts[1], parts[2]) : nullptr;
        if (trace == nullptr)
            return nullptr;

        chain.setMetadataValue (slot.descriptionKey, entryText (*trace, slot.descriptionKey));
        // The new value no longer starts with "Ref|", so a second call finds nothing to merge. For
        // the same reason validateUpload, run after this, would no longer look up the trace or
        // compare its owner.
        chain.setMetadataValue (slot.entry, "Captra");
    }
    return program;
}

//==============================================================================
// Downloads, auditions and details of exchange items. Names and folders come from the service or from the user:
// each becomes one plain file-name component of its family's root, so nothing is ever written outside it.

namespace
{
/** One line of an item's details: the label the capture's save dialog gives the entry. */
struct DetailEntry
{
    const char* key;
    const char* label;
};

constexpr DetailEntry categoryLine { "TraceCategory", "Category" };
constexpr DetailEntry colourLine { "TracePreamp", "Color" };
constexpr DetailEntry compressionLine { "TraceCompressor", "Compression" };
constexpr DetailEntry masterEqLine { "TraceMasterEq", "Master EQ" };
constexpr DetailEntry effectsLine { "TraceEffect", "Effects" };
constexpr DetailEntry notesLine { "TraceNotes", "Notes" };

/** The entries each trace family carries, in the order its save dialog asks for them. */
std::vector<DetailEntry> detailEntriesFor (const std::string& entityType)
{
    if (entityType == "full_signal_chain")
        return { categoryLine, colourLine, compressionLine, masterEqLine, effectsLine, notesLine };
    if (entityType == "compressor")
        return { compressionLine, notesLine };
    if (entityType == "entity_type_9")
        return { colourLine, notesLine };
    return {};
}

/** A value as one line: its line breaks become blanks, so it can never add a line of its own. */
juce::String oneLine (const juce::String& value)
{
    // Characters are swapped one for one, so "a\r\nb" becomes "a", two blanks, "b", with its
    // length unchanged.
    return value.replaceCharacters ("\r\n", "  ");
}

bool isPlainName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\") && ! name.containsChar (0);
}

/** The name as one plain file-name component: kept when it is one, else made legal; empty when nothing is left. */
std::string plainComponent (const std::string& name)
{
    const auto text = juce::String::fromUTF8 (name.c_str());
    if (isPlainName (text))
        return name;

    // The legalised name is tested again, because making it legal may still leave nothing or a dot
    // name. Callers treat the empty result as a refusal.
    const auto legal = ProgramBankManager::makeLegalName (name);
    return isPlainName (juce::String::fromUTF8 (legal.c_str())) ? legal : std::string();
}
} // namespace

ProgramBankManager* VexmoorPluginImpl::familyForEntityType (const std::string& entityType)
{
    auto& store = processor.getProgramBankStore();

    if (entityType == "full_signal_chain")
        return &store.getFamily (ProgramBankManagerStore::signalChainPresets);
    if (entityType == "compressor")
        return &store.getFamily (ProgramBankManagerStore::compressorPresets);
    if (entityType == "entity_type_9")
        return &store.getFamily (ProgramBankManagerStore::modelPresets);
    // Reached for "folder_type" and for ids unknown here, which may come from the service, so each
    // caller tests for null before using the family.
    return nullptr;
}

std::string VexmoorPluginImpl::getEntityDetailsText (const juce::var& entityMetadata, const std::string& entityType)
{
    const auto* object = entityMetadata.getDynamicObject();
    if (object == nullptr)
        return {};

    juce::String text;
    for (const auto& entry : detailEntriesFor (entityType))
    {
        // A property the item lacks reads as an empty text, so its line still appears with just
        // the label, such as "Notes: ".
        auto value = oneLine (object->getProperty (entry.key).toString());

        // A category is stored by its value; users know it by the name the category choice shows.
        if (entry.key == categoryLine.key)
            if (const auto index = traceCategoryValues.indexOf (value); index >= 0)
                value = traceCategoryDisplayNames[index];

        text << entry.label << ": " << value << "\n";
    }
    return text.toStdString();
}

juce::StringArray VexmoorPluginImpl::getFolderNames (const std::string& entityType)
{
    juce::StringArray names;
    if (auto* family = familyForEntityType (entityType))
        for (const auto& [folder, presets] : family->getFolders())
            names.add (juce::String::fromUTF8 (folder.c_str()));
    return names;
}

juce::String VexmoorPluginImpl::checkCanSaveToFolder (const std::string& folderName, const std::string& programName,
                                                      const std::string& entityType)
{
    auto* family = familyForEntityType (entityType);
    if (family == nullptr)
        return invalidEntityTypeText;

    if (family->findProgram (folderName, programName) != nullptr)
        return juce::String::fromUTF8 (("A trace named '" + programName
                                        + "' already exists in the destination folder.\nPlease select another "
                                          "folder and try again.")
                                           .c_str());
    return {};
}

std::shared_ptr<VexmoorPluginInterface::ProgramInterface>
VexmoorPluginImpl::createProgramFromData (const juce::MemoryBlock& data, const std::string& entityType)
{
    auto* family = familyForEntityType (entityType);
    if (family == nullptr || data.isEmpty())
        return nullptr;

    // The parser owns the memory that root points into, so it has to stay alive until fromJson has
    // finished reading.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse (static_cast<const char*> (data.getData()), data.getSize()).get (root) != simdjson::SUCCESS)
        return nullptr;

    // Starts from the prototype's program, which fromJson then fills from the parsed data. On
    // failure the half-filled object is dropped and the caller gets null.
    auto program = std::make_shared<Sorvik::Program> ("Default", KestrunePrototypeProgram::get());
    if (! program->fromJson (root, nullptr).succeeded)
        return nullptr;

    // A file of another family would only be refused when it is saved; it is no trace of this type.
    if (! family->acceptsPresetType (*program))
        return nullptr;

    return program;
}

juce::String VexmoorPluginImpl::saveProgramToFolder (ProgramInterface* program, const std::string& folderName,
                                                     const std::string& programName, const std::string& entityType,
                                                     PluginProcessorInterface* loadInto)
{
    auto* family = familyForEntityType (entityType);
    if (family == nullptr)
        return invalidEntityTypeText;

    const auto* known = program != nullptr ? asProgram (*program) : nullptr;
    if (known == nullptr)
        return "Preset not found.\n";

    // Both names are cleaned before anything is written, and the cleaned forms are used from here
    // on for saving, for the matching folders and for loading, so all three refer to the same
    // place.
    const auto folder = plainComponent (folderName);
    const auto name = plainComponent (programName);
    if (folder.empty())
        return "Folder name cannot be empty";
    if (name.empty())
        return "Invalid preset name";

    // A failed save returns here, before any folder is created in the other families or anything
    // is loaded.
    if (const auto error = family->savePreset (*known, folder, name, false, false, true); ! error.empty())
        return juce::String::fromUTF8 (error.c_str());

    // The three trace families keep their folders in step.
    auto& store = processor.getProgramBankStore();
    for (const auto type : { ProgramBankManagerStore::signalChainPresets, ProgramBankManagerStore::compressorPresets,
                             ProgramBankManagerStore::modelPresets })
    {
        auto& other = store.getFamily (type);
        // Skips the family just saved to and those that already have the folder, so createFolder
        // is called only where it is missing.
        if (&other != family && other.getFolders().count (folder) == 0)
            other.createFolder (folder);
    }

    // Loading is optional: a null loadInto, another kind of processor or a closed editor each make
    // a cast yield null, and the save still counts as a success. It comes last because the editor
    // loads by folder and name, which must exist by then.
    if (auto* target = dynamic_cast<KestruneProfilerAudioProcessor*> (loadInto))
        if (auto* editor = dynamic_cast<KestruneProfilerAudioProcessorEditor*> (target->getActiveEditor()))
            editor->loadPreset (getPresetTypeFolderForBank (store, *family), folder, name, false);

    return {};
}

juce::String VexmoorPluginImpl::auditionProgram (ProgramInterface* program, PluginProcessorInterface* processorToLoad)
{
    auto* target = dynamic_cast<KestruneProfilerAudioProcessor*> (processorToLoad);
    const auto* known = program != nullptr ? asProgram (*program) : nullptr;

    // The processor is checked first, so if both are missing the user reads about the processor.
    if (target == nullptr)
        return "No plugin processor found to audition the program.";
    if (known == nullptr)
        return "Preset not found.\n";

    // Through the processor's own road: the audio thread adopts the program's values by its hand-over.
    target->loadProgram (*known);
    return {};
}
