#pragma once

// What the user presets tree's suites share: the four stores on disk under scratch root folders named as the
// plug-in's own (so the preset-type lookups know them), presets and captures written by the stores' own save, a
// plain host component with its own broadcaster in place of the panel, a listener that records what the tree
// reports, and one prepared processor per suite (the tables read its current preset and its packs).

#include "browsers/BrowserTestSupport.h"
#include "editor/user_presets/UserPresetsTreeView.h"
#include "editor/user_presets/UserPresetsTreeViewTableComponent.h"
#include "editor/user_presets/UserPresetsTreeViewTableItem.h"
#include "presets/PresetType.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrune::test
{
/** The four stores under root folders of a scratch folder of their own, read once (empty). */
struct ScratchStores
{
    ScratchStores()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kestrune-tree-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);

        const char* const types[] = { "UserPreset", "SignalChainPreset", "CompressorPreset", "ModelPreset" };
        for (int kind = 0; kind < 4; ++kind)
        {
            const auto root = folder.getChildFile (findPresetTypeFolder ((PresetType) kind).value());
            stores[(std::size_t) kind] = std::make_unique<ProgramBankManager> (types[kind], root);
            stores[(std::size_t) kind]->readFolders();
        }
    }

    ~ScratchStores()
    {
        pump(); // the stores' tree messages, before the stores go
        folder.deleteRecursively();
    }

    ProgramBankManager& store (PresetType kind) const
    {
        return *stores[(std::size_t) kind];
    }
    ProgramBankManager& userPresets() const
    {
        return store (UserPresetType);
    }

    /** The presets page's sources and the captures page's, in the page's order. */
    std::vector<ProgramBankManager*> presetsPage() const
    {
        return { stores[0].get() };
    }
    std::vector<ProgramBankManager*> capturesPage() const
    {
        return { stores[1].get(), stores[2].get(), stores[3].get() };
    }

    /** A user preset made from a pack preset (or from "Default"), written by the store. */
    void saveUserPreset (const std::string& folderName, const std::string& name, const juce::String& pack = "Default",
                         const juce::String& packPreset = "Default", bool favourite = false,
                         const Description& ownDescription = {}) const
    {
        auto program = makeUserPreset (pack, packPreset, favourite);
        describe (program, ownDescription);
        ASSERT_EQ (userPresets().savePreset (program, folderName, name, false, false, true), "")
            << folderName << "/" << name;
    }

    /** A capture of that kind, written by its store. */
    void saveCapture (PresetType kind, const std::string& folderName, const std::string& name,
                      const Description& description = {}, const std::string& user = "Ada",
                      bool favourite = false) const
    {
        Sorvik::Program program ("Anything", KestrunePrototypeProgram::get());
        program.setMetadataValue ("CaptraPresetType", store (kind).getAcceptedPresetType());
        describe (program, description);
        program.setUserName (user);
        program.setFavourited (favourite);
        ASSERT_EQ (store (kind).savePreset (program, folderName, name, false, false, true), "")
            << folderName << "/" << name;
    }

    /** The six description values in column order (category, colour, dynamics, master EQ, effects, notes); a null
        leaves the prototype's. */
    static void describe (Sorvik::Program& program, const Description& description)
    {
        static const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                                            "TraceMasterEq", "TraceEffect", "TraceNotes" };
        for (std::size_t k = 0; k < description.size(); ++k)
            if (! description[k].is_null())
                program.setMetadataValue (keys[k], description[k]);
    }

    juce::File folder;
    std::array<std::unique_ptr<ProgramBankManager>, 4> stores;
};

/** What the tree and its tables reported to the panel, one line per call. */
struct RecordingListener : UserPresetsTreeViewItem::Listener
{
    void treeItemClicked (std::string root, std::string folder, std::string preset, const juce::MouseEvent& event,
                          bool optionsClicked) override
    {
        calls.push_back ("click " + root + "|" + folder + "|" + preset + (optionsClicked ? "|options" : "")
                         + (UserPresetsTreeViewItem::isPopupClick (event.mods) ? "|popup" : ""));
    }
    void treeItemDoubleClicked (std::string root, std::string folder, std::string preset) override
    {
        calls.push_back ("double " + root + "|" + folder + "|" + preset);
    }
    void treeItemSelectionChanged (std::string root, std::string folder, std::string preset, bool selected) override
    {
        calls.push_back ((selected ? "select " : "deselect ") + root + "|" + folder + "|" + preset);
    }

    std::vector<std::string> calls;
};

/**
    The tree in a plain component with its own broadcaster, standing where the panel will: it hears the tree
    and, as the panel does on a preset selection, broadcasts "TreeViewItemSelectionChanged:<folder>:<preset>".
*/
struct TreeHost : juce::Component, juce::ActionBroadcaster, RecordingListener
{
    TreeHost (KestruneProfilerAudioProcessor* processor, std::vector<ProgramBankManager*> sources, int width = 700,
              int height = 480)
    {
        tree.setSources (processor, std::move (sources));
        addAndMakeVisible (tree);
        setSize (width, height);
        addActionListener (&messages);
        tree.addActionListener (&treeMessages);
    }
    ~TreeHost() override
    {
        removeActionListener (&messages);
        tree.removeActionListener (&treeMessages);
    }

    void resized() override
    {
        tree.setBounds (getLocalBounds());
    }

    void treeItemSelectionChanged (std::string root, std::string folder, std::string preset, bool selected) override
    {
        RecordingListener::treeItemSelectionChanged (root, folder, preset, selected);
        if (selected && ! preset.empty())
            sendActionMessage ("TreeViewItemSelectionChanged:" + juce::String::fromUTF8 (folder.c_str()) + ":"
                               + juce::String::fromUTF8 (preset.c_str()));
    }

    /** The folder rows in tree order, by display name. */
    juce::StringArray folderNames()
    {
        juce::StringArray names;
        if (auto* root = tree.getRootItem())
            for (int i = 0; i < root->getNumSubItems(); ++i)
                names.add (folder (i)->getDisplayName());
        return names;
    }

    UserPresetsTreeViewItem* folder (int index)
    {
        return dynamic_cast<UserPresetsTreeViewItem*> (tree.getRootItem()->getSubItem (index));
    }
    UserPresetsTreeViewItem* folder (const std::string& name)
    {
        return dynamic_cast<UserPresetsTreeViewItem*> (tree.findItem (name, {}));
    }
    UserPresetsTreeViewTableItem* tableItem (const std::string& name)
    {
        auto* item = folder (name);
        return item != nullptr ? dynamic_cast<UserPresetsTreeViewTableItem*> (item->getSubItem (0)) : nullptr;
    }

    /** The table JUCE built for the folder's table item, or null while it has none. */
    UserPresetsTreeViewTableComponent* table (const std::string& name)
    {
        auto* item = tableItem (name);
        auto* holder = item != nullptr ? tree.getItemComponent (item) : nullptr;
        return holder != nullptr && holder->getNumChildComponents() > 0
                   ? dynamic_cast<UserPresetsTreeViewTableComponent*> (holder->getChildComponent (0))
                   : nullptr;
    }

    /** The selected item's identifier, or "-". */
    juce::String selection()
    {
        auto* item = tree.getSelectedItem (0);
        return item != nullptr ? item->getItemIdentifierString() : juce::String ("-");
    }

    /** Opens the folders and lets the tree lay out and build their tables. */
    void open (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            if (auto* item = folder (name))
                item->setOpen (true);
        settle();
    }

    /** Runs the message loop until the tree's layout and tables have settled. */
    static void settle()
    {
        pump (40);
        pump (40);
    }

    MessageLog messages, treeMessages;
    UserPresetsTreeView tree { this, this };
};

/** One prepared processor for the suite: the tables read its current preset and its profiles manager. */
class TreeSuite : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        processor = makePreparedProcessor();
    }
    static void TearDownTestSuite()
    {
        processor.reset();
    }

protected:
    void TearDown() override
    {
        processor->resetToDefaultProgram();
        pump();
    }

    /** Makes the processor's current program the one of that folder and name. */
    static void makeCurrent (const std::string& folderName, const std::string& name)
    {
        Sorvik::Program program (name, KestrunePrototypeProgram::get());
        program.setBank (folderName);
        processor->loadProgram (program);
        ASSERT_EQ (processor->getCurrentProgramObject().getName(), name);
        ASSERT_EQ (processor->getCurrentProgramObject().getBank(), folderName);
    }

    static inline std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    ScratchStores stores;
};

/** Counts the pixels of the area close to the colour (each channel within the tolerance). */
inline int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += std::abs (c.getRed() - colour.getRed()) <= tolerance
                             && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                             && std::abs (c.getBlue() - colour.getBlue()) <= tolerance
                         ? 1
                         : 0;
        }
    return count;
}
} // namespace kestrune::test
