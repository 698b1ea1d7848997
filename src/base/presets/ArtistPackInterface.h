#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

/**
    An expansion pack as the browsers and the exchange's views see it. It announces changes of its load state
    as a change broadcaster; views hold it by reference without owning it. Every operation but getState and
    getPresets belongs to the message thread.
*/
class ArtistPackInterface : public juce::ChangeBroadcaster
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

    /** The load states getState reports. */
    enum State
    {
        stateNotLoaded = 0,
        stateLoading = 1,
        stateLoaded = 2,
        stateFailed = 4
    };

    ~ArtistPackInterface() override = default;

    /** The pack's name: its id in the pack list. */
    virtual std::string getName() const = 0;

    /** One preset per program of the pack's bank, in bank order; the caller owns the list. */
    virtual std::vector<std::unique_ptr<PresetInterface>> getPresets() const = 0;

    /** The description's "artist_name" when it is a text, else the pack's name. */
    virtual std::string getArtistName() const
    {
        return getName();
    }

    /** The description's "subtitle" when it is a text, else empty. */
    virtual std::string getSubtitle() const
    {
        return {};
    }

    /** The description's "description" when it is a text, else a sentence made of the name and preset count. */
    virtual std::string getDescription() const
    {
        return "The " + getName() + " expansion pack offers " + std::to_string (getNumPresets())
               + " presets designed to enhance your mixing workflow with professional signal chains.";
    }

    /** The pack's cover picture; null while it has none. */
    virtual juce::Image getImage() const
    {
        return {};
    }

    /** The bank's program count once loaded with a bank, else the description's "num_presets", else 0. */
    virtual int getNumPresets() const
    {
        return 0;
    }

    /** 0 not loaded, 1 loading, 2 loaded, 4 failed (other values for states the views ignore). Any thread. */
    virtual int getState() const
    {
        return stateNotLoaded;
    }

    /** The value a progress bar follows while the pack loads. */
    virtual double& getLoadProgress()
    {
        return loadProgress;
    }

    /** Starts loading again when the pack is neither loading nor loaded; returns the state it found. */
    virtual int reload()
    {
        return getState();
    }

private:
    /** Endless (outside 0..1): a pack that reports no fraction. */
    double loadProgress = -1.0;
};
