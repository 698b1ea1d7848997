#pragma once

// Exchange item rows inside the exchange view of a plug-in editor in a real window while audio runs, on the
// feature cards' fixture: the plug-in's own download side over the processor's preset store in a scratch folder,
// and the fake service answering the address, bookmark and delete requests and serving the files.

#include "../discover/CardFixture.h"

#include "exchange/items/TracePackDetailsView.h"
#include "exchange/items/VexmoorItem.h"
#include "exchange/items/VexmoorItemDetailsView.h"

namespace kestrune::test
{
struct ItemFixture : CardFixture
{
    void TearDown() override
    {
        rows.clear();
        hidden.clear();
        CardFixture::TearDown();
    }

    /** An exchange item; a folder gets one child per name (all complete signal chains). */
    static VexmoorEntity entity (const std::string& id, const std::string& name, const std::string& entityType,
                                 std::vector<std::string> children = {})
    {
        return *item (id, name, entityType, std::move (children)).mPreset;
    }

    /** A row of the list, 880 pixels wide (one unit a pixel) and 177 high, under the ones made before. */
    VexmoorItem& listRow (const VexmoorEntity& shownEntity, VexmoorManager* on = nullptr)
    {
        rows.push_back (std::make_unique<VexmoorItem> (shownEntity, on != nullptr ? *on : *manager, *exchange));
        auto& made = *rows.back();
        exchange->addAndMakeVisible (made);
        made.setBounds (20, 60 + 180 * ((int) (rows.size() - 1) % 3), 880, 177);
        return made;
    }

    /** The hidden item the search views save a hit through. */
    VexmoorItemBase& hiddenItem (const VexmoorEntity& shownEntity)
    {
        hidden.push_back (std::make_unique<VexmoorItemBase> (shownEntity, *manager, *exchange, false));
        exchange->addChildComponent (*hidden.back());
        return *hidden.back();
    }

    template <class Popup>
    Popup* modalPopup() const
    {
        return dynamic_cast<Popup*> (juce::Component::getCurrentlyModalComponent());
    }

    /** Opens the item's "Download Trace" dialog, types (or chooses) the folder and saves; the flow then runs to
        its end. */
    void saveThroughItemDialog (VexmoorItemBase& target, const juce::String& typed,
                                const juce::String& existingFolder = {},
                                VexmoorPluginInterface::PluginProcessorInterface* loadInto = nullptr)
    {
        target.initiateSave (loadInto);
        shown->pump (30);
        ASSERT_NE (target.mSaveWindow, nullptr);
        auto& dialog = *target.mSaveWindow;
        ASSERT_TRUE (dialog.isCurrentlyModal());
        if (existingFolder.isNotEmpty())
        {
            auto* choice = dialog.getComboBoxComponent ("BankNameChoice");
            for (int i = 0; i < choice->getNumItems(); ++i)
                if (choice->getItemText (i) == existingFolder)
                    choice->setSelectedId (choice->getItemId (i), juce::sendNotificationSync);
            ASSERT_EQ (choice->getText(), existingFolder);
        }
        else
        {
            dialog.getTextEditor ("BankName")->setText (typed, true);
        }
        dialog.exitModalState (1);
        shown->pump (30);
        waitForFlows();
    }

    bool saved (const std::string& folder, const std::string& name, const std::string& type = "full_signal_chain")
    {
        return family (type).findProgram (folder, name) != nullptr
               && family (type).getProgramFile (folder, name).existsAsFile();
    }

    /** A manager whose service refuses every connection, over the same processor. */
    VexmoorManager& refusingManager()
    {
        auto& refused = extraManager (withDataFolder (
            endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())), data.folder.getChildFile ("refused")));
        dynamic_cast<CardAdapter&> (*refused.mPluginInterface).plugin =
            std::make_unique<VexmoorPluginImpl> (*shown->processor);
        return refused;
    }

    RefusingPort nobody;
    std::vector<std::unique_ptr<VexmoorItem>> rows;
    std::vector<std::unique_ptr<VexmoorItemBase>> hidden;
};
} // namespace kestrune::test
