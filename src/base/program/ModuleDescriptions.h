#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/** The chain's module types, 0 to 14; 15 where a type is stored and no module is meant. */
using ModuleType = int;

/** One module as everything outside the chain treats it: name, place, lock, and what belongs to it in a
    processor program and in a capture-host program (the two layouts index the same parameter differently). */
struct ModuleDescription
{
    ModuleDescription (std::string name, int statusParameterIndex, int captraStatusParameterIndex,
                       std::string positionKey, std::string captraPositionKey, std::string lockKey);

    void addParameter (int processorIndex, int captraIndex);
    void addAttribute (const std::string& processorKey, const std::string& captraKey);

    std::string mName;
    int mStatusParameterIndex;
    int mCaptraStatusParameterIndex;
    std::string mPositionKey;
    std::string mCaptraPositionKey;
    std::string mLockKey;
    std::vector<int> mParameterIndices;
    std::vector<int> mCaptraParameterIndices;
    std::vector<std::string> mAttributeKeys;
    std::vector<std::string> mCaptraAttributeKeys;
};

/**
    The process-wide module registry: one row per module type, built once in code and never changed, so
    readers on any thread need no lock. The limiter's row lists parameter 110 / 101, which neither layout
    registers; readers skip such an index.

    moduleImages is the module selector's picture cache, used on the message thread only.
*/
class ModuleDescriptions
{
public:
    static constexpr int numModuleTypes = 15;
    static constexpr ModuleType noModule = 15;

    ModuleDescriptions();

    /** The live registry, or a new one when no holder keeps one alive. */
    static std::shared_ptr<ModuleDescriptions> getInstance();

    std::unordered_map<ModuleType, ModuleDescription> descriptions;
    std::unordered_map<ModuleType, juce::Image> moduleImages;
};
