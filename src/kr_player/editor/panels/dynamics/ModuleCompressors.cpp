/*
 * Switches a compressor slot between four stacked views according to a model string kept in the
 * program. A pick in the chooser only writes that string or opens the browser; refreshState reads
 * it back, shows the matching view and sets the chooser's text and colour. refreshState also keeps
 * a resolved reference's bank and preset, which chooseItem hands to the browser, so they are as
 * fresh as the last refresh. The menu is built separately, from the attributes as they stand at
 * that moment.
 */
#include "ModuleCompressors.h"

#include "PluginProcessor.h"
#include "editor/panels/ModulePanelHelpers.h"
#include "editor/panels/ProgramText.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "presets/ProgramBankManagerStore.h"

#include <initializer_list>

namespace
{
bool startsWith (const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // string is never scanned. Text shorter than the prefix gives npos and thus false.
    return text.rfind (prefix, 0) == 0;
}
} // namespace

ModuleCompressors::ModuleCompressors (KestruneProfilerAudioProcessor& processorToUse, bool isPreview, bool isSecond,
                                      const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , isSecondCompressor (isSecond)
    , fetView (processorToUse, isPreview, isSecond, "ModuleFETCompressor")
    , vcaView (processorToUse, isPreview, isSecond, "ModuleVCACompressor")
    , captraView (processorToUse, false, isPreview, isSecond, "ModuleCaptraCompressor")
    , referenceView (processorToUse, true, isPreview, isSecond, "ModuleCaptraCompressor")
    , background (Sorvik::juce_ext::CustomImageCache::getImage ("ModuleCompressorDark.png"))
{
    refreshDivider = 4;
    setWantsKeyboardFocus (true);

    for (auto* view : std::initializer_list<juce::Component*> { &fetView, &vcaView, &captraView, &referenceView })
    {
        // Clicks on a view's empty area reach the panel's lock and remove buttons.
        view->setInterceptsMouseClicks (false, true);
        addAndMakeVisible (*view);
    }

    // The callbacks capture this; the chooser is a member, so it does not outlive the panel they
    // point to.
    ModulePanelHelpers::setUpModelChooser (
        modelChooser, *this, [this] { rebuildChooserItems(); }, [this] (int id) { chooseItem (id); });

    // A preview shows the FET view and label without reading the program's model.
    if (isPreview)
    {
        for (auto* view : std::initializer_list<juce::Component*> { &vcaView, &captraView, &referenceView })
            view->setVisible (false);
        ModulePanelHelpers::showChooserText (modelChooser.button, "FET", juce::Colour (chooserColour));
    }

    setDesignSize (229, 415);

    // Lock and remove lie over the views.
    lockButton.toFront (false);
    removeButton.toFront (false);
}

ModuleCompressors::~ModuleCompressors() = default;

// The three plain names must match exactly, case included, while a reference is known by its
// prefix alone. "Ref|" with nothing after it is therefore still a reference, and refreshState has
// to check its fields. An empty or unknown string gives none.
ModuleCompressors::ModelKind ModuleCompressors::kindOfModel (const std::string& model)
{
    if (model == "1176")
        return ModelKind::fet;
    if (model == "SSL")
        return ModelKind::vca;
    if (model == "Captra")
        return ModelKind::captured;
    if (startsWith (model, "Ref|"))
        return ModelKind::reference;
    return ModelKind::none;
}

const char* ModuleCompressors::modelKey() const noexcept
{
    return isSecondCompressor ? "Compressor2Model" : "CompressorModel";
}

const char* ModuleCompressors::descriptionKey() const noexcept
{
    return isSecondCompressor ? "CaptraCompressor2Description" : "CaptraCompressorDescription";
}

bool ModuleCompressors::hasRawDescription() const
{
    return startsWith (readProgramText (processor, descriptionKey()), "Raw|");
}

void ModuleCompressors::refreshState()
{
    IdentifiableModule::refreshState();
    // Cleared on each refresh, so a bank and preset from an earlier model cannot reach the browser
    // once the slot holds something else.
    referenceBank.clear();
    referencePreset.clear();

    const auto model = readProgramText (processor, modelKey());
    const auto kind = kindOfModel (model);

    // At most one of these tests is true; with ModelKind::none all four views are hidden.
    fetView.setVisible (kind == ModelKind::fet);
    vcaView.setVisible (kind == ModelKind::vca);
    captraView.setVisible (kind == ModelKind::captured);
    referenceView.setVisible (kind == ModelKind::reference);

    juce::String text;
    auto colour = juce::Colour (chooserColour);

    switch (kind)
    {
        case ModelKind::fet:
            text = "FET";
            break;
        case ModelKind::vca:
            text = "VCA";
            break;
        case ModelKind::captured:
            text = "Captra";
            // The name still shows without a raw description, but in the unresolved colour.
            if (! hasRawDescription())
                colour = juce::Colour (unresolvedColour);
            break;
        case ModelKind::reference:
        {
            // "Ref|Drums|Punch" gives bank "Drums" in fields[1] and preset "Punch" in fields[2].
            // With any field count but three the text stays empty and the reference counts as
            // unresolved.
            const auto fields = ModulePanelHelpers::splitAtBars (model);
            if (fields.size() == 3)
                text = juce::String::fromUTF8 (fields[2].c_str());

            const auto& compressors =
                processor.getProgramBankStore().getFamily (ProgramBankManagerStore::compressorPresets);
            // The count is tested first because the lookup indexes fields 1 and 2. A preset that
            // is not found keeps its name on the button, in the unresolved colour, and leaves both
            // reference strings empty.
            if (fields.size() == 3 && compressors.findProgram (fields[1], fields[2]) != nullptr)
            {
                referenceBank = fields[1];
                referencePreset = fields[2];
            }
            else
            {
                colour = juce::Colour (unresolvedColour);
            }
            break;
        }
        case ModelKind::none:
            break;
    }

    ModulePanelHelpers::showChooserText (modelChooser.button, text, colour);
}

void ModuleCompressors::refreshMeters()
{
    // Hidden views are passed over, so their meters do no work; the shown one is driven by calling
    // its timer callback directly.
    for (auto* view : std::initializer_list<ModuleCompressorView*> { &fetView, &vcaView, &captraView, &referenceView })
        if (isShowingOnThisTick (*view))
            view->timerCallback();
}

void ModuleCompressors::rebuildChooserItems()
{
    auto& box = modelChooser.comboBox;
    // Cleared without a notification, so that emptying the menu is not taken for a choice.
    box.clear (juce::dontSendNotification);

    const auto kind = kindOfModel (readProgramText (processor, modelKey()));
    const auto raw = hasRawDescription();
    const auto isCompressorPreset = readProgramText (processor, "CaptraPresetType") == "CompressorPreset";

    // For a program of this preset type the menu holds at most the "Captra" item, as the browser
    // entry below is left out too.
    if (! isCompressorPreset)
    {
        box.addItem ("FET", fetItem);
        box.addItem ("VCA", vcaItem);
    }

    if (raw)
        box.addItem ("Captra", captraItem);

    // Id 0 means no selection in a JUCE combo box. A reference gets it because it has no item of
    // its own, and so does a captured model whose description is not raw.
    const auto selected = kind == ModelKind::fet               ? fetItem
                          : kind == ModelKind::vca             ? vcaItem
                          : kind == ModelKind::captured && raw ? captraItem
                                                               : 0;

    if (! isCompressorPreset
        && ! processor.getProgramBankStore().getFamily (ProgramBankManagerStore::compressorPresets).isEmpty())
    {
        box.addSeparator();
        box.addItem ("Open Captra Compressors Browser", browserItem);
    }

    box.setSelectedId (selected, juce::dontSendNotification);
}

void ModuleCompressors::chooseItem (int id)
{
    if (id == fetItem)
        processor.setProgramAttributeWithUndo (modelKey(), "1176");
    else if (id == vcaItem)
        processor.setProgramAttributeWithUndo (modelKey(), "SSL");
    else if (id == captraItem)
    {
        // Tested again at the pick, since the description may have changed after the menu was
        // filled. Without a raw one the pick does nothing.
        if (hasRawDescription())
            processor.setProgramAttributeWithUndo (modelKey(), "Captra");
    }
    else if (id >= browserItem)
        ModulePanelHelpers::openTraceBrowser (*this, 2, isSecondCompressor, referenceBank, referencePreset);
}

void ModuleCompressors::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    if (ResizeHelper == nullptr)
        return;

    // Just the position is set here; all views share the panel's origin and so cover one another.
    for (auto* view : std::initializer_list<juce::Component*> { &fetView, &vcaView, &captraView, &referenceView })
        ResizeHelper->setTopLeftPosition (*view, 0, 0);

    ResizeHelper->setSize (modelChooser, 52, 24);
    ResizeHelper->setBounds (modelChooser, 115, 85);
}

void ModuleCompressors::paint (juce::Graphics& g)
{
    // Without a background image nothing is drawn here, and the null pointer is not followed.
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());
}
