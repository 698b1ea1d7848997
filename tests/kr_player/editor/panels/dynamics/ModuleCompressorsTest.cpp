// The compressor slots' panel and its FET, VCA and captured views: bindings per slot, the ratio law, release
// modes, auto makeup, meters, and the model chooser with its kinds, menus, choices and the trace browser.

#include "kr_player/editor/panels/PanelTestSupport.h"

#include "editor/panels/ModulePanelHelpers.h"
#include "editor/panels/dynamics/ModuleCompressors.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

using View = ModuleCompressorView;

/** The knobs of a view with their parameter in the view's table, in member order. */
std::vector<std::pair<juce::Slider*, int>> knobsOf (View& v)
{
    // Pairs each knob with an index from the view's own table, so a test can compare the knob's
    // title with that parameter's name. Release mode and auto makeup have no knob and are checked
    // apart.
    const auto& p = v.parameters;
    std::vector<std::pair<juce::Slider*, int>> knobs = {
        { &v.inputKnob, p.input },         { &v.thresholdKnob, p.threshold }, { &v.ratioKnob, p.ratio },
        { &v.attackKnob, p.attack },       { &v.releaseKnob, p.release },     { &v.mixKnob, p.mix },
        { &v.sidechainKnob, p.sidechain }, { &v.makeupKnob, p.makeup },       { &v.offsetKnob, p.offset },
    };
    // The FET view has the knee member too but does not add it as a child, so pairing it would
    // check a control that isn't shown.
    if (v.kind != View::Kind::fet)
        knobs.emplace_back (&v.kneeKnob, p.knee);
    return knobs;
}

TEST (ModuleCompressorView, EachViewBindsItsSlotsParametersAndTitlesItsSlot)
{
    auto processor = makePreparedProcessor();
    const auto nameOf = [&] (int index) { return processor->getParameters()[index]->getName (72); };

    struct Case
    {
        bool second, traceModel;
        int attack, threshold, knee, status;
        const char *attackName, *title;
    };
    // Spot checks of the tables by name; the loop below checks every binding against the view's table.
    const Case cases[] = {
        { false, false, 127, 43, 129, 3, "CompressorCaptra Attack", "COMPRESSOR" },
        { false, true, 133, 43, 135, 3, "CompressorTraceModel Attack", "COMPRESSOR" },
        { true, false, 182, 170, 184, 168, "Compressor2Captra Attack", "COMPRESSOR 2" },
        { true, true, 188, 170, 190, 168, "Compressor2TraceModel Attack", "COMPRESSOR 2" },
    };
    for (const auto& c : cases)
    {
        ModuleCompressorTracedComponent captured (*processor, c.traceModel, false, c.second, "ModuleCaptraCompressor");
        EXPECT_EQ (captured.parameters.attack, c.attack);
        EXPECT_EQ (nameOf (c.attack), c.attackName);
        EXPECT_EQ (captured.parameters.threshold, c.threshold);
        EXPECT_EQ (captured.parameters.knee, c.knee);
        EXPECT_EQ (captured.statusButton.getTitle(), nameOf (c.status));
        EXPECT_EQ (captured.title.getText(), c.title);
        for (auto [knob, index] : knobsOf (captured))
            EXPECT_EQ (knob->getTitle(), nameOf (index)) << index;
    }

    // The plain views: slot 1 is 42..53, slot 2 169..180, every name with its slot's prefix.
    for (const bool second : { false, true })
    {
        ModuleCompressor1176Component fet (*processor, false, second, "ModuleFETCompressor");
        ModuleCompressorSSLComponent vca (*processor, false, second, "ModuleVCACompressor");
        for (View* view : { (View*) &fet, (View*) &vca })
        {
            for (auto [knob, index] : knobsOf (*view))
            {
                // The second slot's block is the first moved by 127: 42 + 127 = 169 and 53 + 127 =
                // 180. The status parameters, 3 and 168, lie outside both blocks and don't follow
                // that offset.
                EXPECT_GE (index, second ? 169 : 42);
                EXPECT_LE (index, second ? 180 : 53);
                EXPECT_EQ (knob->getTitle(), nameOf (index));
                // The space ends the prefix; without it "Compressor" would also match "Compressor2
                // Knee" and "CompressorCaptra Attack".
                EXPECT_TRUE (knob->getTitle().startsWith (second ? "Compressor2 " : "Compressor ")) << index;
            }
            EXPECT_EQ (view->autoMakeupButton.getTitle(), nameOf (second ? 178 : 51));
            EXPECT_EQ (view->statusButton.getTitle(), nameOf (second ? 168 : 3));
        }
        EXPECT_EQ (nameOf (vca.parameters.knee), second ? "Compressor2 Knee" : "Compressor Knee");
        EXPECT_EQ (nameOf (fet.parameters.releaseMode), second ? "Compressor2 AutoRelease" : "Compressor AutoRelease");
        EXPECT_EQ (fet.kneeKnob.getParentComponent(), nullptr) << "the FET view has no knee";
        EXPECT_EQ (vca.kneeKnob.getParentComponent(), &vca);
        EXPECT_EQ (fet.releaseModeCaption.getParentComponent(), &fet) << "the FET's mode caption";
        EXPECT_EQ (vca.releaseModeCaption.getParentComponent(), nullptr);
    }
}

TEST (ModuleCompressorView, RatioTextsAndTypedRatiosFollowTheVcaLaw)
{
    // The law is 1 / (1 - 2v): 0.375 gives 1 / 0.25 = 4 and 0.625 gives 1 / -0.25 = -4. It has a
    // pole at 0.5, where the text is "inf"; just above it the sign flips to "-inf". Positions very
    // near the pole read as infinite instead of as huge numbers.
    const std::pair<float, const char*> texts[] = {
        { 0.0f, "1.00" },      { 0.25f, "2.00" },  { 0.375f, "4.00" },     { 0.48f, "25.00" },
        { 0.4999999f, "inf" }, { 0.5f, "inf" },    { 0.5000001f, "-inf" }, { 0.52f, "-25.00" },
        { 0.625f, "-4.00" },   { 0.75f, "-2.00" }, { 1.0f, "-1.00" },
    };
    for (const auto& [v, text] : texts)
        EXPECT_EQ (View::ratioText (v), juce::String (text)) << v;

    PanelFixture<ModuleCompressors> f (3);
    auto& vca = f.panel.vcaView;
    // This position is also what the rejected entries below must return, so it has to differ from
    // the accepted ones.
    f.set (44, 0.8f);
    EXPECT_EQ (vca.ratioValue.getText(), View::ratioText (0.8f)) << "the label shows the law, not the mapper";

    struct Typed
    {
        const char* text;
        float position;
        const char* shown;
    };
    // The inverse is 0.5 - 0.5 / r: "4" gives 0.375 and "-1000" gives 0.5005. A magnitude below 1
    // would land outside 0..1 ("0.5" at -0.5), so it is refused like text without a number, and
    // the knob's present 0.8 comes back.
    const Typed typed[] = {
        { "4", 0.375f, "4.00" },    { "-4", 0.625f, "-4.00" },  { "2", 0.25f, "2.00" },       { "1", 0.0f, "1.00" },
        { "-1", 1.0f, "-1.00" },    { "1000", 0.4995f, "inf" }, { "-1000", 0.5005f, "-inf" }, { "0.5", 0.8f, nullptr },
        { "-0.99", 0.8f, nullptr }, { "abc", 0.8f, nullptr },
    };
    for (const auto& t : typed)
    {
        EXPECT_NEAR (View::ratioPosition (t.text, vca.ratioKnob), t.position, 1e-6) << t.text;
        if (t.shown != nullptr)
        {
            EXPECT_EQ (View::ratioText (View::ratioPosition (t.text, vca.ratioKnob)), t.shown) << t.text;
        }
    }

    // Typed into the captured view's label, through the knob's attachment into its own ratio parameter.
    auto& captured = f.panel.captraView;
    // The editor is opened and closed as a user would do it; hideEditor (false) keeps the typed
    // text instead of discarding it, which commits the "2" to the label.
    captured.ratioValue.showEditor();
    ASSERT_NE (captured.ratioValue.getCurrentTextEditor(), nullptr);
    captured.ratioValue.getCurrentTextEditor()->setText ("2");
    captured.ratioValue.hideEditor (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // 0.5 - 0.5 / 2 = 0.25. Parameter 126 belongs to the captured view, while the FET and VCA
    // views share 44, so the earlier 0.8 must survive.
    EXPECT_NEAR (f.value (126), 0.25f, 1e-6) << "CompressorCaptra Ratio";
    EXPECT_NEAR (f.value (44), 0.8f, 1e-6) << "the VCA's ratio stays";

    // The FET keeps the parameter's own warped range.
    f.set (44, 0.5f);
    // The same position is the pole of the VCA law, so "3.3" instead of "inf" tells which mapping
    // the label used.
    EXPECT_EQ (f.panel.fetView.ratioValue.getText(), "3.3");
}

TEST (ModuleCompressorView, ReleaseModesWriteAndReadTheirOwnEncodingsAndKeepAPendingPick)
{
    PanelFixture<ModuleCompressors> f (3);
    auto& fet = f.panel.fetView;
    auto& vca = f.panel.vcaView;

    // Written values, per item.
    const std::pair<int, float> fetWrites[] = { { 0, 0.0f }, { 1, 1.0f } };
    for (const auto& [index, value] : fetWrites)
        EXPECT_EQ (ModuleCompressor1176Component::releaseModeValue (index), value);
    // Each of the four items writes the middle of its quarter, (index + 0.5) / 4, so index 2 gives
    // 0.625 and stays well away from the borders where the reading switches. The FET has two items
    // and writes the ends of the range.
    const std::pair<int, float> vcaWrites[] = { { 0, 0.125f }, { 1, 0.375f }, { 2, 0.625f }, { 3, 0.875f } };
    for (const auto& [index, value] : vcaWrites)
        EXPECT_EQ (ModuleCompressorSSLComponent::releaseModeValue (index), value);

    // Shown for stored values, through the views' refresh.
    struct Read
    {
        float stored;
        const char *fetText, *vcaText;
    };
    // The values sit around the borders: the VCA reads four quarters, changing at 0.25, 0.5 and
    // 0.75, and the FET two halves. 1.0 must still read as the last item, though 1.0 * 4 is 4, one
    // past its index.
    const Read reads[] = {
        { 0.0f, "Manual", "Manual" }, { 0.24f, "Manual", "Manual" }, { 0.25f, "Manual", "Auto" },
        { 0.49f, "Manual", "Auto" },  { 0.5f, "Auto", "Slow" },      { 0.625f, "Auto", "Slow" },
        { 0.75f, "Auto", "Fast" },    { 1.0f, "Auto", "Fast" },
    };
    EXPECT_EQ (ModuleCompressor1176Component (*f.processor, false, false, "ModuleFETCompressor")
                   .releaseSelector.button.getButtonText(),
               "")
        << "no text before the first refresh";
    for (const auto& r : reads)
    {
        // Parameter 48 is shared by the FET and VCA views, so one stored value is read in two
        // ways. The captured view ignores it and shows "Manual" with a disabled, empty selector.
        f.set (48, r.stored);
        fet.refreshState();
        vca.refreshState();
        f.panel.captraView.refreshState();
        EXPECT_EQ (fet.releaseSelector.button.getButtonText(), r.fetText) << r.stored;
        EXPECT_EQ (vca.releaseSelector.button.getButtonText(), r.vcaText) << r.stored;
        EXPECT_EQ (f.panel.captraView.releaseSelector.button.getButtonText(), "Manual") << r.stored;
    }
    EXPECT_FALSE (f.panel.captraView.releaseSelector.isEnabled());
    EXPECT_EQ (f.panel.captraView.releaseSelector.comboBox.getNumItems(), 0);

    // A user's pick: the refresh before its notification arrives keeps it; the notification writes it without a
    // gesture and without an undo step.
    struct Pick
    {
        View& view;
        int id;
        float written;
    };
    // Combo box ids start at 1, one above the item index: id 3 is index 2 and writes 0.625, and id
    // 1 on the FET is index 0 and writes 0.
    for (const auto& pick : { Pick { vca, 3, 0.625f }, Pick { fet, 1, 0.0f } })
    {
        // 1.0 reads as "Fast" on the VCA and "Auto" on the FET, neither of them the pick, so a
        // refresh that overwrote the pending choice would change the selected id.
        f.set (48, 1.0f);
        pick.view.refreshState();
        const auto steps = f.processor->getUndoHandler().getNumSteps();
        pick.view.releaseSelector.comboBox.setSelectedId (pick.id, juce::sendNotificationAsync);
        pick.view.refreshState();
        EXPECT_EQ (pick.view.releaseSelector.comboBox.getSelectedId(), pick.id);
        EXPECT_EQ (f.value (48), 1.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (f.value (48), pick.written);
        EXPECT_EQ (f.processor->getUndoHandler().getNumSteps(), steps);
    }

    // The second slot writes its own parameter.
    PanelFixture<ModuleCompressors> second (11);
    second.panel.vcaView.releaseSelector.comboBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (second.value (175), 0.875f);
}

TEST (ModuleCompressorView, AutoMakeupShowsTheOffsetKnobFromAHalfOn)
{
    for (const int type : { 3, 11 })
    {
        PanelFixture<ModuleCompressors> f (type);
        const auto autoMakeup = type == 3 ? 51 : 178;
        for (const auto& [stored, offset] :
             { std::pair { 0.0f, false }, { 0.49f, false }, { 0.5f, true }, { 1.0f, true } })
        {
            f.set (autoMakeup, stored);
            // All four views read the slot's one auto makeup parameter, whichever of them the
            // model has made visible.
            for (View* view : { (View*) &f.panel.fetView, (View*) &f.panel.vcaView, (View*) &f.panel.captraView,
                                (View*) &f.panel.referenceView })
            {
                view->refreshState();
                EXPECT_EQ (view->offsetKnob.isVisible(), offset) << type << " " << stored;
                EXPECT_EQ (view->makeupKnob.isVisible(), ! offset) << type << " " << stored;
            }
        }
    }
}

TEST (ModuleCompressorView, MetersShowTheSlotsModelAndRestWhenOff)
{
    for (const auto& channels : meterChannelCases)
        for (const int type : { 3, 11 })
        {
            SCOPED_TRACE (std::string (channels.routing) + " " + std::to_string (channels.count) + " "
                          + std::to_string (type));
            PanelFixture<ModuleCompressors> f (type, false, channels.count);
            const auto second = type == 11;
            f.processor->setProgramAttribute ("Routing", channels.routing);
            f.processor->setProgramAttribute (second ? "Compressor2Model" : "CompressorModel", "SSL");
            setChainPositions (*f.processor, { 0, 0, 0, second ? 0 : 1, 0, 0, 0, 0, 0, 0, 0, second ? 1 : 0, 0, 0, 0 });
            // The offset moves the block's indices, 43 to 170 and 44 to 171. The status is chosen
            // separately because 3 maps to 168, not to 130.
            const auto slot = second ? 127 : 0;
            f.set (second ? 168 : 3, 1.0f);
            f.set (43 + slot, 0.0f); // threshold -40 dB
            f.set (44 + slot, 0.45f);
            f.panel.refreshState();
            ASSERT_TRUE (f.panel.vcaView.isVisible());

            // Left hot, right quiet.
            f.playUnequal (0.9f, 0.002f);

            auto& model = f.processor->getCaptureHost().getCore().getSelectedCompressorModel (second ? 1 : 0);
            auto& view = f.panel.vcaView;
            view.refreshMeters();
            // Reduction must really have happened; at a gain of 1 the comparison below could hold
            // with nothing moving.
            EXPECT_LT (model.getGainLeft(), 0.9);
            EXPECT_EQ (view.meters[0].getLevel(), ModulePanelHelpers::gainReductionMeterValue (model.getGainLeft()));
            EXPECT_GT (view.meters[0].getLevel(), 0.0f);
            EXPECT_LE (view.meters[0].getLevel(), 1.0f);
            // With repeated set the second meter must equal the first; otherwise it is compared
            // with the model's right gain, through the same conversion as the left.
            if (channels.repeated)
            {
                EXPECT_EQ (view.meters[1].getLevel(), view.meters[0].getLevel()) << "meter 2 repeats meter 1";
            }
            else
            {
                EXPECT_EQ (view.meters[1].getLevel(),
                           ModulePanelHelpers::gainReductionMeterValue (model.getGainRight()));
            }

            f.set (second ? 168 : 3, 0.0f);
            view.refreshMeters();
            EXPECT_EQ (view.meters[0].getLevel(), 0.0f);
            EXPECT_EQ (view.meters[1].getLevel(), 0.0f);
        }
}

TEST (ModuleCompressorView, PreviewLayoutAndBracket)
{
    auto processor = makePreparedProcessor();
    auto* status = processor->getParameters()[3];
    // The real parameter is switched on first, so the preview's off button can't just be mirroring
    // it, and a stray write would show in the check at the end of this block.
    status->setValueNotifyingHost (1.0f);
    processor->flushParameterChanges();
    ModuleCompressors preview (*processor, true, false, "ModuleCompressors");
    EXPECT_FALSE (preview.fetView.statusButton.getToggleState()) << "a preview shows its compressor off";
    EXPECT_TRUE (preview.fetView.isVisible());
    EXPECT_FALSE (preview.vcaView.isVisible());
    EXPECT_FALSE (preview.captraView.isVisible());
    EXPECT_EQ (preview.modelChooser.button.getButtonText(), "FET");
    EXPECT_EQ (status->getValue(), 1.0f) << "and writes nothing";

    // At twice the size the labels keep their pixels, centred on their scaled points; the views cover the panel.
    preview.setSize (458, 830);
    auto& fet = preview.fetView;
    EXPECT_EQ (fet.getBounds(), preview.getLocalBounds());
    // The label's centre is (58 + 32, 134 + 12) = (90, 146), twice (45, 73), while its 64 x 24
    // isn't doubled.
    EXPECT_EQ (fet.thresholdValue.getBounds(), juce::Rectangle<int> (58, 134, 64, 24));
    EXPECT_EQ (preview.modelChooser.getBounds(), juce::Rectangle<int> (178, 146, 104, 48));
    EXPECT_EQ (fet.releaseModeCaption.findColour (juce::Label::textColourId), juce::Colour (0xffffb58e));

    // The bracket: drawn between the caption and the selector by the FET and VCA views only.
    const auto bracketPixel = [] (View& view)
    {
        view.setSize (229, 415);
        juce::Image image (juce::Image::ARGB, 229, 415, true);
        juce::Graphics g (image);
        view.paint (g);
        return image.getPixelAt (146, 260);
    };
    EXPECT_GT (bracketPixel (preview.fetView).getAlpha(), 0);
    EXPECT_GT (bracketPixel (preview.vcaView).getAlpha(), 0);
    EXPECT_EQ (bracketPixel (preview.captraView).getAlpha(), 0);
}

//==============================================================================
struct Store
{
    explicit Store (KestruneProfilerAudioProcessor& processor)
        : family (processor.getProgramBankStore().getFamily (ProgramBankManagerStore::compressorPresets))
        , processor (processor)
    {
    }
    void add (const char* bank, const char* preset)
    {
        Sorvik::Program capture (preset, processor.getPrototypeProgram());
        // The type is asked from the family that will take the program, so the stamp matches what
        // it accepts.
        capture.setMetadataValue ("CaptraPresetType", family.getAcceptedPresetType());
        ASSERT_TRUE (family.addProgram (bank, preset, capture));
    }
    ProgramBankManager& family;
    KestruneProfilerAudioProcessor& processor;
};

// Joins the item texts in menu order with bare commas, so one string compares both content and
// order; an empty menu gives an empty string.
juce::String menuOf (juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts.joinIntoString (",");
}

TEST (ModuleCompressors, TheModelChoosesTheViewTheTextAndItsColour)
{
    for (const int type : { 3, 11 })
    {
        PanelFixture<ModuleCompressors> f (type);
        auto& p = f.panel;
        EXPECT_EQ (p.getModuleType(), type);
        Store (*f.processor).add ("Drums", "Bus Glue");
        const auto* model = type == 3 ? "CompressorModel" : "Compressor2Model";
        const auto* description = type == 3 ? "CaptraCompressorDescription" : "CaptraCompressor2Description";
        const juce::Colour accent (0xff956a53), red (0xffff0000);

        struct Case
        {
            const char* model;
            const char* description;
            int view; // 0 FET, 1 VCA, 2 captured, 3 referenced, -1 none
            const char* text;
            juce::Colour colour;
            const char* bank;
        };
        // A captured model has the accent colour with a "Raw|" description and is red with
        // "Traced". A reference needs exactly three parts: if its preset is missing the name still
        // shows, in red and without a bank, and with two or four parts the text is empty too. An
        // unknown or empty model shows no view and keeps the accent colour.
        const Case cases[] = {
            { "1176", "", 0, "FET", accent, "" },
            { "SSL", "", 1, "VCA", accent, "" },
            { "Captra", "Raw|0.1|0.2", 2, "Captra", accent, "" },
            { "Captra", "Traced", 2, "Captra", red, "" },
            { "Ref|Drums|Bus Glue", "", 3, "Bus Glue", accent, "Drums" },
            { "Ref|Drums|Gone", "", 3, "Gone", red, "" },
            { "Ref|Drums", "", 3, "", red, "" },
            { "Ref|Drums|Bus Glue|x", "", 3, "", red, "" },
            { "", "", -1, "", accent, "" },
            { "LA2A", "", -1, "", accent, "" },
        };
        for (const auto& c : cases)
        {
            f.processor->setProgramAttribute (model, c.model);
            f.processor->setProgramAttribute (description, c.description);
            p.refreshState();
            const juce::Component* views[] = { &p.fetView, &p.vcaView, &p.captraView, &p.referenceView };
            for (int v = 0; v < 4; ++v)
                EXPECT_EQ (views[v]->isVisible(), v == c.view) << c.model << " view " << v;
            EXPECT_EQ (p.modelChooser.button.getButtonText(), c.text) << c.model;
            EXPECT_EQ (p.modelChooser.button.getTooltip(), c.text) << c.model;
            EXPECT_EQ (p.modelChooser.button.findColour (juce::TextButton::textColourOffId), c.colour) << c.model;
            EXPECT_EQ (p.modelChooser.button.findColour (juce::TextButton::textColourOnId), c.colour) << c.model;
            EXPECT_EQ (p.referenceBank, c.bank) << c.model;
        }

        // A model of another type (damaged state) reads as none.
        f.processor->setProgramAttribute (model, 1176);
        p.refreshState();
        EXPECT_EQ (p.modelChooser.button.getButtonText(), "");
    }
}

TEST (ModuleCompressors, MenusChoicesAndTheirUndo)
{
    PanelFixture<ModuleCompressors> f (3);
    auto& p = f.panel;
    auto& box = p.modelChooser.comboBox;

    struct Case
    {
        const char* presetType;
        const char* model;
        const char* description;
        bool withStore;
        const char* items;
        int selected;
    };
    // The items depend on three things: "Captra" needs a "Raw|" description, the browser entry
    // needs a stored preset, and a program typed "CompressorPreset" offers neither the plain
    // models nor the browser. The selected id is 0 when the current model has no item, as with
    // "Fitted" or a reference. Rows without the store come first, since nothing here removes the
    // preset once it is added.
    const Case cases[] = {
        { "", "1176", "", false, "FET,VCA", 1 },
        { "", "SSL", "Raw|x", false, "FET,VCA,Captra", 2 },
        { "", "Captra", "Raw|x", false, "FET,VCA,Captra", 3 },
        { "", "Captra", "Fitted", false, "FET,VCA", 0 },
        { "", "1176", "", true, "FET,VCA,Open Captra Compressors Browser", 1 },
        { "", "Ref|Drums|Bus Glue", "", true, "FET,VCA,Open Captra Compressors Browser", 0 },
        { "CompressorPreset", "Captra", "Raw|x", true, "Captra", 3 },
        { "CompressorPreset", "1176", "", true, "", 0 },
    };
    for (const auto& c : cases)
    {
        if (c.withStore && Store (*f.processor).family.isEmpty())
            Store (*f.processor).add ("Drums", "Bus Glue");
        f.processor->setProgramAttribute ("CaptraPresetType", std::string (c.presetType));
        f.processor->setProgramAttribute ("CompressorModel", c.model);
        f.processor->setProgramAttribute ("CaptraCompressorDescription", c.description);
        p.rebuildChooserItems();
        EXPECT_EQ (menuOf (box), c.items) << c.presetType << " " << c.model << " " << c.withStore;
        EXPECT_EQ (box.getSelectedId(), c.selected) << c.presetType << " " << c.model << " " << c.withStore;
    }

    // Each choice: the attribute it writes, one undo step, undone.
    f.processor->setProgramAttribute ("CaptraPresetType", std::string());
    auto& undo = f.processor->getUndoHandler();
    struct Choice
    {
        int id;
        const char* description;
        const char* written;
    };
    for (const auto& c :
         { Choice { ModuleCompressors::vcaItem, "", "SSL" }, Choice { ModuleCompressors::fetItem, "", "1176" },
           Choice { ModuleCompressors::captraItem, "Raw|x", "Captra" } })
    {
        // None of the choices writes "Ref|a|b", so each one is a real change and the undo has a
        // distinct value to return to.
        f.processor->setProgramAttribute ("CompressorModel", "Ref|a|b");
        f.processor->setProgramAttribute ("CaptraCompressorDescription", c.description);
        const auto position = undo.getPosition();
        p.chooseItem (c.id);
        EXPECT_EQ (f.processor->getProgramAttribute ("CompressorModel"), nlohmann::json (c.written));
        EXPECT_EQ (undo.getPosition(), position + 1) << c.written;
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (f.processor->getProgramAttribute ("CompressorModel"), nlohmann::json ("Ref|a|b")) << c.written;
        EXPECT_EQ (f.processor->getProgramAttribute ("Compressor2Model"), nlohmann::json ("1176"));
    }

    // "Captra" without a raw description, nothing and the browser outside the editor change nothing.
    f.processor->setProgramAttribute ("CaptraCompressorDescription", "Fitted");
    const auto position = undo.getPosition();
    // This panel has no editor above it, so the browser entry has nothing to open; id 0 is what a
    // combo box without a selection reports. The casts give the list one type together with the 0.
    for (const int id : { (int) ModuleCompressors::captraItem, 0, (int) ModuleCompressors::browserItem })
        p.chooseItem (id);
    EXPECT_EQ (f.processor->getProgramAttribute ("CompressorModel"), nlohmann::json ("Ref|a|b"));
    EXPECT_EQ (undo.getPosition(), position);

    // Through the combo box as a user picks: the asynchronous change applies the choice.
    f.processor->setProgramAttribute ("CompressorModel", "1176");
    // Rebuilding puts the VCA item in the menu and selects the FET, so the next line is a real
    // change and sends a notification.
    p.rebuildChooserItems();
    box.setSelectedId (ModuleCompressors::vcaItem, juce::sendNotificationAsync);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (f.processor->getProgramAttribute ("CompressorModel"), nlohmann::json ("SSL"));
}

TEST (ModuleCompressors, TheBrowserEntryShowsTheTraceBrowserForItsSlotOnTheResolvedReference)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    Store (*processor).add ("Drums", "Bus Glue");

    struct Case
    {
        int type;
        const char* model;
        const char *bank, *preset;
    };
    // A reference that resolves hands over its bank and preset; one whose preset is missing, or a
    // plain model, must leave both empty.
    for (const auto& c : { Case { 11, "Ref|Drums|Bus Glue", "Drums", "Bus Glue" }, Case { 3, "Ref|Drums|Gone", "", "" },
                           Case { 3, "1176", "", "" } })
    {
        auto panel = createModulePanel (c.type, *processor, false);
        // The panel must sit inside the editor for the browser choice to have an effect;
        // addChildComponent does that without showing the panel or taking ownership.
        editor->addChildComponent (*panel);
        processor->setProgramAttribute (c.type == 3 ? "CompressorModel" : "Compressor2Model", c.model);
        panel->refreshState();
        // The trace browser starts with another mode and a stale selection, and two other browsers
        // are open, so the checks below can't pass on leftovers.
        editor->traceBrowser.traceTypeMode = 0;
        editor->traceBrowser.selectTrace ("old", "old", false);
        editor->packBrowser.setVisible (true);
        editor->favouritesBrowser.setVisible (true);

        dynamic_cast<ModuleCompressors&> (*panel).chooseItem (ModuleCompressors::browserItem);
        EXPECT_TRUE (editor->traceBrowser.isVisible()) << c.model;
        EXPECT_FALSE (editor->packBrowser.isVisible());
        EXPECT_FALSE (editor->userPresetBrowser.isVisible());
        EXPECT_FALSE (editor->favouritesBrowser.isVisible());
        EXPECT_EQ (editor->traceBrowser.traceTypeMode, 2);
        EXPECT_EQ (editor->traceBrowser.loadIntoSecondCompressor, c.type == 11) << c.model;
        EXPECT_EQ (editor->traceBrowser.selectedFolder, c.bank) << c.model;
        EXPECT_EQ (editor->traceBrowser.selectedName, c.preset) << c.model;
        // The local pointer owns the panel, which dies at the end of this round, so the editor
        // lets go of it first.
        editor->removeChildComponent (panel.get());
    }
}

TEST (ModuleCompressors, ThePanelTicksOnlyItsShowingViewEveryFourthTimeForState)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: only showing views are ticked";

    PanelFixture<ModuleCompressors> f (3);
    // isShowing needs a visible parent chain that ends on the desktop, so the panel gets a window
    // of its own. Being declared after the fixture, the window is destroyed before the panel it
    // holds.
    juce::Component window;
    window.setSize (300, 500);
    window.addAndMakeVisible (f.panel);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (f.panel.isShowing());

    f.processor->setProgramAttribute ("CompressorModel", "SSL");
    f.panel.refreshState();
    const auto fetTicks = f.panel.fetView.tickCount, vcaTicks = f.panel.vcaView.tickCount;
    f.set (48, 1.0f);
    for (int i = 0; i < 3; ++i)
        f.panel.refreshMeters();
    EXPECT_EQ (f.panel.fetView.tickCount, fetTicks) << "hidden views are not ticked";
    EXPECT_EQ (f.panel.vcaView.tickCount, vcaTicks + 3);
    window.removeFromDesktop();
}
} // namespace
