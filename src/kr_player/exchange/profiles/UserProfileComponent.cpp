/*
 * Builds a user's profile page and runs its edit cycle. The constructor decides by name whether
 * the page belongs to the signed-in user, and adds either the editing and earnings controls or the
 * follow button. Edit mode collects changes under two flags; a save sends the flagged parts from a
 * worker thread, and the answer either keeps the edits or restores the earlier bio and picture.
 * Answers reach the page through weak references that are resolved on the message thread. Widget
 * positions are design units multiplied by the main component's factor.
 */
#include "UserProfileComponent.h"

#include "ProfilePictureUpload.h"
#include "core/exchange/VexmoorSignIn.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "exchange/markup/MarkupLinkOpener.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/LookProperties.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

#include <cmath>

namespace
{
using Sorvik::juce_ext::FontsLookAndFeel;

juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

bool isHttpsAddress (const juce::String& address)
{
    // The prefix alone is 8 characters long, so the length test refuses an address with nothing
    // after it.
    return address.startsWithIgnoreCase ("https://") && address.length() > 8;
}
} // namespace

// Rounds the left and top edges down and the right and bottom edges up, and takes the size from
// the rounded edges. At factor 1.5, x = 1 and w = 2 span 1.5 to 4.5, giving left 1 and width 4;
// rounding the scaled width alone would give 3 and cut off the right edge.
juce::Rectangle<int> UserProfileComponent::enclosing (double factor, double x, double y, double w, double h)
{
    const auto left = (int) std::floor (x * factor);
    const auto top = (int) std::floor (y * factor);
    return { left, top, (int) std::ceil ((x + w) * factor) - left, (int) std::ceil ((y + h) * factor) - top };
}

// The base class is complete before these initialisers run, so they can read mUser. mOwnProfile is
// settled here once, so a later sign-in under another name does not change an existing page.
UserProfileComponent::UserProfileComponent (VexmoorUserInfo info, VexmoorMainComponent& main, VexmoorManager& manager)
    : UserProfileBase (std::move (info), main, manager)
    , mPictureChooser (std::make_unique<juce::FileChooser> (
          "Choose Profile Image", juce::File::getSpecialLocation (juce::File::userPicturesDirectory),
          "*.png;*.jpg;*.jpeg"))
    , mMonetizationButton (MainComponentAccess::scalingOf (main))
    , mOwnProfile (mUser.mName == VexmoorSignIn::currentUserName())
{
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setEnabled (false);

    mBioEditor.setMultiLine (true, true);
    mBioEditor.setReturnKeyStartsNewLine (true);
    // The bio is read only and drawn without background or outline until setEditMode unlocks it
    // and gives it an outline.
    mBioEditor.setReadOnly (true);
    mBioEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    mBioEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    mBioEditor.setText (utf8 (mUser.mBio), false);

    mEditButton.onClick = [this] { setEditMode (true, false); };
    mSaveButton.onClick = [this] { saveChanges(); };
    mDiscardButton.onClick = [this] { setEditMode (false, true); };
    mDashboardButton.onClick = [this] { openDashboard(); };
    mMyDashboardButton.onClick = [this] { openDashboard(); };
    mMonetizationButton.onClick = [this] { startCreatorSignup(); };
    mChangeButton.onClick = [this] { launchPictureChooser(); };
    mBioEditor.onTextChange = [this] { bioChanged = true; };

    namespace Look = Sorvik::juce_ext::LookProperties;
    mChangeButton.getProperties().set (Look::textButtonFontProportion, 0.287);
    mChangeButton.getProperties().set (Look::fillTextBackgroundColour, (juce::int64) 0xff040404);

    addAndMakeVisible (mBioEditor);
    addAndMakeVisible (mNameLabel);
    addAndMakeVisible (mFollowersButton);
    addAndMakeVisible (mFollowingButton);

    if (mOwnProfile)
    {
        addAndMakeVisible (mEditButton);
        // These three start hidden; setEditMode shows them while the page is being edited.
        addChildComponent (mSaveButton);
        addChildComponent (mDiscardButton);
        addChildComponent (mChangeButton);
        chooseMonetizationArea();
    }
    else
    {
        addAndMakeVisible (mFollowButton);
    }

    if (mBadge != nullptr)
        addAndMakeVisible (*mBadge);
}

UserProfileComponent::~UserProfileComponent() = default;

void UserProfileComponent::chooseMonetizationArea()
{
    using State = VexmoorMonetizationState;
    const auto state = mUser.mAccumulationStatus;

    // A missing state is treated like nonEligible: the page offers the plain dashboard button if
    // the record asks for it, and otherwise no earnings control. The return also guarantees that
    // the switch below dereferences a state that is set.
    if (! state.has_value() || *state == State::nonEligible)
    {
        if (mUser.mShowDashboard)
            addAndMakeVisible (mDashboardButton);
        return;
    }

    switch (*state)
    {
        case State::eligible:
            mMonetizationButton.setTooltip (eligibleTooltip);
            addAndMakeVisible (mMonetizationButton);
            break;
        case State::requestPending:
            statusLabel.setText ("Pending", juce::dontSendNotification);
            statusLabel.setTooltip ("Your request is pending approval");
            addAndMakeVisible (statusLabel);
            break;
        case State::enabled:
            addAndMakeVisible (mMyDashboardButton);
            break;
        case State::manualSuspend:
            statusLabel.setText ("Suspended", juce::dontSendNotification);
            statusLabel.setTooltip ("Your account has been suspended, contact support for more information");
            addAndMakeVisible (statusLabel);
            break;
        case State::nonEligible:
            break;
    }
}

void UserProfileComponent::paint (juce::Graphics& g)
{
    // The picture scales with the actual width, while resized uses the main component's factor.
    // Its box matches the Change button laid over it as long as the width is 600 times that
    // factor.
    const auto s = (float) getWidth() / (float) designWidth;
    drawUserImage (g, juce::Colour (0xff292929), { 57.0f * s, 41.0f * s, 110.0f * s, 110.0f * s });
}

void UserProfileComponent::resized()
{
    const auto a = MainComponentAccess::scaleOf (mMainComponent);
    // Editing widens Discard by 9 units and shifts the count buttons by the same amount. Discard
    // then ends at 262 + 65 = 327 and Followers starts at 331, the same gap of 4 as outside edit
    // mode (318 and 322).
    const auto e = editMode ? 9.0 : 0.0;
    const auto place = [a] (juce::Component& c, double x, double y, double w, double h)
    { c.setBounds (enclosing (a, x, y, w, h)); };

    mBioEditor.setBorder (juce::BorderSize<int> ((int) a));

    // Follow, Edit and the Save and Discard pair share one spot, which works because only one of
    // these sets is visible at a time. The same holds for the monetization button, My Dashboard
    // and the status label further down.
    place (mFollowButton, 202, 166, 115, 27);
    place (mEditButton, 202, 166, 115, 27);
    place (mSaveButton, 202, 166, 56, 27);
    place (mDiscardButton, 262, 166, 56 + e, 27);
    place (mFollowersButton, 322 + e, 166, 115, 27);
    place (mFollowingButton, 442 + e, 166, 115, 27);
    place (mDashboardButton, 442 + e, 44, 115, 27);
    place (mMonetizationButton, 26, 166, 171, 27);
    place (mMyDashboardButton, 42, 166, 140, 27);
    place (statusLabel, 26, 166, 120, 27);
    mChangeButton.setBounds (juce::roundToInt (57 * a), juce::roundToInt (41 * a), juce::roundToInt (110 * a),
                             juce::roundToInt (110 * a));

    // The font is set first because the width is measured with it. Dividing by the factor turns
    // pixels back into design units, which place scales again: a name 150 pixels wide at factor
    // 1.5 gives 100 units and a label of 135. The badge is fitted to the right end of that label,
    // in the extra 35 units.
    mNameLabel.setFont (juce::Font (FontsLookAndFeel::getBoldTypeface()).withHeight ((float) (21 * a)));
    const auto n = (int) (std::ceil (mNameLabel.getFont().getStringWidthFloat (mNameLabel.getText())) / a);
    place (mNameLabel, 190, 40, n + 35, 23);

    if (mBadge != nullptr)
        mBadge->setTransformToFit (
            mNameLabel.getBounds().reduced (1).toFloat(),
            juce::RectanglePlacement (juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid));

    place (mBioEditor, 190, 75, 200, 65);
    // Setting the editor's font alone would affect only text inserted later, so the font is
    // applied to the text already there.
    mBioEditor.applyFontToAllText (juce::Font (FontsLookAndFeel::getRegularTypeface()).withHeight ((float) (16 * a)));
}

void UserProfileComponent::setEditMode (bool editing, bool revert)
{
    // A repeated call must stop here, or it would clear the flags of a running edit or swap the
    // pictures a second time.
    if (editMode == editing)
        return;

    // The mode is stored before the layout runs, because resized reads it to place the buttons.
    editMode = editing;
    resized();

    mEditButton.setVisible (! editing);
    mSaveButton.setVisible (editing);
    mDiscardButton.setVisible (editing);
    mChangeButton.setVisible (editing);
    mBioEditor.setReadOnly (! editing);
    mBioEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (editing ? 0xff292929 : 0x00000000));

    if (revert)
    {
        // TextEditor delivers its change message later, so a notification sent from here would
        // arrive after the flags are cleared below and mark the bio as edited.
        mBioEditor.setText (utf8 (mUser.mBio), false);
        if (pictureChanged)
        {
            // Swapped only if a picture was chosen in this edit, since otherwise previousPicture
            // does not hold the one shown before it.
            std::swap (mPicture, previousPicture);
            repaint();
        }
    }

    // Cleared on entering as well as on leaving, so an edit starts with nothing pending.
    pictureChanged = false;
    bioChanged = false;
}

void UserProfileComponent::launchPictureChooser()
{
    // The chooser answers later, so the page is looked up again at that point instead of being
    // captured directly.
    juce::Component::SafePointer<UserProfileComponent> page (this);
    mPictureChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [page] (const juce::FileChooser& chooser)
                                  {
                                      if (auto* live = page.getComponent())
                                          live->pictureChosen (chooser.getResult());
                                  });
}

void UserProfileComponent::pictureChosen (const juce::File& file)
{
    auto square = ProfilePictureUpload::readChosenFile (file);
    // Without a usable picture the page, the flags and any earlier choice stay as they are.
    if (! square.has_value())
        return;

    auto chosen = std::make_unique<Sorvik::juce_ext::CachedResampledImage> (*square);
    // The first choice keeps what was shown before editing; later ones only replace the pending picture.
    if (! pictureChanged)
        previousPicture = std::move (mPicture);
    mPicture = std::move (chosen);
    mSettled.exchange (true);
    pictureChanged = true;
    repaint();
}

void UserProfileComponent::saveChanges()
{
    if (! bioChanged && ! pictureChanged)
    {
        setEditMode (false, true);
        return;
    }

    UserProfileChanges changes;
    if (bioChanged)
        changes.mBio = mBioEditor.getText();
    // The picture is encoded here on the message thread, before the login step, so the worker gets
    // a finished copy and need not read any component. An invalid image is left out of the update.
    if (pictureChanged && mPicture != nullptr && mPicture->getImage().isValid())
        changes.mProfilePic = ProfilePictureUpload::encodeForUpload (mPicture->getImage(), uploadSide);

    // The host is found while the page still exists. Without one the save stops, and the page
    // stays in edit mode with its edits intact.
    auto* editor = ExchangeAlerts::alertHostFor (*this, "Uploading");
    if (editor == nullptr)
        return;

    juce::Component::SafePointer<juce::Component> editorWindow (editor);
    juce::WeakReference<UserProfileComponent> page (this);
    mManager.ensureUserIsLogged (
        *editor,
        [editorWindow, page, changes, client = mManager.mClient]
        {
            if (editorWindow == nullptr)
                return;
            (new MyThreadWithProgressWindowSelfDestruct (
                 "Uploading",
                 [editorWindow, page, changes, client]
                 {
                     int status = 0;
                     const auto error = client->updateUserInfo (changes, &status);
                     // The alert belongs to the editor window, so a failure is reported even when
                     // the page has been closed during the upload.
                     if (error.isNotEmpty())
                         juce::MessageManager::callAsync (
                             [editorWindow, error]
                             {
                                 if (auto* host = editorWindow.getComponent())
                                     ExchangeAlerts::showErrorOn (*host, error);
                             });
                     // Posted after success as well as failure, because the page has to leave edit
                     // mode either way. It comes second, so the alert is requested before the page
                     // reverts.
                     juce::MessageManager::callAsync (
                         [page, error, bio = changes.mBio]
                         {
                             if (auto* live = page.get())
                                 live->uploadFinished (error, bio);
                         });
                 },
                 editorWindow.getComponent()))
                ->launch();
        },
        true);
}

void UserProfileComponent::uploadFinished (const juce::String& error, const std::optional<juce::String>& savedBio)
{
    // On success the record takes over the saved bio, so a later Discard goes back to it. After a
    // failure the record still holds the old bio, and the revert below restores that text and the
    // earlier picture.
    if (error.isEmpty() && savedBio.has_value())
        mUser.mBio = savedBio->toStdString();
    setEditMode (false, error.isNotEmpty());
}

void UserProfileComponent::openDashboard()
{
    juce::WeakReference<UserProfileComponent> page (this);
    (new MyThreadWithProgressWindowSelfDestruct (
         "Loading",
         [page, client = mManager.mClient]
         {
             VexmoorMagicLink link;
             const auto error = client->requestMagicLink (link);
             juce::MessageManager::callAsync (
                 [page, error, url = utf8 (link.mUrl)]
                 {
                     // If the page was closed during the request, neither an alert nor the
                     // dashboard appears.
                     auto* live = page.get();
                     if (live == nullptr)
                         return;

                     // The address comes from the service and goes to the desktop's opener: https only.
                     const auto problem = error.isNotEmpty()
                                              ? error
                                              : (isHttpsAddress (url) ? juce::String() : dashboardUnavailableText);
                     // A service error takes precedence over the address check. A reply without an
                     // error but with an empty or plain http address ends here too, with the fixed
                     // text.
                     if (problem.isNotEmpty())
                     {
                         if (auto* host = ExchangeAlerts::alertHostFor (*live, "Error"))
                             ExchangeAlerts::showErrorOn (*host, problem);
                         return;
                     }
                     MarkupLinkOpener::open (url);
                 });
         },
         this))
        ->launch();
}

void UserProfileComponent::startCreatorSignup()
{
    juce::WeakReference<UserProfileComponent> page (this);
    // The callback uses the page only to test that it still exists and reaches the main component
    // through this pointer, which therefore has to outlive the sign-up.
    auto* main = &mMainComponent;
    mManager.showMonetizationSignupIfEligible (MainComponentAccess::componentOf (mMainComponent), mUser,
                                               [page, main]
                                               {
                                                   if (page.get() != nullptr)
                                                       MainComponentAccess::requestMyProfileScreen (*main);
                                               });
}
