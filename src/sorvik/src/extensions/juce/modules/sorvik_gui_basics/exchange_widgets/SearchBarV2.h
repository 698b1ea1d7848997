#pragma once

#include "IconTextEditorV2.h"

namespace Sorvik::juce_ext
{
/** A search field: an IconTextEditorV2 with its clear icon and a little more room at the left. */
class SearchBarV2 : public IconTextEditorV2
{
public:
    explicit SearchBarV2 (const juce::Drawable* clearIcon);
};
} // namespace Sorvik::juce_ext
