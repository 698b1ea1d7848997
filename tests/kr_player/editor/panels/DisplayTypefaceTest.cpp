// The displays' segment face has a glyph for every character the delay and reverb displays show: the captions,
// the note values and every name in the generated impulse archives.

#include "EditorFixture.h"

#include "editor/panels/DisplayTypeface.h"
#include "editor/panels/ImpulsePathParts.h"
#include "editor/panels/effects/ModuleDelayDefaultComponent.h"

namespace
{
using namespace kestrune::test;

TEST (DisplayTypeface, HasAGlyphForEveryCharacterTheDisplaysShow)
{
    auto typeface = getDisplayTypeface();
    ASSERT_NE (typeface, nullptr);

    juce::String texts = "UNIT:  TYPE:  TIME:  <> 0123456789 ms";
    for (const auto* note : ModuleDelayDefaultComponent::noteValueNames)
        texts << note;

    for (const auto* archive : { "Delay.rsc", "Reverb.rsc" })
    {
        juce::ZipFile zip (juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile (archive));
        ASSERT_GT (zip.getNumEntries(), 0) << archive;
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto parts = splitIntoPathParts (zip.getEntry (i)->filename.toStdString());
            texts << juce::String (parts.category) << juce::String (parts.name) << juce::String (parts.variant);
        }
    }

    for (auto c : texts)
    {
        if (c == ' ')
            continue;
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1);
        juce::Path outline;
        typeface->getOutlineForGlyph (glyphs[0], outline);
        EXPECT_FALSE (outline.isEmpty()) << "no glyph for '" << juce::String::charToString (c) << "'";
    }
}
} // namespace
