/*
 * Turns a chatbot reply into the bubbles to show. A reply that is no answer gives one fixed text,
 * and an answer without a block gives one bubble of its text. Otherwise the text is split around
 * the block, the block is parsed as JSON, and the presets that hasPreset confirms go into a list
 * bubble between the two text parts.
 */
#include "ChatAnswerBubbles.h"

#include "core/codecs/JsonNestingLimit.h"

#include <nlohmann/json.hpp>

namespace
{
std::string textOf (const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : (value.is_null() ? std::string() : value.dump());
}
} // namespace

ChatAnswerBubbles::Bubble ChatAnswerBubbles::textBubble (const juce::String& text, bool showName, bool keepLineBreaks)
{
    Bubble bubble;
    bubble.text = keepLineBreaks ? text : ChatbotRequest::removeLineBreaks (text);
    bubble.showName = showName;
    return bubble;
}

std::vector<ChatAnswerBubbles::Bubble> ChatAnswerBubbles::of (const ChatbotReply& reply, const HasPreset& hasPreset)
{
    if (reply.kind != ChatbotReply::Kind::answer)
        return { textBubble (timedOutText, true, false) };

    const auto& text = reply.text;
    if (! reply.hasBlock())
        return { textBubble (text, true, text.contains ("1. ")) };

    std::vector<Bubble> bubbles;
    // If the block isn't found word for word, the whole text counts as the part before it and
    // nothing follows.
    const auto at = text.indexOf (reply.block);
    auto before = at < 0 ? text : text.substring (0, at);
    const auto after = at < 0 ? juce::String() : text.substring (at + reply.block.length());

    if (const auto fence = before.indexOf ("```json"); fence >= 0)
        before = before.substring (0, fence);
    if (before.isNotEmpty())
        bubbles.push_back (textBubble (before, true, before.contains ("1. ")));

    const auto document = Sorvik::JsonNestingLimit::parseDocument (reply.block.toStdString());
    // A single object becomes a list of one; text that can't be parsed becomes a null item, which
    // the loop skips.
    std::vector<nlohmann::json> items;
    if (document.is_array())
        items.assign (document.begin(), document.end());
    else
        items.push_back (document.is_discarded() ? nlohmann::json() : document);

    if (! items.empty())
    {
        Bubble list;
        list.isList = true;
        for (const auto& item : items)
        {
            if (! item.is_object() || ! item.contains ("name"))
                continue;

            const auto name = textOf (item["name"]);
            const auto fullName = item.contains ("full_name") ? textOf (item["full_name"]) : std::string();
            // The pack is what stands before the first " - ": "Drums - Punchy Kick" gives "Drums".
            // Without a dash it is the whole full name.
            const auto dash = fullName.find (" - ");
            const auto pack = dash == std::string::npos ? fullName : fullName.substr (0, dash);

            if (hasPreset (pack, name))
            {
                // The three grow together, so entry i of names, entry i of packs and bullet line i
                // belong to one preset.
                list.names.add (juce::String::fromUTF8 (name.c_str()));
                list.packs.add (juce::String::fromUTF8 (pack.c_str()));
                list.text << juce::String::fromUTF8 ("\xe2\x80\xa2") << "\n";
            }
        }
        bubbles.push_back (std::move (list));
    }

    // The closing fence and the line break before it; a block that leaves less behind it has no closing text.
    if (after.length() > 4)
        bubbles.push_back (textBubble (after.substring (4), false, false));

    return bubbles;
}
