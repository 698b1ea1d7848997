/*
 * Shows and edits one stored text, the impulse path of category, name and variant, beside the
 * reverb's knobs. The path is read afresh from the program whenever it is needed; the menu's
 * selection and the id maps are derived from it by rebuildModelMenu, which therefore runs before a
 * unit or type step uses the selected id. Menu picks and unit arrows end in comboBoxChanged, type
 * arrows in storeImpulse, and time arrows write the path directly. Each of these routes stores
 * with undo and then updates the labels, while refreshState picks up changes made elsewhere.
 */
#include "ModuleReverbDefaultComponent.h"

#include "PluginProcessor.h"
#include "editor/panels/ImpulseDisplay.h"
#include "editor/panels/ImpulsePathParts.h"
#include "editor/panels/ProgramText.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "models/resources/ResourceIndex.h"

#include <algorithm>

using Sorvik::juce_ext::CustomImageCache;

namespace
{
constexpr int statusIndex = 11;
constexpr int firstKnobIndex = 101;
const char* const modelKey = "ReverbModel";

Sorvik::juce_ext::FilmStripKnob knob (const char* image)
{
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage (image), 111, false, {});
}

// Only the first slash counts: "a/b/c" gives "a" and "b/c". Text without a slash comes back whole
// with an empty second part.
std::pair<std::string, std::string> splitAtFirstSlash (const std::string& text)
{
    const auto slash = text.find ('/');
    return slash == std::string::npos ? std::pair { text, std::string() }
                                      : std::pair { text.substr (0, slash), text.substr (slash + 1) };
}
} // namespace

ModuleReverbDefaultComponent::ModuleReverbDefaultComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                            bool isPreview, const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , onOffButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , mixKnob (knob ("KnobModuleRow2.png"))
    , preDelayKnob (knob ("KnobModuleRow2.png"))
    , lengthKnob (knob ("KnobModuleRow2.png"))
    , hiPassKnob (knob ("KnobModuleRow3.png"))
    , loPassKnob (knob ("KnobModuleRow4.png"))
    , depthKnob (knob ("KnobModuleRow3.png"))
    , rateKnob (knob ("KnobModuleRow4.png"))
{
    refreshDivider = 4;
    setOpaque (true);
    // The box itself stays unseen: it holds the menu, the selected id and the change callback,
    // while the labels show the choice.
    modelMenu.setAlpha (0.0f);

    // Rebuilding on the click makes the tick follow the path stored now, which may have changed
    // since the last build.
    modelMenu.onClick = [this] { rebuildModelMenu(); };
    for (auto* button : { &unitMenuButton, &typeMenuButton })
        button->onClick = [this] { ImpulseDisplay::openMenu (modelMenu); };
    unitPrevious.onClick = [this] { previousUnit(); };
    unitNext.onClick = [this] { nextUnit(); };
    typePrevious.onClick = [this] { stepType (false); };
    typeNext.onClick = [this] { stepType (true); };
    timePrevious.onClick = [this] { stepModelVariant (false); };
    timeNext.onClick = [this] { stepModelVariant (true); };

    addChildComponent (modelMenu);
    modelMenu.addListener (this);

    ImpulseDisplay::styleRows ({ &unitCaption, &typeCaption, &timeCaption }, { &unitValue, &typeValue, &timeValue },
                               { &unitPrevious, &typePrevious, &timePrevious }, { &unitNext, &typeNext, &timeNext });

    for (auto* label : { &unitCaption, &typeCaption, &timeCaption, &unitValue, &typeValue, &timeValue })
        addAndMakeVisible (*label);
    addAndMakeVisible (unitMenuButton);
    addAndMakeVisible (typeMenuButton);
    for (auto* arrow : { &unitPrevious, &unitNext, &typePrevious, &typeNext, &timePrevious, &timeNext })
        addAndMakeVisible (*arrow);

    attachButton (onOffButton, statusIndex);
    // Clicks on the title and the captions fall through to what lies beneath them.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);
    for (auto* caption :
         { &mixCaption, &preDelayCaption, &lengthCaption, &hiPassCaption, &loPassCaption, &depthCaption, &rateCaption })
    {
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*caption);
    }

    struct Pairing
    {
        Sorvik::juce_ext::FilmStripKnob* knob;
        Sorvik::juce_ext::KnobListeningValueLabel* label;
        float minimum, maximum;
        int decimals;
        const char* unit;
    };
    // The row order is the parameter order: row i is attached to firstKnobIndex + i, so mix gets
    // 101, length 103 and rate 107. Moving a row would bind its knob to another parameter. The
    // range, decimals and unit go only to the label's text mapper.
    const Pairing pairings[] = {
        { &mixKnob, &mixLabel, 0.0f, 100.0f, 0, "%" },        { &preDelayKnob, &preDelayLabel, 0.0f, 500.0f, 1, "ms" },
        { &lengthKnob, &lengthLabel, 50.0f, 150.0f, 1, "%" }, { &hiPassKnob, &hiPassLabel, 10.0f, 5000.0f, 0, "Hz" },
        { &loPassKnob, &loPassLabel, 0.5f, 22.0f, 1, "KHz" }, { &depthKnob, &depthLabel, 0.0f, 100.0f, 1, "%" },
        { &rateKnob, &rateLabel, 0.1f, 10.0f, 1, "Hz" },
    };

    // The count must match the rows of the table above, since a row past it would get a label but
    // no parameter.
    for (int i = 0; i < 7; ++i)
        attachSlider (*pairings[i].knob, firstKnobIndex + i);

    for (const auto& p : pairings)
    {
        p.knob->setValueLabel (p.label);
        p.label->linkSlider (p.knob);
        p.label->setTextToValueMapper ({ 0, p.decimals, p.unit, p.minimum, p.maximum });
        p.label->valueToText = nullptr;
        p.label->setSize (64, 24);
        // Added without being made visible, so a value label stays hidden until something shows
        // it.
        addChildComponent (*p.label);
    }

    // The order matters: refreshModelVariants looks up the selected id in the map that
    // rebuildModelMenu fills.
    rebuildModelMenu();
    refreshModelVariants();
    updateModelLabels();

    // Runs after the button is attached, so that the attached state does not replace the preview's
    // off state; no listener is notified.
    if (isPreview)
        onOffButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleReverbDefaultComponent::~ModuleReverbDefaultComponent()
{
    modelMenu.removeListener (this);
}

// The reverb must already have its descriptor, because the reference is taken straight from it.
const Sorvik::ResourceIndex& ModuleReverbDefaultComponent::getModelIndex() const
{
    return *processor.getCaptureHost().getCore().reverb.getDescriptor();
}

std::string ModuleReverbDefaultComponent::readModel() const
{
    return readProgramText (processor, modelKey);
}

void ModuleReverbDefaultComponent::paint (juce::Graphics& g)
{
    if (auto* image = CustomImageCache::getImage ("ModuleReverbDark.png"))
        image->drawAt (g, getLocalBounds());
}

void ModuleReverbDefaultComponent::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    // Without the resize helper there is no scale or design size to work from, so nothing is
    // placed.
    if (ResizeHelper == nullptr)
        return;

    const auto s = ResizeHelper->getScale();
    onOffButton.setTransform (juce::AffineTransform::scale (0.2f));
    for (auto* k : { &mixKnob, &preDelayKnob, &lengthKnob, &hiPassKnob, &loPassKnob, &depthKnob, &rateKnob })
        k->setTransform (juce::AffineTransform::scale (0.4693f));

    ImpulseDisplay::setRowFont ({ &unitCaption, &typeCaption, &timeCaption, &unitValue, &typeValue, &timeValue,
                                  &unitPrevious, &unitNext, &typePrevious, &typeNext, &timePrevious, &timeNext },
                                static_cast<float> (18.0 * s));

    // An empty design size for the title marks a layout in which the helper does not know the
    // parts yet. The sizes are plain design units, so they are set only then and not again on a
    // panel that is already scaled.
    if (ResizeHelper->getDesignSize (title).isEmpty())
    {
        title.setSize (160, 36);
        for (auto* label : { &unitCaption, &typeCaption, &timeCaption })
            label->setSize (70, 24);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &unitValue, &typeValue, &timeValue,
                                                                            &unitMenuButton, &typeMenuButton })
            c->setSize (110, 24);
        for (auto* arrow : { &unitPrevious, &unitNext, &typePrevious, &typeNext, &timePrevious, &timeNext })
            arrow->setSize (28, 16);
        modelMenu.setSize (200, 24);
        for (auto* caption : { &mixCaption, &preDelayCaption, &lengthCaption, &hiPassCaption, &loPassCaption,
                               &depthCaption, &rateCaption })
            caption->setSize (72, 24);
    }

    auto& r = *ResizeHelper;
    // Positions are in the units of the 229 by 415 design size set in the constructor.
    r.setBounds (title, 115, 25);
    r.setBounds (onOffButton, 20, 25);
    r.setBounds (unitCaption, 51, 76);
    r.setBounds (typeCaption, 51, 97);
    r.setBounds (timeCaption, 51, 119);
    r.setBounds (unitValue, 140, 76);
    r.setBounds (typeValue, 140, 97);
    r.setBounds (timeValue, 140, 119);
    r.setBounds (unitMenuButton, 135, 76);
    r.setBounds (typeMenuButton, 135, 97);
    r.setBounds (unitPrevious, 86, 76);
    r.setBounds (typePrevious, 86, 97);
    r.setBounds (timePrevious, 86, 119);
    r.setBounds (unitNext, 206, 76);
    r.setBounds (typeNext, 206, 97);
    r.setBounds (timeNext, 206, 119);
    r.setBounds (modelMenu, 115, 130);
    r.setBounds (mixKnob, 45, 185);
    r.setBounds (preDelayKnob, 114, 185);
    r.setBounds (lengthKnob, 184, 185);
    r.setBounds (mixCaption, 45, 220);
    r.setBounds (preDelayCaption, 114, 220);
    r.setBounds (lengthCaption, 184, 220);
    r.setBounds (depthKnob, 45, 271);
    r.setBounds (hiPassKnob, 184, 271);
    r.setBounds (depthCaption, 45, 306);
    r.setBounds (hiPassCaption, 184, 306);
    r.setBounds (rateKnob, 45, 356);
    r.setBounds (loPassKnob, 184, 356);
    r.setBounds (rateCaption, 45, 391);
    r.setBounds (loPassCaption, 184, 391);

    // The value labels bypass the helper, so their centres are scaled by hand: at scale 2 the mix
    // label's 45, 141 becomes 90, 282. Each sits 44 design units above its knob and keeps its own
    // size.
    const auto place = [s] (juce::Component& label, int x, int y)
    { label.setCentrePosition (juce::roundToInt (x * s), juce::roundToInt (y * s)); };
    place (mixLabel, 45, 141);
    place (preDelayLabel, 114, 141);
    place (lengthLabel, 184, 141);
    place (depthLabel, 45, 227);
    place (hiPassLabel, 184, 227);
    place (rateLabel, 45, 312);
    place (loPassLabel, 184, 312);
}

// Polls the stored path, which catches an undo or a program change as well as this panel's own
// edits. The comparison saves rewriting the labels when nothing has changed. The menu is left
// alone, since every use of it from the panel rebuilds it first.
void ModuleReverbDefaultComponent::refreshState()
{
    IdentifiableModule::refreshState();

    if (const auto model = readModel(); model != lastShownModel)
    {
        updateModelLabels();
        lastShownModel = model;
    }
}

// Carries the stored variant over to another impulse. With "Plate/A/long" stored, a move to Hall
// and B keeps "long" if the index has that entry; if B has only "mid" and "short", it takes "mid",
// the first in set order. With no variants at all the fallback is an empty string.
std::string ModuleReverbDefaultComponent::pathWithVariant (const std::string& category, const std::string& name,
                                                           const std::set<std::string>& variants) const
{
    const auto stored = readModel();
    const auto first = variants.empty() ? std::string() : *variants.begin();
    // Exactly two slashes mean that the stored path names a variant; with any other count the
    // first variant is wanted.
    const auto wanted = std::count (stored.begin(), stored.end(), '/') == 2 ? getFileStem (stored) : first;
    const auto& paths = getModelIndex().entriesByPath;
    const auto variant =
        paths.count (Sorvik::ResourceIndex::makeEntryPath (category, name, wanted)) != 0 ? wanted : first;
    return Sorvik::ResourceIndex::makeEntryPath (category, name, variant);
}

// Takes a category and name joined by a slash, as the step maps hold them, and lets
// pathWithVariant add the variant. The labels are updated at once instead of waiting for the next
// refresh.
void ModuleReverbDefaultComponent::storeImpulse (const std::string& categoryAndName)
{
    const auto [category, name] = splitAtFirstSlash (categoryAndName);
    const auto& variants = getModelIndex().lookupVariants (category, name);
    processor.setProgramAttributeWithUndo (modelKey, pathWithVariant (category, name, variants));
    updateModelLabels();
}

// Fills the menu with one submenu per category and selects the entry that matches the stored path.
// The same pass hands the three id maps to addGroup, so ids and paths belong to the same build.
// All changes are silent: a notification would reach comboBoxChanged and store a path merely
// because the menu was rebuilt.
void ModuleReverbDefaultComponent::rebuildModelMenu()
{
    const auto parts = splitIntoPathParts (readModel());
    modelMenu.clear (juce::dontSendNotification);

    const auto& index = getModelIndex();
    if (index.categories.empty())
        return;

    // Stays at -1 when no category holds the stored impulse; the box then reports no selection.
    auto ticked = -1;
    int c = 0;

    for (const auto& category : index.categories)
    {
        juce::PopupMenu sub;
        // Both category and name are compared, because two categories may hold impulses of the
        // same name. The result is the id of the matching item, or negative if this group has
        // none.
        const auto stored = ImpulseDisplay::addGroup (
            sub, c++, index.findGroup (category),
            [&category] (const std::string& name) { return category + "/" + name; },
            [&category, &parts] (const std::string& name) { return category == parts.category && name == parts.name; },
            modelPathById, previousModelPathById, nextModelPathById);

        if (stored >= 0)
            ticked = stored;

        // The category is ticked along with its item, so the top level already shows where the
        // current impulse is.
        modelMenu.getRootMenu()->addSubMenu (juce::String::fromUTF8 (category.c_str()), sub, true, nullptr,
                                             stored >= 0);
    }

    modelMenu.setSelectedId (ticked, juce::dontSendNotification);
}

// Points currentVariants at the variants of the selected impulse. The constructor calls this once,
// so the pointer is set before any menu callback can use it.
void ModuleReverbDefaultComponent::refreshModelVariants()
{
    const auto& index = getModelIndex();
    std::string category, name;

    if (const auto found = modelPathById.find (modelMenu.getSelectedId()); found != modelPathById.end())
    {
        std::tie (category, name) = splitAtFirstSlash (found->second);
    }
    else if (! index.categories.empty())
    {
        // Nothing selected: the first impulse of the index; an empty index has no variants at all.
        category = *index.categories.begin();
        const auto& names = index.findGroup (category);
        name = names.empty() ? std::string() : *names.begin();
    }

    currentVariants = &index.lookupVariants (category, name);
}

// Splits the stored path over the three value labels. When the impulse has exactly one variant
// there is nothing to step to, so the time row is dimmed to 0.6 and its arrows are disabled; both
// are restored for any other count.
void ModuleReverbDefaultComponent::updateModelLabels()
{
    const auto parts = splitIntoPathParts (readModel());
    unitCaption.setText ("UNIT:  ", juce::dontSendNotification);
    typeCaption.setText ("TYPE:  ", juce::dontSendNotification);
    timeCaption.setText ("TIME:  ", juce::dontSendNotification);
    unitValue.setText (juce::String::fromUTF8 (parts.category.c_str()), juce::dontSendNotification);
    typeValue.setText (juce::String::fromUTF8 (parts.name.c_str()), juce::dontSendNotification);
    timeValue.setText (juce::String::fromUTF8 (parts.variant.c_str()), juce::dontSendNotification);

    const auto single = getModelIndex().lookupVariants (parts.category, parts.name).size() == 1;

    for (auto* c : std::initializer_list<juce::Component*> { &timeValue, &timePrevious, &timeNext })
        c->setAlpha (single ? 0.6f : 1.0f);

    timePrevious.setEnabled (! single);
    timeNext.setEnabled (! single);
}

// Turns the selected id into a stored path, for a pick from the menu and for the unit arrows
// alike. An id without a path, such as 0 for no selection, stores nothing.
void ModuleReverbDefaultComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &modelMenu)
        return;

    // Must come before the path is built, as currentVariants still describes the previous
    // selection until then.
    refreshModelVariants();

    const auto found = modelPathById.find (modelMenu.getSelectedId());
    if (found == modelPathById.end())
        return;

    const auto [category, name] = splitAtFirstSlash (found->second);
    processor.setProgramAttributeWithUndo (modelKey, pathWithVariant (category, name, *currentVariants));
    updateModelLabels();
}

// Rebuilds first, so the step starts from the stored path and not from an older selection. It only
// selects the target; the asynchronous notification then brings comboBoxChanged to store it, which
// keeps the step to one undo entry.
void ModuleReverbDefaultComponent::previousUnit()
{
    const auto n = static_cast<int> (getModelIndex().categories.size());
    rebuildModelMenu();
    const auto target = ImpulseDisplay::previousGroupItem (modelMenu.getSelectedId(), n);

    // With nothing selected the target names no item: nothing is picked.
    if (modelPathById.count (target) != 0)
        modelMenu.setSelectedId (target, juce::sendNotificationAsync);
}

// The forward counterpart of previousUnit, with the same rebuild, check and asynchronous store.
void ModuleReverbDefaultComponent::nextUnit()
{
    const auto n = static_cast<int> (getModelIndex().categories.size());
    rebuildModelMenu();
    const auto target = ImpulseDisplay::nextGroupItem (modelMenu.getSelectedId(), n);

    if (modelPathById.count (target) != 0)
        modelMenu.setSelectedId (target, juce::sendNotificationAsync);
}

// Looks up the neighbour's path under the current id and stores it directly, without moving the
// menu's selection; the rebuild at the next step catches up.
void ModuleReverbDefaultComponent::stepType (bool forward)
{
    rebuildModelMenu();
    // With nothing selected the id is 0 and the step starts from 1001 instead. If the map has no
    // entry for it, nothing is stored.
    const auto id = modelMenu.getSelectedId() > 0 ? modelMenu.getSelectedId() : 1001;
    const auto& paths = forward ? nextModelPathById : previousModelPathById;

    if (const auto found = paths.find (id); found != paths.end())
        storeImpulse (found->second);
}

// Steps through the variants in set order and wraps round. With "long", "mid" and "short", forward
// from "short" gives "long" and backward from "long" gives "short". Category and name stay as
// stored.
void ModuleReverbDefaultComponent::stepModelVariant (bool forward)
{
    const auto parts = splitIntoPathParts (readModel());
    const auto& variants = getModelIndex().lookupVariants (parts.category, parts.name);

    if (variants.empty())
        return;

    // A stored variant the archive lacks steps from the ends: forward to the first, backward to the last.
    auto at = variants.find (parts.variant);
    std::string variant;

    // The end test must come first, because std::next may not be applied to the end iterator.
    if (forward)
        variant = at == variants.end() || std::next (at) == variants.end() ? *variants.begin() : *std::next (at);
    else
        variant = at == variants.end() || at == variants.begin() ? *variants.rbegin() : *std::prev (at);

    processor.setProgramAttributeWithUndo (modelKey,
                                           Sorvik::ResourceIndex::makeEntryPath (parts.category, parts.name, variant));
    updateModelLabels();
}
