#pragma once

#include "ClickableLabel.h"

#include "core/exchange/VexmoorPluginInterface.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <vector>

/**
    One message of the assistant's chat: a rounded box, blue for the user's questions and dark for the assistant's
    answers, with word-wrapped text, bold spans written between "**" pairs, an optional header line with the
    assistant's name, and optional preset links ("name" by "pack") that load the preset on a click.

    Created complete; only its size follows the scale. Message thread.
*/
class ChatBubbleComponent : public AutoScalingMixin<juce::Component>
{
public:
    enum MessageType
    {
        user = 0,
        assistant = 1
    };

    /** names and packs are null, or two lists of equal length: one link line per entry. */
    ChatBubbleComponent (VexmoorPluginInterface::PluginProcessorInterface& processor, const juce::String& text,
                         MessageType type, const juce::StringArray* names, const juce::StringArray* packs,
                         bool showName);
    ~ChatBubbleComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The attributed text, its layout and the painted width, from the text, type, header flag and scale. */
    void rebuildLayout();

    /** Loads the preset of a link line; an index outside the lines does nothing. */
    void loadLinkedPreset (int index);

    /** A link's text: names of 26 characters or more are cut to 20 and "...". */
    static juce::String linkTextFor (const juce::String& name);

    static constexpr const char* assistantName = "Tilo";
    static constexpr int designWidth = 500;
    static constexpr float maxTextWidth = 275.0f;

    VexmoorPluginInterface::PluginProcessorInterface* processor;
    juce::String text;
    juce::AttributedString attributedText;
    MessageType messageType;
    juce::TextLayout layout;
    bool showName;
    float paintedWidth = 0.0f;
    juce::OwnedArray<ClickableLabel> links;
    juce::OwnedArray<Sorvik::juce_ext::AutoResizableLabel> byLabels;
    juce::StringArray names;
    juce::StringArray packs;

    /** The bold spans of the shown text, (start, length) in characters, from the last layout. */
    std::vector<juce::Range<int>> boldSpans;
};
