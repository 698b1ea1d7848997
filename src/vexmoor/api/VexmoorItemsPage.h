#pragma once

#include "VexmoorPage.h"

/** What an item listing hands back besides its error text. */
struct VexmoorItemsPage
{
    /** The reply's HTTP status. */
    int mStatusCode = 0;
    /** For the caller's own use; the listing never writes it. */
    juce::String mMessage;
    VexmoorPage mPage;
};
