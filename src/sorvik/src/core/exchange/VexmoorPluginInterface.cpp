/*
 * Supplies the answers an adapter gives when it overrides none of these methods: lists come back
 * empty, optional values absent, and validation, folder saves and auditions return a non-empty
 * text, which callers read as a refusal. The methods keep no state and touch no store, so they
 * need no order of calls. Only the type names and the program's name carry real content.
 */
#include "VexmoorPluginInterface.h"

#include "core/programs/Program.h"

std::vector<std::pair<std::string, std::string>> VexmoorPluginInterface::getFilterChoices()
{
    return {};
}

std::string VexmoorPluginInterface::getEntityType (ProgramInterface&)
{
    return {};
}

// The name is found by a run-time cast, so a program that is not a Sorvik::Program yields an empty
// name instead of an error.
std::string VexmoorPluginInterface::getProgramName (ProgramInterface& program)
{
    const auto* named = dynamic_cast<const Sorvik::Program*> (&program);
    return named != nullptr ? named->getName() : std::string();
}

juce::var VexmoorPluginInterface::getEntityMetadata (ProgramInterface&)
{
    // The var takes a counted reference to the new object and frees it with its last copy.
    return juce::var (new juce::DynamicObject());
}

std::optional<juce::MemoryBlock> VexmoorPluginInterface::serializeProgram (ProgramInterface&)
{
    return std::nullopt;
}

juce::String VexmoorPluginInterface::validateUpload (ProgramInterface&, const std::string&)
{
    return "Cannot upload User Preset - only traces are allowed.";
}

std::optional<std::string> VexmoorPluginInterface::getUploadWarning (ProgramInterface&)
{
    return std::nullopt;
}

std::shared_ptr<VexmoorPluginInterface::ProgramInterface>
VexmoorPluginInterface::prepareForUpload (std::shared_ptr<ProgramInterface> program)
{
    return program;
}

std::string VexmoorPluginInterface::getEntityDetailsText (const juce::var&, const std::string&)
{
    return {};
}

std::vector<std::pair<std::string, std::string>> VexmoorPluginInterface::getEntityTypeNames()
{
    return { { "full_signal_chain", "Full Signal Chain" },
             { "compressor", "Compressor" },
             { "entity_type_9", "Individual Model" },
             { "folder_type", "Trace Pack" } };
}

// Because the list comes from a virtual call, an adapter that overrides getEntityTypeNames()
// changes these answers as well.
std::string VexmoorPluginInterface::getEntityTypeDisplayName (const std::string& entityType)
{
    for (const auto& [key, displayName] : getEntityTypeNames())
        if (key == entityType)
            return displayName;

    return {};
}

// This judges the type key alone; auditionProgram() below still refuses every program until an
// adapter overrides it.
bool VexmoorPluginInterface::isAuditionable (const std::string& entityType)
{
    return entityType == "full_signal_chain";
}

juce::StringArray VexmoorPluginInterface::getFolderNames (const std::string&)
{
    return {};
}

juce::String VexmoorPluginInterface::checkCanSaveToFolder (const std::string&, const std::string&, const std::string&)
{
    return invalidEntityTypeText;
}

std::shared_ptr<VexmoorPluginInterface::ProgramInterface>
VexmoorPluginInterface::createProgramFromData (const juce::MemoryBlock&, const std::string&)
{
    return nullptr;
}

juce::String VexmoorPluginInterface::saveProgramToFolder (ProgramInterface*, const std::string&, const std::string&,
                                                          const std::string&, PluginProcessorInterface*)
{
    return invalidEntityTypeText;
}

juce::String VexmoorPluginInterface::auditionProgram (ProgramInterface*, PluginProcessorInterface*)
{
    return "No plugin processor found to audition the program.";
}
