// The texts of the module strip and the meters as the screen shows them in a real window while audio runs, at the
// smallest, default and largest size: the selector buttons' texts whole and on one line, the level readouts at one
// size whatever number they show, a dragged knob's value hiding the caption under it, the expanded global
// controls inside the editor, and the module list's names beside their pictures. Each text is compared with the
// same text drawn with room to spare. Pictures land in <build>/strip-text-screenshots. Skipped without a display.

#include "AudioThreadWitness.h"
#include "EditorFixture.h"

#include "ScreenImage.h"
#include "XDisplayAccess.h"
#include "editor/ModuleSelectorComponent.h"
#include "editor/panels/ModuleCommonEq.h"
#include "editor/panels/ModuleMetersAndLevels.h"
#include "editor/panels/dynamics/ModuleDeesser.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"

namespace
{
using namespace kestrune::test;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);
constexpr std::pair<int, int> sizes[] = { { 800, 476 }, { 1200, 714 }, { 1600, 952 } };

void pump (int milliseconds = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Image shoot (juce::Rectangle<int> screenArea, const juce::String& name)
{
    auto image = grabScreenImage (screenArea);
    const auto folder =
        juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("strip-text-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue())
           <= tolerance;
}

/** The bounds of the pixels in the colour of a text: where the text is drawn. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour text, int tolerance = 90)
{
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (image.getPixelAt (x, y), text, tolerance))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink;
}

/** The button's text as the screen shows it, against the same text drawn by a twin button four times as wide, at
    the same height, look and colours: the whole text, on one line, at its own size, inside the button. */
template <typename Button>
void expectWholeTextOnOneLine (Button& button, const juce::String& name, int inkTolerance = 90)
{
    SCOPED_TRACE (name + " \"" + button.getButtonText() + "\"");
    button.repaint();
    pump (120);
    const auto text = button.findColour (juce::TextButton::textColourOffId);
    const auto shown = shoot (button.getScreenBounds(), name);
    const auto ink = inkBounds (shown, text, inkTolerance);

    Button twin;
    twin.getProperties() = button.getProperties();
    for (const int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                          (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId,
                          (int) juce::ComboBox::outlineColourId })
        twin.setColour (id, button.findColour (id));
    twin.setLookAndFeel (&button.getLookAndFeel());
    twin.setButtonText (button.getButtonText());
    twin.setSize (button.getWidth() * 4, button.getHeight());
    // Drawn over the colour the screen shows around the text, so that its edges blend alike.
    juce::Image drawn (juce::Image::RGB, twin.getWidth(), twin.getHeight(), true);
    {
        juce::Graphics g (drawn);
        g.fillAll (shown.getPixelAt (0, shown.getHeight() / 2));
        g.drawImageAt (twin.createComponentSnapshot (twin.getLocalBounds()), 0, 0);
    }
    const auto roomy = inkBounds (drawn, text, inkTolerance);
    twin.setLookAndFeel (nullptr);

    ASSERT_FALSE (roomy.isEmpty());
    ASSERT_FALSE (ink.isEmpty()) << "the text shows";
    EXPECT_LE (ink.getHeight(), roomy.getHeight() + 1) << "one line";
    EXPECT_GE (ink.getHeight(), roomy.getHeight() - 1) << "at the size it has with room to spare";
    EXPECT_GE (ink.getWidth(), roomy.getWidth() - 2) << "the whole text, not shortened";
    EXPECT_TRUE (shown.getBounds().reduced (1).contains (ink)) << ink.toString() << " inside the button";
}

/** The editor on the desktop while another thread plays a hot signal through the processor. */
struct ShownEditor
{
    ShownEditor()
    {
        processor = makePreparedProcessor (48000.0, 256);
        audio = std::make_unique<AudioThreadWitness> (*processor, 256, 0.5f);
        editor = openEditor (*processor);
        showInOwnWindow (window, *editor);
        pump (500);
    }

    ~ShownEditor()
    {
        window.removeChildComponent (editor.get());
        editor.reset();
        audio.reset();
        window.removeFromDesktop();
    }

    template <typename Panel>
    Panel& panel (ModuleType type)
    {
        return dynamic_cast<Panel&> (*editor->modulesComponent.moduleStrip.panels[(std::size_t) type]);
    }

    void setParameter (int index, float value)
    {
        processor->getHostParameter (index)->setValueNotifyingHost (value);
        processor->flushParameterChanges();
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<AudioThreadWitness> audio;
    juce::Component window;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (! hasDisplay())                                                                                                \
    GTEST_SKIP() << "needs a display"

TEST (ModuleStripTextWindow, SelectorButtonsShowTheirWholeTextOnOneLine)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    shown.setParameter (16, 6.5f / 9.0f); // EQ 1 high-pass slope: "48 dB"
    shown.setParameter (35, 1.0f);        // low-pass slope: "96 dB"
    shown.setParameter (66, 0.75f);       // de-esser audio: "Wideband"
    shown.setParameter (67, 0.25f);       // sidechain: "HP"
    auto& eq = shown.panel<ModuleCommonEq> (0);
    auto& deesser = shown.panel<ModuleDeesser> (4);

    for (const auto& [width, height] : sizes)
    {
        shown.editor->setSize (width, height);
        pump (400);
        ASSERT_EQ (eq.hpSlopeButton.getButtonText(), "48 dB");
        ASSERT_EQ (deesser.modeButton.getButtonText(), "Wideband");
        ASSERT_TRUE (deesser.modeButton.isShowing());
        const auto size = juce::String (width);
        expectWholeTextOnOneLine (eq.hpSlopeButton, "eq-high-pass-slope-" + size);
        expectWholeTextOnOneLine (eq.lpSlopeButton, "eq-low-pass-slope-" + size);
        expectWholeTextOnOneLine (deesser.modeButton, "deesser-audio-" + size);
        expectWholeTextOnOneLine (deesser.filterButton, "deesser-sidechain-" + size);
        shoot (deesser.getScreenBounds(), "deesser-" + size);
    }
}

TEST (ModuleStripTextWindow, TheLevelReadoutsKeepOneSizeForEveryNumber)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    shown.editor->stopTimer(); // the readouts keep the numbers given here
    auto& meters = shown.editor->modulesComponent.metersAndLevels;

    for (const auto& [width, height] : sizes)
    {
        shown.editor->setSize (width, height);
        pump (300);
        const auto size = juce::String (width);
        const char* numbers[] = { "-123.2", "-20.0", "-0.5", "-inf" };

        for (std::size_t column = 0; column < 4; ++column)
        {
            meters.rmsReadouts[column].setButtonText (numbers[column]);
            meters.peakReadouts[column].setButtonText ("-123.2");
        }

        // Grey digits a few pixels high at the smallest size: any pixel a third of the way to the text's colour is ink.
        for (std::size_t column = 0; column < 4; ++column)
            expectWholeTextOnOneLine (meters.rmsReadouts[column], "rms-readout-" + juce::String (column) + "-" + size,
                                      300);
        expectWholeTextOnOneLine (meters.peakReadouts[0], "peak-readout-" + size, 300);

        // The digits of the long number stand as tall as those of a short one.
        const auto colour = meters.rmsReadouts[0].findColour (juce::TextButton::textColourOffId);
        const auto longInk = inkBounds (grabScreenImage (meters.rmsReadouts[0].getScreenBounds()), colour, 300);
        const auto shortInk = inkBounds (grabScreenImage (meters.rmsReadouts[1].getScreenBounds()), colour, 300);
        EXPECT_NEAR (longInk.getHeight(), shortInk.getHeight(), 1) << size;
        shoot (meters.getScreenBounds().withHeight (meters.getHeight() / 6), "readouts-" + size);
    }
}

TEST (ModuleStripTextWindow, ADraggedKnobsValueHidesTheCaptionUnderIt)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    auto& eq = shown.panel<ModuleCommonEq> (0);
    const juce::Colour captionGrey (0xff9f9fa2);

    for (const auto& [width, height] : sizes)
    {
        shown.editor->setSize (width, height);
        pump (400);
        SCOPED_TRACE (width);

        // Band 2's frequency knob: its value shows where the caption of the row above stands.
        auto& knob = *eq.knobs[4];
        auto& label = *eq.valueLabels[4];
        const auto from = knob.getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::setButton (from.x, from.y, true));
        for (int step = 1; step <= 6; ++step)
        {
            ASSERT_TRUE (XDisplayAccess::movePointer (from.x, from.y - 2 * step));
            pump (40);
        }
        pump (200);
        ASSERT_TRUE (label.isShowing()) << "the value shows while the knob is dragged";
        const auto area = label.getScreenBounds();
        const auto image = shoot (area.expanded (8), "value-over-caption-" + juce::String (width));

        // The captions the value lies over, hidden while it shows.
        std::vector<juce::Component*> covered;
        for (auto* sibling : label.getParentComponent()->getChildren())
            if (dynamic_cast<Sorvik::juce_ext::CustomModuleGUILabel*> (sibling) != nullptr
                && sibling->getBounds().intersects (label.getBounds()))
                covered.push_back (sibling);
        ASSERT_FALSE (covered.empty()) << "the value stands over a caption here";
        for (auto* caption : covered)
            EXPECT_FALSE (caption->isShowing()) << caption->getName();

        ASSERT_TRUE (XDisplayAccess::setButton (from.x, from.y - 12, false));
        pump (200);
        EXPECT_FALSE (label.isShowing()) << "the value hides when the drag ends";
        for (auto* caption : covered)
            EXPECT_TRUE (caption->isShowing()) << caption->getName() << " shows again";

        // On the screen: no grey of a caption in the box but the rims of the value's own white letters.
        const auto isGrey = [&] (int x, int y) { return near (image.getPixelAt (x, y), captionGrey, 24); };
        const auto nearWhite = [&] (int x, int y)
        {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (image.getPixelAt (x + dx, y + dy).getBrightness() > 0.8f)
                        return true;
            return false;
        };
        int captionPixels = 0;
        for (int y = 8; y < 8 + area.getHeight(); ++y)
            for (int x = 8; x < 8 + area.getWidth(); ++x)
                captionPixels += isGrey (x, y) && ! nearWhite (x, y) ? 1 : 0;
        EXPECT_LT (captionPixels, 3) << "only the value shows in its box";
        EXPECT_GT (inkBounds (image, label.findColour (juce::Label::textColourId), 60).getWidth(), area.getWidth() / 4)
            << "the value is drawn";
    }
}

TEST (ModuleStripTextWindow, TheExpandedGlobalControlsLieWholeInsideTheEditor)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    auto& meters = shown.editor->modulesComponent.metersAndLevels;
    const auto chevron = meters.showGlobalControlsButton.getScreenBounds().getCentre();
    ASSERT_TRUE (XDisplayAccess::clickPointer (chevron.x, chevron.y));
    pump (400);
    ASSERT_TRUE (meters.mixKnob.isShowing());

    // The default size the editor opened at first, as the user meets the controls, then the smallest and largest.
    for (const auto& [width, height] : { sizes[1], sizes[0], sizes[2] })
    {
        shown.editor->setSize (width, height);
        pump (400);
        SCOPED_TRACE (width);
        const auto editorArea = shown.editor->getScreenBounds();
        const auto panelArea = meters.getScreenBounds();
        shoot (panelArea, "global-controls-" + juce::String (width));

        for (auto* knob : std::initializer_list<juce::Component*> { &meters.mixKnob, &meters.stereoBalanceKnob })
        {
            const auto drawn = knob->getScreenBounds();
            EXPECT_TRUE (panelArea.contains (drawn)) << drawn.toString() << " in " << panelArea.toString();
            EXPECT_TRUE (editorArea.contains (drawn));

            // The screen against the strip drawn alone over the screen's own ground, pixel for pixel: a knob
            // cut by anything in the editor would differ in its lower rows.
            const auto area = meters.getLocalArea (knob, knob->getLocalBounds()).expanded (2);
            const auto screen = grabScreenImage (meters.localAreaToGlobal (area));
            juce::Image alone (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
            {
                juce::Graphics g (alone);
                g.fillAll (screen.getPixelAt (0, 0));
                g.drawImageAt (meters.createComponentSnapshot (area), 0, 0);
            }
            shoot (meters.localAreaToGlobal (area), "global-knob-" + knob->getName() + "-" + juce::String (width));

            int lowestOnScreen = -1, lowestAlone = -1, differing = 0, compared = 0;
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto shownHere = screen.getPixelAt (x, y), aloneHere = alone.getPixelAt (x, y);
                    if (! near (shownHere, screen.getPixelAt (0, 0), 30))
                        lowestOnScreen = y;
                    if (! near (aloneHere, screen.getPixelAt (0, 0), 30))
                        lowestAlone = y;
                    if (y >= area.getHeight() * 3 / 4)
                    {
                        ++compared;
                        differing += near (shownHere, aloneHere, 60) ? 0 : 1;
                    }
                }
            EXPECT_GE (lowestOnScreen, lowestAlone - 1) << "the knob's picture reaches as low on the screen";
            EXPECT_LE (differing, compared / 20) << "its lower quarter as the strip draws it";
        }

        for (auto* text : std::initializer_list<juce::Component*> { &meters.midSideSwitch, &meters.stereoLinkLabel })
            EXPECT_TRUE (panelArea.contains (text->getScreenBounds()));
    }
}

TEST (ModuleStripTextWindow, TheModuleListShowsEveryNameWholeBesideItsPicture)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    shown.editor->stopTimer(); // the list keeps the entries and the scroll position set here
    setChainPositions (*shown.processor, std::vector<int> (ModuleDescriptions::numModuleTypes, 0));
    auto& selector = shown.editor->modulesComponent.sidebar.moduleSelector;
    auto& list = selector.viewportChild;
    list.refreshState(); // every module offered

    for (const auto& [width, height] : sizes)
    {
        shown.editor->setSize (width, height);
        pump (300);

        for (std::size_t i = 0; i < list.images.size(); ++i)
        {
            // The whole list scrolled so that the entry stands where the first one does, the scroll bar beside it.
            const auto& entry = *list.images[i];
            const auto name = entry.getName();
            SCOPED_TRACE (name + " at " + juce::String (width));
            selector.viewport.setViewPosition (0, entry.getY() - list.images[0]->getY());
            pump (120);
            auto& label = *list.labels[i];
            ASSERT_TRUE (label.isShowing());
            ASSERT_EQ (label.getText(), name);
            ASSERT_TRUE (selector.viewport.getVerticalScrollBar().isVisible());
            const auto columnArea = selector.viewport.getScreenBounds().withSize (
                selector.viewport.getMaximumVisibleWidth(), selector.viewport.getMaximumVisibleHeight());
            ASSERT_TRUE (columnArea.getVerticalRange().contains (label.getScreenBounds().getVerticalRange()));
            const auto screen = shoot (label.getScreenBounds().getIntersection (columnArea),
                                       "module-list-" + name.replaceCharacter (' ', '-') + "-" + juce::String (width));
            const auto text = label.findColour (juce::Label::textColourId);
            const auto ink = inkBounds (screen, text);

            // The same name on a label four times as wide, at the same height, font and look.
            Sorvik::juce_ext::AutoResizableLabel twin ({}, name);
            twin.setFont (label.getFont());
            twin.setBorderSize (label.getBorderSize());
            twin.setJustificationType (label.getJustificationType());
            twin.setMinimumHorizontalScale (label.getMinimumHorizontalScale());
            twin.setColour (juce::Label::textColourId, text);
            twin.setLookAndFeel (&label.getLookAndFeel());
            twin.setSize (label.getWidth() * 4, label.getHeight());
            juce::Image drawn (juce::Image::RGB, twin.getWidth(), twin.getHeight(), true);
            {
                juce::Graphics g (drawn);
                g.fillAll (screen.getPixelAt (0, 0));
                g.drawImageAt (twin.createComponentSnapshot (twin.getLocalBounds()), 0, 0);
            }
            const auto roomy = inkBounds (drawn, text);
            twin.setLookAndFeel (nullptr);

            ASSERT_FALSE (roomy.isEmpty());
            ASSERT_FALSE (ink.isEmpty()) << "the name shows";
            EXPECT_GE (ink.getWidth(), roomy.getWidth() - 1) << "the whole name, not shortened";
            EXPECT_NEAR (ink.getHeight(), roomy.getHeight(), 1) << "at the size it has with room to spare";
            EXPECT_LT (ink.getRight(), screen.getWidth() - 1) << "clear of the column's edge";
        }
    }
}
} // namespace
