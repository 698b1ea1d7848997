// The preset families on disk: saved presets read back by a fresh store, every refusal, failed writes that
// keep the old file, legal names and file paths, favourites saved again without a tree message, and files
// the reader refuses.

#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace
{
// Keeps JUCE's message manager alive from before the first test until after the last one, since
// pump and the action messages depend on it.
class MessageLoopEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// Registered during static initialisation, before the tests are run. GoogleTest owns the object
// and deletes it, so nothing here may do so.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new MessageLoopEnvironment);

// A temporary folder that is deleted with the object. Tests declare it first, so it is destroyed
// last, after the stores that use its paths.
struct ScratchRoots
{
    ScratchRoots()
    {
        // Made and named in one step: test processes running side by side never share it.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kestrune-banks-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name only
        // after the call.
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }
    ~ScratchRoots()
    {
        folder.deleteRecursively();
    }

    // The order is that of the store's preset types, and some tests rely on it by taking
    // roots()[0] for user presets. These are paths only; no folder is made here.
    std::array<juce::File, ProgramBankManagerStore::numPresetTypes> roots() const
    {
        return { folder.getChildFile ("User Presets"), folder.getChildFile ("User Traces"),
                 folder.getChildFile ("Captra Compressors"), folder.getChildFile ("Captra Models") };
    }

    juce::File folder;
};

// The name "Anything" is a placeholder: a save gives the program the name it is saved under.
Sorvik::Program makePreset (const char* type, float firstValue = 0.25f)
{
    Sorvik::Program program ("Anything", KestrunePrototypeProgram::get());
    program.setMetadataValue ("CaptraPresetType", type);
    program.setValue (0, firstValue);
    return program;
}

struct MessageCounter final : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override
    {
        messages.add (message);
    }
    juce::StringArray messages;
};

// Action messages are delivered later by the message loop, not by the call that sends them.
// Running the loop for 20 ms lets them arrive before a test looks at the listener.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (ProgramBankManager, ASavedPresetIsReadBackByAFreshStore)
{
    ScratchRoots scratch;
    {
        // This store is gone at the end of the block, so what the fresh one finds below can only
        // come from disk.
        ProgramBankManagerStore store (scratch.roots());
        auto& presets = store.getFamily (ProgramBankManagerStore::userPresets);
        EXPECT_TRUE (presets.isEmpty()) << "no folders yet";

        // 0.625 has an exact binary form, and the other value used for parameter 0 is the default
        // 0.25, so a preset that lost its value would show.
        auto preset = makePreset ("UserPreset", 0.625f);
        preset.setFavourited (true);
        // The last three arguments are overwrite, replace and create. With create set, the missing
        // "Vocals" folder is made by the save; the result is an error text, empty on success.
        EXPECT_EQ (presets.savePreset (preset, "Vocals", "Lead Vocal", false, false, true), "");
        EXPECT_TRUE (presets.getProgramFile ("Vocals", "Lead Vocal").existsAsFile());
        EXPECT_EQ (presets.createFolder ("Drums"), "");

        auto trace = makePreset ("SignalChainPreset");
        EXPECT_EQ (store.getFamily (ProgramBankManagerStore::signalChainPresets)
                       .savePreset (trace, "Gear", "Tape Chain", false, false, true),
                   "");
    }

    ProgramBankManagerStore fresh (scratch.roots());
    auto& presets = fresh.getFamily (ProgramBankManagerStore::userPresets);
    const auto read = presets.findProgram ("Vocals", "Lead Vocal");
    ASSERT_NE (read, nullptr);
    // Name and bank come from where the preset was saved, not from the program that was passed in.
    EXPECT_EQ (read->getName(), "Lead Vocal");
    EXPECT_EQ (read->getBank(), "Vocals");
    EXPECT_FLOAT_EQ (read->getParameter (0)->value, 0.625f);
    EXPECT_TRUE (read->isFavourited());
    EXPECT_FALSE (read->isModified());
    EXPECT_TRUE (presets.getFolders().contains ("Drums")) << "an empty folder is listed";
    EXPECT_NE (fresh.getFamily (ProgramBankManagerStore::signalChainPresets).findProgram ("Gear", "Tape Chain"),
               nullptr);
    // The same folder and name in another family finds nothing, because each family reads its own
    // root.
    EXPECT_EQ (fresh.getFamily (ProgramBankManagerStore::compressorPresets).findProgram ("Gear", "Tape Chain"),
               nullptr);
    EXPECT_TRUE (presets.containsProgram (*read));
}

// The first read replaces the whole folder map: a program or folder added while it is under way waits for it,
// else the read would drop it (the first processor starts that read and may add to the store at once).
TEST (ProgramBankManager, WhatIsAddedDuringTheFirstReadIsKept)
{
    ScratchRoots scratch;
    ProgramBankManager presets ("UserPreset", scratch.roots()[0]);
    // Announces the read before the thread starts. The adder may run before readFolders is
    // entered, and it must wait in that case too.
    presets.expectFirstRead();

    std::thread adder (
        [&]
        {
            presets.addProgram ("Mine", "Glue", makePreset ("UserPreset"));
            presets.createFolder ("Drums");
        });
    // Has to come before the join: the adder waits for this read, so joining first would never
    // return.
    presets.readFolders();
    adder.join();

    EXPECT_NE (presets.findProgram ("Mine", "Glue"), nullptr);
    EXPECT_TRUE (presets.getFolders().contains ("Drums"));
}

TEST (ProgramBankManager, RefusalsAndTheirTexts)
{
    ScratchRoots scratch;
    ProgramBankManagerStore store (scratch.roots());
    auto& presets = store.getFamily (ProgramBankManagerStore::userPresets);
    // The preset that the "existing" and "written over" cases collide with.
    ASSERT_EQ (presets.savePreset (makePreset ("UserPreset"), "Vocals", "Lead", false, false, true), "");

    struct Case
    {
        const char* name;
        const char* type;
        const char* folder;
        const char* preset;
        bool overwrite, replace, create;
        std::string expected;
    };

    // The cases share one store and run in order, so "missing folder" must come before "new in a
    // new folder", which creates Keys. Writing over a preset takes both flags: true and false is
    // still refused, true and true is accepted. An empty name is refused even with all three flags
    // set.
    const Case cases[] = {
        { "wrong type", "CompressorPreset", "Vocals", "New", false, false, true,
          "Trying to save the wrong preset type" },
        { "no type", "", "Vocals", "New", false, false, true, "Trying to save the wrong preset type" },
        { "empty folder", "UserPreset", "", "New", false, false, true, "Folder name cannot be empty" },
        { "empty name", "UserPreset", "Vocals", "", true, true, true, "Preset name cannot be empty" },
        { "missing folder", "UserPreset", "Keys", "New", false, false, false,
          "The folder 'Keys' does not exist.\nPlease create it and try again or choose another folder." },
        { "existing preset", "UserPreset", "Vocals", "Lead", false, false, true,
          "A preset named 'Lead' already exists in the destination folder.\nPlease rename it and try again." },
        { "existing, one flag", "UserPreset", "Vocals", "Lead", true, false, true,
          "A preset named 'Lead' already exists in the destination folder.\nPlease rename it and try again." },
        { "written over", "UserPreset", "Vocals", "Lead", true, true, true, "" },
        { "new in a new folder", "UserPreset", "Keys", "Piano", false, false, true, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presets.savePreset (makePreset (c.type), c.folder, c.preset, c.overwrite, c.replace, c.create),
                   c.expected)
            << c.name;

    EXPECT_EQ (presets.createFolder (""), "Folder name cannot be empty");
    // By now Keys exists with Piano in it, so this shows that the earlier refusal left no "New"
    // file there.
    EXPECT_FALSE (presets.getProgramFile ("Keys", "New").exists()) << "a refused save writes nothing";
}

TEST (ProgramBankManager, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    ScratchRoots scratch;
    ProgramBankManagerStore store (scratch.roots());
    auto& presets = store.getFamily (ProgramBankManagerStore::userPresets);
    ASSERT_EQ (presets.savePreset (makePreset ("UserPreset", 0.1f), "Vocals", "Lead", false, false, true), "");
    const auto file = presets.getProgramFile ("Vocals", "Lead");
    const auto before = file.loadFileAsString();
    // An empty preset name gives the path of the folder itself.
    const auto folder = presets.getProgramFile ("Vocals", {});

    // Without write permission on the folder, no file can be created, renamed or removed in it,
    // though Lead.ph itself stays writable.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    // The result is only stored here. The permission must be restored before any check can end the
    // test, or the scratch folder could not be deleted.
    const auto error = presets.savePreset (makePreset ("UserPreset", 0.9f), "Vocals", "Lead", true, true, true);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    // Permission bits do not stop root, so the save would succeed and the checks below would fail
    // for no fault of the manager.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";

    EXPECT_EQ (error, "Error while writing the preset.\nPlease check your user permissions for the folder:\n"
                          + folder.getFullPathName().toStdString());
    EXPECT_EQ (file.loadFileAsString(), before);
    // One file means just Lead.ph; a leftover temporary file would make it two.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
    // The failed save carried 0.9, so the program in memory must not be replaced before the write
    // has succeeded.
    EXPECT_FLOAT_EQ (presets.findProgram ("Vocals", "Lead")->getParameter (0)->value, 0.1f) << "memory as on disk";
}

TEST (ProgramBankManager, LegalNamesAndProgramFiles)
{
    // Illegal characters are dropped, not replaced, so "a/b\c" becomes "abc", and trailing dots go
    // too. A name such as "..." ends up empty, which savePreset refuses.
    const std::pair<const char*, const char*> names[] = {
        { "Lead Vocal", "Lead Vocal" },
        { "Lead: Vocal?", "Lead Vocal" },
        { "a/b\\c", "abc" },
        { "Take 2...", "Take 2" },
        { "...", "" },
        { "", "" },
    };

    for (const auto& [typed, legal] : names)
        EXPECT_EQ (ProgramBankManager::makeLegalName (typed), legal) << typed;

    const juce::File root ("/tmp/banks/User Presets");
    ProgramBankManager presets ("UserPreset", root);
    // The preset name gets the .ph extension. With the preset left out the result is the folder,
    // and with both left out it is the root.
    EXPECT_EQ (presets.getProgramFile ("Vocals", "Lead"), root.getChildFile ("Vocals/Lead.ph"));
    EXPECT_EQ (presets.getProgramFile ("Vocals", ""), root.getChildFile ("Vocals"));
    EXPECT_EQ (presets.getProgramFile ("", ""), root);
}

TEST (ProgramBankManager, AFavouriteIsSavedAgainWithoutATreeMessage)
{
    ScratchRoots scratch;
    ProgramBankManagerStore store (scratch.roots());
    auto& presets = store.getFamily (ProgramBankManagerStore::userPresets);
    MessageCounter listener;
    presets.addActionListener (&listener);
    // Messages still waiting from the setup are delivered and dropped, so the checks count only
    // what the save and the favourites send.
    pump();
    listener.messages.clear();

    ASSERT_EQ (presets.savePreset (makePreset ("UserPreset"), "Vocals", "Lead", false, false, true), "");
    pump();
    // Comparing with a list of one also proves that a save sends the message once.
    EXPECT_EQ (listener.messages, juce::StringArray ("Presets Tree Has Been Updated")) << "a new preset";

    listener.messages.clear();
    EXPECT_TRUE (presets.setFavourite ("Vocals", "Lead", true));
    // An unknown preset or folder gives false and, like the successful call, sends no message.
    EXPECT_FALSE (presets.setFavourite ("Vocals", "Missing", true));
    EXPECT_FALSE (presets.setFavourite ("Missing", "Lead", true));
    // Needed although nothing is expected: without it a message still in the queue would go
    // unnoticed.
    pump();
    EXPECT_TRUE (listener.messages.isEmpty());

    // A second store on the same folders shows that the flag reached the file and not just the
    // program in memory.
    ProgramBankManagerStore fresh (scratch.roots());
    EXPECT_TRUE (fresh.getFamily (ProgramBankManagerStore::userPresets).findProgram ("Vocals", "Lead")->isFavourited());
    // The listener is destroyed before the store, which was declared earlier, so it must be taken
    // off first or the manager would keep a dangling pointer.
    presets.removeActionListener (&listener);
}

// The folder tree lists folders by size and each table copies only its own folder.
TEST (ProgramBankManager, OneFolderAndTheFolderSizesMatchTheFolderMap)
{
    ScratchRoots scratch;
    ProgramBankManager presets ("UserPreset", scratch.roots()[0]);
    // The root does not exist yet; reading it gives an empty map and not a failure.
    presets.readFolders();
    EXPECT_TRUE (presets.getFolderSizes().empty());
    EXPECT_FALSE (presets.findFolder ("Vocals").has_value());

    ASSERT_EQ (presets.savePreset (makePreset ("UserPreset"), "Vocals", "Lead", false, false, true), "");
    ASSERT_EQ (presets.savePreset (makePreset ("UserPreset"), "Vocals", "Choir", false, false, true), "");
    ASSERT_EQ (presets.savePreset (makePreset ("UserPreset"), "Bass", "Sub", false, false, true), "");
    ASSERT_EQ (presets.createFolder ("Drums"), "");

    const auto sizes = presets.getFolderSizes();
    // Drums has no presets but must be listed with size 0. Folders saved in the order Vocals,
    // Bass, Drums compare equal because a std::map sorts its keys.
    const std::map<std::string, std::size_t> expected { { "Bass", 1 }, { "Drums", 0 }, { "Vocals", 2 } };
    EXPECT_EQ (sizes, expected);

    const auto vocals = presets.findFolder ("Vocals");
    // The optional is used without a check from here on, so the test must stop if the folder is
    // missing.
    ASSERT_TRUE (vocals.has_value());
    ASSERT_EQ (vocals->size(), 2u);
    EXPECT_EQ (vocals->begin()->first, "Choir") << "byte order";
    // Pointers are compared: the map that findFolder returns is a copy, but its programs are the
    // manager's own, so a change to one is seen through both.
    EXPECT_EQ (vocals->at ("Lead"), presets.findProgram ("Vocals", "Lead")) << "the stored program, shared";
    EXPECT_TRUE (presets.findFolder ("Drums").value().empty()) << "an empty folder is there";
    EXPECT_FALSE (presets.findFolder ("vocals").has_value()) << "names compare exactly";
}

TEST (ProgramBankManager, FilesTheReaderRefusesAreSkippedWithOneLine)
{
    ScratchRoots scratch;
    const auto roots = scratch.roots();
    const auto folder = roots[0].getChildFile ("Vocals");
    // Also creates the missing parent, the "User Presets" root.
    folder.createDirectory();
    folder.getChildFile ("Broken.ph").replaceWithText ("{ not json");
    // Valid JSON of the wrong type, refused for its CaptraPresetType, whereas Broken.ph already
    // fails to parse.
    folder.getChildFile ("Trace.ph").replaceWithText (makePreset ("SignalChainPreset").toJson().dump());
    folder.getChildFile ("Good.ph").replaceWithText (makePreset ("UserPreset").toJson().dump());
    // Has no .ph extension, so it is passed over without a line and does not add to the two
    // refusals counted below.
    folder.getChildFile ("Notes.txt").replaceWithText ("not a preset");

    // Starts before the manager is built and must be ended by GetCapturedStderr; what is written
    // to stderr in between is held back from the test log.
    testing::internal::CaptureStderr();
    ProgramBankManager presets ("UserPreset", roots[0]);
    presets.readFolders();
    const auto errors = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStderr()));

    const auto folders = presets.getFolders();
    ASSERT_TRUE (folders.contains ("Vocals"));
    EXPECT_EQ (folders.at ("Vocals").size(), 1u);
    EXPECT_TRUE (folders.at ("Vocals").contains ("Good"));
    // Output that ends in a line break may leave an empty last entry, which is not counted: three
    // entries with the last one empty give 2, one line each for Broken.ph and Trace.ph.
    EXPECT_EQ (errors.size() - (errors[errors.size() - 1].isEmpty() ? 1 : 0), 2) << errors.joinIntoString ("|");
}
} // namespace
