#pragma once

#include "exchange/markup/BarelyMLDisplay.h"

/** The creator programme's questions and answers, shown in a call-out from the sign-up popup's link. The
    sign-up popup fills and sizes it to the whole laid-out text, so nothing in it scrolls. */
class MonetizationFAQContent : public juce::Component
{
public:
    MonetizationFAQContent();

    void resized() override;

    BarelyMLDisplay display;
};
