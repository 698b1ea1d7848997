#pragma once

// The plug-in's editor in a real window of its own while another thread processes audio, for the exchange's
// window tests (suites that link the plug-in shell and start EditorEnvironment).

#include "AudioThreadWitness.h"
#include "EditorFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrune::test
{
/** The editor on the desktop, with another thread processing blocks the whole time. */
struct EditorWithAudio
{
    EditorWithAudio()
    {
        processor = makePreparedProcessor (48000.0, 256);
        audio = std::make_unique<AudioThreadWitness> (*processor, 256, impulses());
        editor = openEditor (*processor);
        showInOwnWindow (window, *editor);
        pump (50);
    }

    ~EditorWithAudio()
    {
        window.removeChildComponent (editor.get());
        window.removeFromDesktop();
        editor.reset();
        audio.reset();
    }

    /** Blocks the audio thread has processed since it settled. */
    int blocks() const
    {
        return audio->blocks();
    }

    static void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** Runs the message loop until the condition holds; a test that never gets there fails by its timeout. */
    template <typename Condition>
    static void pumpUntil (Condition condition)
    {
        while (! condition())
            pump (5);
    }

    /** The alert child of that title inside the component, or null. */
    static juce::AlertWindow* alertIn (const juce::Component& component, const juce::String& title)
    {
        for (auto* child : component.getChildren())
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (child); alert != nullptr && alert->getName() == title)
                return alert;
        return nullptr;
    }

    /** The first alert of that title anywhere inside the component, or null. */
    static juce::AlertWindow* findAlert (const juce::Component& component, const juce::String& title)
    {
        if (auto* alert = alertIn (component, title))
            return alert;
        for (auto* child : component.getChildren())
            if (auto* alert = findAlert (*child, title))
                return alert;
        return nullptr;
    }

    /** The progress window: the editor's alert child of that title, or null. */
    juce::AlertWindow* progressWindow (const juce::String& title) const
    {
        return alertIn (*editor, title);
    }

    juce::Component window;
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<AudioThreadWitness> audio;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;

private:
    /** One click at the start of every block. */
    static AudioThreadWitness::Signal impulses()
    {
        return [] (juce::AudioBuffer<float>& buffer, std::uint64_t)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.25f);
        };
    }
};

/** Writes the component as it looks now into the build folder's "editor-screenshots". */
inline void saveScreenshot (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds());
    const auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getSiblingFile ("editor-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace kestrune::test
