/*
 * Pairs the category names on show with the stored ones by index alone, so both lists must change
 * together.
 */
#include "PresetCategories.h"

const juce::StringArray traceCategoryDisplayNames {
    "Drums",  "Bass",           "Guitars", "Keyboards",         "Orchestral",
    "Vocals", "Mix Bus/Master", "Effects", "Individual Models", "Misc"
};

// Only index 3 ("Keyboards", stored "Keyboard/Synth") and index 6 ("Mix Bus/Master", stored
// "Mastering") differ.
const juce::StringArray traceCategoryValues { "Drums",  "Bass",      "Guitars", "Keyboard/Synth",    "Orchestral",
                                              "Vocals", "Mastering", "Effects", "Individual Models", "Misc" };
