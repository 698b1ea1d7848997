/*
 * These tests pin down two layers: the curve functions that turn a normalised position into a
 * proportion and back, and the component that stores parameters and metadata on top of them. The
 * curve tests compare tables of inputs with fixed results, then run a round trip through both
 * directions. The component tests use a subclass that logs its virtual setters, so they can tell a
 * silent change from an announced one. Plain values pass through clamping and the inverse curve
 * before they are stored as normalised values.
 */
#include "core/parameters/ParametricComponent.h"
#include "core/parameters/ParameterCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using Sorvik::ParameterCurve;
using Sorvik::ParametricComponent;

TEST (ParameterCurve, MapsNormalisedValuesToProportions)
{
    // For the piecewise curves, skew is the x position of the breakpoint and centre its height;
    // for Stepped, skew is the number of steps.
    struct Case
    {
        int curve;
        float x, skew, centre, expected;
    };

    // Stepped returns the middle of a step: 0.3 with 4 steps falls in step 1, giving 1.5 / 4 =
    // 0.375, and x = 1 stays in the last step at 3.5 / 4 = 0.875. PiecewiseLinear at 0.625 lies
    // halfway between the breakpoint 0.25 and 1, so it returns 0.75, halfway between 0.5 and 1. A
    // centre of 0 or 1 leaves x unchanged, and so does the unknown curve 42.
    const Case cases[] = {
        { ParameterCurve::Linear, 0.3f, 9.0f, 0.0f, 0.3f },
        { ParameterCurve::SkewLow, 0.5f, 9.0f, 0.0f, 0.1f },
        { ParameterCurve::SkewHigh, 0.5f, 9.0f, 0.0f, 0.9f },
        { ParameterCurve::SkewEnds, 0.25f, 9.0f, 0.0f, 0.05f },
        { ParameterCurve::SkewEnds, 0.75f, 9.0f, 0.0f, 0.95f },
        { ParameterCurve::SkewCentre, 0.25f, 9.0f, 0.0f, 0.45f },
        { ParameterCurve::SkewCentre, 0.75f, 9.0f, 0.0f, 0.55f },
        { ParameterCurve::PiecewiseLinear, 0.25f, 0.25f, 0.5f, 0.5f },
        { ParameterCurve::PiecewiseLinear, 0.625f, 0.25f, 0.5f, 0.75f },
        { ParameterCurve::PiecewiseLinearInverse, 0.5f, 0.25f, 0.5f, 0.25f },
        { ParameterCurve::PiecewiseLinearInverse, 0.75f, 0.25f, 0.5f, 0.625f },
        { ParameterCurve::PiecewiseLinear, 0.3f, 1.5f, 0.8f, 0.48f }, // skew >= 1: breakpoint 0.5
        { ParameterCurve::PiecewiseLinear, 0.3f, 0.25f, 0.0f, 0.3f },
        { ParameterCurve::PiecewiseLinear, 0.3f, 0.25f, 1.0f, 0.3f },
        { ParameterCurve::PiecewiseLinearInverse, 0.3f, 0.25f, 0.0f, 0.3f },
        { ParameterCurve::PiecewiseLinearInverse, 0.3f, 0.25f, 1.0f, 0.3f },
        { ParameterCurve::Stepped, 0.0f, 4.0f, 0.0f, 0.125f },
        { ParameterCurve::Stepped, 0.3f, 4.0f, 0.0f, 0.375f },
        { ParameterCurve::Stepped, 0.99f, 4.0f, 0.0f, 0.875f },
        { ParameterCurve::Stepped, 1.0f, 4.0f, 0.0f, 0.875f },
        { ParameterCurve::Stepped, 0.6f, 2.5f, 0.0f, 0.75f }, // 2.5 steps round to 2 (ties to even)
        { 42, 0.3f, 9.0f, 0.5f, 0.3f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Sorvik::fromNormalisedCurve (c.curve, c.x, c.skew, c.centre), c.expected)
            << "curve " << c.curve << " x " << c.x;

    // A skew of 1 must make these curves the identity. The loop relies on the skew curves having
    // consecutive numbers.
    for (int curve = ParameterCurve::SkewLow; curve <= ParameterCurve::SkewCentre; ++curve)
        for (float x : { 0.0f, 0.2f, 0.5f, 0.7f, 1.0f })
            EXPECT_FLOAT_EQ (Sorvik::fromNormalisedCurve (curve, x, 1.0f, 0.0f), x) << "curve " << curve;
}

TEST (ParameterCurve, InverseUndoesTheCurve)
{
    struct Fields
    {
        int curve;
        float skew, centre;
    };

    const Fields fields[] = { { 1, 9.0f, 0.0f }, { 2, 9.0f, 0.0f }, { 3, 5.0f, 0.0f },
                              { 4, 5.0f, 0.0f }, { 5, 0.3f, 0.7f }, { 6, 0.3f, 0.7f } };

    for (const auto& f : fields)
        for (int step = 0; step <= 20; ++step)
        {
            const float x = static_cast<float> (step) / 20.0f;
            const float y = Sorvik::fromNormalisedCurve (f.curve, x, f.skew, f.centre);
            // The tolerance allows for float rounding in two conversions, so the round trip is not
            // expected to be exact.
            EXPECT_NEAR (Sorvik::toNormalisedCurve (f.curve, y, f.skew, f.centre), x, 2.0e-6f) << "curve " << f.curve;
        }

    // Many inputs share one step, so Stepped has no true inverse and the value passes through.
    // Snapping to 4 steps would have given 0.375 instead of 0.3.
    EXPECT_FLOAT_EQ (Sorvik::toNormalisedCurve (ParameterCurve::Stepped, 0.3f, 4.0f, 0.0f), 0.3f);
}

/** Records every virtual setter call, to check what reset announces. */
struct RecordingComponent : ParametricComponent
{
    RecordingComponent()
    {
        // The defaults are 0, 0.25 and 0.5, so a value restored to the wrong slot shows up.
        for (int i = 0; i < 3; ++i)
            parameterList().add (new Parameter ("P" + std::to_string (i), {}, 0.25f * static_cast<float> (i)));
        // The keys go in as "b" then "a", so the reset test can tell key order from insertion
        // order.
        addMetadata ("b", 2);
        addMetadata ("a", "one");
    }

    using ParametricComponent::setValue;

    // The using-declaration above keeps the by-name overload visible, which this override would
    // otherwise hide. The qualified base call stores the value; an unqualified one would recurse.
    void setValue (int index, float value) override
    {
        calls.push_back ("value " + std::to_string (index));
        ParametricComponent::setValue (index, value);
    }

    void setMetadataValue (const std::string& key, const nlohmann::json& value) override
    {
        calls.push_back ("metadata " + key);
        ParametricComponent::setMetadataValue (key, value);
    }

    std::vector<std::string> calls;
};

TEST (ParametricComponent, ResetAnnouncesEveryValueOnlyWhenAsked)
{
    RecordingComponent component;
    // Qualified calls skip the recording overrides, so the log is still empty when reset runs.
    component.ParametricComponent::setValue (1, 0.9f);
    component.ParametricComponent::setMetadataValue ("a", "two");

    component.resetToDefaults (false);
    EXPECT_TRUE (component.calls.empty());
    EXPECT_FLOAT_EQ (component.getParameter (1)->value, 0.25f);
    EXPECT_EQ (component.findMetadata ("a").value, "one");

    // The values are already at their defaults here, yet each one is announced again: parameters
    // by index first, then metadata in key order.
    component.resetToDefaults (true);
    EXPECT_EQ (component.calls,
               (std::vector<std::string> { "value 0", "value 1", "value 2", "metadata a", "metadata b" }));

    component.ParametricComponent::setValue (2, 0.1f);
    component.ParametricComponent::setMetadataValue ("b", 7);
    component.storeAsDefaults();
    EXPECT_FLOAT_EQ (component.getParameter (2)->defaultValue, 0.1f);
    EXPECT_EQ (component.findMetadata ("b").defaultValue, 7);
}

TEST (ParametricComponent, PlainValuesClampBeforeTheCurve)
{
    RecordingComponent component;
    // A stepped curve with no steps yields a NaN: only the clamped paths can give a number.
    component.setRange (0, { -10.0f, 10.0f, ParameterCurve::Stepped, 0.0f, 0.0f, true, true });

    // NaN compares unequal to everything, so the exact comparisons below fail if the curve is ever
    // evaluated for an out-of-range value.
    component.setPlainValue (0, 25.0f);
    EXPECT_EQ (component.getParameter (0)->value, 1.0f);
    component.setPlainValue (0, -25.0f);
    EXPECT_EQ (component.getParameter (0)->value, 0.0f);

    component.setRange ("P1", { 20.0f, 20000.0f, ParameterCurve::SkewLow, 9.0f, 0.0f, true, true });
    // SkewLow maps 0.5 to 0.1 at skew 9, so the plain value is 20 + 0.1 * 19980 = 2018. Setting
    // that value must lead back to 0.5 through the inverse curve.
    const float plain = ParametricComponent::toPlainValue (component.getParameter (1)->range, 0.5f);
    EXPECT_NEAR (plain, 20.0f + 0.1f * 19980.0f, 0.01f);
    component.setPlainValue ("P1", plain);
    EXPECT_NEAR (component.getParameter (1)->value, 0.5f, 1.0e-6f);

    // min == max: anything at or above stores 1, anything below 0.
    component.setRange (2, { 3.0f, 3.0f, 0, 0.0f, 0.0f, true, true });
    component.setPlainValue (2, 3.0f);
    EXPECT_EQ (component.getParameter (2)->value, 1.0f);
    component.setPlainValue (2, 2.0f);
    EXPECT_EQ (component.getParameter (2)->value, 0.0f);
}

TEST (ParametricComponent, RegistrationAndLookups)
{
    RecordingComponent component;

    // Valid indexes are 0 to 2, so an index equal to the count is dropped silently and the list
    // does not grow.
    component.addParameter (component.getNumParameters(), "Outside", ParametricComponent::Range {}, 0.5f);
    EXPECT_EQ (component.getNumParameters(), 3);
    EXPECT_EQ (component.indexOf ("Outside"), -1);

    auto spec = ParametricComponent::makeLabeledRange ("Off", "On");
    EXPECT_EQ (spec.labelCount, 2);
    EXPECT_EQ (spec.labels, (std::vector<std::string> { "Off", "On" }));
    EXPECT_EQ (spec.decimals, 2);
    spec.unit = "dB";
    // Slot 1 is replaced, so "P1" gives way to a second "P0" that takes its unit from the range.
    component.addParameter (1, "P0", spec, 1.0f); // a second parameter with the first one's name
    EXPECT_EQ (component.getParameter (1)->unit, "dB");
    EXPECT_EQ (component.getParameter (1)->value, 1.0f);

    // Lookup by name stops at the first match, so slot 0 changes and slot 1 keeps 1.0. An unknown
    // parameter name is ignored without an error.
    component.setValue ("P0", 0.75f);
    component.addFlags ("P0", ParametricComponent::Flags::Locked);
    component.setDefaultValue ("Missing", 0.75f);
    EXPECT_EQ (component.getParameter (0)->value, 0.75f);
    EXPECT_EQ (component.getParameter (0)->flags, ParametricComponent::Flags::Locked);
    EXPECT_EQ (component.getParameter (1)->value, 1.0f);

    component.addMetadataFlags ("a", ParametricComponent::Flags::NotStored);
    component.setMetadataValue ("a", "changed");
    // Adding a key that already exists changes nothing: its value, default and flags all survive.
    component.addMetadata ("a", "ignored");
    const auto& entry = component.findMetadata ("a");
    EXPECT_EQ (entry.value, "changed");
    EXPECT_EQ (entry.defaultValue, "one");
    EXPECT_EQ (entry.flags, ParametricComponent::Flags::NotStored);

    try
    {
        // Unlike an unknown parameter name, an unknown metadata key throws.
        component.setMetadataValue ("missing", 1);
        FAIL() << "a missing key must throw";
    }
    catch (const std::out_of_range& error)
    {
        // The whole text is compared, including both spaces after the colon, so other wording
        // fails even with the right exception type.
        EXPECT_STREQ (error.what(), "map::at:  key not found");
    }
}
} // namespace
