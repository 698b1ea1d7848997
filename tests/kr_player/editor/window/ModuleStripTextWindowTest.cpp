// The texts of the module strip as the screen shows them in a real window while audio runs, at the smallest,
// default and largest size: the selector buttons' texts whole and on one line. Each text is compared with the
// same text drawn on a button with room to spare.
// Pictures land in <build>/strip-text-screenshots. Skipped without a display.

#include "AudioThreadWitness.h"
#include "EditorFixture.h"

#include "ScreenImage.h"
#include "XDisplayAccess.h"
#include "editor/panels/ModuleCommonEq.h"
#include "editor/panels/ModuleMetersAndLevels.h"
#include "editor/panels/dynamics/ModuleDeesser.h"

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
void expectWholeTextOnOneLine (Button& button, const juce::String& name)
{
    SCOPED_TRACE (name + " \"" + button.getButtonText() + "\"");
    button.repaint();
    pump (120);
    const auto text = button.findColour (juce::TextButton::textColourOffId);
    const auto shown = shoot (button.getScreenBounds(), name);
    const auto ink = inkBounds (shown, text);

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
    const auto roomy = inkBounds (drawn, text);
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
} // namespace
