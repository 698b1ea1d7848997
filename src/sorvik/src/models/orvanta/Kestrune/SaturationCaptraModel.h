#pragma once

#include "KestrunePreampModel.h"

#include <mutex>
#include <string>

namespace Sorvik
{
/**
    "Captra Preamp": the mono preamp model that plays a captured saturation model, described by the text of its
    "SaturationModel" entry. Its latency is that of the captured model it holds; bypassed it reports none.
*/
class SaturationCaptraModel : public KestrunePreampModel
{
public:
    SaturationCaptraModel();
    ~SaturationCaptraModel() override;

    /** The loaded captured model's latency, read under the model lock. */
    float getProcessingLatency() override;

    void parameterChanged (int index, float normalisedValue) override;
    void setProperty (const std::string& key, const nlohmann::json& value) override;

protected:
    using AudioProcessor::processMono;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;

private:
    // Guards the captured model and its latency; the model is swapped while the chain keeps running.
    std::recursive_mutex modelLock;
    double modelLatency = 0.0;
};
} // namespace Sorvik
