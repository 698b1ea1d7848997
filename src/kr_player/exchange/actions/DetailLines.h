#pragma once

#include <string>

/** Normalises an item's details text in place: it ends with a line feed, and every line whose value is empty
    (a label, ": " and the line feed) is dropped. An empty text stays empty. */
void formatDetailLines (std::string& text);

/** The lines of a details text once one trailing line feed is taken off: the line
    feeds left plus one when the text is then at least two characters long. An empty text has none. */
int countDetailLines (std::string text);
