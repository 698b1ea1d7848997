/*
 * Checks a metadata entry that names an impulse response and loads the named response as two
 * channels at the caller's rate. Both steps look the path up in the ResourceIndex passed in and
 * keep no state of their own, so a path that validates can still fail to read, because only
 * reading opens the audio.
 */
#include "ImpulseResponseReference.h"

#include "SampleRateConversion.h"
#include "core/JsonMessageText.h"
#include "extensions/juce/PluginProperties.h"

namespace Sorvik::ImpulseResponseReference
{
OperationResult validate (const ResourceIndex& index, const std::string& entryKey, const std::string& key,
                          const nlohmann::json& value)
{
    if (key != entryKey)
        return OperationResult::failure ("Unknown Metadata key: " + key);

    // The type test must come first, since get_ref on a value that is not a string is an error.
    if (! value.is_string() || value.get_ref<const std::string&>().empty())
        return OperationResult::failure ("IR reference not valid: " + jsonMessageText (value));

    const auto& path = value.get_ref<const std::string&>();

    if (index.entriesByPath.find (path) == index.entriesByPath.end())
        return OperationResult::failure ("Unknown IR reference: " + path);

    return OperationResult::success();
}

bool read (const ResourceIndex& index, const std::string& entryPath, float sampleRate, std::vector<float>& left,
           std::vector<float>& right)
{
    const auto file = index.readWav (entryPath);

    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (! file.has_value() || file->getNumChannels() < 1 || ! (sampleRate > 0.0f))
        return false;

    const auto& first = file->samples[0];
    // For a mono file this is a second reference to the same samples; channels past the second are
    // ignored.
    const auto& second = file->getNumChannels() >= 2 ? file->samples[1] : first;
    const auto fileRate = static_cast<double> (file->sampleRate);

    if (fileRate == static_cast<double> (sampleRate))
    {
        left = first;
        right = second;
        return true;
    }

    // Resampling keeps amplitudes, so a response taken to a higher rate would gain energy with its extra
    // samples; the rate ratio keeps its level where it was.
    const auto scale = static_cast<float> (fileRate / static_cast<double> (sampleRate));

    // From 48000 to 96000 the scale is 0.5: twice the samples at half the amplitude.
    auto convert = [&] (const std::vector<float>& channel)
    {
        auto converted = resampleRecording (channel.data(), static_cast<int> (channel.size()), fileRate, sampleRate);

        for (auto& sample : converted)
            sample *= scale;

        return converted;
    };

    // Converted into locals so that a refusal leaves the caller's buffers as they were.
    auto convertedLeft = convert (first);
    auto convertedRight = convert (second);

    // Resampling refuses results beyond its length bound; an empty response would silence the module.
    if (convertedLeft.empty() || convertedRight.empty())
        return false;

    left = std::move (convertedLeft);
    right = std::move (convertedRight);
    return true;
}

juce::File archiveFile (const std::string& fileName)
{
    return PluginProperties::getResourcesFolder().getChildFile (fileName);
}
} // namespace Sorvik::ImpulseResponseReference
