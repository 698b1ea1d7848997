#pragma once

#include "core/exchange/VexmoorPluginInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VexmoorMainComponent;
class VexmoorManager;
struct VexmoorEntity;

/**
    What the shared item actions (ItemActions) need of a view that shows one exchange item: a feature card, an
    item row, their detail popups, a search hit. The view is a component; the actions hold it only through a
    weak reference, so a view deleted while a request runs hears nothing. Only what differs between the views
    is asked here: how a made download and a new bookmark show, and what follows a download or a delete.
    Message thread.
*/
class ExchangeItemView
{
public:
    virtual ~ExchangeItemView() = default;

    virtual juce::Component& getViewComponent() = 0;

    /** The exchange item shown, or null when the view carries none (an artist expansion's card). */
    virtual const VexmoorEntity* getViewedEntity() const = 0;

    virtual VexmoorManager& getViewManager() = 0;
    virtual VexmoorMainComponent& getViewMainComponent() = 0;

    /** The view's one "Download Trace" dialog, while it has one. */
    virtual std::unique_ptr<juce::AlertWindow>& getSaveDialogSlot() = 0;

    /** The processor the first saved program loads into, recorded when the dialog opens; may be null. */
    virtual VexmoorPluginInterface::PluginProcessorInterface*& getLoadIntoSlot() = 0;

    /** The view this one was opened from while it exists (a popup's row or card), else null. */
    virtual ExchangeItemView* getOpenerView() = 0;

    /** A download of the item was made (whether or not every file came): this view's own counters and icon. */
    virtual void showDownloadMade() = 0;

    /** The item's bookmark flag and icon. */
    virtual void showBookmarked (bool bookmarked) = 0;

    /** After a download's files arrived and after a successful delete; a popup closes itself here. */
    virtual void itemStateChanged() = 0;
};
