#pragma once

#include "ArtistPackInterface.h"
#include "core/programs/ProgramBank.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/** One product or pack the profiles manager knows: its id, its load state, its description (the announced
    pack's metadata) and, once loaded, its own program bank (a pack may have none) and cover picture. It sends a
    change message when a load starts and when one ends. */
class ProgramBankReference : public ArtistPackInterface
{
public:
    enum LoadState
    {
        notLoaded = 0, // for a pack: its files are not installed
        loading = 1,
        loaded = 2,
        failed = 4,
        needsNewerPlugin = 5
    };

    /** What reading an installed pack gave: the state it ends in, its bank when loaded, its version. */
    struct LoadResult
    {
        LoadState state = failed;
        std::shared_ptr<const Sorvik::ProgramBank> bank;
        int version = 0;
        std::string reason; // why the pack cannot be used
        juce::Image image;  // the pack's cover picture, when it names one
    };
    using Loader = std::function<LoadResult()>;

    /** How waits for a loading pack pass their time: the steady clock and real sleeps, unless a test has put
        its own in place for the lifetime of a ScopedWaitClock. */
    struct WaitClock
    {
        std::function<std::int64_t()> nowMilliseconds;
        std::function<void (int milliseconds)> sleep;
    };
    class ScopedWaitClock
    {
    public:
        explicit ScopedWaitClock (WaitClock clock);
        ~ScopedWaitClock();

        ScopedWaitClock (const ScopedWaitClock&) = delete;
        ScopedWaitClock& operator= (const ScopedWaitClock&) = delete;

    private:
        WaitClock previous;
    };

    static constexpr int waitStepMilliseconds = 20;
    static constexpr int waitLimitMilliseconds = 10000;

    ProgramBankReference (std::string id, std::string usageId);
    ~ProgramBankReference() override;

    ProgramBankReference (const ProgramBankReference&) = delete;
    ProgramBankReference& operator= (const ProgramBankReference&) = delete;

    const std::string& getId() const noexcept
    {
        return id;
    }

    /** The id text of the pack's usage descriptor. */
    const std::string& getUsageId() const noexcept
    {
        return usageId;
    }

    LoadState getLoadState() const noexcept
    {
        return loadState.load();
    }

    /** The load state as a number (0, 1, 2, 4 or 5), without waiting. Any thread. */
    int getLoadStatus() const noexcept
    {
        return static_cast<int> (loadState.load());
    }

    void setLoadState (LoadState newState) noexcept
    {
        loadState.store (newState);
    }

    /** Sleeps 20 ms at a time on the calling thread while the pack is being read, for 10 s at most, then
        returns its state: still "loading" when the limit passed. Never call it on the audio thread. */
    LoadState waitUntilLoaded() const;

    /** The installed version of the pack; 0 when unknown. Any thread. */
    int getVersion() const noexcept
    {
        return version.load();
    }
    void setVersion (int newVersion) noexcept
    {
        version.store (newVersion);
    }

    /** The pack's bank once it is loaded with one; null otherwise. */
    std::shared_ptr<const Sorvik::ProgramBank> getProgramBank() const;

    /** Hands the loaded bank over (null for a pack without one) and marks the pack loaded. */
    void setLoaded (std::shared_ptr<const Sorvik::ProgramBank> bank);

    /** The bank whose presets stand in for the pack's own while it has none. */
    void setDefaultBank (std::shared_ptr<const Sorvik::ProgramBank> bank);

    std::string getName() const override;
    std::vector<std::unique_ptr<PresetInterface>> getPresets() const override;

    //==============================================================================
    // The pack as the exchange's views show it.
    std::string getArtistName() const override;
    std::string getSubtitle() const override;
    std::string getDescription() const override;
    juce::Image getImage() const override;
    int getNumPresets() const override;
    int getState() const override;
    double& getLoadProgress() override;

    /** The pack's description (its announcement's metadata); views read its texts. Message thread. */
    void setMetadata (nlohmann::json description);
    const nlohmann::json& getMetadata() const noexcept
    {
        return metadata;
    }

    /** What reload runs on the pack's own thread. Message thread, while no load runs. */
    void setLoader (Loader newLoader);

    /** When the pack is neither loading nor loaded and has a loader: marks it loading, tells its listeners and
        runs the loader on a thread of its own, which then publishes the result. Returns the state it found.
        Message thread. */
    int reload() override;

private:
    void publish (LoadResult result);

    const std::string id;
    const std::string usageId;
    std::atomic<LoadState> loadState { notLoaded };
    std::atomic<int> version { 0 };
    std::shared_ptr<const Sorvik::ProgramBank> programBank;
    std::shared_ptr<const Sorvik::ProgramBank> defaultBank;
    Loader loader;
    std::thread loaderThread;
    nlohmann::json metadata;
    // The cover is written by the loading thread and read by the views.
    mutable std::mutex imageLock;
    juce::Image image;
    /** Endless (outside 0..1) while shown: the reader reports no fraction. */
    double loadProgress = -1.0;
};
