#pragma once

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/** The processor and editor pair that the global search's local half searches in. */
struct LocalSearchContext
{
    KestruneProfilerAudioProcessor* processor = nullptr;
    KestruneProfilerAudioProcessorEditor* editor = nullptr;
};
