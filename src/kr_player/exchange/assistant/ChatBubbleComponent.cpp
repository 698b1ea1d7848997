/*
 * Draws one chat message as a rounded box sized to its text, with clickable preset lines laid over
 * it. The constructor stores the content, adds the labels and then sets a size, which leads to
 * resized. There rebuildLayout turns the text into a layout for the current scale, the labels are
 * placed, and the height is taken from the layout. paint only draws what that pass left in layout
 * and paintedWidth, so a change of text or scale needs resized before it shows.
 */
#include "ChatBubbleComponent.h"

#include "AssistantFonts.h"
#include "program/PluginProcessorInterface.h"

#include <cmath>

namespace
{
const juce::Colour chatUserBubbleColour { 0xff3399ff };
const juce::Colour chatAssistantBubbleColour { 0xff201f22 };

constexpr float fontHeight = 16.0f;

/** Replaces the first occurrence of one character, as the presets' names are stored typographically. */
juce::String replaceFirst (const juce::String& text, juce::juce_wchar from, juce::juce_wchar to)
{
    const auto at = text.indexOfChar (from);
    if (at < 0)
        return text;
    return text.substring (0, at) + juce::String::charToString (to) + text.substring (at + 1);
}
} // namespace

ChatBubbleComponent::ChatBubbleComponent (VexmoorPluginInterface::PluginProcessorInterface& processorToUse,
                                          const juce::String& textToShow, MessageType type,
                                          const juce::StringArray* namesToLink, const juce::StringArray* packsToLink,
                                          bool showNameHeader)
    : processor (&processorToUse)
    , text (textToShow)
    , messageType (type)
    , showName (showNameHeader)
{
    rebuildLayout();

    // Links need both lists; if the lengths differ, the loop stops at the shorter one.
    if (namesToLink != nullptr && packsToLink != nullptr && ! namesToLink->isEmpty())
    {
        for (int i = 0; i < namesToLink->size() && i < packsToLink->size(); ++i)
        {
            auto* link = new ClickableLabel();
            link->normalFont = makeInterSemiBoldFont (14.0f);
            link->pressedFont = makeInterBoldFont (14.0f);
            auto* byLabel = new Sorvik::juce_ext::AutoResizableLabel();

            // The full name is kept because the link may show a shortened one, while
            // loadLinkedPreset needs the whole.
            names.add ((*namesToLink)[i]);
            packs.add ((*packsToLink)[i]);

            link->setFontWithHeightProportion (makeInterSemiBoldFont (fontHeight), ClickableLabel::heightProportion);
            link->setColour (juce::Label::textColourId, juce::Colours::white);
            link->setJustificationType (juce::Justification::left);
            link->setText (linkTextFor ((*namesToLink)[i]), juce::dontSendNotification);
            link->setBorderSize ({});

            byLabel->setFontWithHeightProportion (makeInterRegularFont (fontHeight), ClickableLabel::heightProportion);
            byLabel->setColour (juce::Label::textColourId, juce::Colours::white);
            byLabel->setJustificationType (juce::Justification::left);
            byLabel->setText ("by " + (*packsToLink)[i], juce::dontSendNotification);
            byLabel->setBorderSize ({});

            addAndMakeVisible (link);
            addAndMakeVisible (byLabel);
            links.add (link);
            byLabels.add (byLabel);
            link->setComponentID (juce::String (i));
            byLabel->setComponentID (juce::String (i));
            // The index picks the entry in names and packs, so both must keep their order once the
            // links exist.
            link->onClick = [this, i] { loadLinkedPreset (i); };
        }
    }

    mUnscaledWidth = designWidth;
    // A starting height; resized replaces it with the one the layout needs.
    mUnscaledHeight = 30;
    setSize (scaled (designWidth), scaled (30));
}

ChatBubbleComponent::~ChatBubbleComponent() = default;

juce::String ChatBubbleComponent::linkTextFor (const juce::String& name)
{
    // A 25-character name stays whole, while one of 26 shows as 23 characters.
    return name.length() >= 26 ? name.substring (0, 20) + "..." : name;
}

void ChatBubbleComponent::rebuildLayout()
{
    const auto s = (float) mScaleFactor;
    attributedText.clear();
    boldSpans.clear();

    const auto header = messageType == assistant && showName;
    const auto full = header ? juce::String (assistantName) + "\n" + text : text;

    // Bold spans: a "**" with a partner later on, from a place with at least four characters left.
    const auto source = full.toUTF32();
    // In UTF-32 each slot is one character, so i, j and the span positions count characters, not
    // bytes.
    const auto count = (int) source.length();
    juce::String shown;
    int shownLength = 0;
    for (int i = 0; i < count;)
    {
        if (count - i >= 4 && source[i] == '*' && source[i + 1] == '*')
        {
            int close = -1;
            for (int j = i + 2; j + 1 < count; ++j)
                if (source[j] == '*' && source[j + 1] == '*')
                {
                    close = j;
                    break;
                }

            if (close >= 0)
            {
                // For "a **bc** d", i is 2 and close is 6, so the span runs from 2 to 4 in the
                // shown text "a bc d" and reading goes on at 8. The range holds a start and an
                // end, not a length.
                boldSpans.push_back ({ shownLength, shownLength + close - (i + 2) });
                for (int k = i + 2; k < close; ++k)
                    shown += juce::String::charToString (source[k]);
                shownLength += close - (i + 2);
                i = close + 2;
                continue;
            }
        }
        // A "**" without a partner ends up here and is shown as typed.
        shown += juce::String::charToString (source[i]);
        ++shownLength;
        ++i;
    }

    attributedText.setText (shown);
    const auto n = shown.length();
    // The header is "Tilo" at 0 to 4 with a line break at 4, so the message starts at 5. These
    // numbers are tied to the length of assistantName.
    if (header)
    {
        attributedText.setFont (juce::Range<int> (0, 4), makeInterBoldFont (fontHeight * s));
        if (n >= 6)
            attributedText.setFont (juce::Range<int> (5, n), makeInterRegularFont (fontHeight * s));
    }
    else
        attributedText.setFont (juce::Range<int> (0, n), makeInterRegularFont (fontHeight * s));

    // Comes after the regular font, which would otherwise overwrite the bold spans.
    for (const auto& span : boldSpans)
        attributedText.setFont (span, makeInterBoldFont (fontHeight * s));

    attributedText.setJustification (juce::Justification::left);
    attributedText.setWordWrap (juce::AttributedString::byWord);
    attributedText.setColour (juce::Colours::white);
    attributedText.setLineSpacing (3.0f * s);

    layout.createLayout (attributedText, maxTextWidth * s, 10000000.0f);
    // Shrinks the layout from the maximum width to that of its lines, so a short message gets a
    // narrow box. The 24 units added next are the insets of 12 on the left and right.
    layout.recalculateSize();
    paintedWidth = 24.0f * s + layout.getWidth();
}

void ChatBubbleComponent::paint (juce::Graphics& g)
{
    const auto s = (float) mScaleFactor;
    g.setColour (messageType == user ? chatUserBubbleColour : chatAssistantBubbleColour);
    g.fillRoundedRectangle (0.0f, 0.0f, paintedWidth, (float) getHeight(), 16.0f * s);
    g.setFont (makeInterRegularFont (fontHeight * s));
    layout.draw (g, { 12.0f * s, 7.0f * s, paintedWidth, (float) getHeight() - 14.0f * s });
}

void ChatBubbleComponent::resized()
{
    rebuildLayout();
    const auto s = mScaleFactor;

    for (int i = 0; i < links.size() && i < byLabels.size(); ++i)
    {
        // A text line takes 16 units of font and 3 of spacing, which gives the step of 19. The
        // first centre is the top inset of 7 plus half of 16, so each link sits on its bullet
        // line.
        const auto centre = 19 * i + 15;
        const auto w1 = (int) std::ceil (makeInterBoldFont (fontHeight).getStringWidthFloat (links[i]->getText()));
        const auto w2 =
            (int) std::ceil (makeInterRegularFont (fontHeight).getStringWidthFloat (byLabels[i]->getText()));

        const auto place = [&] (juce::Component& label, int left, int width)
        {
            const auto h = (int) (29 * s);
            label.setBounds ((int) (left * s), (int) (centre * s) - h / 2, (int) (width * s), h);
        };
        place (*links[i], 20, w1 + 14);
        place (*byLabels[i], w1 + 21, w2 + 16);
        // rebuildLayout has reset paintedWidth to the text's own width, so the box is widened here
        // to take in the labels.
        paintedWidth = juce::jmax (paintedWidth, (float) byLabels[i]->getRight());
    }

    mUnscaledWidth = designWidth;
    // The 14 units are the inset of 7 above and below the text.
    mUnscaledHeight = (int) (layout.getHeight() / s + 14.0);
    // A changed size calls resized again; that pass arrives at the same size, so the recursion
    // ends there.
    setSize ((int) (mUnscaledWidth * s), (int) (mUnscaledHeight * s));
}

void ChatBubbleComponent::loadLinkedPreset (int index)
{
    if (index < 0 || index >= names.size() || index >= packs.size())
        return;

    auto name = replaceFirst (names[index], '\'', (juce::juce_wchar) 0x2019);
    name = replaceFirst (name, '"', (juce::juce_wchar) 0x201d);
    processor->loadPackPreset (packs[index].toStdString(), name.toStdString(), true);
}
