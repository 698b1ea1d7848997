#include "EditorScreenshots.h"

#include "EditorWindow.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
/** Runs the instance's audio on its own thread, as a host's audio device would, until destroyed. */
class AudioRunner
{
public:
    AudioRunner (juce::AudioPluginInstance& instanceToUse, int blockSize)
        : instance (instanceToUse)
        , buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioRunner()
    {
        running = false;
        thread.join();
    }

    std::uint64_t getBlocks() const noexcept
    {
        return blocks.load();
    }

private:
    void run()
    {
        juce::Random random (7);
        juce::MidiBuffer midi;

        while (running)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, 0.2f * (random.nextFloat() - 0.5f));

            instance.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::yield();
        }
    }

    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> running { true };
    std::atomic<std::uint64_t> blocks { 0 };
    std::thread thread;
};

juce::Image grab (juce::Rectangle<int> screenArea)
{
    return grabScreenImage (screenArea);
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return juce::Result::fail ("could not write " + file.getFullPathName());

    return juce::Result::ok();
}

int differingPixels (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Point<int> originB)
{
    int differing = 0;

    for (int y = 0; y < areaA.getHeight(); ++y)
        for (int x = 0; x < areaA.getWidth(); ++x)
            differing +=
                a.getPixelAt (areaA.getX() + x, areaA.getY() + y) != b.getPixelAt (originB.x + x, originB.y + y);

    return differing;
}

/** Runs the message loop until the plug-in has painted at the editor's present size, at most the given time;
    returns the milliseconds it took, or -1.

    The plug-in's view paints in its own window, on its own schedule: after a resize the screen keeps its old
    pixels until the plug-in's repaint lands, later the busier the machine. A repaint of the analyser, which
    moves with the running audio, after the size has come back to the host shows a paint made at that size, and
    a window's pending repaints are painted together, so the resize's own repaint has landed with it. */
int waitForPaintAtPresentSize (juce::AudioProcessorEditor& editor, int expectedWidth, int timeoutMs)
{
    const auto started = juce::Time::getMillisecondCounter();
    const auto elapsed = [started] { return (int) (juce::Time::getMillisecondCounter() - started); };

    while (editor.getWidth() != expectedWidth && elapsed() < timeoutMs)
        pumpMessages (20);

    const auto s = editor.getWidth() / 1600.0;
    const auto analyser = juce::Rectangle<double> (204, 71, 1389, 440)
                              .transformedBy (juce::AffineTransform::scale ((float) s))
                              .toNearestInt()
                          + editor.getScreenPosition();
    const auto before = grab (analyser);

    while (elapsed() < timeoutMs)
    {
        pumpMessages (40);
        const auto now = grab (analyser);

        if (before.isValid() && now.isValid() && differingPixels (now, now.getBounds(), before, {}) > 0)
        {
            // The rest of that paint's rectangles reach the server right behind it.
            pumpMessages (100);
            return elapsed();
        }
    }

    return -1;
}

/** The strip with the prototype chain, then a real mouse drag of the first panel by one slot: afterwards the
    first slot's title band must show what the second's showed before. */
void shootModuleStrip (juce::AudioProcessorEditor& editor, const juce::File& folder, juce::StringArray& failures)
{
    const auto s = editor.getWidth() / 1600.0;
    const auto scaled = [s] (juce::Rectangle<int> design)
    { return design.toDouble().transformedBy (juce::AffineTransform::scale ((float) s)).toNearestInt(); };
    const auto stripArea = scaled ({ 202, 522, 1398, 415 });
    const auto shootStrip = [&] (const juce::String& name)
    {
        const auto image = grab (stripArea + editor.getScreenPosition());
        const auto drawn = image.isValid() ? countNonBackgroundPixels (image, image.getBounds()) : 0;
        std::cout << name << ": " << drawn << " drawn pixels\n";

        if (! image.isValid() || writePng (image, folder.getChildFile (name + ".png")).failed() || drawn < 50)
            failures.add (name + " is blank or unwritten");

        return image;
    };

    const auto before = shootStrip ("strip-prototype");

    // Press in the middle of the first panel and move one slot and a bit to the right.
    const auto from = editor.getScreenPosition() + stripArea.getPosition() + scaled ({ 115, 300, 0, 0 }).getPosition();
    XDisplayAccess::dragPointer (from.x, from.y, from.x + (int) (260 * s), from.y);
    pumpMessages (1000);

    if (waitForPaintAtPresentSize (editor, editor.getWidth(), 20000) < 0)
        failures.add ("the editor did not paint after the drag");

    const auto after = shootStrip ("strip-after-drag");

    if (before.isValid() && after.isValid())
    {
        // The title band (left of the buttons) tells the modules apart; the rest of a panel is alike.
        const auto slot = scaled ({ 0, 0, 180, 50 });
        const auto pitch = (int) std::lround (230 * s);
        const auto swappedIn = differingPixels (after, slot, before, { pitch, 0 });
        const auto unchanged = differingPixels (after, slot, before, { 0, 0 });
        std::cout << "real drag of the first panel: slot 1 differs from the old slot 2 in " << swappedIn
                  << " pixels and from the old slot 1 in " << unchanged << "\n";

        if (swappedIn * 2 > unchanged)
            failures.add ("dragging the first panel one slot right did not swap the first two modules");
    }
}
} // namespace

juce::Result EditorScreenshots::take (juce::AudioPluginInstance& instance, const juce::File& folder, double sampleRate,
                                      int blockSize)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return juce::Result::fail ("no X display: set DISPLAY (scripts/run-tests.sh starts Xvfb)");

    if (! folder.createDirectory())
        return juce::Result::fail ("could not create " + folder.getFullPathName());

    instance.prepareToPlay (sampleRate, blockSize);
    AudioRunner audio (instance, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return juce::Result::fail ("the plug-in made no editor");

    const EditorWindow window (editor);
    pumpMessages (3000);

    // The editor's resize corner is its bottom-right 16 × 16 pixels; the drags aim past the limits.
    const Shot shots[] = { { "editor-default", 1200, 714 },
                           { "editor-smallest", 800, 476 },
                           { "editor-largest", 1600, 952 } };
    juce::StringArray failures;

    for (const auto& shot : shots)
    {
        if (shot.expectedWidth != editor->getWidth())
        {
            const auto corner = editor->getScreenBounds().getBottomRight() - juce::Point<int> (6, 6);
            const auto target = corner
                                + juce::Point<int> (shot.expectedWidth - editor->getWidth()
                                                        + (shot.expectedWidth > editor->getWidth() ? 200 : -200),
                                                    0);
            XDisplayAccess::dragPointer (corner.x, corner.y, target.x, target.y + (target.x - corner.x) * 952 / 1600);
        }

        const auto waited = waitForPaintAtPresentSize (*editor, shot.expectedWidth, 20000);
        std::cout << shot.name << ": painted at its size after " << waited << " ms\n";

        if (waited < 0)
            failures.add (shot.name + ": the editor did not paint at its new size");

        const auto image = grab (editor->getScreenBounds());
        const auto file = folder.getChildFile (shot.name + ".png");

        if (! image.isValid())
            return juce::Result::fail ("could not read the screen");

        {
            file.deleteFile();
            juce::FileOutputStream out (file);

            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                return juce::Result::fail ("could not write " + file.getFullPathName());
        }

        // Where the editor places things, in design units: the sidebar, the header, the analyser and the
        // module strip's bed must each hold drawn pixels, not one flat colour.
        const auto s = image.getWidth() / 1600.0;
        const std::pair<const char*, juce::Rectangle<int>> areas[] = { { "sidebar", { 0, 0, 197, 952 } },
                                                                       { "header", { 198, 0, 1402, 61 } },
                                                                       { "analyser", { 204, 71, 1389, 440 } },
                                                                       { "module strip", { 204, 522, 1389, 420 } } };

        std::cout << shot.name << ": " << image.getWidth() << " x " << image.getHeight() << " -> "
                  << file.getFullPathName() << "\n";

        if (image.getWidth() != shot.expectedWidth || image.getHeight() != shot.expectedHeight)
            failures.add (shot.name + " is " + juce::String (image.getWidth()) + " x "
                          + juce::String (image.getHeight()) + ", not " + juce::String (shot.expectedWidth) + " x "
                          + juce::String (shot.expectedHeight));

        for (const auto& [name, area] : areas)
        {
            const auto scaled = area.toDouble().transformedBy (juce::AffineTransform::scale ((float) s)).toNearestInt();
            const auto drawn = countNonBackgroundPixels (image, scaled);
            std::cout << "  " << name << ": " << drawn << " drawn pixels\n";

            if (drawn < 50)
                failures.add (shot.name + ": the " + name + " is blank");
        }
    }

    shootModuleStrip (*editor, folder, failures);

    std::cout << "audio blocks processed meanwhile: " << audio.getBlocks() << "\n";
    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures.joinIntoString ("; "));
}
