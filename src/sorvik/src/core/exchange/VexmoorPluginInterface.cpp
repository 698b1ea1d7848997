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

std::string VexmoorPluginInterface::getProgramName (ProgramInterface& program)
{
    const auto* named = dynamic_cast<const Sorvik::Program*> (&program);
    return named != nullptr ? named->getName() : std::string();
}

juce::var VexmoorPluginInterface::getEntityMetadata (ProgramInterface&)
{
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
