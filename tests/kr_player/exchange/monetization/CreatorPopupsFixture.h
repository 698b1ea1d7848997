#pragma once

// The creator popups over the plug-in's editor in a real window while audio runs, with an exchange manager on the
// fake services: each popup shown as the custom component of an alert window, as the creator sign-up shows them,
// and the X pointer to click and move with.

#include "../ManagerFixture.h"
#include "XDisplayAccess.h"

#include "exchange/monetization/MonetizationFAQContent.h"
#include "exchange/monetization/MonetizationSignupPopup.h"
#include "exchange/monetization/MonetizationTermsPopup.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

#include <optional>

namespace kestrune::test
{
inline constexpr auto faqReply =
    R"({"id":"7","name":"ce_faq","contents":"## Questions\n**How** am I paid?\n\n* Monthly.","version":3})";

/** Terms of that many paragraphs, each a few lines long at the popup's width. */
inline juce::String termsOf (int paragraphs)
{
    juce::String terms ("# Creator Agreement\n");
    for (int i = 1; i <= paragraphs; ++i)
        terms << i << ". **Clause " << i << "**: the creator grants the exchange the right to list and sell "
              << "presets they share, and is paid a share of every sale.\n";
    return terms;
}

inline juce::CallOutBox* findCallOut()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

inline MonetizationFAQContent* contentOf (juce::CallOutBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* content = dynamic_cast<MonetizationFAQContent*> (child))
            return content;
    return nullptr;
}

struct CreatorPopups : ManagerFixture
{
    void TearDown() override
    {
        if (auto* box = findCallOut())
            box->dismiss();
        if (shown != nullptr)
            shown->pump (30);
        ManagerFixture::TearDown();
    }

    /** The popup as the creator sign-up shows it: the custom component of an alert window over the editor, with
        no icon, title or message, owned by the alert; its result lands in result. */
    template <typename Popup>
    Popup& showInAlert (std::unique_ptr<Popup> popup)
    {
        auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, {}, {}, shown->editor.get(),
                                                        &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
        auto* raw = popup.get();
        window->addCustomComponent (popup.release());
        AlertManager::showAlert (window, juce::ModalCallbackFunction::create ([this] (int r) { result = r; }), false,
                                 raw, 0);
        alertWindow = window;
        shown->pump (60);
        return *raw;
    }

    void click (juce::Component& component)
    {
        const auto centre = component.getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
        shown->pump (60);
    }

    void moveMouseOver (juce::Component& component, int dx = 0)
    {
        const auto centre = component.getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::movePointer (centre.x + dx, centre.y));
        shown->pump (60);
    }

    /** The pointer over the editor, clear of the alert. */
    void moveAway()
    {
        const auto corner = shown->editor->getScreenBounds().getTopLeft() + juce::Point<int> (5, 5);
        ASSERT_TRUE (XDisplayAccess::movePointer (corner.x, corner.y));
        shown->pump (60);
    }

    void press (const juce::KeyPress& key)
    {
        shown->editor->getPeer()->handleKeyPress (key);
        shown->pump (30);
    }

    bool offerShowing() const
    {
        return alertWindow != nullptr && alertWindow->isShowing();
    }

    std::optional<int> result;
    juce::Component::SafePointer<juce::AlertWindow> alertWindow;
};

} // namespace kestrune::test
