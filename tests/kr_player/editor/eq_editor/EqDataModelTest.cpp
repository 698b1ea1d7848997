// The EQ editor's model: its grid, the bands' readings of their parameters, the EQ type switch, and curves that
// match what the running EQ does to a steady sine.

#include "kr_player/editor/analyser/AnalyserTestSupport.h"
#include "sorvik/src/dsp/filters/FilterMeasurement.h"

#include "editor/eq_editor/EqBandColours.h"
#include "editor/eq_editor/EqDataModel.h"
#include "models/eq/StudioEqModel.h"

#include <thread>

namespace
{
using namespace kestrune::test;

// Counts callbacks received, not messages sent. A ChangeBroadcaster merges messages that are still
// pending into one callback, so the tests deliver them before reading the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++changes;
    }
    int changes = 0;
};

/** A processor with its EQ 1 as the model's EQ, and helpers to set the bands' parameters. */
struct EqFixture
{
    // The metadata is written before the model is built, and the counter is registered once the
    // model exists.
    EqFixture()
    {
        processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
        model = std::make_unique<EqDataModel> (*processor);
        model->addChangeListener (&counter);
    }

    // The counter is the last member and so is destroyed before the model. Removing it here keeps
    // the model from holding a pointer to a dead listener.
    ~EqFixture()
    {
        model->removeChangeListener (&counter);
    }

    // Takes a normalised value from 0 to 1 and notifies listeners as a host change would. The
    // running EQ may not have taken the value when this returns; apply() sees to that.
    void set (juce::AudioProcessorParameter* parameter, float normalised)
    {
        parameter->setValueNotifyingHost (normalised);
    }

    // Serves the bands that have gain and shape parameters; here these are bands 1 to 3. The cast
    // throws for a band of another type.
    BandFilterControlBand& band (std::size_t i)
    {
        return dynamic_cast<BandFilterControlBand&> (*model->getBands().at (i));
    }

    /** Applies what was set to the program and the EQ, then recomputes. */
    void apply()
    {
        // The flush must come first. The curves are read from the EQ's current design, so
        // recomputing before the EQ has the new values would give the old curves.
        processor->flushParameterChanges();
        model->updateResponse();
    }

    void deliverChanges()
    {
        // Delivers a pending change callback at once on this thread, without running the message
        // loop.
        model->dispatchPendingMessages();
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makeViewProcessor();
    std::unique_ptr<EqDataModel> model;
    ChangeCounter counter;
};

// Gives the middle of the shape's seventh of the range, so float rounding cannot tip it into a
// neighbour: shape 0 gives 0.071 and shape 6 gives 0.929.
float shapeValue (int shape)
{
    return (float) shape * 0.14285715f + 0.071428575f;
}

// Maps -15 to +15 dB onto 0 to 1: 9 dB gives 24 / 30 = 0.8 and 0 dB gives 0.5. Nothing is clamped,
// so callers must stay within the range.
float gainValue (float decibels)
{
    return (decibels + 15.0f) / 30.0f;
}

TEST (EqDataModel, TheGridRunsFrom18Point5HzTo22kHzInSinglePrecisionLogSteps)
{
    EqFixture fixture;
    const auto& grid = fixture.model->getFrequencies();
    ASSERT_EQ (grid.size(), 900u);

    // o is the logarithm of the first frequency and s the step between points. 900 points have 899
    // gaps, and each step multiplies the frequency by about 1.0079.
    const auto o = 1.2671717405319214f, s = 0.0034207459539175034f;
    EXPECT_EQ (std::log10 (18.5f), o);
    EXPECT_EQ ((std::log10 (22000.0f) - std::log10 (18.5f)) / 899.0f, s);

    // Compared exactly, which ties the grid to this float formula; the same sum in double could
    // differ in the last bits. Point 450 lies near 640 Hz.
    for (const int i : { 0, 1, 450, 898, 899 })
        EXPECT_EQ (grid[(std::size_t) i], std::pow (10.0f, (float) i * s + o)) << i;

    // The ends are compared with a tolerance, because going through a logarithm and back in float
    // need not return the exact number.
    EXPECT_NEAR (grid.front(), 18.5f, 1e-5f);
    EXPECT_NEAR (grid.back(), 22000.0f, 0.1f);
}

TEST (EqControlBand, ShapeQAndBandEdgesFromTheParameters)
{
    // The values sit close to the borders between sevenths: 1/7 is 0.1429, between 0.14 and 0.15,
    // and 6/7 is 0.8571, between 0.857 and 0.86. A full 1.0 would count as an eighth shape and
    // must stay Bell.
    const std::pair<float, int> shapes[] = { { 0.0f, LowPass },     { 0.14f, LowPass }, { 0.15f, HighPass },
                                             { 0.5f, Notch },       { 0.7f, LowShelf }, { 0.8f, HighShelf },
                                             { 0.857f, HighShelf }, { 0.86f, Bell },    { 1.0f, Bell } };
    for (const auto& [v, shape] : shapes)
        EXPECT_EQ (EqControlBand::shapeFromNormalised (v), shape) << v;

    for (int shape = 0; shape < 7; ++shape)
        EXPECT_EQ (EqControlBand::shapeFromNormalised (shapeValue (shape)), shape);

    // The scale is skewed towards low Q: half way gives 2.18, not the linear midpoint of 10.1.
    const std::pair<float, float> qs[] = { { 0.0f, 0.2f }, { 0.5f, 2.18f }, { 1.0f, 20.0f } };
    for (const auto& [x, q] : qs)
        EXPECT_NEAR (EqControlBand::qFromNormalised (x), q, 1e-5f) << x;

    // The edges are f / Q apart and their product is f squared, so f is their geometric mean. For
    // 1000 Hz and Q 2.18 the width is 458.7 Hz and the edges are about 796.6 and 1255.3 Hz.
    const auto [lower, upper] = EqControlBand::bandEdges (1000.0f, 2.18f);
    EXPECT_NEAR (lower, 796.0f, 1.0f);
    EXPECT_NEAR (upper, 1255.0f, 1.0f);
    EXPECT_NEAR (lower * upper, 1.0e6f, 10.0f);
    EXPECT_NEAR (upper - lower, 1000.0f / 2.18f, 0.01f);
}

TEST (EqControlBand, ControlPointGainAndSoloRegionForEveryShape)
{
    struct Case
    {
        int shape;
        float pointGain;    // with +12 dB of gain
        float gainAfterSet; // after setGainFromControlPoint (4)
        bool singleEdge, extendsDown, outsideBand;
    };
    // Shapes without gain keep their point at 0 dB and ignore a vertical drag, so the stored 12 dB
    // stays. A shelf's point sits at half its gain: 12 dB shows as 6, and dragging to 4 stores 8.
    // The bell uses the gain as it is.
    const Case cases[] = { { LowPass, 0.0f, 12.0f, true, false, false },  { HighPass, 0.0f, 12.0f, true, true, false },
                           { BandPass, 0.0f, 12.0f, false, false, true }, { Notch, 0.0f, 12.0f, false, false, false },
                           { LowShelf, 6.0f, 8.0f, true, true, false },   { HighShelf, 6.0f, 8.0f, true, false, false },
                           { Bell, 12.0f, 4.0f, false, false, false } };
    EqFixture fixture;
    auto& band = fixture.band (2);

    for (const auto& c : cases)
    {
        // All three parameters are set on each turn, because the end of the previous turn may have
        // changed the gain.
        fixture.set (band.shapeParameter, shapeValue (c.shape));
        fixture.set (band.gainParameter, gainValue (12.0f));
        fixture.set (band.frequencyParameter, EqControlBand::normalisedFromFrequency (1000.0f));
        ASSERT_EQ (band.getShape(), c.shape);
        EXPECT_NEAR (band.getControlPointGain(), c.pointGain, 1e-4f) << c.shape;

        const auto region = band.getSoloRegion();
        EXPECT_EQ (region.singleEdge, c.singleEdge) << c.shape;
        EXPECT_EQ (region.extendsDown, c.extendsDown) << c.shape;
        EXPECT_EQ (region.outsideBand, c.outsideBand) << c.shape;
        // A region with one edge keeps it in lowerFrequency, whichever way the region extends, and
        // leaves upperFrequency at 0. Code that reads the region must look at singleEdge first.
        if (c.singleEdge)
        {
            EXPECT_NEAR (region.lowerFrequency, 1000.0f, 0.1f);
            EXPECT_EQ (region.upperFrequency, 0.0f);
        }
        else
        {
            // With two edges, their product is the square of the 1000 Hz centre for whatever Q the
            // band holds.
            EXPECT_NEAR (region.lowerFrequency * region.upperFrequency, 1.0e6f, 100.0f);
        }

        band.setGainFromControlPoint (4.0f);
        EXPECT_NEAR (band.getGain(), c.gainAfterSet, 1e-4f) << c.shape;
    }

    for (const std::size_t pass : { 0u, 4u })
    {
        auto& passBand = *fixture.model->getBands()[pass];
        // A pass band has no gain, so its point stays at the fixed level of -3 dB.
        EXPECT_EQ (passBand.getControlPointGain(), -3.0f);
        const auto region = passBand.getSoloRegion();
        EXPECT_TRUE (region.singleEdge);
        EXPECT_EQ (region.extendsDown, pass == 0) << "a high-pass solos what lies below its edge";
        EXPECT_EQ (passBand.getShape(), pass == 0 ? HighPass : LowPass);
    }
}

TEST (EqControlBand, ASetThatChangesNothingDoesNotNotifyTheHost)
{
    // Counts value notifications. setValueNotifyingHost() calls listeners before it returns, so
    // the count can be read straight away.
    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            ++changes;
        }
        // The interface requires this override. Gestures are ignored so that they do not add to
        // the count.
        void parameterGestureChanged (int, bool) override
        {
        }
        int changes = 0;
    } listener;

    EqFixture fixture;
    auto& band = fixture.band (1);
    fixture.set (band.shapeParameter, shapeValue (LowShelf));
    fixture.set (band.gainParameter, gainValue (12.0f));
    // Added after the set-up, whose own notifications must not be counted.
    band.gainParameter->addListener (&listener);
    // A low shelf at 12 dB already has its point at 6 dB. Setting 6 maps back to 12, the stored
    // gain, so no notification may follow.
    band.setGainFromControlPoint (6.0f);
    EXPECT_EQ (listener.changes, 0);
    // A point at 5 dB means a stored gain of 10, which differs from 12 and must notify exactly
    // once.
    band.setGainFromControlPoint (5.0f);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_NEAR (band.getGain(), 10.0f, 1e-4f);
    band.gainParameter->removeListener (&listener);
}

TEST (EqDataModel, SetEqTypeRebuildsOnlyForAnotherValidType)
{
    EqFixture fixture;
    auto& model = *fixture.model;
    // Delivers whatever is pending, so the baseline taken next holds only earlier changes.
    fixture.deliverChanges();
    const auto changesBefore = fixture.counter.changes;
    // Kept for its address: an unchanged pointer shows that the band objects were not rebuilt.
    const auto* firstBand = model.getBands().at (0).get();

    model.setEqType (0);
    fixture.deliverChanges();
    EXPECT_EQ (model.getBands().at (0).get(), firstBand) << "the current type rebuilds nothing";
    EXPECT_EQ (fixture.counter.changes, changesBefore) << "and announces nothing";

    model.setEqType (2);
    fixture.deliverChanges();
    ASSERT_EQ (model.getBands().size(), 5u);
    EXPECT_EQ (model.getEqType(), 2);
    // Host parameter 151 is the frequency of band 1 in EQ type 2, so this shows that the new bands
    // are attached to the other EQ's parameters.
    EXPECT_EQ (model.getBands()[1]->frequencyParameter, fixture.processor->getHostParameter (151));
    EXPECT_EQ (fixture.counter.changes, changesBefore + 1);

    // Every position keeps its colour across the three EQs.
    for (const int type : { 0, 1, 2 })
    {
        // The model is at type 2 when the loop starts, so each of the three calls is a real
        // switch.
        model.setEqType (type);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ (model.getBands()[i]->colour, eqBandColours[i]) << type << " " << i;
    }

    // A copy, not a reference, so it can be compared after the model has changed.
    const auto summed = model.getSummedResponse();
    // An invalid type is stored as -1 and empties the bands and their curves, while the last sum
    // stays in place. The second value repeats the check with the model already in that state.
    for (const int invalid : { 3, -1 })
    {
        model.setEqType (invalid);
        fixture.deliverChanges();
        EXPECT_EQ (model.getEqType(), -1);
        EXPECT_TRUE (model.getBands().empty());
        EXPECT_TRUE (model.getBandResponses().empty());
        EXPECT_EQ (model.getSummedResponse(), summed);
    }
}

TEST (EqControlBand, ResetToDefaultsLeavesStatusAndSolo)
{
    EqFixture fixture;

    for (const std::size_t i : { 0u, 2u })
    {
        auto& band = *fixture.model->getBands()[i];
        // Pass bands reset these two parameters. The other bands also reset gain, shape and slope,
        // which are added below.
        std::vector<juce::AudioProcessorParameter*> reset { band.frequencyParameter, band.bandwidthOrSlopeParameter };
        if (! band.isPassFilter())
            for (auto* p : { band.getGainParameter(), band.getShapeParameter(), band.getSlopeParameter() })
                reset.push_back (p);

        // Puts each parameter on the far side of its default, so one that was skipped cannot pass
        // by chance.
        for (auto* p : reset)
            fixture.set (p, p->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
        // Status and solo are both on before the reset, so switching either off would show.
        fixture.set (band.statusParameter, 1.0f);
        fixture.set (band.soloParameter, 1.0f);

        band.resetToDefaults();

        for (auto* p : reset)
            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << i;
        EXPECT_EQ (band.statusParameter->getValue(), 1.0f);
        EXPECT_EQ (band.soloParameter->getValue(), 1.0f);
        fixture.set (band.soloParameter, 0.0f);
    }
}

/** The running EQ's gain at f, measured with a 1 s sine through EQ 1's left model. */
double measuredDb (KestruneProfilerAudioProcessor& processor, double frequency)
{
    // The cast is unchecked and relies on the left model of EQ 1 being a StudioEqModel. Running
    // that model directly measures the EQ without the rest of the processor's signal path.
    auto& eq = static_cast<Sorvik::StudioEqModel&> (processor.getCaptureHost().getCore().eq1.getLeft());
    // Reset before each sine, so that a measurement does not start from the state the previous one
    // left.
    eq.reset();
    return measureGainDb ([&eq] (const double* in, double* out, int n) { eq.runMono (in, out, n); }, frequency,
                          eq.getSampleRate());
}

TEST (EqDataModel, CurvesMatchTheRunningEqForEveryShapeAndPassSlope)
{
    EqFixture fixture;
    auto& model = *fixture.model;
    auto& processor = *fixture.processor;
    const auto& grid = model.getFrequencies();
    const auto& bands = model.getBands();

    fixture.set (processor.getHostParameter (1), 1.0f); // "PreEq Status": the EQ module itself on

    const auto checkAgainstAudio = [&] (const std::vector<float>& curve, const std::string& what)
    {
        // Checks nine of the 900 points, since each costs a one-second sine. They run from index
        // 40, about 25 Hz, to index 816, about 11.4 kHz, each roughly 2.15 times the one before.
        for (std::size_t j = 40; j < grid.size() && grid[j] <= 15000.0f; j += 97)
            EXPECT_NEAR (curve[j], measuredDb (processor, grid[j]), 0.1) << what << " at " << grid[j] << " Hz";
    };

    // The measurement covers the whole EQ, so a single band's curve can match it only while the
    // other bands are off.
    for (auto& band : bands)
        fixture.set (band->statusParameter, 0.0f);

    // Each shape of band 2 alone.
    auto& band2 = fixture.band (2);
    fixture.set (band2.statusParameter, 1.0f);
    fixture.set (band2.frequencyParameter, EqControlBand::normalisedFromFrequency (1200.0f));
    fixture.set (band2.gainParameter, gainValue (9.0f));
    fixture.set (band2.bandwidthOrSlopeParameter, 0.45f);

    for (int shape = 0; shape < 7; ++shape)
    {
        fixture.set (band2.shapeParameter, shapeValue (shape));
        // Both the EQ and the curves must have the new shape before they are compared.
        fixture.apply();
        checkAgainstAudio (model.getBandResponses()[2], "shape " + std::to_string (shape));
        // With one band switched on, the sum has to match the same measurement as that band's own
        // curve.
        checkAgainstAudio (model.getSummedResponse(), "the sum with shape " + std::to_string (shape));
    }
    // The loop ended on shape 6, the bell. Its 9 dB peak rules out that curves and audio agreed
    // merely because both were flat.
    const auto& bell = model.getBandResponses()[2];
    EXPECT_NEAR (*std::max_element (bell.begin(), bell.end()), 9.0f, 0.1f) << "the bell's peak: the curves are live";
    // Off again, so that it does not colour the measurements of the pass bands.
    fixture.set (band2.statusParameter, 0.0f);

    // The pass bands at three slopes each.
    for (const std::size_t pass : { 0u, 4u })
    {
        auto& band = *bands[pass];
        fixture.set (band.statusParameter, 1.0f);
        fixture.set (band.frequencyParameter, EqControlBand::normalisedFromFrequency (pass == 0 ? 150.0f : 6000.0f));

        for (const float slope : { 0.05f, 0.4f, 0.95f })
        {
            // On a pass band this shared parameter holds the slope; on band 2 above it held the
            // bandwidth.
            fixture.set (band.bandwidthOrSlopeParameter, slope);
            fixture.apply();
            checkAgainstAudio (model.getBandResponses()[pass], "pass band " + std::to_string (pass));
        }
        // Switched off before the next pass band is measured on its own.
        fixture.set (band.statusParameter, 0.0f);
    }

    // Several bands at once: the sum is the whole EQ.
    for (const std::size_t i : { 0u, 1u, 3u })
        fixture.set (bands[i]->statusParameter, 1.0f);
    // Band 0 keeps the 150 Hz and slope 0.95 left by the loop above, so the sum combines a
    // high-pass, a low shelf and a bell.
    fixture.set (fixture.band (1).shapeParameter, shapeValue (LowShelf));
    fixture.set (fixture.band (3).shapeParameter, shapeValue (Bell));
    fixture.set (fixture.band (3).gainParameter, gainValue (-7.0f));
    fixture.apply();
    checkAgainstAudio (model.getSummedResponse(), "three bands");

    // Every status off: a flat sum, while each band keeps its own curve.
    for (auto& band : bands)
        fixture.set (band->statusParameter, 0.0f);
    fixture.apply();
    // Exact zeros at all 900 grid points: bands that are off must add nothing at all to the sum.
    EXPECT_EQ (model.getSummedResponse(), std::vector<float> (900, 0.0f));
    // The first grid point, 18.5 Hz, lies about three octaves below the 150 Hz edge, well into the
    // cut.
    EXPECT_LT (model.getBandResponses()[0].front(), -3.0f) << "the high-pass keeps its curve while off";
}

TEST (EqDataModel, ABurstOfChangesGivesOneRecomputationFromAnyThread)
{
    EqFixture fixture;
    auto& model = *fixture.model;
    auto& band = fixture.band (1);
    const auto burst = [&]
    {
        // Sends 120 notifications. The value steps through 0, 0.7, 0.4, 0.1 and so on, so it
        // differs from the previous one on each turn.
        for (int i = 0; i < 20; ++i)
            for (auto* p : { band.frequencyParameter, band.gainParameter, band.bandwidthOrSlopeParameter,
                             band.shapeParameter, band.slopeParameter, band.statusParameter })
                p->setValueNotifyingHost ((float) ((i * 7) % 10) / 10.0f);
    };
    // Runs the message loop for 20 ms, giving asynchronous updates the chance to arrive.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    // Lets updates left from the set-up run first, so they are not counted as part of the burst.
    pump();
    auto before = model.getResponseUpdateCount();
    burst();
    pump();
    // A second run of the loop would expose a late extra recomputation.
    pump();
    EXPECT_EQ (model.getResponseUpdateCount(), before + 1) << "from the message thread";

    before = model.getResponseUpdateCount();
    std::thread other (burst);
    // Joined before the loop runs, so the whole burst has been sent by the time the count is
    // checked.
    other.join();
    pump();
    EXPECT_EQ (model.getResponseUpdateCount(), before) << "nothing until the editor's tick";
    // Changes from another thread wait until this call collects them. Two calls in a row must
    // still lead to a single recomputation.
    model.takeOffThreadChanges();
    model.takeOffThreadChanges();
    pump();
    pump();
    EXPECT_EQ (model.getResponseUpdateCount(), before + 1) << "from another thread";
}

TEST (EqDataModel, CurvesReadBeforeTheRunningEqTookItsDesignAreReadAgainAtTheNextTick)
{
    EqFixture fixture;
    auto& model = *fixture.model;
    auto& band = fixture.band (2);
    fixture.set (band.statusParameter, 1.0f);
    fixture.set (band.shapeParameter, shapeValue (Bell));
    fixture.apply();
    // Reads the band's curve at the grid point nearest its frequency, where a bell shows its full
    // gain. It looks everything up again on each call, so it follows recomputations.
    const auto centre = [&]
    {
        const auto& grid = model.getFrequencies();
        const auto f = band.getFrequency();
        const auto at = std::min_element (grid.begin(), grid.end(),
                                          [f] (float a, float b) { return std::abs (a - f) < std::abs (b - f); });
        return model.getBandResponses()[2][(std::size_t) (at - grid.begin())];
    };

    // The change reached the curves before the EQ took it (the audio thread takes it with its next block). The
    // processor's forwarding thread may hand it to the EQ first on a busy machine: then the round starts again from
    // 0 dB until the curves are first.
    bool curvesFirst = false;
    for (int round = 0; round < 20 && ! curvesFirst; ++round)
    {
        fixture.set (band.gainParameter, gainValue (9.0f));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // A centre still near 0 dB after the recomputation means the curves were read while the EQ
        // held its old design, which is the state this test needs.
        curvesFirst = std::abs (centre()) < 0.05f;
        if (! curvesFirst)
        {
            fixture.set (band.gainParameter, gainValue (0.0f));
            // Brings the EQ and the curves back to 0 dB together, so the next round again starts
            // with both in agreement.
            fixture.apply();
            fixture.deliverChanges();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            ASSERT_NEAR (centre(), 0.0f, 0.05f) << "back at 0 dB";
        }
    }
    ASSERT_TRUE (curvesFirst) << "the EQ has not taken it yet";

    // From here no parameter is changed, so a further recomputation can come only from the tick
    // noticing that the EQ's design has moved on.
    const auto before = model.getResponseUpdateCount();
    fixture.processor->flushParameterChanges(); // the EQ takes its new design
    model.takeOffThreadChanges();
    model.takeOffThreadChanges();
    fixture.deliverChanges();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Two ticks, yet one recomputation: once the curves match the design, a tick must not ask for
    // another.
    EXPECT_EQ (model.getResponseUpdateCount(), before + 1);
    EXPECT_NEAR (centre(), 9.0f, 0.05f);
}
} // namespace
