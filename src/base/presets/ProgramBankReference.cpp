/*
 * Reads an expansion pack's preset bank on a separate thread and answers questions about the pack
 * in the meantime. reload sets the state to loading and starts the thread, which runs the loader
 * and hands its result to publish; publish stores the bank and image, then the state, then sends a
 * change message. Readers look at the state before they touch the bank, so the bank must be
 * written first. A loader has to be set before reload can do anything.
 */
#include "ProgramBankReference.h"

#include "program/ExtendedProgram.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>

namespace
{
// One clock serves the whole process and is read without a lock, so swap it only while no thread
// is in waitUntilLoaded.
ProgramBankReference::WaitClock& waitClock()
{
    // steady_clock does not jump when the system time is changed, so a deadline keeps its length.
    static ProgramBankReference::WaitClock clock {
        []
        {
            return (std::int64_t) std::chrono::duration_cast<std::chrono::milliseconds> (
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        },
        [] (int milliseconds) { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }
    };
    return clock;
}
} // namespace

// The destructor puts the former clock back, so nested scopes must end in reverse order.
ProgramBankReference::ScopedWaitClock::ScopedWaitClock (WaitClock clock)
    : previous (std::exchange (waitClock(), std::move (clock)))
{
}

ProgramBankReference::ScopedWaitClock::~ScopedWaitClock()
{
    waitClock() = std::move (previous);
}

ProgramBankReference::ProgramBankReference (std::string packId, std::string usageDescriptorId)
    : id (std::move (packId))
    , usageId (std::move (usageDescriptorId))
{
}

ProgramBankReference::~ProgramBankReference()
{
    // Destroying a joinable std::thread ends the process, and the read still publishes into this
    // object, so destruction waits for the loader to return.
    if (loaderThread.joinable())
        loaderThread.join();
}

ProgramBankReference::LoadState ProgramBankReference::waitUntilLoaded() const
{
    // Polling keeps the pack free of any waiting list. Only a read under way is waited for: a pack whose files
    // are not installed stays so however long one waits, and a host's message thread must not stall on it.
    const auto& clock = waitClock();
    // The wait can overrun by up to one step. With a limit of 50 and a step of 20, the state is
    // read at about 0, 20, 40 and 60 ms, and the result may still be loading.
    const auto deadline = clock.nowMilliseconds() + waitLimitMilliseconds;
    auto state = loadState.load();

    while (state == loading && clock.nowMilliseconds() < deadline)
    {
        clock.sleep (waitStepMilliseconds);
        state = loadState.load();
    }

    return state;
}

std::shared_ptr<const Sorvik::ProgramBank> ProgramBankReference::getProgramBank() const
{
    // The bank is written once, before the state becomes "loaded" (release); reading it after seeing that
    // state (acquire) needs no lock.
    return loadState.load() == loaded ? programBank : nullptr;
}

void ProgramBankReference::setLoaded (std::shared_ptr<const Sorvik::ProgramBank> bank)
{
    programBank = std::move (bank);
    loadState.store (loaded);
}

void ProgramBankReference::setDefaultBank (std::shared_ptr<const Sorvik::ProgramBank> bank)
{
    defaultBank = std::move (bank);
}

std::string ProgramBankReference::getName() const
{
    return id;
}

std::vector<std::unique_ptr<ArtistPackInterface::PresetInterface>> ProgramBankReference::getPresets() const
{
    std::vector<std::unique_ptr<PresetInterface>> presets;
    auto bank = getProgramBank();

    // Covers a read under way as well as a failed one. Without a default bank the list is empty.
    if (bank == nullptr)
        bank = defaultBank;

    if (bank != nullptr)
        for (const auto* program : bank->getPrograms())
            presets.push_back (std::make_unique<ExtendedProgram> (*program));

    return presets;
}

void ProgramBankReference::setLoader (Loader newLoader)
{
    loader = std::move (newLoader);
}

int ProgramBankReference::reload()
{
    // The caller gets the state found on entry, not the one that follows. A pack being read or
    // already loaded is left alone, while one that failed can be tried again.
    const auto found = loadState.load();

    if (found == loading || found == loaded || loader == nullptr)
        return found;

    // A finished read's thread is joined before the next one starts; it has published already.
    if (loaderThread.joinable())
        loaderThread.join();

    // Set before the thread starts; the other way round, a quick read could publish its result and
    // then have it overwritten with loading.
    loadState.store (loading);
    loadProgress = -1.0;
    sendChangeMessage();
    // The thread works on its own copy of the loader, so a later setLoader does not disturb this
    // read.
    loaderThread = std::thread ([this, read = loader] { publish (read()); });
    return found;
}

void ProgramBankReference::publish (LoadResult result)
{
    if (! result.reason.empty())
        std::cerr << "Expansion pack \"" + id + "\": " + result.reason + "\n" << std::flush; // one write per line

    // A read that does not succeed leaves the last known version in place.
    if (result.state == loaded)
        version.store (result.version);

    // The state is still loading here, so getProgramBank hands out null and does not touch the
    // pointer while it changes.
    programBank = result.state == loaded ? std::move (result.bank) : nullptr;

    {
        // getImage returns the image in any state, so the state cannot protect it as it does the
        // bank, and a lock is needed.
        const std::lock_guard lock (imageLock);
        image = result.image;
    }

    // A loader must not leave the state at loading: reload would then refuse every further try,
    // and waiters would sit out their full limit.
    loadState.store (result.state == loading ? failed : result.state);
    sendChangeMessage();
}

//==============================================================================
namespace
{
/** The description's entry when it is a text. */
std::optional<std::string> textEntry (const nlohmann::json& description, const char* key)
{
    if (! description.is_object())
        return std::nullopt;

    // A missing key and a value of another type are treated alike, so callers apply the same
    // fallback to both.
    const auto found = description.find (key);
    if (found == description.end() || ! found->is_string())
        return std::nullopt;

    return found->get<std::string>();
}
} // namespace

void ProgramBankReference::setMetadata (nlohmann::json description)
{
    metadata = std::move (description);
}

std::string ProgramBankReference::getArtistName() const
{
    return textEntry (metadata, "artist_name").value_or (id);
}

std::string ProgramBankReference::getSubtitle() const
{
    return textEntry (metadata, "subtitle").value_or (std::string());
}

std::string ProgramBankReference::getDescription() const
{
    if (auto text = textEntry (metadata, "description"))
        return *text;

    return "The " + id + " expansion pack offers " + std::to_string (getNumPresets())
           + " presets designed to enhance your mixing workflow with professional signal chains.";
}

juce::Image ProgramBankReference::getImage() const
{
    const std::lock_guard lock (imageLock);
    return image;
}

int ProgramBankReference::getNumPresets() const
{
    // Once loaded, the bank's own count wins over the number the description claims.
    if (const auto bank = getProgramBank())
        return bank->getPrograms().getCount();

    // Clamped in 64 bits before narrowing: -5 gives 0 and 3000000000 gives 2147483647. A count
    // written as text or as 12.0 is not an integer and is ignored.
    if (metadata.is_object())
        if (const auto found = metadata.find ("num_presets"); found != metadata.end() && found->is_number_integer())
            return (int) std::clamp (found->get<std::int64_t>(), (std::int64_t) 0,
                                     (std::int64_t) std::numeric_limits<int>::max());

    return 0;
}

int ProgramBankReference::getState() const
{
    return getLoadStatus();
}

double& ProgramBankReference::getLoadProgress()
{
    // Hands out the member itself, so the reference must not outlive this object.
    return loadProgress;
}
