// The processor's life around its audio road: the usage report of every processed block, the one program the
// host sees, the exchange views' pack look-up and load, the reload when the packs change, and what a closing
// processor gives back.

#include "PluginUnloadOwner.h"
#include "ProcessorFixture.h"
#include "UsageReportLog.h"
#include "core/diagnostics/TimingRegistry.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "extensions/juce/PluginProperties.h"
#include "program/KestrunePrototypeProgram.h"
#include "usage/ExtendedReportHandler.h"

#include <sys/time.h>

#include <algorithm>
#include <optional>

namespace
{
using Processor = KestruneProfilerAudioProcessor;
using kestrune::test::makeProcessor;
using kestrune::test::sine;

const std::string unitSeparator = "\x1f";

/** The usage entry the handler keeps for the processor's blocks, once what is queued is built; none when it has
    no open entry. */
std::optional<ExtendedReportEntry> keptEntryOf (Processor& processor)
{
    const auto handler = ExtendedReportHandler::peekInstance();
    handler->buildPendingReports();
    auto& store = handler->getEntryStore();
    const std::scoped_lock guard (store.mMutex);
    const auto found = store.getEntries().find ((std::uint32_t) processor.getUsageReporter().getInstanceNumber());
    return found == store.getEntries().end() ? std::nullopt : std::optional (found->second);
}

std::int64_t nowMs()
{
    timeval now {};
    gettimeofday (&now, nullptr);
    return (std::int64_t) now.tv_sec * 1000 + now.tv_usec / 1000;
}

/** A pack "Strings" whose bank holds the given preset names, loaded. */
void addStringsPack (KestruneProfilesManager& manager, std::initializer_list<const char*> names)
{
    static const PrototypeProfileBinder layout;
    auto bank = std::make_shared<Sorvik::ProgramBank> ("Strings", layout.getPrototype(),
                                                       *Sorvik::PluginProperties::getInstance());

    for (const auto* name : names)
    {
        auto preset = std::make_unique<Sorvik::Program> (name, layout.getPrototype());
        preset->setBank ("Strings");
        bank->getPrograms().add (preset.release());
    }

    manager.addProduct (std::make_unique<ProgramBankReference> ("Strings", "strings-pack")).setLoaded (bank);
}

//==============================================================================
TEST (ProcessorUsageReport, EveryProcessedBlockIsReportedAndNoBypassedOne)
{
    auto processor = makeProcessor (2, 44100.9, 512);
    auto second = makeProcessor (2);
    EXPECT_EQ (second->getUsageReporter().getInstanceNumber(), processor->getUsageReporter().getInstanceNumber() + 1);
    kestrune::test::UsageReportLog log (ExtendedReportHandler::peekInstance());
    const auto instance = processor->getUsageReporter().getInstanceNumber();
    EXPECT_FALSE (keptEntryOf (*processor).has_value()) << "nothing played yet";

    juce::MidiBuffer midi;
    const auto before = nowMs();

    struct Block
    {
        int length;
        bool bypassed, editorOpen;
    };
    // A block longer than the prepared size runs in pieces but is still one block of the host.
    const Block blocks[] = { { 512, false, false },  { 512, true, false }, { 100, false, true },
                             { 1500, false, false }, { 64, true, true },   { 0, false, true } };

    for (const auto& [length, bypassed, editorOpen] : blocks)
    {
        auto buffer = sine (2, length);
        processor->editorOpen.store (editorOpen);
        if (bypassed)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
    }

    const auto after = nowMs();
    const auto reports = log.take (instance);
    ASSERT_EQ (reports.size(), 4u);

    const std::pair<int, bool> expected[] = { { 512, false }, { 100, true }, { 1500, false }, { 0, true } };
    for (std::size_t i = 0; i < reports.size(); ++i)
    {
        const auto& report = reports[i];
        EXPECT_EQ (report.blockLength, expected[i].first) << i;
        EXPECT_EQ (report.editorOpen, expected[i].second) << i;
        EXPECT_EQ (report.sampleRate, 44100) << i;
        EXPECT_GE (report.wallClockMs, before) << i;
        EXPECT_LE (report.wallClockMs, after) << i;
        EXPECT_EQ (report.wrapperType, (int) juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ (report.osType, (int) juce::SystemStats::getOperatingSystemType());
        EXPECT_EQ (report.hostType, (int) juce::PluginHostType().type);
        EXPECT_EQ (report.accountName, "");
    }

    // What is kept of them: one open entry holding the processed blocks' samples.
    const auto entry = keptEntryOf (*processor);
    ASSERT_TRUE (entry.has_value());
    EXPECT_EQ (entry->mTotalNumSamples, 512u + 100 + 1500 + 0);
    EXPECT_EQ (entry->mTotalUsec, 47891u); // 2112 samples at 44100 Hz
    EXPECT_EQ (entry->mSamplerate, 44100u);
    EXPECT_EQ (entry->mEntryState, 1);
    EXPECT_GE (entry->mInitialTstamp, before);
    EXPECT_LE (entry->mLastCallTstamp, after);
    EXPECT_EQ (entry->mUserEmail, "");
    EXPECT_EQ (entry->mUsageEntitiesJson,
               R"([{"mId":"kestrune","mIsAmpPack":false,"mIsExchangeEntity":false,"mIsMainEntity":false}])");
}

TEST (ProcessorUsageReport, ReportsTheEntitiesOfTheProgramItPlays)
{
    auto processor = makeProcessor (2);
    auto& store = processor->getProgramBankStore();
    {
        Sorvik::Program glue ("Glue", KestrunePrototypeProgram::get());
        glue.setMetadataValue ("CaptraPresetType", "CompressorPreset");
        glue.setIdFromVX ("cmp-7");
        store.getFamily (ProgramBankManagerStore::compressorPresets).addProgram ("Mine", "Glue", glue);
    }

    kestrune::test::UsageReportLog log (ExtendedReportHandler::peekInstance());
    const auto entitiesOfNextBlock = [&]
    {
        auto buffer = sine (2, 64);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        const auto reports = log.take (processor->getUsageReporter().getInstanceNumber());
        const auto entities = reports.empty() ? std::vector<UsageEntity>() : reports.back().entities;
        // The kept entry names what the block named: a change of entities opened a new one.
        const auto entry = keptEntryOf (*processor);
        EXPECT_EQ (entry.has_value() ? entry->mUsageEntitiesJson : "(none)", usageEntitiesJson (entities));
        return entities;
    };
    const UsageEntity kestrune { "kestrune", false, false, false };
    const UsageEntity cello { "strings-pack" + unitSeparator + "Cello", false, true, false };

    EXPECT_EQ (entitiesOfNextBlock(), std::vector<UsageEntity> { kestrune });

    // A signal chain from the exchange, loaded as a program: its exchange id is the main entity.
    Sorvik::Program chain ("Chain", KestrunePrototypeProgram::get());
    chain.setMetadataValue ("CaptraPresetType", "SignalChainPreset");
    chain.setIdFromVX ("sc-42");
    processor->loadProgram (chain);
    EXPECT_EQ (entitiesOfNextBlock(), (std::vector<UsageEntity> { kestrune, { "sc-42", false, true, true } }));

    // A captured compressor from the exchange in the first compressor slot.
    ASSERT_TRUE (processor->setProgramAttribute ("CompressorModel", "Ref|Mine|Glue").succeeded);
    EXPECT_EQ (entitiesOfNextBlock(), (std::vector<UsageEntity> {
                                          kestrune, { "sc-42", false, true, true }, { "cmp-7", false, false, true } }));

    // A preset of a pack the manager learns of later: the reload on its change names the pack.
    processor->resetToDefaultProgram();
    ASSERT_TRUE (processor->setProgramAttribute ("ProfilePack", "Strings").succeeded);
    ASSERT_TRUE (processor->setProgramAttribute ("ProfileName", "Cello").succeeded);
    EXPECT_EQ (entitiesOfNextBlock(), std::vector<UsageEntity> { kestrune });

    if (processor->getProfilesManager().findProductIndex ("Strings") < 0)
        addStringsPack (processor->getProfilesManager(), { "Cello" });
    processor->getProfilesManager().dispatchPendingMessages();
    EXPECT_EQ (entitiesOfNextBlock(), std::vector<UsageEntity> { cello });

    // A pack preset loaded through the exchange views' road.
    processor->resetToDefaultProgram();
    processor->loadPackPreset ("Strings", "Cello", true);
    EXPECT_EQ (entitiesOfNextBlock(), std::vector<UsageEntity> { cello });

    // A state whose names are damaged restores and reports the default product; nothing reaches the host.
    auto state = nlohmann::json::parse (processor->writeState().c_str());
    state["Metadata"]["ProfileReference"] = "RGVmYXVsdA==|RGVmYXVsdA=="; // else the reload loads Cello again
    state["Metadata"]["ProfilePack"] = 5;
    state["Metadata"]["ProfileName"] = nlohmann::json::array ({ 1 });
    const auto text = state.dump();
    EXPECT_NO_THROW (processor->setStateInformation (text.data(), (int) text.size()));
    EXPECT_EQ (entitiesOfNextBlock(), std::vector<UsageEntity> { kestrune });
}

//==============================================================================
TEST (ProcessorLifecycle, TheHostSeesOneProgramNamedDefault)
{
    auto processor = makeProcessor (2);
    const auto before = processor->writeState();

    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "Mine");

    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    for (const auto index : { 0, 1, 7, -1 })
        EXPECT_EQ (processor->getProgramName (index), "Default") << index;
    EXPECT_EQ (processor->writeState(), before);
}

TEST (ProcessorLifecycle, PackLookUpWritesTheFirstQuotesTypographically)
{
    auto processor = makeProcessor (2);
    auto& manager = processor->getProfilesManager();
    if (manager.findProductIndex ("Strings") < 0)
        addStringsPack (manager, { "Cello" });

    // The look-up runs against a pack of its own, the names as the exchange stores them.
    if (manager.findProductIndex ("Quotes") < 0)
    {
        static const PrototypeProfileBinder layout;
        auto bank = std::make_shared<Sorvik::ProgramBank> ("Quotes", layout.getPrototype(),
                                                           *Sorvik::PluginProperties::getInstance());
        for (const auto* name : { "It\u2019s One", "It\u2019s Mine's", "12\u201D Mix", "Rock \u2019n' Roll",
                                  "It\u2019s a \u201DMix\"", "Plain" })
            bank->getPrograms().add (new Sorvik::Program (name, layout.getPrototype()));
        manager.addProduct (std::make_unique<ProgramBankReference> ("Quotes", "quotes")).setLoaded (bank);
    }

    const std::tuple<const char*, const char*, bool> cases[] = {
        { "Quotes", "It's One", true },
        { "Quotes", "It\u2019s One", true },
        { "Quotes", "It's Mine's", true }, // only the first apostrophe is converted
        { "Quotes", "It's Mine\u2019s", false },
        { "Quotes", "12\" Mix", true },
        { "Quotes", "Rock 'n' Roll", true },
        { "Quotes", "It's a \"Mix\"", true }, // the first of each kind
        { "Quotes", "Plain", true },
        { "Quotes", "plain", false }, // exact names only
        { "Quotes", "Cello", false },
        { "Strings", "Cello", true },
        { "Nowhere", "Cello", false }, // an unknown pack looks in the default bank
    };

    for (const auto& [pack, name, found] : cases)
        EXPECT_EQ (processor->packContainsPreset (pack, name), found) << pack << " / " << name;
}

TEST (ProcessorLifecycle, LoadPackPresetLoadsTheNamedPresetOrNothing)
{
    auto processor = makeProcessor (2);
    if (processor->getProfilesManager().findProductIndex ("Strings") < 0)
        addStringsPack (processor->getProfilesManager(), { "Cello" });

    // Refusals leave the program as it was; the texts are those loadPresetFromPack gives for them.
    const auto before = processor->writeState();
    const std::tuple<const char*, const char*, const char*> refusals[] = {
        { "Nowhere", "Cello", "Pack not found" },
        { "Strings", "cello", "Preset not found in selected Pack" }, // exact names only
    };
    for (const auto& [pack, preset, text] : refusals)
    {
        processor->loadPackPreset (pack, preset, true);
        EXPECT_EQ (processor->writeState(), before) << pack << " / " << preset;
        EXPECT_EQ (processor->loadPresetFromPack (pack, preset, true).message, text);
    }

    processor->loadPackPreset ("Strings", "Cello", true);
    EXPECT_EQ (processor->getProgramAttribute ("ProfilePack"), "Strings");
    EXPECT_EQ (processor->getProgramAttribute ("ProfileName"), "Cello");
}

// A closing processor stops listening to the packs and gives back its share of the usage-report handler and of
// every process-wide object; the last one to close frees them, the handler after building what was queued.
TEST (ProcessorLifecycle, TheLastProcessorToCloseFreesTheSharedObjects)
{
    auto first = makeProcessor (2);
    auto second = makeProcessor (2);

    const std::pair<const char*, std::weak_ptr<void>> shared[] = {
        { "usage-report handler", ExtendedReportHandler::peekInstance() },
        { "profiles manager", KestruneProfilesManager::getInstance() },
        { "program-bank store", ProgramBankManagerStore::getInstance() },
        { "module registry", ModuleDescriptions::getInstance() },
    };

    auto buffer = sine (2, 64);
    juce::MidiBuffer midi;
    second->processBlock (buffer, midi);
    first->processBlock (buffer, midi);
    const auto firstInstance = first->getUsageReporter().getInstanceNumber();

    first.reset();
    for (const auto& [name, object] : shared)
        EXPECT_FALSE (object.expired()) << name;

    // What the closed processor queued is still built and folded into its entry.
    {
        auto handler = ExtendedReportHandler::peekInstance();
        handler->buildPendingReports();
        const std::scoped_lock guard (handler->getEntryStore().mMutex);
        const auto& entries = handler->getEntryStore().getEntries();
        ASSERT_EQ (entries.count ((std::uint32_t) firstInstance), 1u);
        EXPECT_EQ (entries.at ((std::uint32_t) firstInstance).mTotalNumSamples, 64u);
    }

    // The packs change after the first closed: only the open processor hears of it.
    if (second->getProfilesManager().findProductIndex ("Strings") < 0)
        addStringsPack (second->getProfilesManager(), { "Cello" });
    second->getProfilesManager().dispatchPendingMessages();

    second.reset();
    for (const auto& [name, object] : shared)
        EXPECT_TRUE (object.expired()) << name;
}

// What the plug-in keeps for the whole process goes back only while no processor is open (the shared object's owner
// asks for it as the host unloads the plug-in), and a processor opened afterwards builds it anew: it plays as the
// first did and times its blocks in new records.
TEST (ProcessorLifecycle, ProcessResourcesGoBackOnlyWhileNoProcessorIsOpen)
{
    const auto input = sine (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&] (Processor& processor)
    {
        auto block = input;
        processor.processBlock (block, midi);
        return block;
    };

    auto first = makeProcessor (2);
    const auto played = play (*first);
    EXPECT_FALSE (PluginUnloadOwner::releaseProcessResources()) << "a processor is open";
    EXPECT_FALSE (Sorvik::TimingRegistry::entries().empty());
    first.reset();

    ASSERT_TRUE (PluginUnloadOwner::releaseProcessResources());
    EXPECT_TRUE (Sorvik::TimingRegistry::entries().empty());

    auto second = makeProcessor (2);
    const auto playedAgain = play (*second);
    EXPECT_FALSE (Sorvik::TimingRegistry::entries().empty());

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (playedAgain.getSample (channel, i), played.getSample (channel, i))
                << "channel " << channel << ", sample " << i;
}
} // namespace

// Test programs keep the plug-in's shared data in a folder of their own: the local database and the sign-in
// file a processor opens lie there, outside the user's home.
TEST (ProcessorLifecycle, TestsKeepTheSharedDataOutOfTheUsersFolder)
{
    const juce::File dataHome (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));
    ASSERT_TRUE (dataHome.isDirectory());
    ASSERT_FALSE (dataHome.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    auto processor = makeProcessor (2);
    const auto endpoints = Sorvik::PluginProperties::getInstance()->getServiceEndpoints();

    for (const auto& path : { endpoints.databaseFile, endpoints.sharedDataFile, endpoints.imageCacheFolder })
        EXPECT_TRUE (juce::File (path).isAChildOf (dataHome)) << path;
}
