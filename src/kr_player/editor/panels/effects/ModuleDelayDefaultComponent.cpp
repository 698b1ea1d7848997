/*
 * Ties the delay panel's controls to the processor and keeps its text display in step with it.
 * Knobs and switches are attached to parameters once, in the constructor, while refreshState polls
 * what can change elsewhere: the sync mode, the time text and the model path. That path, a program
 * attribute, is the one source for the unit and type: labels are cut from it, and rebuildModelMenu
 * derives the menu and three maps from item id to path. Unit arrows change the menu's selection
 * and leave the writing to comboBoxChanged; type arrows look up the neighbouring path and write it
 * themselves.
 */
#include "ModuleDelayDefaultComponent.h"

#include "PluginProcessor.h"
#include "editor/panels/ImpulseDisplay.h"
#include "editor/panels/ProgramText.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "models/resources/ResourceIndex.h"

using Sorvik::juce_ext::CustomImageCache;

namespace
{
// Positions in processor.getParameters(), so they have to follow the order of that list. Time and
// tempo are two separate parameters that share one place on the panel.
constexpr int statusIndex = 10;
constexpr int mixIndex = 91;
constexpr int timeIndex = 92;
constexpr int tempoIndex = 93;
constexpr int bpmSyncIndex = 94;
constexpr int feedbackIndex = 95;
constexpr int hiPassIndex = 96;
constexpr int loPassIndex = 97;
constexpr int depthIndex = 98;
constexpr int rateIndex = 99;
constexpr int pingPongIndex = 100;
const char* const modelKey = "DelayModel";
// Names the group looked up in the index and also the first part of the paths built by modelPath,
// so a change here alters both.
const char* const category = "Default";

Sorvik::juce_ext::FilmStripKnob knob (const char* image)
{
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage (image), 111, false, {});
}

Sorvik::juce_ext::FilmStripToggleButton toggle (const char* image)
{
    return Sorvik::juce_ext::FilmStripToggleButton (CustomImageCache::getImage (image), false, {});
}

// The inverse of splitDelayModelPath: unit "Tape" and type "Warm" give "Default/Tape/Warm.wav",
// which splits back into the same two names.
std::string modelPath (const std::string& unit, const std::string& type)
{
    return std::string (category) + "/" + unit + "/" + type + ".wav";
}
} // namespace

// Seven lengths from 1/32 to 2, each as triplet, plain and dotted. noteTextFor and timeClicked
// compute positions in this table from the tempo parameter, so a new order would give stored
// values another text.
const std::array<const char*, ModuleDelayDefaultComponent::numNoteValues> ModuleDelayDefaultComponent::noteValueNames {
    "1/32 T", "1/32",  "1/32 D", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4",
    "1/4 D",  "1/2 T", "1/2",    "1/2 D",  "1 T",  "1",      "1 D",   "2 T", "2",     "2 D"
};

// In "Default/Tape/Warm.wav" the slashes are at 7 and 12 and the last dot at 17, so the unit is
// characters 8 to 11, "Tape", and the type 13 to 16, "Warm". Without a slash the unit is the whole
// text, extension included; an empty path gives two empty names.
std::pair<std::string, std::string> splitDelayModelPath (const std::string& path)
{
    const auto firstSlash = path.find ('/');
    const auto p = firstSlash == std::string::npos ? 0 : firstSlash + 1;
    const auto nextSlash = path.find ('/', p);
    const auto e = nextSlash == std::string::npos ? path.size() : nextSlash;
    const auto lastSlash = path.rfind ('/');
    const auto s = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    const auto lastDot = path.rfind ('.');
    const auto d = lastDot == std::string::npos ? path.size() : lastDot;
    // A last dot before the last slash belongs to a folder name, so the last part is then taken
    // whole: "Default/V1.2/Warm" gives the type "Warm".
    return { path.substr (p, e - p), d < s ? path.substr (s) : path.substr (s, d - s) };
}

ModuleDelayDefaultComponent::ModuleDelayDefaultComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                          bool isPreview, const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , onOffButton (toggle ("ButtonOnOff.png"))
    , bpmSyncButton (toggle ("ButtonOnOffSmall.png"))
    , pingPongButton (toggle ("ButtonOnOffSmall.png"))
    , mixKnob (knob ("KnobModuleRow2.png"))
    , timeKnob (knob ("KnobModuleRow2.png"))
    , tempoKnob (knob ("KnobModuleRow2.png"))
    , feedbackKnob (knob ("KnobModuleRow2.png"))
    , hiPassKnob (knob ("KnobModuleRow3.png"))
    , loPassKnob (knob ("KnobModuleRow4.png"))
    , depthKnob (knob ("KnobModuleRow3.png"))
    , rateKnob (knob ("KnobModuleRow4.png"))
{
    refreshDivider = 4;
    // Tells JUCE not to draw what lies behind the panel, so the background image has to cover the
    // whole area.
    setOpaque (true);
    // The combo box is not shown itself. It holds the items and the selected id, and the
    // transparent buttons on the unit and type rows open it as a menu.
    modelMenu.setAlpha (0.0f);

    modelMenu.onClick = [this] { rebuildModelMenu(); };
    unitPrevious.onClick = [this] { previousUnit(); };
    unitNext.onClick = [this] { nextUnit(); };
    typePrevious.onClick = [this] { previousType(); };
    typeNext.onClick = [this] { nextType(); };
    for (auto* button : { &unitMenuButton, &typeMenuButton })
        button->onClick = [this] { ImpulseDisplay::openMenu (modelMenu); };
    timeButton.onClick = [this] { timeClicked(); };

    addChildComponent (modelMenu);
    modelMenu.addListener (this);

    ImpulseDisplay::styleRows ({ &unitCaption, &typeCaption, &timeCaption },
                               { &unitValue, &typeValue, &timeMsText, &timeNoteText }, { &unitPrevious, &typePrevious },
                               { &unitNext, &typeNext });

    // Later children lie in front of earlier ones. The buttons must follow the labels to receive
    // the clicks, and the arrows must follow the buttons to stay clickable where the two overlap.
    for (auto* label : { &unitCaption, &typeCaption, &timeCaption, &unitValue, &typeValue, &timeMsText, &timeNoteText })
        addAndMakeVisible (*label);
    for (auto* button : { &unitMenuButton, &typeMenuButton, &timeButton })
        addAndMakeVisible (*button);
    for (auto* arrow : { &unitPrevious, &unitNext, &typePrevious, &typeNext })
        addAndMakeVisible (*arrow);

    attachButton (onOffButton, statusIndex);
    // The title and the captions let the mouse through, so a click on them reaches whatever lies
    // beneath.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);
    for (auto* caption : { &mixCaption, &timeKnobCaption, &feedbackCaption, &hiPassCaption, &loPassCaption,
                           &depthCaption, &rateCaption, &bpmSyncCaption, &pingPongCaption })
    {
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*caption);
    }

    attachButton (bpmSyncButton, bpmSyncIndex);
    attachButton (pingPongButton, pingPongIndex);
    attachSlider (mixKnob, mixIndex);
    attachSlider (timeKnob, timeIndex);
    attachSlider (tempoKnob, tempoIndex);
    attachSlider (feedbackKnob, feedbackIndex);
    attachSlider (hiPassKnob, hiPassIndex);
    attachSlider (loPassKnob, loPassIndex);
    attachSlider (depthKnob, depthIndex);
    attachSlider (rateKnob, rateIndex);

    struct Pairing
    {
        Sorvik::juce_ext::KnobListeningValueLabel* label;
        Sorvik::juce_ext::FilmStripKnob* knob;
        float minimum, maximum;
        int decimals;
        const char* unit;
    };
    // Time and tempo have no row here: refreshState writes their value into the display instead.
    // Low pass counts in kHz and high pass in Hz, so their limits differ in scale.
    for (const auto& p : { Pairing { &mixLabel, &mixKnob, 0.0f, 100.0f, 0, "%" },
                           Pairing { &feedbackLabel, &feedbackKnob, 0.0f, 100.0f, 1, "%" },
                           Pairing { &hiPassLabel, &hiPassKnob, 10.0f, 5000.0f, 0, "Hz" },
                           Pairing { &loPassLabel, &loPassKnob, 0.5f, 22.0f, 1, "KHz" },
                           Pairing { &depthLabel, &depthKnob, 0.0f, 100.0f, 1, "%" },
                           Pairing { &rateLabel, &rateKnob, 0.1f, 10.0f, 1, "Hz" } })
    {
        p.knob->setValueLabel (p.label);
        p.label->linkSlider (p.knob);
        p.label->setTextToValueMapper ({ 0, p.decimals, p.unit, p.minimum, p.maximum });
        p.label->setSize (64, 24);
        // Added without being made visible, unlike the captions.
        addChildComponent (*p.label);
    }

    updateModelLabels();
    rebuildModelMenu();

    if (isPreview)
    {
        // Changes the preview's look without notifying the button's listeners.
        onOffButton.setToggleState (false, juce::dontSendNotification);
        timeMsText.setText ("1000 ms", juce::dontSendNotification);
    }

    setDesignSize (229, 415);
}

ModuleDelayDefaultComponent::~ModuleDelayDefaultComponent()
{
    modelMenu.removeListener (this);
}

// The descriptor must exist by the time a panel is built, since the constructor already comes here
// through rebuildModelMenu. The reference is good only as long as that descriptor lives.
const Sorvik::ResourceIndex& ModuleDelayDefaultComponent::getModelIndex() const
{
    return *processor.getCaptureHost().getCore().delay.getDescriptor();
}

// JUCE's array returns null for an index outside the list, which reads as 0 here. Otherwise the
// value is the normalised one, from 0 to 1.
float ModuleDelayDefaultComponent::parameterValue (int index) const
{
    const auto* parameter = processor.getParameters()[index];
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

std::string ModuleDelayDefaultComponent::readModel() const
{
    return readProgramText (processor, modelKey);
}

void ModuleDelayDefaultComponent::writeModel (const std::string& path)
{
    // A refused path leaves the attribute, and so the display, as it was.
    processor.setProgramAttributeWithUndo (modelKey, path);
}

juce::String ModuleDelayDefaultComponent::noteTextFor (float tempo)
{
    // Cuts 0 to 1 into 21 equal bands: 0.5 gives 10.5, truncated to 10, "1/4". Exactly 1.0 gives
    // 21, one past the table, and is pulled back to the last entry.
    auto i = static_cast<int> (tempo * 21.0f);
    if (i >= numNoteValues)
        i -= 1;
    return noteValueNames[(size_t) juce::jlimit (0, numNoteValues - 1, i)];
}

juce::String ModuleDelayDefaultComponent::millisecondTextFor (float time)
{
    // Runs from 1 ms at 0 to 2000 ms at 1; 0.5 gives 1000.5, cut to "1000 ms".
    return juce::String (static_cast<int> (time * 1999.0f + 1.0f)) + " ms";
}

void ModuleDelayDefaultComponent::paint (juce::Graphics& g)
{
    if (auto* image = CustomImageCache::getImage ("ModuleDelayDark.png"))
        image->drawAt (g, getLocalBounds());
}

void ModuleDelayDefaultComponent::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    // Without a helper there is no scale to work with, so the children keep their present places.
    if (ResizeHelper == nullptr)
        return;

    const auto s = ResizeHelper->getScale();

    for (auto* button : { &onOffButton, &bpmSyncButton, &pingPongButton })
        button->setTransform (juce::AffineTransform::scale (0.2f));
    for (auto* k : { &mixKnob, &timeKnob, &tempoKnob, &feedbackKnob, &hiPassKnob, &loPassKnob, &depthKnob, &rateKnob })
        k->setTransform (juce::AffineTransform::scale (0.4693f));

    // The font height is not handled by the helper, so it is worked out again at each layout: 18
    // at scale 1, 27 at scale 1.5.
    ImpulseDisplay::setRowFont ({ &unitCaption, &typeCaption, &timeCaption, &unitValue, &typeValue, &timeMsText,
                                  &timeNoteText, &unitPrevious, &unitNext, &typePrevious, &typeNext },
                                static_cast<float> (18.0 * s));

    // The title is asked on behalf of everything sized in this block. Unscaled sizes are set while
    // the helper has none on record for it, and must be in place before the setBounds calls below;
    // repeating them later would overwrite the sizes in use.
    if (ResizeHelper->getDesignSize (title).isEmpty())
    {
        title.setSize (160, 36);
        for (auto* label : { &unitCaption, &typeCaption, &timeCaption })
            label->setSize (70, 24);
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &unitValue, &typeValue, &timeMsText, &timeNoteText, &unitMenuButton, &typeMenuButton, &timeButton })
            c->setSize (130, 24);
        for (auto* arrow : { &unitPrevious, &unitNext, &typePrevious, &typeNext })
            arrow->setSize (28, 16);
        modelMenu.setSize (200, 24);
        for (auto* caption : { &mixCaption, &timeKnobCaption, &feedbackCaption, &hiPassCaption, &loPassCaption,
                               &depthCaption, &rateCaption })
            caption->setSize (72, 24);
        bpmSyncCaption.setSize (72, 18);
        pingPongCaption.setSize (72, 18);
    }

    auto& r = *ResizeHelper;
    r.setBounds (title, 115, 25);
    r.setBounds (onOffButton, 20, 25);
    r.setBounds (unitCaption, 51, 76);
    r.setBounds (typeCaption, 51, 97);
    r.setBounds (timeCaption, 51, 119);
    r.setBounds (unitValue, 150, 76);
    r.setBounds (typeValue, 150, 97);
    // The two time texts share this spot, as the time and tempo knobs do further down;
    // refreshState shows one of each pair and hides the other.
    r.setBounds (timeMsText, 150, 119);
    r.setBounds (timeNoteText, 150, 119);
    r.setBounds (unitMenuButton, 135, 76);
    r.setBounds (typeMenuButton, 135, 97);
    r.setBounds (timeButton, 135, 119);
    r.setBounds (unitPrevious, 86, 76);
    r.setBounds (unitNext, 206, 76);
    r.setBounds (typePrevious, 86, 97);
    r.setBounds (typeNext, 206, 97);
    r.setBounds (modelMenu, 115, 130);
    r.setBounds (mixKnob, 45, 185);
    r.setBounds (timeKnob, 114, 185);
    r.setBounds (tempoKnob, 114, 185);
    r.setBounds (feedbackKnob, 184, 185);
    r.setBounds (mixCaption, 45, 220);
    r.setBounds (timeKnobCaption, 114, 220);
    r.setBounds (feedbackCaption, 184, 220);
    r.setBounds (bpmSyncCaption, 114, 247);
    r.setBounds (bpmSyncButton, 114, 262);
    r.setBounds (pingPongButton, 114, 280);
    r.setBounds (pingPongCaption, 114, 295);
    r.setBounds (depthKnob, 45, 271);
    r.setBounds (hiPassKnob, 184, 271);
    r.setBounds (depthCaption, 45, 306);
    r.setBounds (hiPassCaption, 184, 306);
    r.setBounds (rateKnob, 45, 356);
    r.setBounds (loPassKnob, 184, 356);
    r.setBounds (rateCaption, 45, 391);
    r.setBounds (loPassCaption, 184, 391);

    // Value labels bypass the helper, so their centres are scaled by hand, 44 units above the
    // knob's: at scale 2 the mix label is centred on 90, 282.
    const auto place = [s] (juce::Component& label, int x, int y)
    { label.setCentrePosition (juce::roundToInt (x * s), juce::roundToInt (y * s)); };
    place (mixLabel, 45, 141);
    place (feedbackLabel, 184, 141);
    place (depthLabel, 45, 227);
    place (hiPassLabel, 184, 227);
    place (rateLabel, 45, 312);
    place (loPassLabel, 184, 312);
}

void ModuleDelayDefaultComponent::refreshState()
{
    IdentifiableModule::refreshState();

    // The switch parameter is read as on from 0.5 upwards; timeClicked uses the same threshold, so
    // a click acts exactly when the note text is the one shown.
    const auto sync = parameterValue (bpmSyncIndex) >= 0.5f;
    timeKnob.setVisible (! sync);
    timeMsText.setVisible (! sync);
    tempoKnob.setVisible (sync);
    timeNoteText.setVisible (sync);

    if (sync)
        timeNoteText.setText (noteTextFor (parameterValue (tempoIndex)), juce::dontSendNotification);
    else
        timeMsText.setText (millisecondTextFor (parameterValue (timeIndex)), juce::dontSendNotification);

    // Catches path changes made outside this panel. The labels alone are renewed; the menu may lag
    // behind, which is why the arrow handlers rebuild it before they use it.
    if (const auto model = readModel(); model != lastShownModel)
    {
        updateModelLabels();
        lastShownModel = model;
    }
}

void ModuleDelayDefaultComponent::timeClicked()
{
    // In millisecond mode there is no note value to step.
    if (parameterValue (bpmSyncIndex) < 0.5f)
        return;

    // Must match the banding in noteTextFor, or the step would start from another note than the
    // one displayed.
    auto i = static_cast<int> (parameterValue (tempoIndex) * 21.0f);
    if (i >= numNoteValues)
        i -= 1;
    const auto next = i < numNoteValues - 1 ? i + 1 : 0;

    // Aims at the middle of the band, half of 1/21 above its lower edge, so that rounding cannot
    // drop the value into the band below. From 0.5, position 10, next is 11 and the value about
    // 0.548, which times 21 is 11.5 and reads as "1/4 D".
    if (auto* tempo = processor.getParameters()[tempoIndex])
        tempo->setValueNotifyingHost (static_cast<float> (next) * (1.0f / 21.0f) + 1.0f / 42.0f);
}

void ModuleDelayDefaultComponent::updateModelLabels()
{
    const auto [unit, type] = splitDelayModelPath (readModel());
    unitCaption.setText ("UNIT:  ", juce::dontSendNotification);
    typeCaption.setText ("TYPE:  ", juce::dontSendNotification);
    timeCaption.setText ("TIME:  ", juce::dontSendNotification);
    // The names are UTF-8, which JUCE's plain char constructor does not decode.
    unitValue.setText (juce::String::fromUTF8 (unit.c_str()), juce::dontSendNotification);
    typeValue.setText (juce::String::fromUTF8 (type.c_str()), juce::dontSendNotification);
}

void ModuleDelayDefaultComponent::rebuildModelMenu()
{
    const auto currentType = splitDelayModelPath (readModel()).second;
    // Silent, as is the selection at the end: a notification would reach comboBoxChanged, and a
    // mere rebuild could then write the model.
    modelMenu.clear (juce::dontSendNotification);

    const auto& index = getModelIndex();
    const auto& units = index.findGroup (category);

    if (units.empty())
        return;

    // Stays -1 if no unit has a type of the current name, so that no item ends up selected.
    auto selected = -1;
    int n = 0;

    for (const auto& unit : units)
    {
        juce::PopupMenu sub;
        // Fills the submenu and the three maps for one unit, numbered from 0 in the index's order.
        // The tick compares type names alone, without the unit; a negative result means that
        // nothing in this unit matched.
        const auto ticked = ImpulseDisplay::addGroup (
            sub, n++, index.lookupVariants (category, unit),
            [&unit] (const std::string& type) { return modelPath (unit, type); },
            [&currentType] (const std::string& type) { return type == currentType; }, modelPathById,
            previousModelPathById, nextModelPathById);

        // The last unit holding the current type's name keeps the selection.
        if (ticked >= 0)
            selected = ticked;

        modelMenu.getRootMenu()->addSubMenu (juce::String::fromUTF8 (unit.c_str()), sub, true, nullptr, ticked >= 0);
    }

    modelMenu.setSelectedId (selected, juce::dontSendNotification);
}

void ModuleDelayDefaultComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &modelMenu)
        return;

    // An id that is no menu item (nothing selected) writes nothing.
    const auto found = modelPathById.find (modelMenu.getSelectedId());
    if (found == modelPathById.end())
        return;

    writeModel (found->second);
    // Reads the attribute back instead of showing the requested path, so a refused write leaves
    // the old names on display.
    updateModelLabels();
}

void ModuleDelayDefaultComponent::previousUnit()
{
    const auto numUnits = static_cast<int> (getModelIndex().findGroup (category).size());
    // Has to come before the selected id is read: it brings the selection and the maps into line
    // with the current path, which may have changed since the menu was last built.
    rebuildModelMenu();
    const auto target = ImpulseDisplay::previousGroupItem (modelMenu.getSelectedId(), numUnits);

    // A target without a path is dropped. Otherwise the new selection is announced later from the
    // message loop, and comboBoxChanged then writes the path and renews the labels.
    if (modelPathById.count (target) != 0)
        modelMenu.setSelectedId (target, juce::sendNotificationAsync);
}

void ModuleDelayDefaultComponent::nextUnit()
{
    const auto numUnits = static_cast<int> (getModelIndex().findGroup (category).size());
    rebuildModelMenu();
    // Same route as previousUnit, with the target taken in the other direction.
    const auto target = ImpulseDisplay::nextGroupItem (modelMenu.getSelectedId(), numUnits);

    if (modelPathById.count (target) != 0)
        modelMenu.setSelectedId (target, juce::sendNotificationAsync);
}

// Finds the neighbour by the selected id and writes it directly, without going through
// comboBoxChanged. The menu's selection stays on the old type until the next rebuild. With nothing
// selected, or no neighbour on record, the model is left alone.
void ModuleDelayDefaultComponent::previousType()
{
    rebuildModelMenu();
    const auto found = previousModelPathById.find (modelMenu.getSelectedId());
    if (found == previousModelPathById.end())
        return;

    writeModel (found->second);
    updateModelLabels();
}

void ModuleDelayDefaultComponent::nextType()
{
    // As in previousType, the selected id means the current model only after this rebuild.
    rebuildModelMenu();
    const auto found = nextModelPathById.find (modelMenu.getSelectedId());
    if (found == nextModelPathById.end())
        return;

    writeModel (found->second);
    updateModelLabels();
}
