#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <string>

/**
    What the delay's and the reverb's impulse displays share: the look of their segment rows, and the chooser
    menu's ids. The item of the k-th impulse of group g (a delay unit, a reverb category) has the id
    1001 + 1000 g + k, so a group holds at most 999.
*/
namespace ImpulseDisplay
{
/** Sets the segment face and the accent on every row label and arrow, left-justifies the captions and values
    and lets the values squeeze a little; the arrows read "<" and ">". */
void styleRows (std::initializer_list<juce::Label*> captions, std::initializer_list<juce::Label*> values,
                std::initializer_list<juce::Label*> previousArrows, std::initializer_list<juce::Label*> nextArrows);

/** The segment face at the height, on every label. */
void setRowFont (std::initializer_list<juce::Label*> labels, float height);

/** Adds group g's items to the submenu, ticking those for which isCurrent holds, and records each id's own,
    previous and next path (cyclic within the group; the maps are assigned by key and never cleared). Returns
    the id of the last ticked item, or -1. */
int addGroup (juce::PopupMenu& submenu, int group, const std::set<std::string>& items,
              const std::function<std::string (const std::string&)>& pathOf,
              const std::function<bool (const std::string&)>& isCurrent, std::map<int, std::string>& paths,
              std::map<int, std::string>& previousPaths, std::map<int, std::string>& nextPaths);

/** The first item of the group before the selected one's (from the first group, of the last); names no item
    when nothing is selected. */
int previousGroupItem (int selectedId, int numGroups);

/** The first item of the group after the selected one's (from the last group, or with nothing selected, of
    the first). */
int nextGroupItem (int selectedId, int numGroups);

/** Runs the menu's click callback (it rebuilds the menu), then opens the popup without running it again. */
template <typename Menu>
void openMenu (Menu& menu)
{
    if (menu.onClick)
        menu.onClick();
    menu.juce::ComboBox::showPopup();
}
} // namespace ImpulseDisplay
