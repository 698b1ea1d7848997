/*
 * Lets the user look up exchange users by name and pick one for the upload. The search button, or
 * Return in the field, leads through the sign-in check to searchUsers(), which replaces the found
 * users that the list box draws from. A click on a row copies that user's name and id into two
 * read-only fields, and those fields are the only place where the pick is stored. It therefore
 * survives later searches until another row is clicked or the pick is reset.
 */
#include "UserSearchPopup.h"

#include "exchange/ExchangeAlerts.h"
#include "exchange/VexmoorManager.h"

#include "core/exchange/VexmoorSignIn.h"

#include <cmath>

namespace
{
/** A label's own text height. */
constexpr float captionFontHeight = 15.0f;
} // namespace

UserSearchPopup::UserSearchPopup (VexmoorManager& manager)
    : mManager (manager)
{
    for (auto* child : std::initializer_list<juce::Component*> { &mHideTrace, &mSearchField, &mSearchButton, &mUserList,
                                                                 &mNameCaption, &mPickedName, &mIdCaption, &mPickedId,
                                                                 &mResetButton })
        addAndMakeVisible (child);

    // The field starts empty and its change handler has not run yet, so the button has to be
    // disabled by hand.
    mSearchButton.setEnabled (false);
    mPickedName.setReadOnly (true);
    mPickedId.setReadOnly (true);

    // Fewer than three characters (of any script) would match too many users to be worth a request.
    mSearchField.onTextChange = [this] { mSearchButton.setEnabled (mSearchField.getText().length() > 2); };
    // A disabled button ignores the click, so Return does nothing below three characters either.
    mSearchField.onReturnKey = [this] { mSearchButton.triggerClick(); };

    mSearchButton.onClick = [this]
    {
        mManager.ensureUserIsLogged (
            *this,
            [safeThis = juce::WeakReference<UserSearchPopup> (this)]
            {
                if (safeThis != nullptr)
                    safeThis->searchUsers();
            },
            false);
    };

    mResetButton.onClick = [this] { resetPick(); };

    setSize (designWidth, designHeight);
}

UserSearchPopup::~UserSearchPopup()
{
    // The popup is the list's model, so the list must stop asking it for rows before it is taken
    // apart.
    mUserList.setModel (nullptr);
}

// Blocks until the service answers. Results gather in a local vector and reach mFoundUsers only
// once the whole reply has proved valid, so a failure at any step leaves the list as it was.
void UserSearchPopup::searchUsers()
{
    auto& client = mManager.getClient();
    const auto url = client.getServiceUrl (VexmoorServiceUrl::searchUser)
                         .withParameter ("product_type", client.getEndpoints().productType)
                         .withParameter ("search", mSearchField.getText());

    juce::var reply;
    // An empty error text means success, and the reply is read only in that case.
    auto error = client.performRequest (url, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress),
                                        &reply, VexmoorSignIn::userSignIn);

    std::vector<std::pair<juce::String, juce::String>> found;
    if (error.isEmpty())
    {
        // An empty array is a valid answer and simply empties the list; anything but an array is
        // an error.
        if (const auto* users = reply.getArray())
        {
            for (const auto& user : *users)
            {
                const auto* object = user.getDynamicObject();
                // One element that is not an object rejects the whole reply, and the users
                // gathered before it are dropped with it.
                if (object == nullptr)
                {
                    error = "Invalid response";
                    break;
                }
                // A missing property turns into empty text and does not fail the search.
                found.emplace_back (object->getProperty ("name").toString(), object->getProperty ("id").toString());
            }
        }
        else
        {
            error = "Invalid response";
        }
    }

    // Touching components needs the message-manager lock, which the message thread gets at once.
    // It is taken after the request, so the wait for the service is not spent inside it.
    const juce::MessageManagerLock lock;

    if (error.isNotEmpty())
    {
        showError (error);
        return;
    }

    mFoundUsers = std::move (found);
    // Makes the list ask for the row count again. The repaint covers a new result with as many
    // rows as the old one, where just the names differ.
    mUserList.updateContent();
    mUserList.repaint();
}

void UserSearchPopup::showError (const juce::String& text)
{
    ExchangeAlerts::showNotice (*this, "Error", text);
}

juce::String UserSearchPopup::getPickedUserId() const
{
    return mPickedId.getText();
}

bool UserSearchPopup::isHideTraceOn() const
{
    return mHideTrace.getToggleState();
}

// Clears the pick alone: the search text, the found users and the toggle stay. The empty id is
// what tells the uploader that nobody is picked.
void UserSearchPopup::resetPick()
{
    mUserList.deselectAllRows();
    mPickedName.setText ({}, true);
    mPickedId.setText ({}, true);
}

//==============================================================================
int UserSearchPopup::getNumRows()
{
    // mFoundUsers is declared ahead of mUserList, so it is built before the list and destroyed
    // after it.
    return (int) mFoundUsers.size();
}

void UserSearchPopup::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the end to fill its empty space, so the index has to be
    // checked before the vector is read.
    if (row < 0 || row >= getNumRows())
        return;

    // Unselected rows share one grey at two strengths, alpha 0x1a on even rows and 0x0d on odd
    // ones, so the background shows through.
    g.setColour (selected ? juce::Colour (0xff5d7e8e) : juce::Colour (row % 2 == 0 ? 0x1a959595u : 0x0d959595u));
    g.fillRect (0, 0, width, height);

    g.setColour (mUserList.findColour (juce::ListBox::textColourId));
    // The y value is the text's baseline, not its top: 15 in a row 20 pixels high.
    g.drawSingleLineText (mFoundUsers[(size_t) row].first, 10, (int) (height * 0.75f));
}

void UserSearchPopup::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= getNumRows())
        return;

    // Copies the texts and does not remember the row, because the next search may put another user
    // there.
    mPickedName.setText (mFoundUsers[(size_t) row].first, true);
    mPickedId.setText (mFoundUsers[(size_t) row].second, true);
}

void UserSearchPopup::resized()
{
    const auto w = getWidth();
    // The height is split into 14 equal lines, rounded down. At 400 x 400 a line is 28 pixels, the
    // search field is 280 wide, the button starts at 320, the list takes 168 from y = 56, and the
    // last 8 pixels stay free.
    const auto a = getHeight() / 14;
    const auto part = [w] (double fraction) { return (int) (fraction * w); };

    mSearchField.setBounds (0, 0, part (0.7), a);
    mSearchButton.setBounds (part (0.8), 0, part (0.2), a);
    mUserList.setBounds (0, 2 * a, w, 6 * a);
    mNameCaption.setBounds (0, 9 * a, part (0.3), a);
    mPickedName.setBounds (part (0.4), 9 * a, part (0.6), a);
    mIdCaption.setBounds (0, 11 * a, part (0.3), a);
    mPickedId.setBounds (part (0.4), 11 * a, part (0.6), a);
    mHideTrace.setBounds (0, 13 * a, part (0.7), a);
    mResetButton.setBounds (part (0.8), 13 * a, part (0.2), a);

    // Both captions in one size, at most a label's usual one, small enough for the longer to fit its place.
    auto height = captionFontHeight;
    // The height carries over from one caption to the next and can only shrink, so the final value
    // fits both. A caption needing 130 pixels where 110 are free goes from 15 to 12.69, rounded
    // down to 12.6 so that it does not end up too wide.
    for (auto* caption : { &mNameCaption, &mIdCaption })
    {
        const auto room = (float) caption->getBorderSize().subtractedFrom (caption->getLocalBounds()).getWidth();
        const auto needed = caption->getFont().withHeight (height).getStringWidthFloat (caption->getText());
        if (needed > room && needed > 0.0f)
            height = std::floor (height * room / needed * 10.0f) / 10.0f;
    }
    // A second loop, because the common height is not settled until both captions have been
    // measured.
    for (auto* caption : { &mNameCaption, &mIdCaption })
        caption->setFont (caption->getFont().withHeight (height));
}
