/*
 * Gives its one Markdown display the component's whole area.
 */
#include "MonetizationFAQContent.h"

MonetizationFAQContent::MonetizationFAQContent()
{
    addAndMakeVisible (display);
}

void MonetizationFAQContent::resized()
{
    display.setBounds (getLocalBounds());
}
