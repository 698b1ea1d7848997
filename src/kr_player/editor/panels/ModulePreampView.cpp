/*
 * Binds the preamp's knobs and buttons to host parameters by index, lays them out in design
 * coordinates and keeps drive and level tied together while the link is on. The constructor
 * attaches the controls first and only then listens to drive, level and the link button. From
 * there a knob change reaches sliderValueChanged, which either moves level or stores a new
 * linkSum, and buttonClicked takes a new sum when the link is switched on. The flag
 * withColourSection decides whether tape and tube are attached, shown and placed.
 */
#include "ModulePreampView.h"

#include "PluginProcessor.h"
#include "extensions/juce/ParameterAttachment.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

using Sorvik::juce_ext::CustomImageCache;

namespace
{
// These are positions in the processor's parameter list, so they must change together with the
// order in which the processor adds its parameters.
constexpr int statusIndex = 2;
constexpr int driveIndex = 36;
constexpr int bassIndex = 37;
constexpr int trebleIndex = 38;
constexpr int tubeIndex = 39;
constexpr int tapeIndex = 40;
constexpr int levelIndex = 41;
constexpr int linkIndex = 138;

// The knobs share every setting but the picture, so a different look needs only another image
// name.
Sorvik::juce_ext::FilmStripKnob knob (const char* image)
{
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage (image), 111, false, {});
}

float parameterValue (KestruneProfilerAudioProcessor& processor, int index)
{
    // JUCE's parameter array gives null for an index out of range, which the next line turns into
    // 0.
    const auto* parameter = processor.getParameters()[index];
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

juce::Font boldWithoutKerning()
{
    return juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface());
}
} // namespace

ModulePreampView::ModulePreampView (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                                    const std::string& id, bool colourSection)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, juce::String::fromUTF8 (id.c_str()))
    , withColourSection (colourSection)
    , powerButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , linkButton (CustomImageCache::getImage ("ButtonOnOffSmall.png"), false, {})
    , driveKnob (knob ("KnobModuleRow3.png"))
    , bassKnob (knob ("KnobModuleRow2.png"))
    , trebleKnob (knob (colourSection ? "KnobModuleRow3.png" : "KnobModuleRow2.png"))
    , tubeKnob (knob ("KnobModuleRow4.png"))
    , tapeKnob (knob ("KnobModuleRow4.png"))
    , levelKnob (knob ("KnobModuleRow1.png"))
    , sectionCaption (colourSection ? "COLOR" : "INDIVIDUAL MODEL")
    , processor (processorToUse)
{
    refreshDivider = 4;

    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    for (auto* caption : { &linkVolumeCaption, &linkCaption })
        caption->setFontWithHeightProportion (boldWithoutKerning(), 0.5f);
    for (auto* caption : { &preampCaption, &sectionCaption })
        caption->setFontWithHeightProportion (boldWithoutKerning(), 0.5666667f);

    // Tape and tube captions are missing here on purpose: they become children only with the
    // colour section.
    for (auto* caption : { &linkVolumeCaption, &linkCaption, &levelCaption, &bassCaption, &trebleCaption, &driveCaption,
                           &preampCaption, &sectionCaption })
        addAndMakeVisible (*caption);

    // Captions are not controls: a press on one reaches the panel (and the strip's drag).
    for (auto* caption : { &linkVolumeCaption, &linkCaption, &levelCaption, &bassCaption, &trebleCaption, &driveCaption,
                           &preampCaption, &sectionCaption, &tapeCaption, &tubeCaption })
        caption->setInterceptsMouseClicks (false, false);

    if (withColourSection)
    {
        addAndMakeVisible (tapeCaption);
        addAndMakeVisible (tubeCaption);
    }

    attachButton (powerButton, statusIndex);
    attachButton (linkButton, linkIndex);

    // One row per knob: its value label, its parameter index and how the label prints the value. A
    // new knob needs a row here and a place in layoutComponents.
    struct Binding
    {
        Sorvik::juce_ext::FilmStripKnob* knob;
        Sorvik::juce_ext::KnobListeningValueLabel* label;
        int index;
        int decimals;
        const char* unit;
        float minimum, maximum;
    };
    std::vector<Binding> bindings { { &driveKnob, &driveLabel, driveIndex, 1, "dB", -36.0f, 36.0f },
                                    { &bassKnob, &bassLabel, bassIndex, 1, "dB", -15.0f, 15.0f },
                                    { &trebleKnob, &trebleLabel, trebleIndex, 1, "dB", -15.0f, 15.0f },
                                    { &levelKnob, &levelLabel, levelIndex, 1, "dB", -36.0f, 36.0f } };

    if (withColourSection)
    {
        bindings.push_back ({ &tubeKnob, &tubeLabel, tubeIndex, 0, "%", 0.0f, 100.0f });
        bindings.push_back ({ &tapeKnob, &tapeLabel, tapeIndex, 0, "%", 0.0f, 100.0f });
    }

    for (auto& binding : bindings)
    {
        attachSlider (*binding.knob, binding.index);
        // Knob and label each get a pointer to the other, so both have to live as long as the pair
        // is in use; here both are members of this view.
        binding.label->linkSlider (binding.knob);
        binding.knob->setValueLabel (binding.label);
        binding.label->setTextToValueMapper ({ 0, binding.decimals, binding.unit, binding.minimum, binding.maximum });
        // The size is fixed here because layoutComponents only moves the label's centre and never
        // sizes it.
        binding.label->setSize (64, 24);
        // Added without being made visible, unlike the captions.
        addChildComponent (*binding.label);
    }

    // The starting sum comes from the normalised parameters: two parameters at 0.5 give 1.0. It is
    // set before the listeners are added, so the first callback already finds a valid sum.
    linkSum = parameterValue (processor, driveIndex) + parameterValue (processor, levelIndex);
    driveKnob.addListener (this);
    levelKnob.addListener (this);
    linkButton.addListener (this);

    // The preview shows the power button as off without telling its listeners.
    if (isPreview)
        powerButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModulePreampView::~ModulePreampView()
{
    driveKnob.removeListener (this);
    levelKnob.removeListener (this);
    linkButton.removeListener (this);
}

// With the link on and a sum of 1.0, turning drive to 0.7 sets level to 0.3. The synchronous
// notification calls this method again for the level knob, which takes the else branch, so the two
// knobs cannot chase each other. If level stops at 1.0, a sum of 1.5 with drive turned down from
// 0.6 to 0.2 asks for 1.3, gets 1.0 and leaves a sum of 1.2.
void ModulePreampView::sliderValueChanged (juce::Slider* slider)
{
    if (! linkButton.getToggleState())
        return;

    // A preset load, an undo or automation sets drive and level each to its own stored value: only the user's
    // own turn of drive moves level, and a drive that arrives through its parameter keeps the new sum.
    const auto fromParameter = Sorvik::juce_ext::ParameterAttachment::isShowingParameterValue();

    // Setting level reports back at once, so a capped level sets the sum it could keep.
    if (slider == &driveKnob && ! fromParameter)
        levelKnob.setValue (linkSum - driveKnob.getValue(), juce::sendNotificationSync);
    else
        linkSum = static_cast<float> (levelKnob.getValue() + driveKnob.getValue());
}

// While the link is off sliderValueChanged leaves linkSum alone, so it goes stale. Taking the sum
// again as the link comes on keeps level from jumping at the next turn of drive.
void ModulePreampView::buttonClicked (juce::Button* button)
{
    if (button == &linkButton && linkButton.getToggleState())
        linkSum = static_cast<float> (driveKnob.getValue() + levelKnob.getValue());
}

void ModulePreampView::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    const auto scale = ResizeHelper->getScale();

    for (auto* button : { &powerButton, &linkButton })
        button->setTransform (juce::AffineTransform::scale (0.2f));
    for (auto* k : { &levelKnob, &bassKnob, &trebleKnob, &driveKnob, &tapeKnob, &tubeKnob })
        k->setTransform (juce::AffineTransform::scale (0.4693f));

    // The title stands for all captions: once the helper knows its design size, later layouts skip
    // this block and leave the sizes to the helper.
    if (ResizeHelper->getDesignSize (title).isEmpty())
    {
        title.setSize (160, 36);
        for (auto* caption : { &linkVolumeCaption, &linkCaption, &levelCaption, &bassCaption, &trebleCaption,
                               &driveCaption, &preampCaption, &tapeCaption, &tubeCaption })
            caption->setSize (72, 24);
        // "INDIVIDUAL MODEL" needs more room than "COLOR".
        sectionCaption.setSize (withColourSection ? 72 : 132, 24);
    }

    ResizeHelper->setBounds (powerButton, 20, 25);
    ResizeHelper->setBounds (title, 115, 25);
    // Captions of knobs sit 35 design units below their knob's centre, so moving a knob means
    // moving its caption and its value label too.
    ResizeHelper->setBounds (levelKnob, 114, 105);
    ResizeHelper->setBounds (levelCaption, 114, 140);
    ResizeHelper->setBounds (preampCaption, 115, 172);
    ResizeHelper->setBounds (bassKnob, 45, 185);
    ResizeHelper->setBounds (trebleKnob, 184, 185);
    ResizeHelper->setBounds (bassCaption, 45, 220);
    ResizeHelper->setBounds (trebleCaption, 184, 220);
    ResizeHelper->setBounds (driveKnob, 114, 271);
    ResizeHelper->setBounds (linkVolumeCaption, 184, 281);
    ResizeHelper->setBounds (linkCaption, 184, 291);
    ResizeHelper->setBounds (linkButton, 184, 305);
    ResizeHelper->setBounds (driveCaption, 114, 306);
    ResizeHelper->setBounds (sectionCaption, 114, 343);

    // Value labels bypass the helper: only their centre scales, while they stay 64 x 24 pixels. At
    // a scale of 2 the level label is centred at (228, 146).
    const auto place = [scale] (juce::Component& label, int x, int y)
    { label.setCentrePosition (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };
    // The level label's centre is 32 design units above its knob, the other labels' 44.
    place (levelLabel, 114, 73);
    place (bassLabel, 45, 141);
    place (trebleLabel, 184, 141);
    place (driveLabel, 114, 227);

    if (withColourSection)
    {
        ResizeHelper->setBounds (tapeKnob, 45, 356);
        ResizeHelper->setBounds (tubeKnob, 184, 356);
        ResizeHelper->setBounds (tapeCaption, 45, 391);
        ResizeHelper->setBounds (tubeCaption, 184, 391);
        place (tapeLabel, 45, 312);
        place (tubeLabel, 184, 312);
    }
}
