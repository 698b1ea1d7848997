#pragma once

#include "ProgramBankReference.h"
#include "search/ArtistPackSearchIndex.h"
#include "extensions/juce/PluginProperties.h"

#include <juce_events/juce_events.h>

class AutoLoginManager;
struct VexmoorNotification;
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

/**
    The products and packs the plug-in knows, process-wide: the default product's entry first, then one entry
    per pack description in the content folder, and a default program bank whose one preset "Default" holds the
    processor's default program. Pack presets, that one included, are programs of the profile layout
    (PrototypeProfileBinder), the layout the processor loads presets from. A pack installed beside its
    description (see ContentPackReader) is read on a thread of its own.
    Sends a change message whenever its pack list changes. The list is changed and searched on the message
    thread.
*/
class KestruneProfilesManager : public juce::ChangeBroadcaster, private juce::ActionListener
{
public:
    KestruneProfilesManager();
    ~KestruneProfilesManager() override;

    /** The live manager, or a new one, with the packs of the user's content folder, when no holder keeps one
        alive. */
    static std::shared_ptr<KestruneProfilesManager> getInstance();

    /** Index of the first entry whose id is exactly the text, or -1. Also finds a pack by its name. */
    int findProductIndex (const std::string& text) const;

    /** The entry's own bank when it is loaded with one, else the default bank. First waits while the entry is
        being read, as ProgramBankReference::waitUntilLoaded does. */
    const Sorvik::ProgramBank& getProgramBankForProduct (int index) const;

    /** Appends an entry, whose presets stand in for its own the default bank's while it has none, and announces
        the change. */
    ProgramBankReference& addProduct (std::unique_ptr<ProgramBankReference> entry);

    const std::deque<std::unique_ptr<ProgramBankReference>>& getProducts() const noexcept
    {
        return products;
    }

    ProgramBankReference& getDefaultProduct() noexcept
    {
        return *defaultProduct;
    }
    const ProgramBankReference& getDefaultProduct() const noexcept
    {
        return *defaultProduct;
    }

    const Sorvik::ProgramBank& getDefaultProgramBank() const noexcept
    {
        return *defaultBank;
    }

    /** The searchable presets of every artist pack read so far; each pack's reader appends its own. */
    ArtistPackSearchIndex& getArtistPackSearchIndex() const noexcept
    {
        return *artistPackSearchIndex;
    }

    /** True once the product profile's capture configuration has been read: the capture screens may open. */
    std::atomic<bool> captureConfigurationLoaded { false };

    //==============================================================================
    /** Takes a reference to the shared automatic sign-in and listens to its messages, once: true when this
        call did it, false when the manager has one already. Message thread. */
    bool connectAutoLoginManager (std::shared_ptr<AutoLoginManager> manager);
    std::shared_ptr<AutoLoginManager> getAutoLoginManager() const;

    /** Where announced packs' descriptions are written; the user's content folder unless set. */
    void setContentFolder (const juce::File& folder);

    /** Lists the pack of every description in the content folder, in file-name order. Message thread. */
    void loadInstalledPacks();

    /** Lists the pack of one description file ("<pack id>.json" in the content folder) when it is not listed
        yet, takes its version, and starts reading the pack when its files are installed and it is neither
        loading nor loaded. Null, with the reason on standard error, for a description that is no JSON object.
        Message thread. */
    ProgramBankReference* loadPackDescription (const juce::File& description);

    /** For each announced downloadable pack that is missing or older here, writes its description into the
        content folder and, once written, loads that description on the message thread. A title
        that is no usable file name in the content folder is skipped, with its reason on standard error. */
    void describeAnnouncedPacks (const std::vector<VexmoorNotification>& notifications);

    /** A copy of the product profile's "StaticCurveDataProps" object (the capture's measurement settings), or null
        when the profile has none. Safe from any thread. */
    nlohmann::json getStaticCurveDataProps() const;

    /** Replaces the product profile document and reads its capture configuration again. Safe from any thread. */
    void setProductProfile (nlohmann::json profile);

    /** Reads the capture configuration of the product profile: the five measurement settings of its
        "StaticCurveDataProps" object, each a number. Sets captureConfigurationLoaded and returns an empty text
        when they are all there; otherwise clears it and returns why the capture cannot start. Safe from any
        thread. */
    std::string loadCaptureConfiguration();

    /** Why the capture configuration could not be read; empty once it has been. Safe from any thread. */
    std::string getCaptureConfigurationError() const;

private:
    juce::File getContentFolder() const;
    void actionListenerCallback (const juce::String& message) override;

    std::shared_ptr<Sorvik::PluginProperties> properties;
    std::shared_ptr<AutoLoginManager> autoLoginManager;
    juce::File contentFolder;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::deque<std::unique_ptr<ProgramBankReference>> products;
    // Shared with the packs' reader threads, which may outlive a read they were started for.
    std::shared_ptr<ArtistPackSearchIndex> artistPackSearchIndex = std::make_shared<ArtistPackSearchIndex>();
    ProgramBankReference* defaultProduct = nullptr;
    std::shared_ptr<const Sorvik::ProgramBank> defaultBank;
    mutable std::mutex productProfileLock;
    nlohmann::json productProfile;
    std::string captureConfigurationError;
};
