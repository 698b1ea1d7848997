#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

class EqDataModel;

/** The shape of bands 1 to 3; the pass bands report their own kind. */
enum EqShape
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Notch = 3,
    LowShelf = 4,
    HighShelf = 5,
    Bell = 6
};

/** The frequency region a band's solo switch concerns. */
struct SoloRegion
{
    bool singleEdge;
    bool extendsDown; // single edge: the region lies below it
    bool outsideBand; // two edges: the region lies outside the band between them
    float lowerFrequency;
    float upperFrequency; // 0 for a single edge
};

/**
    One band of the shown EQ as the editor's layers see it: its host parameters, its colour and how to ask the
    running EQ for its response. It translates between a handle's height and the gain parameter, resets itself and
    describes its solo region.

    Threads. Everything but the listener callback runs on the message thread. A parameter change announced on the
    message thread posts the band's asynchronous update; one announced on any other thread (the host's automation
    arrives on the audio thread, where posting a message would lock) only raises an atomic flag, which the editor's
    next tick turns into the same update (`EqDataModel::takeOffThreadChanges`). Either way a burst of changes gives
    one recomputation.
*/
class EqControlBand : public juce::AsyncUpdater
{
public:
    using ResponseFunction = std::function<void (const std::vector<float>& frequencies, std::vector<float>& response)>;

    EqControlBand (juce::AudioProcessorParameter* status, juce::AudioProcessorParameter* solo,
                   juce::AudioProcessorParameter* frequency, juce::AudioProcessorParameter* bandwidthOrSlope,
                   juce::Colour colour, ResponseFunction responseFunction, EqDataModel& model);
    ~EqControlBand() override;

    virtual SoloRegion getSoloRegion() const = 0;
    virtual float getControlPointGain() const = 0;
    virtual void setGainFromControlPoint (float decibels) = 0;
    virtual void beginGainGesture() = 0;
    virtual void endGainGesture() = 0;
    virtual void resetToDefaults();
    virtual juce::AudioProcessorParameter* getGainParameter() const;
    virtual juce::AudioProcessorParameter* getShapeParameter() const;
    virtual juce::AudioProcessorParameter* getSlopeParameter() const;
    virtual bool isPassFilter() const = 0;
    virtual int getShape() const = 0;
    virtual void requestResponseUpdate();

    void handleAsyncUpdate() override;

    /** Sets the bandwidth or slope from a normalised value snapped to the parameter's steps. */
    void setParameterValueNotifyingHost (float normalisedValue);

    /** The band frequency in Hz: 20 + 21980 · n / (9 − 8n), as the EQ reads its parameter. */
    float getFrequency() const;
    bool isOn() const;

    /** Takes the flag an off-thread change raised; true when there was one. */
    bool takeOffThreadChange() noexcept
    {
        return offThreadChange.exchange (false, std::memory_order_acq_rel);
    }

    //==============================================================================
    // The parameter readings the EQ shares.
    static int shapeFromNormalised (float v) noexcept;
    static float qFromNormalised (float x) noexcept;
    static float frequencyFromNormalised (float n) noexcept;
    static float normalisedFromFrequency (float hz) noexcept;
    /** Lower and upper band edge of a band at f with quality q: their product is f², their difference f / q. */
    static std::pair<float, float> bandEdges (float f, float q) noexcept;

    ResponseFunction responseFunction;
    juce::AudioProcessorParameter* statusParameter;
    juce::AudioProcessorParameter* soloParameter;
    juce::AudioProcessorParameter* frequencyParameter;
    juce::AudioProcessorParameter* bandwidthOrSlopeParameter;
    EqDataModel& model;
    const juce::Colour colour;

protected:
    /** Sets a parameter to its default value and tells its listeners. */
    static void resetParameter (juce::AudioProcessorParameter* parameter);
    void listenTo (juce::AudioProcessorParameter* parameter);

private:
    /** Hears the parameters for the band. A member rather than a base: automation calls it from other threads
        while the derived band may still be built or taken down, and it must not read the band's type then. */
    struct ParameterRelay final : juce::AudioProcessorParameter::Listener
    {
        explicit ParameterRelay (EqControlBand& b) : band (b) {}
        void parameterValueChanged (int, float) override { band.parameterChanged(); }
        void parameterGestureChanged (int, bool) override {}
        EqControlBand& band;
    };

    void parameterChanged();

    std::vector<juce::AudioProcessorParameter*> listened;
    std::atomic<bool> offThreadChange { false };
    ParameterRelay relay { *this };
};

/** The high-pass (band 0) or low-pass (band 4) band. */
class PassFilterControlBand final : public EqControlBand
{
public:
    PassFilterControlBand (juce::AudioProcessorParameter* status, juce::AudioProcessorParameter* solo,
                           juce::AudioProcessorParameter* frequency, juce::AudioProcessorParameter* slope,
                           juce::Colour colour, ResponseFunction responseFunction, EqDataModel& model, bool isLowPass);

    SoloRegion getSoloRegion() const override;
    float getControlPointGain() const override;
    void setGainFromControlPoint (float decibels) override;
    void beginGainGesture() override;
    void endGainGesture() override;
    void resetToDefaults() override;
    juce::AudioProcessorParameter* getSlopeParameter() const override;
    bool isPassFilter() const override;
    int getShape() const override;

    const bool isLowPass;
};

/** One of the three bands between them: gain, bandwidth, shape and slope. */
class BandFilterControlBand final : public EqControlBand
{
public:
    BandFilterControlBand (juce::AudioProcessorParameter* status, juce::AudioProcessorParameter* solo,
                           juce::AudioProcessorParameter* frequency, juce::AudioProcessorParameter* bandwidth,
                           juce::AudioProcessorParameter* gain, juce::AudioProcessorParameter* shape,
                           juce::AudioProcessorParameter* slope, juce::Colour colour, ResponseFunction responseFunction,
                           EqDataModel& model);

    SoloRegion getSoloRegion() const override;
    float getControlPointGain() const override;
    void setGainFromControlPoint (float decibels) override;
    void beginGainGesture() override;
    void endGainGesture() override;
    void resetToDefaults() override;
    juce::AudioProcessorParameter* getGainParameter() const override;
    juce::AudioProcessorParameter* getShapeParameter() const override;
    juce::AudioProcessorParameter* getSlopeParameter() const override;
    bool isPassFilter() const override;
    int getShape() const override;

    /** The gain in dB: −15 + 30 · n. */
    float getGain() const;
    float getQ() const;

    juce::AudioProcessorParameter* const gainParameter;
    juce::AudioProcessorParameter* const shapeParameter;
    juce::AudioProcessorParameter* const slopeParameter;
};
