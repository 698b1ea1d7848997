/*
 * Stacks three preamp views in one panel and shows the one that the program's "SaturationModel"
 * text asks for. The text is the only source of truth: chooseItem writes it to the program, and
 * refreshState reads it back to set the visible view, the chooser's text and colour, and the
 * reference pack and model. Those two strings are filled only for a reference the library can
 * resolve, and chooseItem hands them to the trace browser.
 */
#include "ModulePreamps.h"

#include "ModulePanelHelpers.h"
#include "PluginProcessor.h"
#include "ProgramText.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
const juce::Colour accent { 0xff956a53 };
const juce::Colour unresolved { 0xffff0000 };

// Runs a view's timer step directly, so refreshMeters decides when a view updates.
void tickView (Sorvik::juce_ext::AudioApplicationEditor& view)
{
    view.timerCallback();
}
} // namespace

// The id argument is ignored: the panel has a fixed id, and the two traced views share one.
ModulePreamps::ModulePreamps (KestruneProfilerAudioProcessor& processorToUse, bool isPreview, const std::string&)
    : IdentifiableModule (processorToUse, "ModulePreamps")
    , defaultView (processorToUse, isPreview, "ModulePreampDefault")
    , captraView (processorToUse, isPreview, "ModuleCaptraPreamp")
    , referenceView (processorToUse, isPreview, "ModuleCaptraPreamp")
{
    refreshDivider = 4;

    for (auto* view : std::initializer_list<juce::Component*> { &defaultView, &captraView, &referenceView })
    {
        // A view lets clicks on its empty areas through to this panel, while its knobs and buttons
        // still take theirs.
        view->setInterceptsMouseClicks (false, true);
        addAndMakeVisible (*view);
    }

    ModulePanelHelpers::setUpModelChooser (
        modelChooser, *this, [this] { rebuildChooserItems(); }, [this] (int id) { chooseItem (id); });

    if (isPreview)
    {
        modelChooser.button.setButtonText ("Default");
        captraView.setVisible (false);
        referenceView.setVisible (false);
        modelChooser.button.setColour (juce::TextButton::textColourOffId, accent);
        modelChooser.button.setColour (juce::TextButton::textColourOnId, accent);
    }

    setDesignSize (229, 415);

    // Lock and remove lie over the views.
    lockButton.toFront (false);
    removeButton.toFront (false);
}

ModulePreamps::~ModulePreamps() = default;

std::string ModulePreamps::readText (const char* key) const
{
    return readProgramText (processor, key);
}

bool ModulePreamps::libraryHasModel (const std::string& pack, const std::string& model) const
{
    return processor.getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets).findProgram (pack, model)
           != nullptr;
}

void ModulePreamps::refreshState()
{
    IdentifiableModule::refreshState();
    // Cleared first, so a model that is no longer a resolved reference leaves no old selection for
    // the browser.
    referencePack.clear();
    referenceModel.clear();

    const auto model = readText ("SaturationModel");
    const auto isDefault = model == "Default";
    const auto isCaptra = model == "Captra";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    const auto isReference = model.rfind ("Ref|", 0) == 0;

    // Text that fits none of the three forms hides every view and leaves the button text empty.
    defaultView.setVisible (isDefault);
    captraView.setVisible (isCaptra);
    referenceView.setVisible (isReference);

    juce::String text;
    auto colour = accent;

    if (isDefault || isCaptra)
    {
        text = juce::String::fromUTF8 (model.c_str());
    }
    else if (isReference)
    {
        const auto pieces = ModulePanelHelpers::splitAtBars (model);

        // "Ref|Bank|Amp" splits into three pieces and shows "Amp". With another number of pieces
        // the text stays empty and the colour turns red.
        if (pieces.size() == 3)
            text = juce::String::fromUTF8 (pieces[2].c_str());

        // A well-formed reference missing from the library keeps its name on the button, in red.
        if (pieces.size() == 3 && libraryHasModel (pieces[1], pieces[2]))
        {
            referencePack = pieces[1];
            referenceModel = pieces[2];
        }
        else
        {
            colour = unresolved;
        }
    }

    ModulePanelHelpers::showChooserText (modelChooser.button, text, colour);
}

void ModulePreamps::refreshMeters()
{
    for (auto* view :
         std::initializer_list<Sorvik::juce_ext::AudioApplicationEditor*> { &defaultView, &captraView, &referenceView })
        if (isShowingOnThisTick (*view))
            tickView (*view);
}

void ModulePreamps::rebuildChooserItems()
{
    auto& box = modelChooser.comboBox;
    box.clear (juce::dontSendNotification);

    const auto isModelPreset = readText ("CaptraPresetType") == "ModelPreset";

    // A model preset offers neither "Default" nor the browser, so its list may be empty.
    if (! isModelPreset)
        box.addItem ("Default", defaultItem);

    if (! readText ("CaptraSaturationDescription").empty())
        box.addItem ("Captra", captraItem);

    if (! isModelPreset
        && ! processor.getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets).isEmpty())
    {
        // "Default" was added above under the same condition, so the separator always has an item
        // before it.
        box.addSeparator();
        box.addItem ("Open Captra Individual Models Browser", browserItem);
    }

    // For other models nothing is selected after the clear. A combo box reports a pick only when
    // the selected id changes, so "Captra" or the browser can be picked again.
    if (readText ("SaturationModel") == "Default")
        box.setSelectedId (defaultItem, juce::dontSendNotification);
}

void ModulePreamps::chooseItem (int id)
{
    if (id == defaultItem)
    {
        processor.setProgramAttributeWithUndo ("SaturationModel", "Default");
    }
    else if (id == captraItem)
    {
        // Checked again, since the program may have changed after the list was filled.
        if (! readText ("CaptraSaturationDescription").empty())
            processor.setProgramAttributeWithUndo ("SaturationModel", "Captra");
    }
    else if (id == browserItem)
    {
        ModulePanelHelpers::openTraceBrowser (*this, 3, false, referencePack, referenceModel);
    }
}

void ModulePreamps::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    if (ResizeHelper == nullptr)
        return;

    // All views share one origin, so switching between them needs no new layout.
    for (auto* view : std::initializer_list<juce::Component*> { &defaultView, &captraView, &referenceView })
        ResizeHelper->setTopLeftPosition (*view, 0, 0);

    ResizeHelper->setBounds (modelChooser, 115, 369);
}

void ModulePreamps::paint (juce::Graphics& g)
{
    // Child views paint after this, so the stock view's patch lands on top of the picture.
    if (auto* image = Sorvik::juce_ext::CustomImageCache::getImage ("ModuleColorCaptra.png"))
        image->drawAt (g, getLocalBounds());
}
