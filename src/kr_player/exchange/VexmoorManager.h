#pragma once

#include "api/VexmoorClient.h"
#include "core/exchange/VexmoorPluginInterface.h"
#include "core/programs/ProgramInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AccountService;
class AutoLoginManager;
class ExtendedReportHandler;
class ProfileImageCache;
class RegisterWindow;
class UserProfileEditor;
class VexmoorMainComponent;
struct VexmoorUserInfo;

/**
    The exchange manager of one plug-in instance: its exchange client, its hold on the process-wide services,
    and the gate every action a user performs in their own name passes (ensureUserIsLogged), with the
    registration of a new exchange user and the uploads of one program or a folder of programs on top.

    Everything but the constructor's background start runs on the message thread. Requests run on self-deleting
    progress threads that share ownership of the client, so closing an instance never waits for one; what they
    bring back is posted to the message thread and dropped when the component that started the flow, or the
    manager, has gone. Alerts sit on the plug-in editor above that component; a component with no editor above
    it ends its flow with one line on standard error.
*/
class VexmoorManager : public juce::ActionBroadcaster, public juce::ComponentListener
{
public:
    /** What the exchange views are told after an upload. */
    static constexpr const char* listNeedsUpdateMessage = "Vexmoor list needs update";
    /** A sign-in with this much or less left is renewed before an action runs. */
    static constexpr std::int64_t signInMarginMs = 180000;

    /** Takes the instance's adapter, builds the client from its endpoints, takes the shared services and
        starts the synchronised settings in the background. */
    explicit VexmoorManager (std::unique_ptr<VexmoorPluginInterface> pluginInterface);
    ~VexmoorManager() override;

    VexmoorManager (const VexmoorManager&) = delete;
    VexmoorManager& operator= (const VexmoorManager&) = delete;

    /**
        Runs onSignedIn at once when a registered user is signed in with more than signInMarginMs left; else
        signs in at "/v1/login" behind "Authenticating" and runs it afterwards, or shows why not. When the
        account has no exchange user yet and offerRegistration is set, the registration comes first.
        onNotSignedIn, when given, runs on the message thread while the parent lives once the attempt ended
        without a sign-in (no account, a refusal or failure, or a registration offered instead), so a view
        waiting for data can show that it has none.
    */
    void ensureUserIsLogged (juce::Component& parent, std::function<void()> onSignedIn, bool offerRegistration,
                             std::function<void()> onNotSignedIn = {});

    /** Has the services open the synchronised settings on their job pool, once they have lived a while
        (AutoLoginManager::openSettingsSoon). */
    void preInitSyncConfigManager();

    /** Ends the registration overlay when the view holding it goes. */
    void componentBeingDeleted (juce::Component& component) override;

    /** Shows the register dialog modally; its answer runs the register step. Nothing without a dialog. */
    void showRegisterModal (std::function<void()> onRegistered);

    /**
        After a registration: fetches the new user's profile behind "Loading", offers to complete it ("Save" /
        "Skip"), then hands onRegistered to the creator sign-up offer, which decides when it runs. A failed fetch
        shows "Error" and ends the chain; so does the parent going, silently.
    */
    void requestUserInfoEditForSignUp (juce::Component& parent, std::function<void()> onRegistered);

    /**
        Offers a user whose accumulation status is eligible to earn from shared presets: the offer, the agreement
        (read to its end and accepted), the enable request and a closing message, after which the browser opens
        the address the service returned (only an https address). Not eligible: onDone runs before this returns.
        onDone runs after the closing message or when the agreement is closed unaccepted; never after a decline,
        a failure, or once the parent has gone.
    */
    void showMonetizationSignupIfEligible (juce::Component& parent, const VexmoorUserInfo& user,
                                           std::function<void()> onDone);

    /** When set, takes showMonetizationSignupIfEligible's request in place of the dialogue (views test their
        hand-over with it). */
    using MonetizationSignupHandler =
        std::function<void (juce::Component&, const VexmoorUserInfo&, std::function<void()>)>;
    MonetizationSignupHandler mMonetizationSignupHandler;

    /** How long the profile fetch waits for the current picture before the dialog opens without it. */
    int mProfilePictureWaitMs = 10000;

    /** Checks, prepares and uploads one program after the gate; the program is changed in place (its user id,
        and the traces a signal chain refers to merged into it). */
    void uploadProgramToVexmoor (std::shared_ptr<VexmoorPluginInterface::ProgramInterface> program,
                                 juce::Component& component, bool hidden, std::optional<std::string> impersonateUserId);

    using Requests = std::vector<std::shared_ptr<VexmoorClient::PostPresetRequest>>;

    /** Checks and prepares every program of a folder after the gate, asks the questions they raise and the
        folder's name and description, and uploads it as one folder item. */
    void uploadFolderToVexmoor (std::string folderName,
                                std::vector<std::shared_ptr<VexmoorPluginInterface::ProgramInterface>> programs,
                                juce::Component& component, bool hidden, std::optional<std::string> impersonateUserId);

    /** Asks the remaining warnings, last first, then builds the "Upload Folder" window. */
    void showFolderUploadConfirmationOrProceed (std::string folderName, std::vector<std::string> warnings,
                                                juce::WeakReference<juce::Component> weakComponent, Requests requests,
                                                juce::Component& component, bool hidden,
                                                std::optional<std::string> impersonateUserId);

    /** Shows the held "Upload Folder" window modally; nothing when none is held. */
    void showFolderUploadModal (Requests requests, juce::Component& component, bool hidden,
                                std::optional<std::string> impersonateUserId);

    /** Starts the folder's upload thread. */
    void performFolderUpload (juce::String folderName, juce::String description, Requests requests,
                              juce::Component& component, bool hidden, std::optional<std::string> impersonateUserId);

    /** The instance's client, for the views' listings and searches. */
    VexmoorClient& getClient() const noexcept
    {
        return *mClient;
    }

    std::unique_ptr<VexmoorPluginInterface> mPluginInterface;
    /** Shared with the jobs that use it, which may outlive the manager. */
    std::shared_ptr<VexmoorClient> mClient;
    /** The process-wide user-picture cache, handed over by the processor; the views' pictures come from it. */
    std::shared_ptr<ProfileImageCache> mProfileImageCache;
    std::unique_ptr<juce::AlertWindow> mFolderUploadWindow;
    std::unique_ptr<juce::TextEditor> mFolderDescriptionEditor;
    std::unique_ptr<juce::AlertWindow> mRegisterAlert;
    std::unique_ptr<RegisterWindow> mRegisterWindow;
    std::shared_ptr<ExtendedReportHandler> mReportHandler;
    std::shared_ptr<AutoLoginManager> mAutoLoginManager;
    AccountService* mAccountService = nullptr;

private:
    struct PreparedUpload;

    /** Steps P2 to P9 of one program; shows the notice and returns nothing when the program cannot go. */
    std::optional<PreparedUpload> prepareProgram (std::shared_ptr<VexmoorPluginInterface::ProgramInterface> program,
                                                  const std::string& signedInId, bool hidden,
                                                  const std::optional<std::string>& impersonateUserId,
                                                  juce::Component& component);

    void showRegistrationPrompt (juce::Component& parent, std::function<void()> onSignedIn);
    void runRegisterStep (int result, juce::WeakReference<juce::Component> parent, juce::AlertWindow* dialog,
                          std::function<void()> onRegistered);
    void closeRegisterOverlay (juce::Component* parent);

    void showProfileDialog (juce::Component& parent, UserProfileEditor* profileEditor, const VexmoorUserInfo& user,
                            std::function<void()> onRegistered);
    void showMonetizationTerms (juce::Component& parent, const juce::String& terms, std::function<void()> onDone);

    JUCE_DECLARE_WEAK_REFERENCEABLE (VexmoorManager)
};
