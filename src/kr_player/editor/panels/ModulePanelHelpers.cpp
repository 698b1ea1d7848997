/*
 * Gathers what the module panels have in common: scaling levels for meters, reading and writing
 * session flags and parameters with fallbacks, keeping selectors in step with parameters, and
 * setting up and placing widgets. The functions keep no state of their own; they work on the
 * processor, the widgets or the resize helper passed in. Reads that find no suitable value return
 * a default and writes to an unknown parameter do nothing, so callers need not check first.
 * SelectorFollower is the exception in holding state, as it remembers the last id it put in its
 * box.
 */
#include "ModulePanelHelpers.h"

#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace ModulePanelHelpers
{
// Maps -30 dB to 0 and 0 dB to 1: a level of 0.1 is -20 dB and gives 10 / 30 = 0.33. Silence ends
// at 0, and levels above 0 dB give more than 1.
float levelMeterValue (double linear) noexcept
{
    const auto decibels = 20.0 * std::log10 (linear);
    // A negative or NaN input ends up here. It has to be caught before std::max, which would hand
    // a NaN first argument straight through.
    if (std::isnan (decibels))
        return 0.0f;
    return static_cast<float> ((std::max (decibels, -30.0) + 30.0) / 30.0);
}

// Grows with the reduction: a gain of 1 gives 0, 0.5 (about -6 dB) gives 0.2, and -30 dB or less
// gives 1. Gains above 1 are clamped and read as no reduction, as does NaN.
float gainReductionMeterValue (double gain) noexcept
{
    const auto decibels = 20.0 * std::log10 (gain);
    if (std::isnan (decibels))
        return 0.0f;
    return static_cast<float> (1.0 + (std::clamp (decibels, -30.0, 0.0) + 30.0) / -30.0);
}

// The same condition under which ModuleMetersAndLevels gives its second output column the right
// channel's tracker.
bool metersBothChannels (const KestruneProfilerAudioProcessor& processor)
{
    return processor.getTotalNumOutputChannels() >= 2 && processor.getRouting() != 0;
}

bool readSessionFlag (const KestruneProfilerAudioProcessor& processor, const std::string& key, bool fallback)
{
    const auto& value = processor.getSessionMetadata (key);
    // A stored value of another type, such as a number, yields the fallback and is not converted.
    return value.is_boolean() ? value.get<bool>() : fallback;
}

void writeSessionFlags (KestruneProfilerAudioProcessor& processor,
                        std::initializer_list<std::pair<const char*, bool>> flags)
{
    for (const auto& [key, value] : flags)
        processor.setSessionMetadata (key, value);
}

double readAttributeNumber (const KestruneProfilerAudioProcessor& processor, const std::string& key, double fallback)
{
    const auto& value = processor.getProgramAttribute (key);
    // Text that merely looks like a number is not parsed; it yields the fallback.
    return value.is_number() ? value.get<double>() : fallback;
}

namespace
{
// Returns null for a negative index or one past the end. The three functions below rely on this as
// their only range check.
juce::AudioProcessorParameter* findParameter (const KestruneProfilerAudioProcessor& processor, int index)
{
    const auto& parameters = processor.getParameters();
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}
} // namespace

// A missing parameter reads 0, which a caller cannot tell from a parameter at its minimum.
float parameterValue (const KestruneProfilerAudioProcessor& processor, int index)
{
    const auto* parameter = findParameter (processor, index);
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

// The value is normalised, 0 to 1. The begin and end calls let the host record the change as one
// complete user action, so they must stay paired around it.
void setParameterAsGesture (KestruneProfilerAudioProcessor& processor, int index, float value)
{
    if (auto* parameter = findParameter (processor, index))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
}

// Opens no gesture of its own: a caller making several changes in one drag has to bracket them
// itself.
void setParameterNotifyingHost (KestruneProfilerAudioProcessor& processor, int index, float value)
{
    if (auto* parameter = findParameter (processor, index))
        parameter->setValueNotifyingHost (value);
}

AnalyserView AnalyserView::read (const KestruneProfilerAudioProcessor& processor)
{
    // Passed by position, so the order must follow the fields of AnalyserView. With no flags
    // stored, the spectrum and the limiter view are on and the other two off.
    return { readSessionFlag (processor, "ShowSpectrum", true),
             readSessionFlag (processor, "WaveformViewIsLimiter", true),
             readSessionFlag (processor, "WaveformViewIsClipper", false),
             readSessionFlag (processor, "WaveformViewIsGate", false) };
}

// Gives the middle of each half of the range for a selector of two items: 0.25 for index 0 and
// 0.75 for index 1. Small rounding of the parameter therefore cannot tip it into the other item.
float selectorValueForIndex (int itemIndex) noexcept
{
    return static_cast<float> (itemIndex) * 0.5f + 0.25f;
}

// The inverse of selectorValueForIndex: values below 0.5 give 0, the rest 1. The clamp is needed
// at 1.0, where the floor alone would give 2.
int selectorIndexForValue (float value) noexcept
{
    return std::clamp (static_cast<int> (std::floor (2.0f * value)), 0, 1);
}

void SelectorFollower::follow (float parameterValue)
{
    followIndex (selectorIndexForValue (parameterValue));
}

void SelectorFollower::followIndex (int itemIndex)
{
    // A choice still pending must not be overwritten by the parameter's earlier value.
    if (hasPendingChoice())
        return;

    // Silent, so that following the parameter does not come back as a new choice by the user. An
    // index outside the list has id 0 in JUCE, which clears the selection.
    box.setSelectedId (box.getItemId (itemIndex), juce::dontSendNotification);
    // Read back from the box so that seenId matches what it really holds.
    seenId = box.getSelectedId();
}

std::vector<std::string> splitAtBars (const std::string& text)
{
    // Starts with one empty piece, so back() is valid from the first character and empty text
    // yields one empty piece. Empty parts are kept: "a||b" gives "a", "" and "b".
    std::vector<std::string> pieces { {} };

    for (const auto c : text)
    {
        if (c == '|')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }

    return pieces;
}

void setUpModelChooser (Sorvik::juce_ext::ComboBoxWithButton& chooser, juce::Component& panel,
                        std::function<void()> rebuild, std::function<void (int)> choose)
{
    chooser.button.getProperties().set ("TextButtonDoNotBreakTextInLines", true);
    chooser.button.getProperties().set ("TextButtonSpecialFont", "true");
    chooser.onButtonClick = std::move (rebuild);
    // The chooser is captured by reference in a callback it owns itself, so the reference lasts as
    // long as the callback. The id is fetched when the selection changes and is 0 if nothing is
    // selected.
    chooser.onSelectionChange = [&chooser, choose = std::move (choose)] { choose (chooser.comboBox.getSelectedId()); };
    chooser.setSize (52, 24);
    panel.addAndMakeVisible (chooser);
}

// Sets the colour for both toggle states, so the text looks the same in either. The tooltip
// repeats the text in full.
void showChooserText (juce::TextButton& button, const juce::String& text, juce::Colour colour)
{
    button.setColour (juce::TextButton::textColourOffId, colour);
    button.setColour (juce::TextButton::textColourOnId, colour);

    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }

    button.setTooltip (text);
}

void openTraceBrowser (juce::Component& panel, int traceTypeMode, bool loadIntoSecondCompressor,
                       const std::string& selectedFolder, const std::string& selectedName)
{
    // The browsers belong to the editor, which is found by walking up the parents. A panel not yet
    // placed inside an editor opens nothing.
    auto* editor = panel.findParentComponentOfClass<KestruneProfilerAudioProcessorEditor>();

    if (editor == nullptr)
        return;

    auto& traces = editor->traceBrowser;
    traces.loadIntoSecondCompressor = loadIntoSecondCompressor;

    // Filtering again drops the selection, so it is done only when the type of trace really
    // changes.
    if (traces.traceTypeMode != traceTypeMode)
    {
        traces.traceTypeMode = traceTypeMode;
        traces.applyFilters (BrowserTableComponent::refreshLastClicked | BrowserTableComponent::dropSelections);
    }

    traces.setVisible (true);
    editor->packBrowser.setVisible (false);
    editor->userPresetBrowser.setVisible (false);
    editor->favouritesBrowser.setVisible (false);
    // Has to follow the filtering above, which would otherwise discard the selection made here.
    traces.selectTrace (juce::String::fromUTF8 (selectedFolder.c_str()), juce::String::fromUTF8 (selectedName.c_str()),
                        true);
}

Sorvik::juce_ext::VectorVerticalMeter makeMeter (int steps)
{
    return Sorvik::juce_ext::VectorVerticalMeter (juce::Colours::transparentBlack, steps, {});
}

void setUpMeter (Sorvik::juce_ext::VectorVerticalMeter& meter, bool fillsFromTop)
{
    meter.overRangeColour = juce::Colours::red;
    // Filling from the top suits gainReductionMeterValue, which is 0 at no reduction and grows as
    // the gain falls.
    meter.topDown = fillsFromTop;
    meter.setEnabled (false);
}

void pairValueLabel (Sorvik::juce_ext::FilmStripKnob& knob, Sorvik::juce_ext::KnobListeningValueLabel& label,
                     const ValueText& text)
{
    // The link goes both ways: the knob knows its label, and the label follows the knob's value.
    knob.setValueLabel (&label);
    label.linkSlider (&knob);
    label.setTextToValueMapper ({ text.curve, text.decimals, text.unit, text.minimum, text.maximum });
}

void styleAlwaysVisibleValueLabel (Sorvik::juce_ext::KnobListeningValueLabel& label)
{
    label.setFontWithHeightProportion (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldTypeface()),
                                       0.5208333f);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textColourId, juce::Colour (valueTextColour));
    label.setAlwaysVisible (true);
}

void placeHeader (Sorvik::juce_ext::ComponentResizeHelper& resize, juce::Component& statusButton,
                  juce::Component& title, int titleX)
{
    // The status button shrinks by its transform, while the title is given a design size. Both are
    // centred on y 25.
    statusButton.setTransform (juce::AffineTransform::scale (0.2f));
    resize.setBounds (statusButton, 20, 25);
    resize.setSize (title, 132, 36);
    resize.setBounds (title, titleX, 25);
}

void placeKnob (Sorvik::juce_ext::ComponentResizeHelper& resize, const KnobPlacement& place)
{
    place.knob.setTransform (juce::AffineTransform::scale (0.4693f));
    resize.setBounds (place.knob, place.knobCentre.x, place.knobCentre.y);
    // The value label keeps its 64 by 24 pixels at any scale and only its centre moves, whereas
    // the knob and the caption go through the resize helper.
    placeUnscaled (place.value, 64, 24, place.valueCentre.x, place.valueCentre.y, resize.getScale());
    resize.setSize (place.caption, place.captionWidth, 24);
    resize.setBounds (place.caption, place.captionCentre.x, place.captionCentre.y);
}

void placeSelector (Sorvik::juce_ext::ComponentResizeHelper& resize, juce::ComboBox& selector, juce::Button& button,
                    juce::Point<int> centre)
{
    // Both get the same bounds, so the button covers the selector exactly or takes its place.
    for (juce::Component* c : { static_cast<juce::Component*> (&selector), static_cast<juce::Component*> (&button) })
    {
        resize.setSize (*c, 52, 24);
        resize.setBounds (*c, centre.x, centre.y);
    }
}

void placeUnscaled (juce::Component& child, int width, int height, int designX, int designY, double scale)
{
    // The size comes first, because setCentrePosition works out the top left corner from the
    // current size. With a scale of 1.5, a design x of 113 becomes 169.5 and is rounded to 170.
    child.setSize (width, height);
    child.setCentrePosition (static_cast<int> (std::lround (designX * scale)),
                             static_cast<int> (std::lround (designY * scale)));
}
} // namespace ModulePanelHelpers
