#pragma once

#include "core/exchange/VexmoorPluginInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

/** One program file of an exchange item to fetch and save: the item's own, or one child's of a folder item. */
struct TraceDownloadEntry
{
    /** The exchange id the saved program keeps (the item's or the child's). */
    std::string mId;
    juce::URL mUrl;
    /** The fetched bytes; empty until fetched. */
    juce::MemoryBlock mData;
    /** The name the program is saved under. */
    std::string mName;
    bool mFetched = false;
    std::string mEntityType;
    /** Parsed on the message thread; null until then. */
    std::shared_ptr<VexmoorPluginInterface::ProgramInterface> mProgram;
};

/** What a download's worker hands back to the message thread: the view that asked (gone means the batch is
    dropped), whether every file came, the entries in request order and the destination folder. */
struct DownloadBatch
{
    juce::Component::SafePointer<juce::Component> mOwner;
    bool mAllFetched = false;
    std::vector<TraceDownloadEntry> mEntries;
    std::string mFolderName;
};
