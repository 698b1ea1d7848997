#include "EditorWindow.h"

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

EditorWindow::EditorWindow (std::unique_ptr<juce::AudioProcessorEditor>& editorToShow)
    : editor (editorToShow)
{
    window.setBounds (0, 0, 1600, 952);
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    editor->setTopLeftPosition (0, 0);
    window.addToDesktop (0);
    window.setVisible (true);
}

EditorWindow::~EditorWindow()
{
    // The plug-in's view lives in a window of its own inside ours: close it before ours goes.
    window.removeChildComponent (editor.get());
    editor.reset();
    pumpMessages (200);
    window.removeFromDesktop();
}
