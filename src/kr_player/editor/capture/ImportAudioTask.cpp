/*
 * Turns an audio file into an aligned dataset inside the tracing manager, on a background thread.
 * run() reads the file, checks its length, fetches the settings and aligns the recording in that
 * order, and the first step that fails writes mResultMessage and returns. The dataset is stored in
 * the manager before the recording is aligned in it.
 */
#include "ImportAudioTask.h"

#include "CaptraComponent.h"
#include "PluginProcessor.h"
#include "capture/TracingDataset.h"
#include "capture/TracingRecording.h"
#include "presets/KestruneProfilesManager.h"
#include "tracing/MyMatchJob.h"

ImportAudioTask::ImportAudioTask (CaptraComponent& captraComponent, const juce::String& recordingPath,
                                  juce::Component* parent)
    : MyThreadWithProgressWindow ("Analyzing audio", parent)
    , mCaptraComponent (captraComponent)
    , mRecordingPath (recordingPath)
{
}

ImportAudioTask::~ImportAudioTask()
{
    // run() uses this object's members: the thread ends before they go.
    stopThread (5000);
}

void ImportAudioTask::run()
{
    auto& manager = mCaptraComponent.getProcessor().tracingManager;
    progress = 0.0;

    Sorvik::TracingRecording recording;
    const auto read = recording.read (mRecordingPath.toStdString(), 0);
    // A file that declares no rate cannot be measured in seconds: it is refused as unreadable.
    if (! read.empty() || recording.channels.empty() || ! (recording.sampleRate > 0.0))
    {
        mResultMessage = "Error loading imported audio file";
        return;
    }
    manager.mImportedIsStereo = recording.channels.size() > 1;

    const auto n = recording.channels[0].size();
    const auto rate = static_cast<std::uint64_t> (recording.sampleRate);
    // Whole seconds are compared: at 48000 Hz, 9456000 samples make exactly 197 and pass, one
    // fewer gives 196 and is refused. The zero test guards the division against a rate below 1 Hz,
    // which the cast cuts to 0.
    if (rate == 0 || n / rate < shortestSeconds)
    {
        mResultMessage = "Imported audio file is too short";
        return;
    }
    progress = 0.1;

    Sorvik::StaticCurveSettings settings;
    if (! Sorvik::readStaticCurveSettings (KestruneProfilesManager::getInstance()->getStaticCurveDataProps(),
                                           static_cast<float> (recording.sampleRate), settings))
    {
        mResultMessage = "Capture settings are missing from the product profile";
        return;
    }
    manager.mDataset = std::make_unique<Sorvik::TracingDataset> (Sorvik::buildStaticCurveData (settings));
    progress = 0.4;
    if (threadShouldExit())
        return;

    // Only the first channel is analysed; further ones merely set the stereo flag.
    if (! manager.mDataset->setRecording (recording.channels[0].data(), recording.channels[0].size()))
    {
        mResultMessage = "Imported audio file is missing data";
        return;
    }
    progress = 1.0;
}
