#pragma once

#include "api/VexmoorEntity.h"
#include "exchange/pictures/UserImageHelper.h"

#include <functional>
#include <memory>

class VexmoorMainComponent;

/**
    A creator's card among the search results: the picture over the user name (cut to 24 bytes), with a blue
    check mark for marked creators; lighter while the pointer is over or pressed on it; a release after a press on
    it opens the creator's profile, wherever the pointer is then. 190 x 220 pixels. Message thread.
*/
class ProfileCard final : public UserImageHelperButton
{
public:
    static constexpr int maxNameBytes = 24;
    static constexpr int checkmarkFrom = 10;

    ProfileCard (const VexmoorEntity& entity, VexmoorMainComponent* main, VexmoorManager& manager);
    ~ProfileCard() override;

    /** The name as the card shows it: whole up to 24 bytes, else its first 24 bytes and "...". */
    static juce::String displayName (const std::string& userName);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Hover and press over the card itself; a release runs the card's click. */
    struct ProfileCardMouseListener final : juce::MouseListener
    {
        explicit ProfileCardMouseListener (ProfileCard& owner)
            : mOwner (owner)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        bool mIsMouseOver = false;
        bool mIsMouseDown = false;
        ProfileCard& mOwner;
    };

    VexmoorMainComponent* mMainComponent;
    ProfileCardMouseListener mMouseListener { *this };
    bool mShowsCheckmark;
    juce::Label mNameLabel;
    std::unique_ptr<juce::Drawable> mCheckmark;
    std::function<void()> onClick;
};
