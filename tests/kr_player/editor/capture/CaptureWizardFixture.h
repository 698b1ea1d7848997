#pragma once

// The capture wizard inside the editor, shown in a real window while another thread plays audio through the
// processor: what the wizard's tests share.

#include "AudioThreadWitness.h"
#include "EditorFixture.h"

#include "ScreenImage.h"
#include "XDisplayAccess.h"
#include "editor/capture/CaptraComponent.h"
#include "editor/capture/CaptraComponentSaveScreen.h"
#include "editor/capture/CaptraComponentSetupScreen.h"
#include "editor/capture/CaptraComponentTracingScreen.h"
#include "editor/capture/CaptraComponentWelcomeScreen.h"
#include "presets/KestruneProfilesManager.h"

#include <memory>

namespace kestrune::test
{
inline void pump (int milliseconds = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The alert or dialog on top, if any. */
inline juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** The editor on the desktop with the wizard showing, while another thread processes audio. */
struct ShownWizard
{
    explicit ShownWizard (int editorWidth = 1200)
    {
        processor = makePreparedProcessor (48000.0, 256);
        processor->getProfilesManager().captureConfigurationLoaded = true;
        audio = std::make_unique<AudioThreadWitness> (
            *processor, 256,
            [] (juce::AudioBuffer<float>& buffer, std::uint64_t written)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        buffer.setSample (channel, i, 0.2f * std::sin (0.03f * (float) (written + (std::uint64_t) i)));
            });
        editor = openEditor (*processor);
        editor->stopTimer(); // ticks are given by hand
        showInOwnWindow (window, *editor);
        editor->setSize (editorWidth, editorWidth * 952 / 1600);
        processor->setSessionMetadata ("ShowCaptraView", true);
        pump (100);
        ticks (4);
        pump (100);
    }

    ~ShownWizard()
    {
        while (auto* alert = modalAlert())
            alert->exitModalState (0);
        if (wizard().isCurrentlyModal())
            wizard().exitModalState (0);
        pump (20);
        window.removeFromDesktop();
        editor.reset();
        audio.reset();
        processor->getProfilesManager().captureConfigurationLoaded = false;
    }

    CaptraComponent& wizard() const
    {
        return editor->captraComponent;
    }

    /** The editor's timer ticks, by hand. */
    void ticks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            editor->timerCallback();
            pump (5);
        }
    }

    /** Blocks the audio thread has processed since it settled. */
    int blocks() const
    {
        return audio->blocks();
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<AudioThreadWitness> audio;
    juce::Component window;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

inline const juce::File& captureScreenshotFolder()
{
    static const auto folder = []
    {
        auto f = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("capture-screenshots");
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** The screen's pixels over a component as the user sees them, saved under the name. */
inline juce::Image shootComponent (const juce::Component& component, const juce::String& name)
{
    auto image = grabScreenImage (component.getScreenBounds());
    EXPECT_TRUE (image.isValid()) << name;
    const auto file = captureScreenshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

inline void clickWithPointer (const juce::Component& component)
{
    const auto centre = component.getScreenBounds().getCentre();
    EXPECT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y)) << component.getName();
    pump (80);
}

#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (! kestrune::test::hasDisplay())                                                                                \
    GTEST_SKIP() << "needs a display"
} // namespace kestrune::test
