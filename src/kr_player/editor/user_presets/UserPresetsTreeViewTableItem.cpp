/*
 * Holds a folder's place in the tree and the state that a newly built preset table starts from.
 * The height comes from a row count and scroll bar height expected at construction, corrected when
 * a built table has a different number of rows. Selection messages from the panel's broadcaster
 * update the stored folder and preset, which the next table is given once its listeners are
 * attached.
 */
#include "UserPresetsTreeViewTableItem.h"

#include "UserPresetsTreeNames.h"
#include "UserPresetsTreeViewTableComponent.h"

const juce::String programTableNamePrefix ("ProgramTable ");

UserPresetsTreeViewTableItem::UserPresetsTreeViewTableItem (KestruneProfilerAudioProcessor* processorToUse,
                                                            bool capturesColumns,
                                                            std::vector<ProgramBankManager*> sourcesToUse,
                                                            juce::String folder, juce::ActionBroadcaster* broadcaster,
                                                            int expectedRows, int expectedScrollBarHeight)
    : processor (processorToUse)
    , notUserPresets (capturesColumns)
    , sources (std::move (sourcesToUse))
    , folderName (std::move (folder))
    , rowCount (expectedRows)
    , scrollBarHeight (expectedScrollBarHeight)
    , panelBroadcaster (broadcaster)
{
    // The destructor takes the item off again through this same pointer, so a non-null broadcaster
    // must outlive the item.
    if (panelBroadcaster != nullptr)
        panelBroadcaster->addActionListener (this);
}

UserPresetsTreeViewTableItem::~UserPresetsTreeViewTableItem()
{
    if (panelBroadcaster != nullptr)
        panelBroadcaster->removeActionListener (this);
}

juce::String UserPresetsTreeViewTableItem::getUniqueName() const
{
    return programTableNamePrefix + folderName;
}

int UserPresetsTreeViewTableItem::getItemWidth() const
{
    const auto* tree = getOwnerView();
    return tree != nullptr ? tree->getWidth() : -1;
}

int UserPresetsTreeViewTableItem::getItemHeight() const
{
    // With 3 rows and a scroll bar of 8 this is 22 * 3 + 8 + 22 = 96, the last 22 being for the
    // header; an empty folder takes no height at all.
    return rowCount <= 0 ? 0 : rowHeight * rowCount + scrollBarHeight + rowHeight;
}

std::unique_ptr<juce::Component> UserPresetsTreeViewTableItem::createItemComponent()
{
    auto table = std::make_unique<UserPresetsTreeViewTableComponent> (processor, notUserPresets, sources, folderName,
                                                                      panelBroadcaster);

    for (auto* listener : listeners.getListeners())
        table->addListener (listener);

    // A table built again comes back with the selection the panel last broadcast (and tells the panel so).
    table->selectPreset (selectedFolder, selectedPreset);

    if (table->getNumRows() != rowCount)
    {
        // Both values must change before the tree is resized, because getItemHeight works from
        // them.
        rowCount = table->getNumRows();
        scrollBarHeight = table->getHorizontalScrollBarHeight();

        // The item's height follows its rows: the tree lays its items out again (on its next update).
        if (auto* tree = getOwnerView())
            tree->resized();
    }

    return table;
}

void UserPresetsTreeViewTableItem::paintItem (juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    const auto m = UserPresetsTreeViewItem::marginProportion * w;
    g.setColour (juce::Colour (UserPresetsTreeViewItem::panelColour));
    // Squares the top corners: at a height of 96 it fills 0 to 48, covering the upper curves of
    // the rounded shape drawn next.
    g.fillRect (m, 0.0f, w - 2.0f * m, 0.5f * h);
    g.fillRoundedRectangle (m, 0.0f, w - 2.0f * m, h, 4.0f);
}

void UserPresetsTreeViewTableItem::actionListenerCallback (const juce::String& message)
{
    const auto tokens = juce::StringArray::fromTokens (message, ":", "");

    // An empty folder or preset still counts as a token, so a message with both empty clears the
    // stored selection.
    if (tokens.size() == 3 && tokens[0] == UserPresetsTreeViewTableComponent::selectionMessagePrefix)
    {
        selectedFolder = tokens[1];
        selectedPreset = tokens[2];
    }
}

void UserPresetsTreeViewTableItem::addListener (UserPresetsTreeViewItem::Listener* listener)
{
    // Only stored here: a table gets its listeners when it is built, so one added later waits for
    // the next table.
    if (listener != nullptr)
        listeners.add (listener);
}
