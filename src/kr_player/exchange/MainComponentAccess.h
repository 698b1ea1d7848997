#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

class ArtistPackInterface;
class AutoScalingHelper;
class VexmoorMainComponent;
struct VexmoorEntity;

/**
    What the exchange's cards, popups and tiles ask of the exchange browser they live in, in one place: its scale,
    its broadcaster of audition news, its artist packs, its navigation to a profile, its exit and its bookmarked
    row. Message thread.
*/
class MainComponentAccess
{
public:
    MainComponentAccess() = delete;

    /** The browser as the component popups and progress windows sit on. */
    static juce::Component& componentOf (VexmoorMainComponent& main);

    /** The browser's design-unit scale factor. */
    static double scaleOf (const VexmoorMainComponent& main);

    /** The broadcaster cards and rows listen to ("loadedTraceWithId:" and the id). */
    static juce::ActionBroadcaster& broadcasterOf (VexmoorMainComponent& main);

    static void broadcastTraceLoaded (VexmoorMainComponent& main, const std::string& id);
    static void updateBookmarkedCollection (VexmoorMainComponent& main, const VexmoorEntity& entity);
    static void showUserProfile (VexmoorMainComponent& main, const std::string& userName);
    /** Opens the signed-in user's own profile again, signing in first when needed. */
    static void requestMyProfileScreen (VexmoorMainComponent& main);

    /** The browser's design-unit part, whose factor widgets that follow the browser's scale read. */
    static AutoScalingHelper& scalingOf (VexmoorMainComponent& main);

    /** The first of the browser's artist packs whose name equals the title, or null. */
    static ArtistPackInterface* findArtistPack (VexmoorMainComponent& main, const std::string& title);

    /** Hides the browser (the pack browser is about to take its place). */
    static void hide (VexmoorMainComponent& main);

    /** Runs the browser's exit (which closes it) when it has one. */
    static void runExit (VexmoorMainComponent& main);
};
