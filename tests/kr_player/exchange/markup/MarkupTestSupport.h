#pragma once

// What the markup display's suites share: JUCE's GUI for the suite, the display's blocks written out as data
// (kind, bullet, indent, link and the runs of their formatted text), a recorder in place of the browser, and
// mouse events made by hand.

#include "exchange/markup/BarelyMLDisplay.h"
#include "exchange/markup/MarkupLinkOpener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::test
{
class MarkupEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

/** The runs of a formatted text, each as 'text' and, where not the default (plain, height 15, opaque black),
    {b i #aarrggbb hN}; a line feed shows as \n. */
inline std::string describeRuns (const juce::AttributedString& text, float defaultHeight = 15.0f)
{
    std::string result;
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute (i);
        const auto part = text.getText().substring (attribute.range.getStart(), attribute.range.getEnd());
        if (! result.empty())
            result += " ";
        result += "'" + part.replace ("\n", "\\n").toStdString() + "'";

        juce::StringArray flags;
        if (attribute.font.isBold())
            flags.add ("b");
        if (attribute.font.isItalic())
            flags.add ("i");
        if (attribute.colour != juce::Colours::black)
            flags.add ("#" + attribute.colour.toDisplayString (true).toLowerCase());
        if (attribute.font.getHeight() != defaultHeight)
            flags.add (
                "h" + juce::String (attribute.font.getHeight(), 2).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."));
        if (! flags.isEmpty())
            result += "{" + flags.joinIntoString (" ").toStdString() + "}";
    }
    return result;
}

/** One block: "Text", "Item <bullet> indent<N>", "Note<type>", "Image max<N>" or "Table" with its rows, then
    " ->target" for a link, then the runs. */
inline std::string describeBlock (BarelyMLDisplay::Block& block)
{
    std::string result;
    const juce::AttributedString* text = nullptr;

    if (auto* item = dynamic_cast<BarelyMLDisplay::ListItem*> (&block))
    {
        result = "Item " + item->getBullet().getText().toStdString() + " indent" + std::to_string (item->getIndent());
        text = &item->getAttributedText();
    }
    else if (auto* note = dynamic_cast<BarelyMLDisplay::AdmonitionBlock*> (&block))
    {
        result = "Note" + std::to_string (note->getAdmonitionType());
        text = &note->getAttributedText();
    }
    else if (auto* image = dynamic_cast<BarelyMLDisplay::ImageBlock*> (&block))
    {
        result = "Image max" + std::to_string (image->getMaxWidth());
        text = &image->getAttributedText();
    }
    else if (auto* table = dynamic_cast<BarelyMLDisplay::TableBlock*> (&block))
    {
        result = "Table";
        for (const auto& row : table->getTable().getRows())
        {
            result += " [";
            for (size_t c = 0; c < row.size(); ++c)
            {
                result += (c == 0 ? "" : " | ") + std::string (row[c]->isHeader ? "^" : "");
                if (row[c]->link.isNotEmpty())
                    result += "->" + row[c]->link.toStdString() + " ";
                result += describeRuns (row[c]->attributedText);
            }
            result += "]";
        }
    }
    else if (auto* paragraph = dynamic_cast<BarelyMLDisplay::TextBlock*> (&block))
    {
        result = "Text";
        text = &paragraph->getAttributedText();
    }

    if (block.getLink().isNotEmpty())
        result += " ->" + block.getLink().toStdString();
    if (text != nullptr)
        result += " " + describeRuns (*text);
    return result;
}

inline std::vector<std::string> describeBlocks (const BarelyMLDisplay& display)
{
    std::vector<std::string> result;
    for (int i = 0; i < display.getNumBlocks(); ++i)
        result.push_back (describeBlock (*display.getBlock (i)));
    return result;
}

/** Every address that would have gone to the browser, while it lives. */
struct LinkRecorder
{
    std::vector<juce::String> opened;
    MarkupLinkOpener::ScopedOverride scope { [this] (const juce::String& address) { opened.push_back (address); } };
};

/** A mouse event on the component at the position (its own coordinates), for a press made at downAt. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downAt = {})
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             {},
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             juce::Time(),
             downAt,
             juce::Time(),
             1,
             false };
}

/** A press at from and a release at to, on the component. */
inline void clickWithMove (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    component.mouseDown (mouseAt (component, from, from));
    component.mouseUp (mouseAt (component, to, from));
}
} // namespace kestrune::test
