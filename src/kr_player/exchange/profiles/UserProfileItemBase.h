#pragma once

#include "api/VexmoorUserInfo.h"
#include "exchange/pictures/UserImageHelper.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/ExchangeWidget.h"

#include <memory>

class VexmoorMainComponent;
class VexmoorManager;

/**
    The compact line that presents one user on a card: the record, the name, followers and presets labels (which
    let clicks through to the entry) and the follow icon, which follows or unfollows the user. The follow state
    and the followers count change only once the service confirmed. Message thread.
*/
class UserProfileItemBase : public UserImageHelper<juce::Button>
{
public:
    UserProfileItemBase (VexmoorMainComponent& main, VexmoorManager& manager, VexmoorUserInfo user);
    ~UserProfileItemBase() override;

    /** The follow icon's click, once signed in. */
    void performFollowOrUnfollow();

    VexmoorUserInfo mUser;
    juce::Label mNameLabel;
    juce::Label mFollowersLabel;
    juce::Label mPresetsLabel;
    std::unique_ptr<Sorvik::juce_ext::ExchangeWidget> mFollowWidget;

private:
    void followConfirmed();

    JUCE_DECLARE_NON_COPYABLE (UserProfileItemBase)
};
