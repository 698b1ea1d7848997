/*
 * Chooses which of two full-size views is seen and keeps the choice in the processor's session
 * metadata, not in members. A pick in the invisible combo box writes the session keys, and
 * updateViewSelection reads them back, corrects them against the modules that are on and updates
 * the label, button and EQ controls. refreshState hands a new sample rate to the views, repeats
 * that correction and only then switches their visibility. Three flags carry the EQs' availability
 * between passes, so a pass can tell an EQ that has just come or gone.
 */
#include "AudioAnalyzerComponent.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

namespace
{
// One selector entry: its text, the index of the module's on/off host parameter and the program
// attribute that holds its place in the chain.
struct Source
{
    const char* text;
    int statusParameter;
    const char* positionKey;
};

// Items 1 to 6 of the selector.
const Source sources[] = { { "EQ 1", 1, "ModulePositionEq1" },          { "EQ 2", 7, "ModulePositionEq2" },
                           { "EQ 3", 144, "ModulePositionEq3" },        { "Limiter", 12, "ModulePositionLimiter" },
                           { "Clipper", 140, "ModulePositionClipper" }, { "Gate", 226, "ModulePositionGate" } };

// Ids start at 1, since juce::ComboBox keeps 0 for no selection, and follow the order of the
// table: limiterId 4 is sources[3].
constexpr int limiterId = 4, clipperId = 5, gateId = 6;

// Session values of another JSON type than the system writes read as their defaults.
bool readBool (const KestruneProfilerAudioProcessor& p, const char* key, bool fallback)
{
    const auto& value = p.getSessionMetadata (key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

int readInteger (const KestruneProfilerAudioProcessor& p, const char* key, int fallback)
{
    const auto& value = p.getSessionMetadata (key);
    return value.is_number_integer() ? value.get<int>() : fallback;
}

int nearest (double v)
{
    return static_cast<int> (std::nearbyint (v));
}
} // namespace

AudioAnalyzerComponent::AudioAnalyzerComponent (KestruneProfilerAudioProcessor& p, const std::string& identifier)
    : Sorvik::juce_ext::AudioApplicationEditor (p, identifier)
    , processor (p)
    , waveformView (p)
    , spectrumView (p)
    , sourceButton (Sorvik::juce_ext::CustomImageCache::getImage ("ButtonEQSelect.png"), false, {})
{
    waveformView.setSize (1154, 438);
    spectrumView.setSize (1154, 438);
    addAndMakeVisible (waveformView);
    addChildComponent (spectrumView);
    addAndMakeVisible (sourceButton);
    addAndMakeVisible (sourceLabel);
    addAndMakeVisible (sourceBox);

    // The label lies over the button, so clicks must fall through it to open the list.
    sourceLabel.setInterceptsMouseClicks (false, false);
    sourceLabel.setJustificationType (juce::Justification::centred);
    sourceLabel.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 0.21f);
    sourceLabel.setMinimumHorizontalScale (1.0f);
    sourceLabel.toFront (false);

    for (int id = 1; id <= 6; ++id)
        sourceBox.addItem (sources[id - 1].text, id);
    sourceBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff13161b));
    // Fully transparent: the box only supplies the items and the popup, while the button and label
    // are what is seen.
    sourceBox.setAlpha (0.0f);
    sourceBox.onChange = [this] { sourceChosen(); };

    // A click must not flip the toggle state, because updateViewSelection uses it to show whether
    // the chosen source is available.
    sourceButton.setClickingTogglesState (false);
    sourceButton.setToggleState (true, juce::dontSendNotification);
    sourceButton.onClick = [this] { sourceBox.showPopup(); };

    updateViewSelection();
    setDesignSize (1154, 438);
}

AudioAnalyzerComponent::~AudioAnalyzerComponent()
{
    stopTimer();
}

void AudioAnalyzerComponent::paint (juce::Graphics&)
{
}

void AudioAnalyzerComponent::setSampleRate (float rate)
{
    // Any thread, any value: only a real rate is kept, and the views take it on the message thread.
    if (std::isfinite (rate) && rate > 0.0f)
        sampleRate.store (rate);
}

void AudioAnalyzerComponent::setBlockSize (int size)
{
    blockSize = size;
}

// A missing parameter, a value below 0.5, a position of 0 or a position of another JSON type each
// make the source unavailable.
bool AudioAnalyzerComponent::isSourceAvailable (int id) const
{
    if (id < 1 || id > 6)
        return false;

    const auto& source = sources[id - 1];
    const auto* status = processor.getHostParameter (source.statusParameter);
    const auto& position = processor.getProgramAttribute (source.positionKey);
    return status != nullptr && status->getValue() >= 0.5f && position.is_number_integer() && position.get<int>() > 0;
}

void AudioAnalyzerComponent::selectWaveformModule (int id)
{
    processor.setSessionMetadata ("WaveformViewIsLimiter", id == limiterId);
    processor.setSessionMetadata ("WaveformViewIsClipper", id == clipperId);
    processor.setSessionMetadata ("WaveformViewIsGate", id == gateId);
}

void AudioAnalyzerComponent::updateViewSelection()
{
    auto showSpectrum = readBool (processor, "ShowSpectrum", true);
    auto eq = readInteger (processor, "AnalyzerEqControlIsMaster", 1);
    // Reads the session anew at each call, so it sees what selectWaveformModule has just written.
    // The limiter flag wins, then the gate's, and the clipper is what remains.
    const auto waveformModule = [this]
    {
        if (readBool (processor, "WaveformViewIsLimiter", true))
            return limiterId;
        return readBool (processor, "WaveformViewIsGate", false) ? gateId : clipperId;
    };
    const bool available[7] = { false,
                                isSourceAvailable (1),
                                isSourceAvailable (2),
                                isSourceAvailable (3),
                                isSourceAvailable (limiterId),
                                isSourceAvailable (clipperId),
                                isSourceAvailable (gateId) };
    const bool wasAvailable[3] = { eq1WasAvailable, eq2WasAvailable, eq3WasAvailable };
    // Writes only on a change, or to replace a stored value that is not a boolean.
    const auto setShowSpectrum = [&] (bool show)
    {
        if (showSpectrum != show || ! processor.getSessionMetadata ("ShowSpectrum").is_boolean())
            processor.setSessionMetadata ("ShowSpectrum", show);
        showSpectrum = show;
    };
    const auto setEq = [&] (int k)
    {
        if (eq != k)
            processor.setSessionMetadata ("AnalyzerEqControlIsMaster", k);
        eq = k;
    };
    const auto firstAvailableEq = [&]
    {
        for (int k = 0; k < 3; ++k)
            if (available[k + 1])
                return k;
        return -1;
    };

    // An EQ that has just become available comes up at once.
    for (int k = 0; k < 3; ++k)
        if (available[k + 1] && ! wasAvailable[k])
        {
            // The lowest new EQ wins: if EQ 1 and EQ 3 appear together, k is 0 and EQ 1 is shown.
            // The flags start false, so an EQ that is already on at construction counts as new
            // too.
            setShowSpectrum (true);
            setEq (k);
            break;
        }

    // The shown EQ went away: another EQ, else the history of a dynamics module.
    if (showSpectrum && eq >= 0 && eq <= 2 && ! available[eq + 1] && wasAvailable[eq])
    {
        if (const auto k = firstAvailableEq(); k >= 0)
        {
            setEq (k);
        }
        else if (available[limiterId] || available[clipperId] || available[gateId])
        {
            // No EQ is left, so the history takes over, with the limiter preferred when it is on.
            setShowSpectrum (false);
            if (available[limiterId] && waveformModule() != limiterId)
                selectWaveformModule (limiterId);
        }
    }

    for (int id = 1; id <= 6; ++id)
        sourceBox.setItemEnabled (id, available[id]);

    const auto spectrumAtStart = showSpectrum;
    auto chosen = 0;

    if (showSpectrum && eq >= 0 && eq <= 2 && available[eq + 1])
    {
        chosen = eq + 1;
    }
    else if (showSpectrum)
    {
        chosen = eq >= 0 && eq <= 2 ? eq + 1 : 0;

        // The stored EQ is not available, so the first available of limiter, clipper and gate, in
        // that order, takes over.
        for (const auto id : { limiterId, clipperId, gateId })
            if (available[id])
            {
                setShowSpectrum (false);
                selectWaveformModule (id);
                chosen = id;
                break;
            }
    }
    else
    {
        chosen = waveformModule();

        // A missing limiter gives way to the clipper first, then to the gate; with neither on, the
        // choice stays and is only greyed.
        if (chosen == limiterId && ! available[limiterId])
        {
            if (available[clipperId])
                selectWaveformModule (chosen = clipperId);
            else if (available[gateId])
                selectWaveformModule (chosen = gateId);
        }
        else if (chosen != limiterId && ! available[clipperId] && ! available[gateId] && available[limiterId])
        {
            selectWaveformModule (chosen = limiterId);
        }
    }

    // Silent, because a notification would call sourceChosen, which calls this method again.
    if (chosen != 0 && chosen != sourceBox.getSelectedId())
        sourceBox.setSelectedId (chosen, juce::dontSendNotification);

    const auto chosenAvailable = chosen != 0 && available[chosen];
    sourceLabel.setText (chosen == 0 ? "VIEW" : sources[chosen - 1].text, juce::dontSendNotification);
    sourceLabel.setColour (juce::Label::textColourId, juce::Colour (chosenAvailable ? 0xff956a53 : 0xff9f9fa2));
    sourceButton.setToggleState (chosenAvailable, juce::dontSendNotification);

    if (spectrumAtStart)
        spectrumView.updateEqSelection();
    else
        spectrumView.setEqControlsVisible (false);

    eq1WasAvailable = available[1];
    eq2WasAvailable = available[2];
    eq3WasAvailable = available[3];
}

void AudioAnalyzerComponent::sourceChosen()
{
    const auto id = sourceBox.getSelectedId();

    if (id >= 1 && id <= 3)
    {
        processor.setSessionMetadata ("ShowSpectrum", true);
        processor.setSessionMetadata ("AnalyzerEqControlIsMaster", id - 1);
        updateViewSelection();
        spectrumView.updateEqSelection();
        return;
    }

    if (id >= limiterId && id <= gateId)
    {
        processor.setSessionMetadata ("ShowSpectrum", false);
        selectWaveformModule (id);
    }

    updateViewSelection();
}

void AudioAnalyzerComponent::refreshState()
{
    // Compared with the last applied rate, so the views are not set up again at every refresh for
    // the same value.
    if (const auto rate = sampleRate.load(); rate > 0.0f && rate != appliedSampleRate)
    {
        appliedSampleRate = rate;
        waveformView.setSampleRate (rate);
        spectrumView.setSampleRate (rate);
    }

    updateViewSelection();
    // Read after updateViewSelection, which may just have changed the key. One flag drives both
    // views, so exactly one is made visible.
    const auto showSpectrum = readBool (processor, "ShowSpectrum", true);
    waveformView.setVisible (! showSpectrum);
    spectrumView.setVisible (showSpectrum);
}

void AudioAnalyzerComponent::layoutComponents()
{
    const auto w = static_cast<double> (getWidth());
    const auto h = static_cast<double> (getHeight());
    // Proportions of the design size: at 1154 x 438 the button comes out at 47 x 47, with its left
    // edge at 1058 and its top at -10, above this component's own edge.
    const auto bw = 0.040727902 * w;
    const auto bh = 0.10730594 * h;

    waveformView.setBounds (getLocalBounds());
    spectrumView.setBounds (getLocalBounds());
    sourceButton.setBounds (nearest (w - 2.0 * bw - 0.0017331023 * w), nearest (-0.02283105 * h), nearest (bw),
                            nearest (bh));
    sourceLabel.setBounds (sourceButton.getX() - 2, sourceButton.getY(), nearest (bw + 4), nearest (bh));
    // At the design size the box is 47 x 24 and its top is 0.2 * (-10 + 47) = 7.4, cut to 7.
    sourceBox.setSize (nearest (bw), nearest (0.5 * bh));
    sourceBox.setTopLeftPosition (sourceButton.getX(),
                                  static_cast<int> (0.2 * (sourceButton.getY() + sourceButton.getHeight())));
}
