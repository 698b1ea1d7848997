#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AccountService;

namespace Sorvik
{
struct ServiceEndpoints;
}

/**
    The plug-in side of the exchange: one adapter per plug-in instance, asked by the online services for
    what they need of the plug-in. The shared services copy what they need out of it when they are made,
    since the instance may go before them. Its nested interfaces are what the exchange asks of a program
    (ProgramInterface) and of the processor (PluginProcessorInterface); each is defined in its own header.
*/
class VexmoorPluginInterface
{
public:
    class ProgramInterface;
    class PluginProcessorInterface;

    virtual ~VexmoorPluginInterface() = default;

    /** A copy of the plug-in's endpoint record. */
    virtual Sorvik::ServiceEndpoints getServiceEndpoints() = 0;

    /** The plug-in's account service, not owned; it outlives every service that keeps the pointer. */
    virtual AccountService* getAccountService() = 0;

    /** Setting namespaces synchronised with the server beyond the standard ones; none in this product. */
    virtual std::vector<std::string> getExtraSyncedNamespaces() = 0;

    /** Setting namespaces kept only locally beyond the standard ones; none in this product. */
    virtual std::vector<std::string> getExtraLocalNamespaces() = 0;

    /** The exchange browser's filter choices after "All", in order: (entity-type key the listing sends, text the
        box shows). A new list on every call; none for an adapter that keeps no traces. */
    virtual std::vector<std::pair<std::string, std::string>> getFilterChoices();

    //==============================================================================
    // What an upload asks of a program, on the message thread. A program is a trace of a family (Compressor,
    // Complete Signal Chain or Individual Model, asked in that order) when that family's store holds a
    // program of its bank and name and accepts its type. An adapter that keeps no traces treats every program
    // as a user preset, which the exchange refuses.

    /** "compressor", "full_signal_chain", "entity_type_9", or empty for anything but a trace. */
    virtual std::string getEntityType (ProgramInterface& program);

    virtual std::string getProgramName (ProgramInterface& program);

    /** A new object holding the trace's descriptive entries as text; empty for anything but a trace. */
    virtual juce::var getEntityMetadata (ProgramInterface& program);

    /** The trace's program file as its family writes it; nothing for anything but a trace. */
    virtual std::optional<juce::MemoryBlock> serializeProgram (ProgramInterface& program);

    /** Empty when the program may be uploaded by the acting user, else the text for the user. */
    virtual juce::String validateUpload (ProgramInterface& program, const std::string& actingUserId);

    /** The question to ask before the upload, when it will merge other traces into this one. */
    virtual std::optional<std::string> getUploadWarning (ProgramInterface& program);

    /** The program to send: a signal chain gets the traces it refers to merged into it, in place; null when a
        reference cannot be resolved. */
    virtual std::shared_ptr<ProgramInterface> prepareForUpload (std::shared_ptr<ProgramInterface> program);

    //==============================================================================
    // What a download, an audition and an item's details ask of the plug-in, on the message thread. The item
    // types handled are the three trace families ("full_signal_chain", "compressor", "entity_type_9"), each
    // kept in its own store; an adapter that keeps no traces refuses them all with "Invalid entity type".

    /** The lines of an item's details: one label, ": ", the value and a line feed per entry its type carries,
        also for an empty value; empty for a type without entries or metadata that is not an object. */
    virtual std::string getEntityDetailsText (const juce::var& entityMetadata, const std::string& entityType);

    /** The item type keys and their display names, in the order the exchange lists them. */
    virtual std::vector<std::pair<std::string, std::string>> getEntityTypeNames();

    /** The display name of the first type whose key equals entityType byte for byte; empty for any other. */
    virtual std::string getEntityTypeDisplayName (const std::string& entityType);

    /** Only a complete signal chain can be tried in the processor. */
    virtual bool isAuditionable (const std::string& entityType);

    /** The folders of that type's store, in byte order; empty for other types. */
    virtual juce::StringArray getFolderNames (const std::string& entityType);

    /** Empty when a program of that name may be saved into the folder (which need not exist), else why not:
        "Invalid entity type", or the text naming the trace that is already there. No side effects. */
    virtual juce::String checkCanSaveToFolder (const std::string& folderName, const std::string& programName,
                                               const std::string& entityType);

    /** The downloaded program file as a program of that type's store; null for other types, for bytes that
        do not parse, or for a program of another kind. */
    virtual std::shared_ptr<ProgramInterface> createProgramFromData (const juce::MemoryBlock& data,
                                                                     const std::string& entityType);

    /** Saves the program under the name into the folder of that type's store, then makes sure a folder of that
        name exists in all three; with a processor, its editor (when open) then loads the saved trace. The
        store's error text, "Invalid entity type", or empty on success. */
    virtual juce::String saveProgramToFolder (ProgramInterface* program, const std::string& folderName,
                                              const std::string& programName, const std::string& entityType,
                                              PluginProcessorInterface* loadInto);

    /** Makes the program the processor's current program without saving it; an error text, empty on
        success. */
    virtual juce::String auditionProgram (ProgramInterface* program, PluginProcessorInterface* processor);

    /** What an adapter that keeps no traces answers for an item type. */
    static constexpr const char* invalidEntityTypeText = "Invalid entity type";
};
