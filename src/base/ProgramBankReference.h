#pragma once

#include "core/ProgramBank.h"

#include <atomic>
#include <memory>
#include <string>

/** One product or pack the profiles manager knows: its id, its load state and, once loaded, its own
    program bank (a pack may have none). */
class ProgramBankReference
{
public:
    enum LoadState
    {
        notLoaded = 0,
        loading = 1,
        loaded = 2
    };

    ProgramBankReference (std::string id, std::string usageId);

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

    void setLoadState (LoadState newState) noexcept
    {
        loadState.store (newState);
    }

    /** Sleeps 20 ms at a time on the calling thread while the pack is not loaded or loading, then returns
        its state. Never call it on the audio thread. */
    LoadState waitUntilLoaded() const;

    /** The installed version of the pack; 0 when unknown. Message thread. */
    int getVersion() const noexcept
    {
        return version;
    }
    void setVersion (int newVersion) noexcept
    {
        version = newVersion;
    }

    /** The pack's bank once it is loaded with one; null otherwise. */
    std::shared_ptr<const Sorvik::ProgramBank> getProgramBank() const;

    /** Hands the loaded bank over (null for a pack without one) and marks the pack loaded. */
    void setLoaded (std::shared_ptr<const Sorvik::ProgramBank> bank);

private:
    const std::string id;
    const std::string usageId;
    std::atomic<LoadState> loadState { notLoaded };
    int version = 0;
    std::shared_ptr<const Sorvik::ProgramBank> programBank;
};
