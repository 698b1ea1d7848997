/*
 * Forwards requests to the exchange browser and keeps no state of its own. Some methods read a
 * field or call the browser's method of the same name; others return the browser itself as one of
 * its base types, so those references last only as long as the browser does.
 */
#include "MainComponentAccess.h"

#include "VexmoorMainComponent.h"
#include "presets/ArtistPackInterface.h"

double MainComponentAccess::scaleOf (const VexmoorMainComponent& main)
{
    return main.mScaleFactor;
}

juce::ActionBroadcaster& MainComponentAccess::broadcasterOf (VexmoorMainComponent& main)
{
    return main;
}

void MainComponentAccess::broadcastTraceLoaded (VexmoorMainComponent& main, const std::string& id)
{
    main.broadcastTraceLoaded (id);
}

void MainComponentAccess::updateBookmarkedCollection (VexmoorMainComponent& main, const VexmoorEntity& entity)
{
    main.updateBookmarkedCollection (entity);
}

void MainComponentAccess::showUserProfile (VexmoorMainComponent& main, const std::string& userName)
{
    main.showUserProfile (userName);
}

void MainComponentAccess::requestMyProfileScreen (VexmoorMainComponent& main)
{
    main.requestMyProfileScreen();
}

AutoScalingHelper& MainComponentAccess::scalingOf (VexmoorMainComponent& main)
{
    return main;
}

ArtistPackInterface* MainComponentAccess::findArtistPack (VexmoorMainComponent& main, const std::string& title)
{
    // Null entries are skipped, and of two packs with the same name the earlier one wins.
    for (auto* pack : main.mArtistPacks)
        if (pack != nullptr && pack->getName() == title)
            return pack;

    return nullptr;
}

void MainComponentAccess::runExit (VexmoorMainComponent& main)
{
    // With no exit set this does nothing. Nothing here touches main after the call, since the exit
    // closes the browser.
    if (main.mOnExit)
        main.mOnExit();
}

void MainComponentAccess::hide (VexmoorMainComponent& main)
{
    main.setVisible (false);
}

juce::Component& MainComponentAccess::componentOf (VexmoorMainComponent& main)
{
    return main;
}
