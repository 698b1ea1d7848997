#pragma once

#include "UserImageHelperBase.h"

/**
    A component of kind B (a juce::Button for every picture view of the exchange) that shows a user picture:
    its repaint after a picture arrives is posted to the message thread and skipped when the component has gone
    meanwhile, and a button face paints nothing of its own, so the view's paint draws everything.
*/
template <class B>
class UserImageHelper : public UserImageHelperBase, public B
{
public:
    UserImageHelper (VexmoorManager& manager, const juce::String& componentName)
        : UserImageHelperBase (manager)
        , B (componentName)
    {
    }

    void asyncRepaintInternalRedirect() override
    {
        juce::MessageManager::callAsync (
            [weak = juce::Component::SafePointer<juce::Component> (static_cast<B*> (this))]
            {
                if (auto* component = weak.getComponent())
                    component->repaint();
            });
    }

    void paintButton (juce::Graphics&, bool, bool) override
    {
    }
};

/** The picture button every exchange card, row, tile and profile view is built on. */
class UserImageHelperButton : public UserImageHelper<juce::Button>
{
public:
    using UserImageHelper<juce::Button>::UserImageHelper;
};
