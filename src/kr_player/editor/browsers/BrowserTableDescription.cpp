/*
 * Turns a column id into the attribute its cells are read from and into its starting width.
 */
#include "BrowserTableDescription.h"

juce::String BrowserTableDescription::getColumnAttributeName (int columnId) const
{
    const auto title = columnTitles[columnId - 1];

    if (juce::XmlElement::isValidXmlName (title))
        return title;

    return title.removeCharacters (" ").removeCharacters ("/");
}

int BrowserTableDescription::getFactoryWidth (int columnId, int browserWidth) const
{
    auto factor = 1.0f;

    for (const auto& [id, f] : widthFactors)
        if (id == columnId)
            factor = f;

    // Truncates: 1154 pixels with factor 1 give 144.25, so 144.
    return static_cast<int> (static_cast<float> (browserWidth) * 0.125f * factor);
}
