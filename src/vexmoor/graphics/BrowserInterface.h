#pragma once

#include <juce_core/juce_core.h>

/**
    What a favourite (heart) cell asks of the browser that owns its row. The row value and the two keys are
    exactly what the browser handed to the cell, passed back unchanged. notify: announce the change to the
    other browsers (a heart click does; a browser acting for another does not).
*/
class BrowserInterface
{
public:
    virtual ~BrowserInterface() = default;

    virtual void setFavourite (int row, juce::String key1, juce::String key2, bool favourite, bool notify) = 0;
    virtual bool isFavourite (int row, juce::String key1, juce::String key2) = 0;
};
