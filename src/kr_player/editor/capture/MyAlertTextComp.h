#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One more line of text inside an alert window: read-only, centred, wrapped, on no background, in the alerts'
    message font and the alert's text colour. */
class MyAlertTextComp final : public juce::TextEditor
{
public:
    MyAlertTextComp (const juce::String& text, juce::AlertWindow& alert);
    ~MyAlertTextComp() override;

    /** 2 · √(font height × the text's width), in whole pixels. */
    int getPreferredWidth() const;
};
