#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

/** An expansion pack as the browsers and the exchange's views see it. */
class ArtistPackInterface
{
public:
    /** One preset of a pack, a copy that outlives the pack's bank. */
    class PresetInterface
    {
    public:
        virtual ~PresetInterface() = default;

        virtual const std::string& getName() const = 0;

        /** The pack's id for a pack preset, "Default" for one of the default bank. */
        virtual const std::string& getBank() const = 0;

        /** The preset's metadata by key: "TraceCategory" and its five siblings are strings. */
        virtual const std::map<std::string, nlohmann::json>& getMetadata() const = 0;
    };

    virtual ~ArtistPackInterface() = default;

    /** The pack's name: its id in the pack list. */
    virtual std::string getName() const = 0;

    /** One preset per program of the pack's bank, in bank order; the caller owns the list. */
    virtual std::vector<std::unique_ptr<PresetInterface>> getPresets() const = 0;
};
