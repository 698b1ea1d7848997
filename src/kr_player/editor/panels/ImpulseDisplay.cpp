/*
 * Styles the impulse rows and numbers the chooser menu's items in blocks of a thousand ids per
 * group. addGroup hands out the ids and keys the path maps by them, while previousGroupItem and
 * nextGroupItem step between groups by arithmetic on the same ids. A change to the numbering
 * therefore has to be made in all three.
 */
#include "ImpulseDisplay.h"

#include "DisplayTypeface.h"

namespace ImpulseDisplay
{
namespace
{
const juce::Colour displayColour { 0xff956a53 };
}

void styleRows (std::initializer_list<juce::Label*> captions, std::initializer_list<juce::Label*> values,
                std::initializer_list<juce::Label*> previousArrows, std::initializer_list<juce::Label*> nextArrows)
{
    for (const auto& group : { captions, values, previousArrows, nextArrows })
        for (auto* label : group)
            label->setColour (juce::Label::textColourId, displayColour);

    for (const auto& group : { captions, values })
        for (auto* label : group)
            label->setJustificationType (juce::Justification::left);

    for (auto* label : values)
        label->setMinimumHorizontalScale (0.95f);
    for (auto* arrow : previousArrows)
        arrow->setText ("<", juce::dontSendNotification);
    for (auto* arrow : nextArrows)
        arrow->setText (">", juce::dontSendNotification);

    for (const auto& group : { captions, values, previousArrows, nextArrows })
        for (auto* label : group)
            label->setFont (getDisplayFont (18.0f));
}

void setRowFont (std::initializer_list<juce::Label*> labels, float height)
{
    const auto font = getDisplayFont (height);
    for (auto* label : labels)
        label->setFont (font);
}

int addGroup (juce::PopupMenu& submenu, int group, const std::set<std::string>& items,
              const std::function<std::string (const std::string&)>& pathOf,
              const std::function<bool (const std::string&)>& isCurrent, std::map<int, std::string>& paths,
              std::map<int, std::string>& previousPaths, std::map<int, std::string>& nextPaths)
{
    auto ticked = -1;
    int k = 0;

    for (auto item = items.begin(); item != items.end(); ++item, ++k)
    {
        // The fourth item (k = 3) of group 2 gets 1001 + 2000 + 3 = 3004.
        const auto id = 1001 + 1000 * group + k;
        const auto current = isCurrent (*item);
        submenu.addItem (id, juce::String::fromUTF8 (item->c_str()), true, current);

        if (current)
            ticked = id;

        // The ends wrap round, and a single item is its own neighbour on both sides. std::prev of
        // end() is valid here because the loop body runs only for a non-empty set.
        const auto previous = item == items.begin() ? std::prev (items.end()) : std::prev (item);
        const auto next = std::next (item) == items.end() ? items.begin() : std::next (item);
        paths[id] = pathOf (*item);
        previousPaths[id] = pathOf (*previous);
        nextPaths[id] = pathOf (*next);
    }

    return ticked;
}

int previousGroupItem (int selectedId, int numGroups)
{
    // Dividing an id by 1000 gives the group's number counted from one. With three groups, 3004
    // leads to 2001 and 1005 wraps to 3001; 0, for no selection, gives -999.
    return selectedId >= 1000 && selectedId < 2000 ? numGroups * 1000 + 1 : (selectedId / 1000 - 1) * 1000 + 1;
}

int nextGroupItem (int selectedId, int numGroups)
{
    const auto group = selectedId / 1000;
    // With three groups, 2005 leads to 3001, 3004 wraps to 1001, and 0 gives 1001.
    return group == numGroups ? 1001 : group * 1000 + 1001;
}
} // namespace ImpulseDisplay
