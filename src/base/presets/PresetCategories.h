#pragma once

#include <juce_core/juce_core.h>

/** The ten preset categories: what a category choice shows, and at the same index what a preset stores
    as its "TraceCategory". */
extern const juce::StringArray traceCategoryDisplayNames;
extern const juce::StringArray traceCategoryValues;
