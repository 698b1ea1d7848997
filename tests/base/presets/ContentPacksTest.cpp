// Content packs as the profiles manager finds them in the content folder: a description per pack, the pack's
// metadata and unpacked files beside it, read on a thread of the pack's own into one of the five load states.

#include "ContentPackFiles.h"
#include "presets/ContentPackReader.h"
#include "presets/KestruneProfilesManager.h"
#include "program/KestrunePrototypeProgram.h"
#include "services/VexmoorNotification.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace
{
using namespace kestrune::test;
using State = ProgramBankReference::LoadState;

// Gives each test a scratch folder and a profiles manager of its own that looks for packs in it,
// so neither files nor product lists carry over between tests.
struct ContentPacks : ::testing::Test
{
    ContentPacks()
    {
        profiles.setContentFolder (content);
    }
    ~ContentPacks() override
    {
        scratch.deleteRecursively();
    }

    // Index 0 is the default product, so a pack must sit above it. A missing pack is reported with
    // EXPECT, as ASSERT cannot be used in a function that returns a value, and the default product
    // is returned so that -1 never becomes an index.
    ProgramBankReference& pack (const std::string& id)
    {
        const auto index = profiles.findProductIndex (id);
        EXPECT_GT (index, 0) << id;
        return *profiles.getProducts()[(std::size_t) std::max (index, 0)];
    }

    std::vector<std::string> presetNames (const std::string& id)
    {
        std::vector<std::string> names;
        for (const auto& preset : pack (id).getPresets())
            names.push_back (preset->getName());
        return names;
    }

    // Per process: test processes run side by side.
    juce::File scratch =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("kestrune-content-packs-" + juce::String (::getpid()), {}, false);
    // Must stay below scratch, because members are initialised in declaration order and this one
    // is made from it.
    juce::File content = scratch.getChildFile ("Content");
    KestruneProfilesManager profiles;
};

// Installs one pack per rule, loads the folder once and checks the entries by position. The ids
// start with letters in order, so file-name order matches the order of the table.
TEST_F (ContentPacks, EachPackEndsInTheStateItsFilesCallFor)
{
    // A trailing space leaves the bank valid JSON but changes its bytes, so the checksum is the
    // one thing that can refuse it.
    const auto shiftBank = [] (nlohmann::json&, std::string& bank) { bank += " "; };

    struct Case
    {
        const char* id;
        State state;
        std::function<void (PackFiles&)> make;
    };
    // The accepted and refused versions show a comparison number by number: "3.10" is newer than
    // "3.3", though it would sort before it as text. A missing patch number is accepted, while
    // "3.x" fails the pack.
    const Case cases[] = {
        { "a installed", State::loaded, [] (PackFiles&) {} },
        { "b same api without patch", State::loaded, [] (PackFiles& p) { p.minimumApiVersion = "3.3"; } },
        { "c older api", State::loaded, [] (PackFiles& p) { p.minimumApiVersion = "3.2.9"; } },
        { "d not yet installed", State::notLoaded, [] (PackFiles& p) { p.unpacked = false; } },
        { "e newer api", State::needsNewerPlugin, [] (PackFiles& p) { p.minimumApiVersion = "3.10"; } },
        { "f newer api, unreadable bank", State::needsNewerPlugin,
          [] (PackFiles& p)
          {
              // The bank is broken as well, so this state shows that the version check decides
              // before the bank's content can fail the pack.
              p.minimumApiVersion = "4";
              p.spoil = [] (nlohmann::json&, std::string& bank) { bank = "{"; };
          } },
        { "g wrong checksum", State::failed, [&] (PackFiles& p) { p.spoil = shiftBank; } },
        { "h no checksum", State::failed,
          [] (PackFiles& p) { p.spoil = [] (nlohmann::json& m, std::string&) { m.erase ("checksum"); }; } },
        { "i corrupt bank", State::failed,
          [] (PackFiles& p)
          {
              p.spoil = [] (nlohmann::json& m, std::string& bank)
              {
                  bank = "{\"Name\": [";
                  // The checksum is made again for the broken text, so the pack gets past that
                  // check and fails on parsing the bank.
                  m["checksum"] = ContentPackReader::sha256Hex (bank);
              };
          } },
        { "j refused bank", State::failed, [] (PackFiles& p) { p.applicationName = "Another Plug-in"; } },
        { "k listed file missing", State::failed,
          [] (PackFiles& p) { p.spoil = [] (nlohmann::json& m, std::string&) { m["files"].push_back ("b.wav"); }; } },
        { "l image missing", State::failed,
          [] (PackFiles& p) { p.spoil = [] (nlohmann::json& m, std::string&) { m["image_file"] = "x.png"; }; } },
        { "m bank file outside the pack", State::failed,
          [] (PackFiles& p)
          { p.spoil = [] (nlohmann::json& m, std::string&) { m["bank_file"] = "../a installed/bank.json"; }; } },
        { "n metadata no object", State::failed,
          [] (PackFiles& p) { p.spoil = [] (nlohmann::json& m, std::string&) { m = nlohmann::json::array(); }; } },
        { "o api no version", State::failed, [] (PackFiles& p) { p.minimumApiVersion = "3.x"; } },
    };

    for (const auto& c : cases)
    {
        // Made anew for each case, so one case's changes do not reach the next.
        PackFiles files;
        c.make (files);
        installPack (content, c.id, files);
    }
    // Broken JSON in the description itself, so the file gets no entry and adds nothing to the
    // count below.
    content.getChildFile ("p broken description.json").replaceWithText ("[1, 2");

    profiles.loadInstalledPacks();

    // The default product first, then one entry per readable description in file-name order.
    ASSERT_EQ (profiles.getProducts().size(), std::size (cases) + 1);
    EXPECT_EQ (profiles.getProducts()[0]->getId(), "Default");

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);
        auto& entry = *profiles.getProducts()[i + 1];
        EXPECT_EQ (entry.getId(), c.id);
        EXPECT_EQ (entry.getUsageId(), std::string ("usage-") + c.id);
        // Waits for the pack's own reading thread, so the checks after it see the final state and
        // not a passing one.
        EXPECT_EQ (entry.waitUntilLoaded(), c.state);
        EXPECT_EQ (entry.getLoadStatus(), (int) c.state);
        EXPECT_EQ (entry.getVersion(), c.state == State::loaded ? 4 : 3) << "installed, else announced";
        EXPECT_EQ (entry.getProgramBank() != nullptr, c.state == State::loaded);
    }
}

// Rewrites one metadata member per pack and checks the state, the version and the text on stderr.
// Two packs are nested too deep, one is an ordinary neighbour that must still load, and two carry
// versions outside the range of int.
TEST_F (ContentPacks, MetadataNestedPastTheLimitFailsThatPackAloneByName)
{
    // Written as text: nested this deep, the documents could not be built or printed as JSON values here either.
    const auto nested = [] (int levels, const std::string& inner)
    { return std::string ((size_t) levels, '[') + inner + std::string ((size_t) levels, ']'); };

    struct Case
    {
        const char* id;
        std::string member;
        std::string value;
        State state;
        int version;
        // The exact text expected on stderr; an empty string means that nothing is looked for.
        const char* told;
    };

    // 1099511627781 is 2^40 + 5, so cutting it to 32 bits would give 5, and its negative -5. The
    // expected 0 shows that such a number is not cut down, and the pack still loads.
    const Case cases[] = {
        { "a files nested", "files", nested (100000, R"("bank.json")"), State::failed, 3,
          "Expansion pack \"a files nested\": its metadata is refused: The JSON text is nested more than 128 levels "
          "deep.\n" },
        { "b image nested", "image_file", nested (20000, R"("cover.png")"), State::failed, 3,
          "Expansion pack \"b image nested\": its metadata is refused: The JSON text is nested more than 128 levels "
          "deep.\n" },
        { "c kept", "version", "4", State::loaded, 4, "" },
        { "d version no int holds", "version", "1099511627781", State::loaded, 0, "" },
        { "e version below any int", "version", "-1099511627781", State::loaded, 0, "" },
    };

    for (const auto& c : cases)
    {
        installPack (content, c.id);
        const auto file = content.getChildFile (c.id).getChildFile ("metadata.json");
        auto metadata = nlohmann::json::parse (file.loadFileAsString().toStdString());
        // A marker string stands in the JSON tree and is swapped in the printed text, which lets
        // the value be nested deeper than the library could print.
        metadata[c.member] = "@value@";
        auto text = metadata.dump();
        // Replaces 9 characters, the 7 of the marker and its two quotes, so the value goes in as
        // raw JSON and not as a string.
        text.replace (text.find (R"("@value@")"), 9, c.value);
        file.replaceWithText (text);
    }

    // A description nested as deep is skipped by name; the packs beside it are listed.
    content.getChildFile ("f description nested.json")
        .replaceWithText (R"({"version":3,"id":)" + nested (100000, "1") + "}");

    ::testing::internal::CaptureStderr();
    profiles.loadInstalledPacks();

    ASSERT_EQ (profiles.getProducts().size(), std::size (cases) + 1);
    // Waiting for each pack here also makes its thread finish before the captured stderr is read
    // below.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (pack (c.id).waitUntilLoaded(), c.state);
        EXPECT_EQ (pack (c.id).getVersion(), c.version) << "installed, else announced";
    }

    const auto output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE (output.find ("Skipping the description of pack \"f description nested\": The JSON text is nested "
                            "more than 128 levels deep.\n"),
               std::string::npos)
        << output;
    for (const auto& c : cases)
        if (*c.told != 0)
            EXPECT_NE (output.find (c.told), std::string::npos) << output;
    EXPECT_EQ (presetNames ("c kept"), (std::vector<std::string> { "Warm Keys", "Bright Bus", "Air Vox" }));
}

// Compares an installed pack with one that is described but not unpacked: the first serves its own
// bank, the second falls back to the default bank.
TEST_F (ContentPacks, PresetsComeFromThePacksBankOrElseTheDefaultBank)
{
    installPack (content, "Keys");
    installPack (content, "Later", { .unpacked = false });
    profiles.loadInstalledPacks();

    // An ASSERT, because the bank pointer is dereferenced further down and is null unless the pack
    // is loaded.
    ASSERT_EQ (pack ("Keys").waitUntilLoaded(), State::loaded);
    const auto presets = pack ("Keys").getPresets();
    ASSERT_EQ (presets.size(), 3u);
    EXPECT_EQ (presetNames ("Keys"), (std::vector<std::string> { "Warm Keys", "Bright Bus", "Air Vox" }))
        << "bank order";
    for (const auto& preset : presets)
    {
        EXPECT_EQ (preset->getBank(), "Keys") << "the pack's id, not the document's bank name";
        EXPECT_EQ (preset->getMetadata().at ("TraceCategory"), preset->getName() + " category");
    }
    const auto& bank = profiles.getProgramBankForProduct (profiles.findProductIndex ("Keys"));
    // Compares addresses, so the manager must hand out the pack's own bank and not a copy.
    EXPECT_EQ (&bank, pack ("Keys").getProgramBank().get());
    EXPECT_EQ (bank.getPrograms()[1]->getBank(), "Keys");

    EXPECT_EQ (presetNames ("Later"), (std::vector<std::string> { "Default" }));
    EXPECT_EQ (pack ("Later").getPresets()[0]->getBank(), "Default");
    EXPECT_EQ (&profiles.getProgramBankForProduct (profiles.findProductIndex ("Later")),
               &profiles.getDefaultProgramBank());
}

// Drives a single entry with a loader that blocks until the test lets it go, which makes the
// loading state last long enough to be checked.
TEST_F (ContentPacks, ThePackIsReadOffTheCallingThreadAndOnlyOnce)
{
    ProgramBankReference entry ("Slow", "slow");
    // Without a loader the entry stays notLoaded, so a later reload can still start the read.
    EXPECT_EQ (entry.reload(), State::notLoaded) << "nothing to read with";
    EXPECT_EQ (entry.getLoadState(), State::notLoaded);

    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    int reads = 0;
    std::thread::id reader;

    entry.setLoader (
        [&]
        {
            std::unique_lock held (lock);
            ++reads;
            reader = std::this_thread::get_id();
            // The wait gives up the mutex while it sleeps, so the test can take it to set go. The
            // predicate covers a notification sent before the wait starts.
            released.wait (held, [&] { return go; });
            return ProgramBankReference::LoadResult { State::loaded,
                                                      std::make_shared<Sorvik::ProgramBank> (
                                                          "Slow", KestrunePrototypeProgram::get(),
                                                          *Sorvik::PluginProperties::getInstance()),
                                                      7,
                                                      {} };
        });

    // The return value is the state before the call, hence notLoaded although this call starts the
    // read.
    EXPECT_EQ (entry.reload(), State::notLoaded) << "returns what it found";
    EXPECT_EQ (entry.getLoadStatus(), 1) << "loading while the read is held up";
    EXPECT_EQ (entry.reload(), State::loading) << "a read under way is left alone";
    // No bank is offered until the read has finished.
    EXPECT_EQ (entry.getProgramBank(), nullptr);

    {
        const std::lock_guard held (lock);
        go = true;
    }
    released.notify_all();

    EXPECT_EQ (entry.waitUntilLoaded(), State::loaded);
    // Read without the mutex: the loader has returned by the time waitUntilLoaded reports the
    // state, and no second read was started.
    EXPECT_EQ (reads, 1);
    EXPECT_NE (reader, std::this_thread::get_id());
    EXPECT_EQ (entry.getVersion(), 7);
    EXPECT_EQ (entry.reload(), State::loaded) << "a loaded pack is left alone";
    EXPECT_EQ (reads, 1);
}

// Replaces the clock that waits use, so that ten seconds pass without real time going by.
TEST_F (ContentPacks, WaitsEndAfterTenSecondsAndNeverWaitForAPackThatIsNotInstalled)
{
    std::int64_t now = 0;
    int sleeps = 0;
    // Sleeping moves the false time forward by the time asked for, so the wait reaches its limit
    // after a fixed number of steps.
    const ProgramBankReference::ScopedWaitClock clock ({ [&] { return now; },
                                                         [&] (int milliseconds)
                                                         {
                                                             ++sleeps;
                                                             now += milliseconds;
                                                         } });

    auto& stuck = profiles.addProduct (std::make_unique<ProgramBankReference> ("Stuck", "stuck"));
    auto& absent = profiles.addProduct (std::make_unique<ProgramBankReference> ("Absent", "absent"));
    // Set by hand with no loader behind it, so nothing will end this loading state and the wait
    // has to run out.
    stuck.setLoadState (State::loading);

    // Index 1 is the stuck pack, as the default product has index 0. Asking for its bank waits,
    // then gives the default bank.
    EXPECT_EQ (&profiles.getProgramBankForProduct (1), &profiles.getDefaultProgramBank());
    EXPECT_EQ (now, 10000);
    // 10000 ms in steps of 20 ms make 500 sleeps.
    EXPECT_EQ (sleeps, 500) << "20 ms steps";

    sleeps = 0;
    // A notLoaded pack has no read under way, so both calls return without one sleep.
    EXPECT_EQ (absent.waitUntilLoaded(), State::notLoaded);
    EXPECT_EQ (&profiles.getProgramBankForProduct (2), &profiles.getDefaultProgramBank());
    EXPECT_EQ (sleeps, 0);
}

// Follows one pack through a failed and a repaired download, counting change messages: a new entry
// sends one, reading a listed entry again sends none.
TEST_F (ContentPacks, APackAddedWhileRunningIsListedAndAnnounced)
{
    struct Changes : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            ++count;
        }
        int count = 0;
    } changes;
    profiles.addChangeListener (&changes);

    installPack (content, "First");
    profiles.loadInstalledPacks();
    // Change messages are delivered later on the message thread; this delivers a pending one now,
    // so the count can be checked at once.
    profiles.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 1);
    ASSERT_EQ (profiles.getProducts().size(), 2u);

    // The download lands a broken archive, then a good one: each time the description is loaded again.
    installPack (content, "Second", { .spoil = [] (nlohmann::json& m, std::string&) { m["checksum"] = "00"; } });
    // The pointer is kept to show that the later load returns the same entry with its state
    // renewed.
    auto* second = profiles.loadPackDescription (content.getChildFile ("Second.json"));
    ASSERT_NE (second, nullptr);
    profiles.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (profiles.findProductIndex ("Second"), 2);
    EXPECT_EQ (second->waitUntilLoaded(), State::failed);

    // Overwrites the broken files under the same id, and the failed state does not stop the pack
    // from being read again.
    installPack (content, "Second", { .presets = { "Only One" } });
    EXPECT_EQ (profiles.loadPackDescription (content.getChildFile ("Second.json")), second) << "listed once";
    EXPECT_EQ (second->waitUntilLoaded(), State::loaded);
    EXPECT_EQ (presetNames ("Second"), (std::vector<std::string> { "Only One" }));
    profiles.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 2) << "the list did not change";
    EXPECT_EQ (profiles.getProducts().size(), 3u);

    // A missing file gives null, and so does a description whose id is that of the default
    // product. Neither adds an entry.
    EXPECT_EQ (profiles.loadPackDescription (content.getChildFile ("Nothing.json")), nullptr);
    installPack (content, "Default");
    EXPECT_EQ (profiles.loadPackDescription (content.getChildFile ("Default.json")), nullptr)
        << "the default product stays as it is";
    EXPECT_EQ (profiles.getProducts().size(), 3u);
    // The listener is a local that goes before the fixture's manager does, so it must be taken off
    // the list here.
    profiles.removeChangeListener (&changes);
}

// The announcements write the description of a pack whose archive is unpacked already: their follow-up reads it.
TEST_F (ContentPacks, AnAnnouncedPackIsReadOnceItsDescriptionIsWritten)
{
    installPack (content, "Tape");
    // Leaves the unpacked files without a description, so the pack can be listed only after the
    // announcement has written one.
    content.getChildFile ("Tape.json").deleteFile();

    VexmoorNotification announced;
    announced.mId = "n9";
    announced.mTitle = "Tape";
    announced.mNotificationType = NotificationType::DownloadablePack;
    // Differs from the installed version, 4, so the check below can tell which of the two the
    // entry reports.
    announced.mVersion = 5;
    profiles.describeAnnouncedPacks ({ announced });
    EXPECT_EQ (profiles.findProductIndex ("Tape"), -1) << "listed by the follow-up on the message thread";
    // Runs the message loop, on which the follow-up lists the pack; before this the index is still
    // -1.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // An ASSERT above 0, since pack() would otherwise hand back the default product and the checks
    // below would test the wrong entry.
    ASSERT_GT (profiles.findProductIndex ("Tape"), 0);
    EXPECT_EQ (pack ("Tape").getUsageId(), "n9");
    EXPECT_EQ (pack ("Tape").waitUntilLoaded(), State::loaded);
    EXPECT_EQ (pack ("Tape").getVersion(), 4) << "the installed files' version";
    EXPECT_EQ (presetNames ("Tape").size(), 3u);
}
} // namespace
