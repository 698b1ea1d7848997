#pragma once

#include "core/parameters/ParameterTextToValueMapper.h"
#include "extensions/juce/ComponentResizeHelper.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/VectorVerticalMeter.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class KestruneProfilerAudioProcessor;

/** What the module panels share: meter scales, stored settings read safely, parameter writes and the look
    of their value labels and meters. Message thread only. */
namespace ModulePanelHelpers
{
/** Title colours: the analyser follows this module, or not. */
constexpr juce::uint32 followedTitleColour = 0xfff7953a;
constexpr juce::uint32 titleColour = 0xff9f9fa2;
/** Text colour of the always-visible value labels. */
constexpr juce::uint32 valueTextColour = 0xff956a53;

/** A linear level over a 30 dB scale: -30 dBFS and below (and NaN) 0, 0 dBFS 1, louder above 1. */
float levelMeterValue (double linear) noexcept;
/** A linear gain as reduction over 30 dB drawn from the top: 1 (or more, or NaN) 0, -30 dB and below 1. */
float gainReductionMeterValue (double gain) noexcept;

/** Right meters show the right channel: at least two output channels and a routing other than mono. */
bool metersBothChannels (const KestruneProfilerAudioProcessor& processor);

/** A session value as a boolean; anything but a boolean (damaged host state) reads as the default. */
bool readSessionFlag (const KestruneProfilerAudioProcessor& processor, const std::string& key, bool fallback);
/** Writes session booleans in the order given. */
void writeSessionFlags (KestruneProfilerAudioProcessor& processor,
                        std::initializer_list<std::pair<const char*, bool>> flags);
/** A program attribute as a number; anything but a number reads as the default. */
double readAttributeNumber (const KestruneProfilerAudioProcessor& processor, const std::string& key, double fallback);

/** The host parameter's normalised value; 0 for an index the processor does not have. */
float parameterValue (const KestruneProfilerAudioProcessor& processor, int index);
/** Sets the host parameter inside one change gesture. */
void setParameterAsGesture (KestruneProfilerAudioProcessor& processor, int index, float value);
/** Sets the host parameter and tells the host, without a gesture. */
void setParameterNotifyingHost (KestruneProfilerAudioProcessor& processor, int index, float value);

/** The state the analyser's view selection is in. */
struct AnalyserView
{
    bool showSpectrum, limiter, clipper, gate;
    static AnalyserView read (const KestruneProfilerAudioProcessor& processor);
};

/** Two-item selectors drive their parameter with 0.25 for the first item and 0.75 for the second. */
float selectorValueForIndex (int itemIndex) noexcept;
/** The item a parameter value selects: min (floor (2 v), 1), never below 0. */
int selectorIndexForValue (float value) noexcept;

/**
    Keeps a selector in step with its parameter without losing a user's pick: combo boxes tell their listeners
    of a pick asynchronously, so until the panel's change callback has seen it, a refresh must not select the
    parameter's older value over it.
*/
class SelectorFollower
{
public:
    explicit SelectorFollower (juce::ComboBox& box)
        : box (box)
    {
    }
    /** A pick the change callback has not seen yet. */
    bool hasPendingChoice() const
    {
        return box.getSelectedId() != seenId;
    }
    /** From the change callback: the pick is now the panel's. */
    void choiceSeen()
    {
        seenId = box.getSelectedId();
    }
    /** Selects the item for the parameter value, silently, unless a pick is pending. */
    void follow (float parameterValue);
    /** Selects the item at that index (none when there is no such item), silently, unless a pick is pending. */
    void followIndex (int itemIndex);

private:
    juce::ComboBox& box;
    int seenId = 0;
};

/** A model reference's fields between its bars, empty ones kept ("Ref|bank|preset" gives three). */
std::vector<std::string> splitAtBars (const std::string& text);

/** A model chooser as the preamp and compressor panels have it: its button's look, a click fills the menu
    (rebuild), a pick applies the chosen id (choose); shown at 52 x 24. */
void setUpModelChooser (Sorvik::juce_ext::ComboBoxWithButton& chooser, juce::Component& panel,
                        std::function<void()> rebuild, std::function<void (int)> choose);

/** A model chooser's button: its text (repainted only when it changes), tooltip and text colour. */
void showChooserText (juce::TextButton& button, const juce::String& text, juce::Colour colour);

/** From a panel inside the editor: shows the trace browser in that kind mode (filtering again when the mode
    changes) for that compressor slot, hides the other browsers, clears the search and filters and selects the
    folder's trace there. Outside the editor it does nothing. */
void openTraceBrowser (juce::Component& panel, int traceTypeMode, bool loadIntoSecondCompressor,
                       const std::string& selectedFolder, const std::string& selectedName);

/** A meter of that many steps on a transparent background, without a name. */
Sorvik::juce_ext::VectorVerticalMeter makeMeter (int steps);

/** Transparent background, red over range, disabled (it takes no mouse input), filling from the top or not. */
void setUpMeter (Sorvik::juce_ext::VectorVerticalMeter& meter, bool fillsFromTop);

/** How a value label prints: a mapper's curve, decimals, unit and range. */
struct ValueText
{
    int curve, decimals;
    const char* unit;
    float minimum, maximum;
};

/** The knob keeps the label, the label listens to the knob and formats through the mapper. */
void pairValueLabel (Sorvik::juce_ext::FilmStripKnob& knob, Sorvik::juce_ext::KnobListeningValueLabel& label,
                     const ValueText& text);
/** The always-visible look: Inter SemiBold at 0.5208333 of the height, centred, the value text colour on
    nothing. */
void styleAlwaysVisibleValueLabel (Sorvik::juce_ext::KnobListeningValueLabel& label);

/** The on/off switch at a fifth of its frame, centred at (20, 25), and the title of 132 x 36 at (titleX, 25). */
void placeHeader (Sorvik::juce_ext::ComponentResizeHelper& resize, juce::Component& statusButton,
                  juce::Component& title, int titleX);

/** A knob at its scale with its caption, both through the resize helper, and its value label of 64 x 24
    pixels outside it. */
struct KnobPlacement
{
    Sorvik::juce_ext::FilmStripKnob& knob;
    Sorvik::juce_ext::KnobListeningValueLabel& value;
    juce::Component& caption;
    int captionWidth;
    juce::Point<int> knobCentre, valueCentre, captionCentre;
};
void placeKnob (Sorvik::juce_ext::ComponentResizeHelper& resize, const KnobPlacement& place);

/** A transparent selector and the text button over it, both of the same design size and centre. */
void placeSelector (Sorvik::juce_ext::ComponentResizeHelper& resize, juce::ComboBox& selector, juce::Button& button,
                    juce::Point<int> centre);

/** A child outside the resize helper: its pixel size, centred at the design point times the panel's scale,
    to the nearest pixel (halves away from zero). */
void placeUnscaled (juce::Component& child, int width, int height, int designX, int designY, double scale);
} // namespace ModulePanelHelpers
