/*
 * Runs the exchange's sign-in, registration, monetization and upload flows as chains of steps that
 * hop between the message thread and progress threads. ensureUserIsLogged is the gate for uploads
 * and the profile fetch: the rest of the flow travels in its onSignedIn callback. Jobs capture the
 * shared client instead of the manager, and their results return through
 * MessageManager::callAsync. Manager and calling component are held weakly in between and tested
 * again before use, since either can go during a request. A successful upload sends
 * listNeedsUpdateMessage, on which a visible VexmoorMainComponent reloads its list.
 */
#include "VexmoorManager.h"

#include "ExchangeAlerts.h"
#include "VexmoorMainComponent.h"
#include "api/VexmoorActionRecords.h"
#include "api/VexmoorHeaderExchange.h"
#include "api/VexmoorUserInfo.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/exchange/VexmoorSignIn.h"
#include "editor/PluginEditor.h"
#include "exchange/markup/MarkupLinkOpener.h"
#include "exchange/monetization/MonetizationSignupPopup.h"
#include "exchange/monetization/MonetizationTermsPopup.h"
#include "exchange/profiles/UserProfileEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"
#include "graphics/RegisterWindow.h"
#include "services/AccountService.h"
#include "services/AutoLoginManager.h"
#include "services/ServiceClock.h"
#include "services/SyncConfigManager.h"
#include "usage/ExtendedReportHandler.h"

#include <iostream>

namespace
{
using ProgramPointer = std::shared_ptr<VexmoorPluginInterface::ProgramInterface>;

/** Where overlays of a flow go: the parent itself or its nearest ancestor that is the exchange's main view, else
    the plug-in editor above the parent; null when there is neither. */
juce::Component* overlayHostFor (juce::Component& parent)
{
    for (auto* component = &parent; component != nullptr; component = component->getParentComponent())
        if (dynamic_cast<VexmoorMainComponent*> (component) != nullptr)
            return component;

    return ExchangeAlerts::findEditor (&parent);
}

/** A reply of a sign-in exchange ("/v1/login", "/v1/register"): the token travels in its "authorization"
    header. */
struct SignInReply
{
    /** Empty when a whole reply came. */
    juce::String transportError;
    // Stays 0 when no whole reply came, so callers look at transportError before they judge the
    // status.
    int status = 0;
    juce::String authorization;
    bool hasAuthorization = false;
    juce::var body;
    bool parsed = false;
};

// Blocks the calling thread until there is a reply or a failure, within deadlineMs. Login calls it
// from a progress thread with the request deadline, registration from the message thread with the
// shorter-lived bound of the connection timeout.
SignInReply exchangeForSignIn (const VexmoorClient& client, VexmoorServiceUrl which, const juce::String& accessToken,
                               const std::string& body, int deadlineMs)
{
    const auto url = client.getServiceUrl (which);
    const auto& endpoints = client.getEndpoints();
    const auto exchange =
        VexmoorHeaderExchange::send (url.toString (true), "POST", client.buildRequestHeaders (url, accessToken, false),
                                     endpoints.connectionTimeoutMs, deadlineMs, VexmoorClient::maxReplyBytes, body);
    SignInReply reply;
    // Nothing else is filled in on this path: an oversized reply and a failed connection differ by
    // their text alone.
    if (! exchange.received)
    {
        reply.transportError = exchange.tooLarge ? client.replyTooLargeText() : client.connectionErrorText();
        return reply;
    }

    reply.status = exchange.status;
    reply.hasAuthorization = exchange.headers.containsKey ("authorization");
    reply.authorization = exchange.headers["authorization"];
    const auto text = exchange.body.toString();
    reply.body = Sorvik::JsonNestingLimit::parse (text);
    // A void result can stand for text that did not parse or for the valid JSON value null, so the
    // text itself is checked to tell them apart.
    reply.parsed = ! reply.body.isVoid() || text.trim() == "null";
    return reply;
}

/** The token after exactly "Bearer ", or nothing. */
std::optional<juce::String> bearerToken (const SignInReply& reply)
{
    // The match is exact in case and spacing. "Bearer abc" gives "abc", "bearer abc" gives
    // nothing, and "Bearer " gives an empty token, which counts as found.
    if (! reply.hasAuthorization || ! reply.authorization.startsWith ("Bearer "))
        return std::nullopt;
    return reply.authorization.substring (7);
}

juce::String userNameOf (const juce::var& body)
{
    // A body that is not an object, or one without the property, gives an empty name and no error.
    const auto* object = body.getDynamicObject();
    return object != nullptr ? object->getProperty ("username").toString() : juce::String();
}

const juce::String unparsableAuthorization = "Couldn't parse authorization header.";
const juce::String unexpectedResponse = "Unexpected response from server";

/** A text from the service that quotes any part of the token sent is not shown. */
juce::String screened (const juce::String& text, const juce::String& token)
{
    // The whole text is replaced, not just the part that quotes the token.
    return VexmoorClient::mentionsToken (text, token) ? unexpectedResponse : text;
}

juce::String trueOrFalse (bool value)
{
    return value ? "true" : "false";
}

/** The form fields a program's upload sends, in their order, and its file part. */
juce::URL programUploadUrl (const VexmoorClient& client, const VexmoorClient::PostPresetRequest& request)
{
    auto url = client.getServiceUrl (VexmoorServiceUrl::presets)
                   .withParameter ("product_type", client.getEndpoints().productType)
                   .withParameter ("entity_type", request.mEntityType)
                   .withParameter ("name", request.mName)
                   .withParameter ("hidden", trueOrFalse (request.mHidden.value_or (false)))
                   .withParameter ("entity_metadata", juce::JSON::toString (request.mEntityMetadata));

    // withParameter returns a changed copy of the URL, so the result has to be assigned back. The
    // two optional fields are left out when unset; they are not sent empty.
    if (request.mImpersonateUserId.has_value())
        url = url.withParameter ("impersonate_user_id", juce::String::fromUTF8 (request.mImpersonateUserId->c_str()));
    if (request.mPresetFolderId.isNotEmpty())
        url = url.withParameter ("preset_folder_id", request.mPresetFolderId);

    return url.withDataToUpload ("preset_file", request.mFileName, request.mData, "application/octet-stream");
}

juce::String sendForm (const VexmoorClient& client, const juce::URL& url, const char* verb)
{
    // inPostData puts the parameters and the file into the request body. The verb decides what the
    // same form does: POST for a new upload, PUT to overwrite. The returned text is the error,
    // empty on success.
    const auto options =
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData).withHttpRequestCmd (verb);
    return client.performRequest (url, options, nullptr, VexmoorSignIn::userSignIn);
}

/** Launches a progress thread whose job sends one request and hands its error text to done on the message
    thread, unless the component has gone by then. */
void launchRequest (const juce::String& title, juce::Component& editor, std::function<juce::String()> request,
                    juce::WeakReference<juce::Component> weakComponent, std::function<void (const juce::String&)> done)
{
    (new MyThreadWithProgressWindowSelfDestruct (
         title,
         [request = std::move (request), weakComponent, done = std::move (done)]
         {
             // This runs on the progress thread. The error text alone crosses to the message
             // thread, and an empty text means success.
             const auto error = request();
             juce::MessageManager::callAsync (
                 [weakComponent, done, error]
                 {
                     // The test and the call happen in the same message, so done may dereference
                     // the component without testing it again. The upload callbacks below rely on
                     // this.
                     if (weakComponent.get() != nullptr)
                         done (error);
                 });
         },
         &editor))
        ->launch();
}
} // namespace

// What prepareProgram hands on. The request holds its own copy of the serialized bytes, so sending
// needs the program no longer. A warning is a question the user must accept before anything is
// sent.
struct VexmoorManager::PreparedUpload
{
    // The program that prepareForUpload returned, which need not be the object the caller passed
    // in.
    ProgramPointer program;
    std::shared_ptr<VexmoorClient::PostPresetRequest> request;
    std::optional<std::string> warning;
};

//==============================================================================
VexmoorManager::VexmoorManager (std::unique_ptr<VexmoorPluginInterface> pluginInterface)
    : mPluginInterface (std::move (pluginInterface))
    , mClient (std::make_shared<VexmoorClient> (mPluginInterface->getServiceEndpoints()))
    , mAutoLoginManager (AutoLoginManager::getInstance (mPluginInterface.get()))
    , mAccountService (mPluginInterface->getAccountService())
{
    mReportHandler = ExtendedReportHandler::getInstance (mAutoLoginManager);
    preInitSyncConfigManager();
}

VexmoorManager::~VexmoorManager()
{
    // Closed through closeRegisterOverlay so that this manager is also taken off the host's
    // listeners. The host can outlive the manager and would otherwise call a deleted object.
    if (mRegisterAlert != nullptr)
        closeRegisterOverlay (mRegisterAlert->getParentComponent());

    // An AlertWindow does not delete components added with addCustomComponent, so the description
    // box is held and released separately from its window.
    mFolderDescriptionEditor.reset();
    mFolderUploadWindow.reset();
}

void VexmoorManager::preInitSyncConfigManager()
{
    mAutoLoginManager->openSettingsSoon();
}

//==============================================================================
void VexmoorManager::ensureUserIsLogged (juce::Component& parent, std::function<void()> onSignedIn,
                                         bool offerRegistration, std::function<void()> onNotSignedIn)
{
    // onSignedIn may run before this method returns, when the login is still good, or later from a
    // posted message. Callers must be ready for both, so what the callback needs has to be
    // captured by value or weakly.
    JUCE_ASSERT_MESSAGE_THREAD

    if (VexmoorSignIn::userSignIn.hasLogin()
        && ServiceClock::wallMs() + signInMarginMs < VexmoorSignIn::userSignIn.getExpiryMs())
    {
        // A login counts as good while more than signInMarginMs remain. With a margin of 60000 ms,
        // a token that ends in 50 seconds would lead to a new sign-in, so it does not run out in
        // the middle of the action.
        if (onSignedIn)
            onSignedIn();
        return;
    }

    const auto accountId = mAccountService != nullptr ? mAccountService->getAccountIdentifier() : juce::String();
    // A missing account service gives an empty identifier too. Past this point the service is
    // therefore known to exist, and the job uses it without a test.
    if (accountId.isEmpty())
    {
        ExchangeAlerts::showNotice (parent, "Error", "Please log-in through the account section first.");
        if (onNotSignedIn)
            onNotSignedIn();
        return;
    }

    juce::WeakReference<juce::Component> weakParent (&parent);
    juce::WeakReference<VexmoorManager> weakManager (this);

    // The job may still be running when the parent or the manager has gone. It holds the client
    // itself and touches the other two only through weak references, inside posted messages.
    auto job = [client = mClient, account = mAccountService, weakManager, weakParent, onSignedIn, offerRegistration,
                accountId, onNotSignedIn]
    {
        // Called on the progress thread, while alerts belong to the message thread, so the notice
        // is posted. If the parent has gone by then, onNotSignedIn is not run either.
        const auto postNotice = [weakParent, onNotSignedIn] (const juce::String& text)
        {
            juce::MessageManager::callAsync (
                [weakParent, text, onNotSignedIn]
                {
                    if (auto* live = weakParent.get())
                    {
                        ExchangeAlerts::showNotice (*live, "Error", text);
                        if (onNotSignedIn)
                            onNotSignedIn();
                    }
                });
        };

        // Has to come before getAccessToken, which hands out what this call obtained. An error
        // here ends the job before the exchange is contacted.
        if (const auto accountError = account->obtainAccessToken(); accountError.isNotEmpty())
            return postNotice (accountError);

        const auto reply = exchangeForSignIn (*client, VexmoorServiceUrl::login, account->getAccessToken(), {},
                                              client->getEndpoints().requestDeadlineMs);
        // A transport error fills this first, and the status is then not looked at.
        juce::String error = reply.transportError;
        juce::String token;

        if (error.isEmpty())
        {
            // 201 is the one status that counts as signed in; a 200 would end as "Unexpected error
            // occurred.". The 404 text serves to mark the failure and is not shown, because the
            // branch for 404 further down handles that case by its status.
            if (reply.status == 201)
            {
                if (const auto bearer = bearerToken (reply))
                    token = *bearer;
                else
                    error = unparsableAuthorization;
            }
            else if (reply.status == 404)
                error = "Please register user";
            else if (reply.status == 401)
                error = "Login failed";
            else
                error = "Unexpected error occurred.";
        }

        if (error.isEmpty())
        {
            // A token that does not decode leaves the record signed out; the action's own request then says so.
            VexmoorSignIn::userSignIn.setFromToken (token, accountId, userNameOf (reply.body));
            // Posted after the record is filled, so an onSignedIn that reads userSignIn, as the
            // uploads do, finds the new user's id.
            juce::MessageManager::callAsync (
                [weakParent, onSignedIn]
                {
                    if (weakParent.get() != nullptr && onSignedIn)
                        onSignedIn();
                });
        }
        else if (reply.transportError.isEmpty() && reply.status == 404)
        {
            if (offerRegistration)
                juce::MessageManager::callAsync (
                    [weakParent, weakManager, onSignedIn, onNotSignedIn]
                    {
                        if (auto* live = weakParent.get())
                            if (auto* manager = weakManager.get())
                            {
                                // The callback goes along to the prompt, so the action the user
                                // first asked for can still continue after a completed
                                // registration.
                                manager->showRegistrationPrompt (*live, onSignedIn);
                                // showRegistrationPrompt returns while its dialog is still open,
                                // so this runs before the user has decided anything. onSignedIn
                                // may still follow later.
                                if (onNotSignedIn && weakParent.get() != nullptr)
                                    onNotSignedIn();
                            }
                    });
        }
        else
        {
            postNotice (error);
        }
    };

    // On the exchange view (else the editor) above the parent rather than on the parent, which may be a row too
    // small to show it; closing the exchange view still closes the window.
    auto* host = overlayHostFor (parent);
    (new MyThreadWithProgressWindowSelfDestruct ("Authenticating", std::move (job), host != nullptr ? host : &parent))
        ->launch();
}

//==============================================================================
void VexmoorManager::showRegistrationPrompt (juce::Component& parent, std::function<void()> onSignedIn)
{
    auto* host = overlayHostFor (parent);
    if (host == nullptr)
        return (void) ExchangeAlerts::alertHostFor (parent, "Join the community");

    // One pair of members holds the dialog and its content, so an earlier dialog has to go first.
    // Its pending callback then finds its own pointer null and does nothing.
    if (mRegisterAlert != nullptr)
        closeRegisterOverlay (mRegisterAlert->getParentComponent());

    mRegisterAlert =
        std::make_unique<juce::AlertWindow> (juce::String(), juce::String(), juce::MessageBoxIconType::NoIcon, host);
    if (&mRegisterAlert->getLookAndFeel() != ExchangeAlerts::popupLook())
        mRegisterAlert->setLookAndFeel (ExchangeAlerts::popupLook());

    mRegisterWindow = std::make_unique<RegisterWindow>();

    // Added hidden; entering the modal state in showRegisterModal makes it visible once it has its
    // content.
    host->addChildComponent (mRegisterAlert.get());
    mRegisterAlert->setDropShadowEnabled (true);
    mRegisterAlert->setAlwaysOnTop (true);
    mRegisterAlert->setOpaque (false);
    // Tells componentBeingDeleted when the host goes. Each way of closing the dialog while the
    // host lives must remove this listener again, which closeRegisterOverlay does.
    host->addComponentListener (this);
    mRegisterAlert->addCustomComponent (mRegisterWindow.get());

    showRegisterModal (std::move (onSignedIn));
}

void VexmoorManager::showRegisterModal (std::function<void()> onRegistered)
{
    // Runs once for a new dialog and again after an error the user can correct. It works on the
    // same window both times, so the name already typed is still there.
    JUCE_ASSERT_MESSAGE_THREAD

    if (mRegisterAlert == nullptr)
        return;

    auto* parent = mRegisterAlert->getParentComponent();
    // Done on every call, because the host may have changed size while a notice was showing.
    if (parent != nullptr)
        mRegisterAlert->centreAroundComponent (parent, mRegisterAlert->getWidth(), mRegisterAlert->getHeight());

    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakParent (parent);
    // Lets the callback tell its own dialog from a later one: the pointer turns null when this
    // dialog is deleted.
    juce::Component::SafePointer<juce::AlertWindow> dialog (mRegisterAlert.get());

    // The last argument is false so that JUCE does not delete the window when it is dismissed;
    // mRegisterAlert owns it and the dialog may be shown again.
    mRegisterAlert->enterModalState (true,
                                     juce::ModalCallbackFunction::create (
                                         [weakManager, weakParent, dialog, onRegistered] (int result)
                                         {
                                             if (auto* manager = weakManager.get())
                                                 manager->runRegisterStep (result, weakParent, dialog.getComponent(),
                                                                           onRegistered);
                                         }),
                                     false);
}

void VexmoorManager::runRegisterStep (int result, juce::WeakReference<juce::Component> parent,
                                      juce::AlertWindow* dialog, std::function<void()> onRegistered)
{
    // A dialog that has been replaced or closed meanwhile ends as it is: the overlay now belongs to its successor.
    if (dialog == nullptr || dialog != mRegisterAlert.get())
        return;

    // Any result but 1 cancels. With the parent gone closeRegisterOverlay gets null, skips the
    // listener and just frees the dialog.
    if (result != 1 || parent.get() == nullptr)
        return closeRegisterOverlay (parent.get());

    juce::WeakReference<VexmoorManager> weakManager (this);
    // Harmless when it runs late: it does nothing without the manager, and showRegisterModal
    // returns when the dialog has been closed in the meantime.
    const auto showDialogAgain = [weakManager, onRegistered]
    {
        if (auto* manager = weakManager.get())
            manager->showRegisterModal (onRegistered);
    };

    const auto name = mRegisterWindow->mUserNameEditor.getText();
    if (name.isEmpty())
    {
        // Hidden and not closed, since the callback of the notice shows the same dialog again.
        mRegisterAlert->setVisible (false);
        ExchangeAlerts::showNoticeOn (*parent, "Error", "Please enter user name", showDialogAgain);
        return;
    }

    // Kept because it is needed twice: to authorize the request and to screen the service's error
    // text for any part of it.
    const auto accessToken = mAccountService != nullptr ? mAccountService->getAccessToken() : juce::String();
    // The object is reference-counted; the juce::var made from it below takes it over, so it is
    // not deleted here.
    auto* body = new juce::DynamicObject();
    body->setProperty ("username", name);

    // Sent from the message thread while the dialog waits, so bounded as a whole by the connection timeout.
    const auto reply = exchangeForSignIn (*mClient, VexmoorServiceUrl::registration, accessToken,
                                          juce::JSON::toString (juce::var (body)).toStdString(),
                                          mClient->getEndpoints().connectionTimeoutMs);

    juce::String error = reply.transportError;
    juce::String token;

    if (error.isEmpty())
    {
        // A 500 gets a fixed text whatever its body says. For other failures the service's
        // "detail" is shown, or a general text when the body does not parse, is no object or has
        // no detail.
        if (reply.status == 500)
            error = "Unexpected server error. Please try again later.";
        else if (reply.status == 201)
        {
            if (const auto bearer = bearerToken (reply))
                token = *bearer;
            else
                error = unparsableAuthorization;
        }
        else
        {
            const auto* object = reply.parsed ? reply.body.getDynamicObject() : nullptr;
            error = object != nullptr ? object->getProperty ("detail").toString() : juce::String();
            error = error.isEmpty() ? unexpectedResponse : screened (error, accessToken);
        }
    }

    if (error.isNotEmpty())
    {
        mRegisterAlert->setVisible (false);

        // With a 400 or 409 the user can try another name, so the dialog returns after the notice.
        // Other failures, a lost connection among them, close it.
        if (reply.transportError.isEmpty() && (reply.status == 400 || reply.status == 409))
            return ExchangeAlerts::showNoticeOn (*parent, "Error", error, showDialogAgain);

        ExchangeAlerts::showNoticeOn (*parent, "Error", error);
        return closeRegisterOverlay (parent.get());
    }

    const auto accountId = mAccountService != nullptr ? mAccountService->getAccountIdentifier() : juce::String();
    const auto userName = userNameOf (reply.body);
    // Both records are filled before checkUserIdChanged and before the profile fetch. The fetch
    // passes through ensureUserIsLogged, which can go straight on when it finds this login.
    VexmoorSignIn::userSignIn.setFromToken (token, accountId, userName);
    VexmoorSignIn::accountSignIn.setFromToken (token, accountId, userName);
    mAutoLoginManager->checkUserIdChanged();

    requestUserInfoEditForSignUp (*parent, onRegistered);

    // The pointer is compared but not dereferenced, so this works even if the dialog has been
    // closed or replaced during the calls above.
    if (dialog == mRegisterAlert.get())
        closeRegisterOverlay (parent.get());
}

void VexmoorManager::closeRegisterOverlay (juce::Component* parent)
{
    // parent must be the component the listener was added to, which is the dialog's own parent.
    // Null means that it has already gone and there is nothing to remove.
    if (parent != nullptr && mRegisterAlert != nullptr)
        parent->removeComponentListener (this);

    // The alert goes before the register window, which it shows as custom content without owning
    // it.
    mRegisterAlert.reset();
    mRegisterWindow.reset();
}

void VexmoorManager::requestUserInfoEditForSignUp (juce::Component& parent, std::function<void()> onRegistered)
{
    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakParent (&parent);

    // Kept as a callback because it may have to wait for a sign-in. Both weak references are
    // therefore tested again when it starts.
    const auto fetch = [weakManager, weakParent, onRegistered]
    {
        auto* manager = weakManager.get();
        if (manager == nullptr || weakParent.get() == nullptr)
            return;

        // Copied here on the message thread, so the job does not have to reach into the manager
        // for it. A limit of 3000 would allow at most 300 waits of 10 ms for the picture.
        const auto waitLimitMs = manager->mProfilePictureWaitMs;
        (new MyThreadWithProgressWindowSelfDestruct (
             "Loading",
             [client = manager->mClient, weakManager, weakParent, onRegistered, waitLimitMs]
             {
                 VexmoorUserInfo user;
                 // An error ends the chain: it is shown if the parent still lives, and no form is
                 // made.
                 if (const auto error = client->getUserInfo (user); error.isNotEmpty())
                 {
                     juce::MessageManager::callAsync (
                         [weakParent, error]
                         {
                             if (auto* parentNow = weakParent.get())
                                 if (auto* host = ExchangeAlerts::alertHostFor (*parentNow, "Error"))
                                     ExchangeAlerts::showErrorOn (*host, error);
                         });
                     return;
                 }

                 UserProfileEditor* profileEditor = nullptr;
                 {
                     // The form is a component: it is made under the message-manager lock, which also keeps the
                     // manager and the parent from going while they are checked.
                     const juce::MessageManagerLock lock;
                     auto* manager = weakManager.get();
                     if (manager == nullptr || weakParent.get() == nullptr)
                         return;
                     // From here on the job holds the one pointer to the form. It must reach
                     // showProfileDialog or be deleted.
                     profileEditor = new UserProfileEditor (user, *manager);
                 }

                 // A picture that never arrives (a failed download is never announced) cannot hold the chain.
                 for (int waitedMs = 0; ! profileEditor->isSettled() && waitedMs < waitLimitMs; waitedMs += 10)
                     juce::Thread::sleep (10);

                 juce::MessageManager::callAsync (
                     [weakManager, weakParent, profileEditor, user, onRegistered]
                     {
                         auto* manager = weakManager.get();
                         auto* parentNow = weakParent.get();
                         if (manager == nullptr || parentNow == nullptr)
                         {
                             // Nothing else owns the form yet, so it is freed here, on the message
                             // thread, where components belong.
                             delete profileEditor;
                             return;
                         }
                         manager->showProfileDialog (*parentNow, profileEditor, user, onRegistered);
                     });
             },
             weakParent.get()))
            ->launch();
    };

    ensureUserIsLogged (parent, fetch, true);
}

void VexmoorManager::showProfileDialog (juce::Component& parent, UserProfileEditor* profileEditor,
                                        const VexmoorUserInfo& user, std::function<void()> onRegistered)
{
    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, {}, {}, &parent,
                                                    ExchangeAlerts::popupLook());
    window->addCustomComponent (profileEditor);
    // Return saves and Escape skips. The callback tests for 1, so any other way of closing counts
    // as a skip.
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Skip", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakParent (&parent);
    juce::Component::SafePointer<UserProfileEditor> form (profileEditor);

    // The alert manager deletes the form right after this callback, and calls it only while the parent lives.
    const auto closed = [weakManager, weakParent, form, user, onRegistered] (int result)
    {
        auto* manager = weakManager.get();
        auto* parentNow = weakParent.get();
        if (manager == nullptr || parentNow == nullptr)
            return;

        if (result == 1 && form != nullptr)
            form->saveChanges();

        // Runs after both Save and Skip. Eligibility is judged by the record fetched before the
        // form opened, not by what the user typed into it.
        manager->showMonetizationSignupIfEligible (*parentNow, user, onRegistered);
    };

    AlertManager::showAlert (window, juce::ModalCallbackFunction::create (closed), false, profileEditor, 0);
}

namespace
{
/** An alert with the warning icon, one button (Escape and Return) and no callback, on the editor above parent. */
void showFailure (juce::Component& parent, const juce::String& text, const juce::String& button)
{
    auto* host = ExchangeAlerts::alertHostFor (parent, "Error");
    if (host == nullptr)
        return;

    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::WarningIcon, "Error", text, host,
                                                    ExchangeAlerts::popupLook());
    window->addButton (button, 0, juce::KeyPress (juce::KeyPress::escapeKey),
                       juce::KeyPress (juce::KeyPress::returnKey));
    AlertManager::showAlert (window, nullptr, false, nullptr, 8);
}

/** Shows a creator popup as the custom component of an alert over parent, which owns it; closed gets the result
    while parent lives. */
void showCreatorPopup (juce::Component& parent, juce::Component* popup, std::function<void (int)> closed)
{
    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, {}, {}, &parent,
                                                    ExchangeAlerts::popupLook());
    window->addCustomComponent (popup);
    AlertManager::showAlert (window, juce::ModalCallbackFunction::create (std::move (closed)), false, popup, 0);
}
} // namespace

void VexmoorManager::showMonetizationSignupIfEligible (juce::Component& parent, const VexmoorUserInfo& user,
                                                       std::function<void()> onDone)
{
    // A handler that is set replaces the whole step, and running onDone becomes its task.
    if (mMonetizationSignupHandler)
        return mMonetizationSignupHandler (parent, user, std::move (onDone));

    // An empty status does not equal one that holds a value, so a user without any status is
    // treated like one who is not eligible: no offer, and onDone runs at once.
    if (user.mAccumulationStatus != std::optional<VexmoorMonetizationState> (VexmoorMonetizationState::eligible))
    {
        if (onDone)
            onDone();
        return;
    }

    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakParent (&parent);

    // This is reached from the closing callback of the profile dialog. Posting lets that callback
    // return, and its form be deleted, before the offer opens over the same parent.
    juce::MessageManager::callAsync (
        [weakManager, weakParent, onDone]
        {
            auto* manager = weakManager.get();
            auto* parentNow = weakParent.get();
            if (manager == nullptr || parentNow == nullptr)
                return;

            const auto offerClosed = [weakManager, weakParent, onDone] (int result)
            {
                auto* managerNow = weakManager.get();
                // Both owners are tested again here, because the offer can stay open for any
                // length of time.
                if (result != 1 || managerNow == nullptr || weakParent.get() == nullptr)
                    return;

                (new MyThreadWithProgressWindowSelfDestruct (
                     "Loading",
                     [client = managerNow->mClient, weakManager, weakParent, onDone]
                     {
                         // Lives on the progress thread for the length of the request; its
                         // contents are copied into the message that shows them.
                         VexmoorEula agreement;
                         const auto error = client->getEula ("ce_artist_agreement", agreement);
                         juce::MessageManager::callAsync (
                             [weakManager, weakParent, onDone, error, contents = agreement.mContents]
                             {
                                 auto* managerAfter = weakManager.get();
                                 auto* parentAfter = weakParent.get();
                                 if (managerAfter == nullptr || parentAfter == nullptr)
                                     return;
                                 // Tested before the terms are shown, so the user is not asked to
                                 // accept a text that failed to load.
                                 if (error.isNotEmpty())
                                     return showFailure (*parentAfter, "Failed to load Terms of Service. " + error,
                                                         "OK");
                                 managerAfter->showMonetizationTerms (*parentAfter, contents, onDone);
                             });
                     },
                     weakParent.get()))
                    ->launch();
            };

            showCreatorPopup (*parentNow, new MonetizationSignupPopup (*manager), offerClosed);
        });
}

void VexmoorManager::showMonetizationTerms (juce::Component& parent, const juce::String& terms,
                                            std::function<void()> onDone)
{
    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakParent (&parent);

    const auto termsClosed = [weakManager, weakParent, onDone] (int result)
    {
        auto* manager = weakManager.get();
        // Tested before the manager, because declining needs nothing from it: onDone runs even
        // when the manager has gone.
        if (result != 1)
        {
            if (onDone)
                onDone();
            return;
        }
        if (manager == nullptr || weakParent.get() == nullptr)
            return;

        (new MyThreadWithProgressWindowSelfDestruct (
             "Enabling monetization...",
             [client = manager->mClient, weakParent, onDone]
             {
                 // Filled by enableMonetization and carried by value through the message and the
                 // alert to the Proceed handler.
                 juce::String address;
                 const auto error = client->enableMonetization (address);
                 juce::MessageManager::callAsync (
                     [weakParent, onDone, error, address]
                     {
                         auto* parentNow = weakParent.get();
                         if (parentNow == nullptr)
                             return;
                         // On failure the notice ends the flow: no address is opened and onDone is
                         // not run.
                         if (error.isNotEmpty())
                             return showFailure (*parentNow, "Failed to enable monetization. " + error, "Close");

                         auto* host = ExchangeAlerts::alertHostFor (*parentNow, "Success");
                         if (host == nullptr)
                             return;
                         auto* window = AlertManager::createAlertWindow (
                             juce::MessageBoxIconType::InfoIcon, "Success",
                             "Monetization is enabled! A secure web browser\nwindow will open to complete setup. "
                             "Follow the steps to activate your account and start earning.",
                             host, ExchangeAlerts::popupLook());
                         window->addButton ("Proceed", 0, juce::KeyPress (juce::KeyPress::escapeKey),
                                            juce::KeyPress (juce::KeyPress::returnKey));
                         // The result is ignored because the alert has a single button, and Escape
                         // and Return both press it. onDone runs whether or not the address was
                         // opened.
                         const auto proceed = [onDone, address] (int)
                         {
                             // The address comes from the service: only a secure web address reaches the browser.
                             if (address.startsWithIgnoreCase ("https://"))
                                 MarkupLinkOpener::open (address);
                             if (onDone)
                                 onDone();
                         };
                         AlertManager::showAlert (window, juce::ModalCallbackFunction::create (proceed), false, nullptr,
                                                  8);
                     });
             },
             weakParent.get()))
            ->launch();
    };

    showCreatorPopup (parent, new MonetizationTermsPopup (terms), termsClosed);
}

void VexmoorManager::componentBeingDeleted (juce::Component& component)
{
    // The dialog is a child of the host, so it is dropped while the host is being destroyed. The
    // parent is compared so that the end of some other component leaves the present dialog alone.
    // No listener is removed, as the host is going anyway.
    if (mRegisterAlert != nullptr && mRegisterAlert->getParentComponent() == &component)
    {
        mRegisterAlert.reset();
        mRegisterWindow.reset();
    }
}

//==============================================================================
std::optional<VexmoorManager::PreparedUpload>
VexmoorManager::prepareProgram (ProgramPointer program, const std::string& signedInId, bool hidden,
                                const std::optional<std::string>& impersonateUserId, juce::Component& component)
{
    // For the signed-in user "u1", a program with no owner or with owner "u1" passes. One owned by
    // "u2" passes when impersonateUserId is "u2" and is refused otherwise. On every refusal in
    // this method the notice has been shown already, so callers simply stop when they get nothing.
    const auto owner = program->getUserId();
    if (! (owner.empty() || owner == signedInId || (impersonateUserId.has_value() && owner == *impersonateUserId)))
    {
        ExchangeAlerts::showNotice (component, "Error",
                                    "Cannot upload Trace - it was originally made by another user.");
        return std::nullopt;
    }

    // Written into the shared program before it is validated and serialized, so both see the id
    // the upload will run under. The impersonated user takes precedence over the signed-in one.
    program->setUserId (impersonateUserId.value_or (signedInId));

    if (const auto refusal = mPluginInterface->validateUpload (*program, program->getUserId()); refusal.isNotEmpty())
    {
        ExchangeAlerts::showNotice (component, "Error", refusal);
        return std::nullopt;
    }

    PreparedUpload prepared;
    // Warning and entity type are taken from the program as passed in, while bytes, name and
    // metadata come from the prepared one. Keep this in mind when moving lines across the
    // prepareForUpload call.
    prepared.warning = mPluginInterface->getUploadWarning (*program);
    prepared.request = std::make_shared<VexmoorClient::PostPresetRequest>();
    auto& request = *prepared.request;
    request.mEntityType = juce::String::fromUTF8 (mPluginInterface->getEntityType (*program).c_str());

    prepared.program = mPluginInterface->prepareForUpload (program);
    // A null result from prepareForUpload is turned into an empty optional, so it ends in the same
    // notice as a failed serialization.
    const auto bytes = prepared.program != nullptr ? mPluginInterface->serializeProgram (*prepared.program)
                                                   : std::optional<juce::MemoryBlock>();
    if (! bytes.has_value())
    {
        ExchangeAlerts::showNotice (component, "Error", "Cannot upload file - error during serialization.");
        return std::nullopt;
    }

    request.mData = *bytes;
    request.mName = juce::String::fromUTF8 (mPluginInterface->getProgramName (*prepared.program).c_str());
    // A program named "Lead" is sent as "Lead.ph".
    request.mFileName = request.mName + ".ph";
    request.mEntityMetadata = mPluginInterface->getEntityMetadata (*prepared.program);
    request.mHidden = hidden;
    request.mImpersonateUserId = impersonateUserId;
    return prepared;
}

void VexmoorManager::uploadProgramToVexmoor (ProgramPointer program, juce::Component& component, bool hidden,
                                             std::optional<std::string> impersonateUserId)
{
    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakCaller (&component);

    ensureUserIsLogged (
        component,
        [weakManager, weakCaller, program, hidden, impersonateUserId]
        {
            auto* manager = weakManager.get();
            auto* caller = weakCaller.get();
            if (manager == nullptr || caller == nullptr)
                return;

            // The user id is read inside the callback because it is known for certain only after
            // the sign-in.
            auto prepared = manager->prepareProgram (program, VexmoorSignIn::userSignIn.getUserId().toStdString(),
                                                     hidden, impersonateUserId, *caller);
            if (! prepared.has_value())
                return;

            auto* editor = ExchangeAlerts::alertHostFor (*caller, "Uploading");
            if (editor == nullptr)
                return;

            // Each step owns a copy of the request; the program's share of the upload ends here.
            const VexmoorClient::PostPresetRequest request = *prepared->request;
            juce::WeakReference<juce::Component> weakComponent (caller);
            auto client = manager->mClient;

            // Handles the outcome of the first POST. It captures a copy of the request, since a
            // name that is already taken leads to a second request with the same data.
            const auto report = [weakManager, weakComponent, client, request] (const juce::String& error)
            {
                // Not null: the message that calls report tests the same reference just before.
                auto* live = weakComponent.get();
                if (error.isEmpty())
                {
                    ExchangeAlerts::showNotice (*live, "Success", "Trace uploaded successfully.");
                    if (auto* owner = weakManager.get())
                        owner->sendActionMessage (listNeedsUpdateMessage);
                    return;
                }

                // The name clash is recognized by the wording of the error text and nothing else,
                // so a changed wording would show up as an ordinary error without the question.
                if (! error.contains ("already exists for your user"))
                    return ExchangeAlerts::showNotice (*live, "Error", error);

                ExchangeAlerts::askQuestion (
                    *live, "Warning", error, "Overwrite", "Cancel",
                    [weakManager, weakComponent, client, request] (int answer)
                    {
                        auto* again = weakComponent.get();
                        // Looked up again because the question may be answered long after it was
                        // asked, and the progress window needs an editor that is still there.
                        auto* host = again != nullptr ? ExchangeAlerts::findEditor (again) : nullptr;
                        if (answer != 1 || host == nullptr)
                            return;

                        // Sends the same form as a PUT. A failure here is shown as it is, with no
                        // further question.
                        launchRequest (
                            "Overwriting...", *host,
                            [client, request]
                            { return sendForm (*client, programUploadUrl (*client, request), "PUT"); },
                            weakComponent,
                            [weakManager, weakComponent] (const juce::String& overwriteError)
                            {
                                if (overwriteError.isNotEmpty())
                                    return ExchangeAlerts::showNotice (*weakComponent.get(), "Error", overwriteError);

                                ExchangeAlerts::showNotice (*weakComponent.get(), "Success",
                                                            "Trace overwritten successfully.");
                                if (auto* owner = weakManager.get())
                                    owner->sendActionMessage (listNeedsUpdateMessage);
                            });
                    });
            };

            // The answer handler is stored as a copyable function, which a unique_ptr alone would
            // prevent, so a shared_ptr wraps it. The inner unique_ptr still lets go of the thread
            // at launch.
            auto thread = std::make_shared<std::unique_ptr<MyThreadWithProgressWindowSelfDestruct>> (
                new MyThreadWithProgressWindowSelfDestruct (
                    "Uploading",
                    [client, request, weakComponent, report]
                    {
                        const auto error = sendForm (*client, programUploadUrl (*client, request), "POST");
                        juce::MessageManager::callAsync (
                            [weakComponent, report, error]
                            {
                                if (weakComponent.get() != nullptr)
                                    report (error);
                            });
                    },
                    editor));

            // release gives up ownership before launch, so the thread is not deleted when the last
            // copy of the pointer goes while its job is running.
            if (! prepared->warning.has_value())
                return (*thread).release()->launch();

            // Unless "Yes" launches it, the thread is deleted unlaunched with the question's answer handler.
            ExchangeAlerts::askQuestion (*caller, "Warning", juce::String::fromUTF8 (prepared->warning->c_str()), "Yes",
                                         "No",
                                         [thread] (int answer)
                                         {
                                             if (answer == 1)
                                                 (*thread).release()->launch();
                                         });
        },
        true);
}

//==============================================================================
void VexmoorManager::uploadFolderToVexmoor (std::string folderName, std::vector<ProgramPointer> programs,
                                            juce::Component& component, bool hidden,
                                            std::optional<std::string> impersonateUserId)
{
    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakCaller (&component);

    ensureUserIsLogged (
        component,
        [weakManager, weakCaller, programs, folderName, hidden, impersonateUserId]() mutable
        {
            auto* manager = weakManager.get();
            auto* caller = weakCaller.get();
            if (manager == nullptr || caller == nullptr)
                return;

            // Read once, so all programs of the folder are checked against the same user.
            const auto signedInId = VexmoorSignIn::userSignIn.getUserId().toStdString();
            std::vector<std::string> warnings;
            Requests requests;

            // All or nothing: the first program that is refused ends the upload before any request
            // has been sent. The warnings are collected here and asked one by one afterwards.
            for (auto& program : programs)
            {
                // Prepared as not hidden, because visibility belongs to the folder:
                // performFolderUpload sends the flag once and leaves it out of the entries.
                auto prepared = manager->prepareProgram (program, signedInId, false, impersonateUserId, *caller);
                if (! prepared.has_value())
                    return;

                if (prepared->warning.has_value())
                    warnings.push_back (*prepared->warning);

                program = prepared->program;
                requests.push_back (prepared->request);
            }

            manager->showFolderUploadConfirmationOrProceed (folderName, std::move (warnings),
                                                            juce::WeakReference<juce::Component> (caller),
                                                            std::move (requests), *caller, hidden, impersonateUserId);
        },
        true);
}

void VexmoorManager::showFolderUploadConfirmationOrProceed (std::string folderName, std::vector<std::string> warnings,
                                                            juce::WeakReference<juce::Component> weakComponent,
                                                            Requests requests, juce::Component& component, bool hidden,
                                                            std::optional<std::string> impersonateUserId)
{
    if (weakComponent.get() == nullptr)
        return;

    // Asks one question per call and calls itself with the rest. Of the warnings A and B, B is
    // asked first, then A, and after two times "Yes" the upload window opens. A single "No" ends
    // the upload.
    if (! warnings.empty())
    {
        const auto question = juce::String::fromUTF8 (warnings.back().c_str());
        // Removed before the callback copies the list, or the same question would come back
        // without end.
        warnings.pop_back();

        juce::WeakReference<VexmoorManager> weakManager (this);
        ExchangeAlerts::askQuestion (
            component, "Warning", question, "Yes", "No",
            [weakManager, folderName, warnings, weakComponent, requests, hidden, impersonateUserId] (int answer)
            {
                auto* manager = weakManager.get();
                auto* live = weakComponent.get();
                if (answer == 1 && manager != nullptr && live != nullptr)
                    manager->showFolderUploadConfirmationOrProceed (folderName, warnings, weakComponent, requests,
                                                                    *live, hidden, impersonateUserId);
            });
        return;
    }

    auto* editor = ExchangeAlerts::alertHostFor (component, "Upload Folder");
    if (editor == nullptr)
        return;

    // The old description box sits in the old window, so it goes before the assignment below
    // destroys that window.
    mFolderDescriptionEditor.reset();
    mFolderUploadWindow =
        std::make_unique<juce::AlertWindow> ("Upload Folder", juce::String(), juce::MessageBoxIconType::NoIcon, editor);
    auto& window = *mFolderUploadWindow;
    window.setLookAndFeel (ExchangeAlerts::popupLook());
    editor->addChildComponent (window);
    window.setDropShadowEnabled (true);
    window.setAlwaysOnTop (true);
    window.setOpaque (false);

    // "BankName" is the key under which showFolderUploadModal finds the box again; the user sees
    // "Folder name".
    window.addTextEditor ("BankName", juce::String::fromUTF8 (folderName.c_str()), "Folder name", false);

    mFolderDescriptionEditor = std::make_unique<juce::TextEditor> ("Description");
    auto& description = *mFolderDescriptionEditor;
    description.setSelectAllWhenFocused (true);
    description.setColour (juce::TextEditor::outlineColourId, window.findColour (juce::ComboBox::outlineColourId));
    description.setFont (window.getLookAndFeel().getAlertWindowMessageFont());
    description.setMultiLine (true, true);
    description.setReturnKeyStartsNewLine (true);
    description.setSize (juce::roundToInt (window.getWidth() * 0.8), 70);
    description.setTextToShowWhenEmpty ("Description", juce::Colour (0xff656565));
    // The window shows the box but does not own it; mFolderDescriptionEditor must keep it alive
    // for as long as the window uses it.
    window.addCustomComponent (&description);

    window.addButton ("Upload", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showFolderUploadModal (std::move (requests), component, hidden, std::move (impersonateUserId));
}

// Like showRegisterModal, this can run several times for one window: after a missing entry it is
// called again, and what the user typed is still there.
void VexmoorManager::showFolderUploadModal (Requests requests, juce::Component& component, bool hidden,
                                            std::optional<std::string> impersonateUserId)
{
    if (mFolderUploadWindow == nullptr)
        return;

    auto& window = *mFolderUploadWindow;
    auto* parent = window.getParentComponent();
    if (parent != nullptr)
        window.centreAroundComponent (parent, window.getWidth(), window.getHeight());

    juce::WeakReference<VexmoorManager> weakManager (this);
    juce::WeakReference<juce::Component> weakParent (parent);
    juce::WeakReference<juce::Component> weakComponent (&component);

    // The last argument is false, so the window survives its dismissal. The callback reads the
    // text boxes after that and frees the window itself.
    window.enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [weakManager, weakParent, weakComponent, requests, hidden, impersonateUserId] (int answer)
            {
                auto* manager = weakManager.get();
                // Without the window there is nothing to read, and without its parent no place for
                // a notice, so the answer is dropped.
                if (manager == nullptr || weakParent.get() == nullptr || manager->mFolderUploadWindow == nullptr)
                    return;

                if (answer != 1)
                {
                    manager->mFolderDescriptionEditor.reset();
                    manager->mFolderUploadWindow.reset();
                    return;
                }

                auto& folderWindow = *manager->mFolderUploadWindow;
                const auto name = folderWindow.getTextEditor ("BankName") != nullptr
                                      ? folderWindow.getTextEditorContents ("BankName")
                                      : juce::String();
                const auto description = manager->mFolderDescriptionEditor != nullptr
                                             ? manager->mFolderDescriptionEditor->getText()
                                             : juce::String();
                auto* component = weakComponent.get();

                // Name and description are both required. If both are empty, the notice asks for
                // the name first.
                if (name.isEmpty() || description.isEmpty() || component == nullptr)
                {
                    if (component == nullptr)
                        return;

                    // Hidden while the notice shows; showFolderUploadModal brings it back by
                    // entering the modal state again.
                    folderWindow.setVisible (false);
                    ExchangeAlerts::showNoticeOn (
                        *weakParent.get(), "Error",
                        name.isEmpty() ? "Please enter folder name" : "Please enter folder description",
                        [weakManager, weakComponent, requests, hidden, impersonateUserId]
                        {
                            if (auto* owner = weakManager.get())
                                if (auto* live = weakComponent.get())
                                    owner->showFolderUploadModal (requests, *live, hidden, impersonateUserId);
                        });
                    return;
                }

                // Comes before the two resets, but the upload does not depend on the window: name
                // and description are copies, and the job takes its own.
                manager->performFolderUpload (name, description, requests, *component, hidden, impersonateUserId);
                manager->mFolderDescriptionEditor.reset();
                manager->mFolderUploadWindow.reset();
            }),
        false);

    // Done after entering the modal state, so typing starts in the name box and not on the window.
    if (auto* nameBox = window.getTextEditor ("BankName"))
        nameBox->grabKeyboardFocus();
}

void VexmoorManager::performFolderUpload (juce::String folderName, juce::String description, Requests requests,
                                          juce::Component& component, bool hidden,
                                          std::optional<std::string> impersonateUserId)
{
    auto* editor = ExchangeAlerts::alertHostFor (component, "Uploading");
    if (editor == nullptr)
        return;

    juce::WeakReference<VexmoorManager> weakManager (this);

    // Built and run on the progress thread. It works on captured copies and on the shared
    // requests, which nothing changes once they are prepared.
    const auto send = [client = mClient, folderName, description, requests, hidden, impersonateUserId]
    {
        auto* notes = new juce::DynamicObject();
        notes->setProperty ("Notes", description);

        auto url = client->getServiceUrl (VexmoorServiceUrl::presetsFoldersOneShot)
                       .withParameter ("product_type", client->getEndpoints().productType)
                       .withParameter ("name", folderName)
                       .withParameter ("hidden", trueOrFalse (hidden))
                       .withParameter ("entity_metadata", juce::JSON::toString (juce::var (notes)));

        if (impersonateUserId.has_value())
            url = url.withParameter ("impersonate_user_id", juce::String::fromUTF8 (impersonateUserId->c_str()));

        juce::Array<juce::var> presets;
        for (size_t i = 0; i < requests.size(); ++i)
        {
            auto& request = *requests[i];
            // Links a file part to its entry in "presets": the first program's file is sent as
            // "fpn_0", and its entry names "fpn_0" as file_parameter_name. The index also keeps
            // apart programs that share a file name.
            const auto parameterName = "fpn_" + juce::String ((int) i);
            url = url.withDataToUpload (parameterName, request.mFileName, request.mData, "application/octet-stream");

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", request.mName);
            entry->setProperty ("entity_type", request.mEntityType);
            entry->setProperty ("entity_metadata", request.mEntityMetadata);
            entry->setProperty ("file_parameter_name", parameterName);
            // The var takes over the reference-counted object, so it is freed with the array.
            presets.add (juce::var (entry));
        }

        // Added after the loop, when the list has an entry for every file. A folder without
        // programs sends an empty list.
        url = url.withParameter ("presets", juce::JSON::toString (juce::var (presets)));
        return sendForm (*client, url, "POST");
    };

    launchRequest (
        "Uploading", *editor, send, juce::WeakReference<juce::Component> (&component),
        [weakManager, weakComponent = juce::WeakReference<juce::Component> (&component)] (const juce::String& error)
        {
            // The reference is dereferenced without a test because launchRequest runs this only
            // while the component lives. A failure keeps the browser's list as it is: no update
            // message is sent.
            if (error.isNotEmpty())
                return ExchangeAlerts::showNotice (*weakComponent.get(), "Error", error);

            ExchangeAlerts::showNotice (*weakComponent.get(), "Success", "Folder uploaded successfully.");
            if (auto* owner = weakManager.get())
                owner->sendActionMessage (listNeedsUpdateMessage);
        });
}
