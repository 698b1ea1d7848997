/*
 * Checks the conversion between a parameter's normalised value in 0..1, its plain value and the
 * text a user sees or types. A parameter holds a chain of slices, each covering part of the
 * normalised range and mapping it to a plain range or a label. Printing clamps the value, finds
 * its slice, converts to the plain value and formats it; typed text goes the other way, with the
 * unit removed and the number or label matched to a slice. Refused text returns false and leaves
 * the caller's output unchanged. The cases start with single-slice mappers, go on to labels and
 * gapped chains, and end with assignment and slice equality.
 */
#include "core/parameters/GenericParameter.h"
#include "core/parameters/LabeledParameterRangeSlice.h"
#include "core/parameters/NumericParameterRangeSlice.h"
#include "core/parameters/ParameterCurve.h"
#include "core/parameters/ParameterTextToValueMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Sorvik::GenericParameter;
using Sorvik::LabeledParameterRangeSlice;
using Sorvik::NumericParameterRangeSlice;
using Sorvik::ParameterCurve;
using Sorvik::ParameterRangeSlice;
using Sorvik::ParameterTextToValueMapper;
using Range = Sorvik::ParametricComponent::Range;

// Used as input alone: a NaN compares unequal even to itself, so it could not serve as an expected
// value.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

/** What a caller puts in the output before asking, to see that a refusal leaves it alone. */
constexpr float untouched = -1.0f;

// Linear over 30 dB, so a normalised 0.4 is -15 + 0.4 * 30 = -3 dB.
ParameterTextToValueMapper gainMapper()
{
    return { ParameterCurve::Linear, 1, "dB", -15.0f, 15.0f };
}

// Curved so that low frequencies get most of the travel: a normalised x covers x / (9 - 8x) of the
// range, which at 0.5 is a tenth, or 20 + 2198 = 2218 Hz.
ParameterTextToValueMapper frequencyMapper()
{
    return { ParameterCurve::SkewLow, 0, "Hz", 20.0f, 22000.0f };
}

// The vector is spelled out so that the constructor taking labels is chosen.
ParameterTextToValueMapper slopeMapper()
{
    return ParameterTextToValueMapper { std::vector<std::string> { "12 dB/oct", "18 dB/oct", "24 dB/oct" } };
}

void addSlice (GenericParameter<float>& parameter, std::unique_ptr<ParameterRangeSlice<float>> slice)
{
    // The unique_ptr lets go after the list has the pointer, so an exception while adding still
    // frees the slice. From then on the slice belongs to the parameter.
    parameter.slices.addLast (slice.get());
    slice.release();
}

/** Plain 0..100 on the lower half of the normalised range, 200..1000 on the upper half, with a gap between. */
struct GappedChain : GenericParameter<float>
{
    GappedChain()
        : GenericParameter ("Gapped", { 0.0f, 100.0f, 0, 0.0f, 0.0f, true, true }, "ms", "%.0f")
    {
        // The base constructor has made one slice over the whole of 0..1. It is cut to the lower
        // half, and its end is left out so that exactly 0.5 belongs to the upper slice alone.
        slices[0]->normEnd = 0.5f;
        slices[0]->endIncluded = false;
        addSlice (*this, std::make_unique<NumericParameterRangeSlice<float>> (
                             0.5f, 1.0f, true, Range { 200.0f, 1000.0f, 0, 0.0f, 0.0f, true, true }, "ms", "%.0f"));
    }
};

//==============================================================================
TEST (ParameterTextToValueMapper, StartsWithOneSliceOverTheWholeRange)
{
    struct Case
    {
        int curve;
        int decimals;
        float expectedSkew;
        const char* expectedFormat;
    };

    // The linear and stepped curves get skew 0, the other curves listed get 9. The number of
    // decimals goes straight into the printf format.
    const Case cases[] = {
        { ParameterCurve::Linear, 1, 0.0f, "%.1f" },
        { ParameterCurve::SkewLow, 0, 9.0f, "%.0f" },
        { ParameterCurve::SkewCentre, 2, 9.0f, "%.2f" },
        { ParameterCurve::PiecewiseLinearInverse, 12, 9.0f, "%.12f" },
        { ParameterCurve::Stepped, 3, 0.0f, "%.3f" },
        { ParameterCurve::Linear, -2, 0.0f, "%.0f" }, // no decimals rather than a malformed conversion
    };

    for (const auto& c : cases)
    {
        const ParameterTextToValueMapper mapper { c.curve, c.decimals, "Hz", -5.0f, 50.0f };
        SCOPED_TRACE (c.expectedFormat);

        EXPECT_EQ (mapper.name, "ParameterTextToValueMapper");
        EXPECT_EQ (mapper.unit, "Hz");
        EXPECT_FALSE (mapper.labelled);
        EXPECT_EQ (mapper.value, 0.5f);
        EXPECT_EQ (mapper.defaultValue, 0.5f);
        // The following lines read slices[0], so the test has to stop here if the chain is empty.
        ASSERT_EQ (mapper.slices.getCount(), 1);

        const auto* slice = dynamic_cast<const NumericParameterRangeSlice<float>*> (mapper.slices[0]);
        ASSERT_NE (slice, nullptr);
        const NumericParameterRangeSlice<float> expected {
            0.0f, 1.0f, true, { -5.0f, 50.0f, c.curve, c.expectedSkew, 0.0f, true, true }, "Hz", c.expectedFormat
        };
        // Slice equality ignores unit and format, which is why both are compared separately below.
        EXPECT_TRUE (*slice == expected);
        EXPECT_EQ (slice->unit, "Hz");
        EXPECT_EQ (slice->format, c.expectedFormat);
    }
}

TEST (ParameterTextToValueMapper, PrintsValuesWithAndWithoutUnit)
{
    struct Case
    {
        ParameterTextToValueMapper mapper;
        float normalised;
        const char* text;
        const char* textWithUnit;
    };

    // The -1 row prints without decimals, so 123.6 becomes "124". With an empty unit the second
    // text gets no trailing blank.
    const Case cases[] = {
        { gainMapper(), 0.5f, "0.0", "0.0 dB" },
        { gainMapper(), 0.0f, "-15.0", "-15.0 dB" },
        { gainMapper(), 1.0f, "15.0", "15.0 dB" },
        { gainMapper(), 0.25f, "-7.5", "-7.5 dB" },
        { gainMapper(), 0.4f, "-3.0", "-3.0 dB" },
        { frequencyMapper(), 0.0f, "20", "20 Hz" },
        { frequencyMapper(), 0.5f, "2218", "2218 Hz" }, // skew 9 puts the middle at a tenth of the range
        { frequencyMapper(), 1.0f, "22000", "22000 Hz" },
        { { ParameterCurve::Linear, 3, "", 0.0f, 1.0f }, 0.5f, "0.500", "0.500" },
        { { ParameterCurve::Linear, 0, "%", 0.0f, 10.0f }, 0.25f, "2", "2 %" }, // printf rounds the tie to even
        { { ParameterCurve::Linear, -1, "ms", 0.0f, 1000.0f }, 0.1236f, "124", "124 ms" },
        { { ParameterCurve::Linear, 2, "dB", 0.0f, 1.0f }, 0.123456f, "0.12", "0.12 dB" },
        { { ParameterCurve::Linear, 4, "dB", 0.0f, 1.0f }, 0.123456f, "0.1235", "0.1235 dB" },
        // Values outside 0..1 are clamped into it, a NaN counts as 0.
        { gainMapper(), 1.5f, "15.0", "15.0 dB" },
        { gainMapper(), -0.5f, "-15.0", "-15.0 dB" },
        { gainMapper(), nan, "-15.0", "-15.0 dB" },
        { gainMapper(), std::numeric_limits<float>::infinity(), "15.0", "15.0 dB" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.mapper.getTextForNormalised (c.normalised), c.text) << c.textWithUnit;
        EXPECT_EQ (c.mapper.getTextWithUnitForNormalised (c.normalised), c.textWithUnit);
    }
}

TEST (ParameterTextToValueMapper, CurrentValueDrivesTheTexts)
{
    auto mapper = gainMapper();
    // Setting the value leaves the default at 0.5. The texts that take no argument follow the
    // current value, here -15 + 0.25 * 30 = -7.5.
    mapper.setValue (0.25f);

    EXPECT_EQ (mapper.value, 0.25f);
    EXPECT_EQ (mapper.defaultValue, 0.5f);
    EXPECT_EQ (mapper.getText(), "-7.5");
    EXPECT_EQ (mapper.getTextWithUnit(), "-7.5 dB");
    EXPECT_EQ (mapper.getSliceTextWithUnit (0), "-7.5 dB");
    EXPECT_FLOAT_EQ (mapper.getPlainValue(), -7.5f);
}

TEST (ParameterTextToValueMapper, TypedTextToNormalisedValue)
{
    struct Case
    {
        const char* text;
        bool accepted;
        float expected;
    };

    // Blanks around the text and the case of the unit do not matter, and neither does a blank
    // before the unit; a blank between sign and digits does. The number is judged before clamping:
    // 1e39 is too large for a float but finite as a double, so it clamps to the top, while 1e999
    // is beyond a double and is refused. Hexadecimal, a decimal comma and the words for NaN and
    // infinity are not accepted as numbers.
    const Case cases[] = {
        { "-3 dB", true, 0.4f },
        { "-3dB", true, 0.4f },
        { " -3 DB ", true, 0.4f },
        { "-3", true, 0.4f },
        { "\t-3\tdb\r\n", true, 0.4f },
        { "+7.5 dB", true, 0.75f },
        { "0", true, 0.5f },
        { "-15", true, 0.0f },
        { "15 dB", true, 1.0f },
        { "1.5e1", true, 1.0f },
        { ".75e1", true, 0.75f },
        // Outside the range: clamped.
        { "20", true, 1.0f },
        { "-40", true, 0.0f },
        { "1e39", true, 1.0f }, // beyond float, still a number
        { "-1e39 dB", true, 0.0f },
        // Not a finite number: refused.
        { "abc", false, untouched },
        { "3 dB x", false, untouched },
        { "", false, untouched },
        { "   ", false, untouched },
        { "dB", false, untouched },
        { "- 3", false, untouched },
        { "1,5", false, untouched },
        { "1e", false, untouched },
        { "0x10", false, untouched },
        { "nan", false, untouched },
        { "NaN dB", false, untouched },
        { "inf", false, untouched },
        { "-inf", false, untouched },
        { "infinity", false, untouched },
        { "1e999", false, untouched },
        { "-1e999 dB", false, untouched },
    };

    const auto mapper = gainMapper();

    for (const auto& c : cases)
    {
        // Set again for each case, so a refusal is seen to leave -1, which no accepted text can
        // give as a normalised value.
        float normalised = untouched;
        EXPECT_EQ (mapper.getNormalisedValueForText (c.text, normalised), c.accepted) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ (normalised, c.expected) << '"' << c.text << '"';
    }
}

TEST (ParameterTextToValueMapper, TypedTextToPlainValueMustLieInTheRange)
{
    struct Case
    {
        const char* text;
        bool accepted;
        float expected;
    };

    // Nothing is clamped here: "20" is refused, although getNormalisedValueForText takes the same
    // text as 1. The number is returned as typed, without a detour through the normalised value.
    const Case cases[] = {
        { "-15", true, -15.0f },      { "15", true, 15.0f },       { " -3.25 DB", true, -3.25f },
        { "0 db", true, 0.0f },       { "20", false, untouched },  { "-15.01", false, untouched },
        { "1e39", false, untouched }, { "nan", false, untouched }, { "inf dB", false, untouched },
        { "x", false, untouched },
    };

    const auto mapper = gainMapper();

    for (const auto& c : cases)
    {
        float plain = untouched;
        EXPECT_EQ (mapper.getPlainValueForText (c.text, plain), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ (plain, c.expected) << '"' << c.text << '"';
    }
}

TEST (ParameterTextToValueMapper, SkewedFrequencyMapsBackThroughTheInverseCurve)
{
    const auto mapper = frequencyMapper();
    float normalised = untouched;

    ASSERT_TRUE (mapper.getNormalisedValueForText ("440 hz", normalised));

    // The inverse of x / (9 - 8x) is 9y / (8y + 1).
    const double proportion = (440.0 - 20.0) / (22000.0 - 20.0);
    // The proportion is 420 / 21980, about 0.0191, which gives a normalised value of about 0.1492.
    EXPECT_NEAR (normalised, 9.0 * proportion / (8.0 * proportion + 1.0), 1.0e-6);
    // Going forward through the curve again must return to the typed frequency, apart from float
    // rounding.
    EXPECT_NEAR (mapper.getPlainValueForNormalised (normalised), 440.0f, 1.0e-3f);
    EXPECT_EQ (mapper.getTextWithUnitForNormalised (normalised), "440 Hz");
}

TEST (ParameterTextToValueMapper, UnitIsCutAtItsFirstOccurrence)
{
    struct Case
    {
        const char* unit;
        const char* text;
        bool accepted;
        float expected;
    };

    // The unit is matched without regard to case, and what is left after removing it must be a
    // number as a whole. That is why a one-letter unit does not accept a longer unit ending in the
    // same letter.
    const Case cases[] = {
        { "s", "5 s", true, 0.5f },        { "s", "5S", true, 0.5f },
        { "s", "5 ms", false, untouched },                                  // becomes "5 m"
        { "", "5", true, 0.5f },                                            // nothing to cut, numbers still parse
        { "", "5 dB", false, untouched },  { "dB", "5 dB dB", true, 0.5f }, // becomes "5"
    };

    for (const auto& c : cases)
    {
        const ParameterTextToValueMapper mapper { ParameterCurve::Linear, 1, c.unit, 0.0f, 10.0f };
        float normalised = untouched;
        EXPECT_EQ (mapper.getNormalisedValueForText (c.text, normalised), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ (normalised, c.expected) << '"' << c.text << '"';
    }
}

TEST (ParameterTextToValueMapper, TextRoundTripsWithinThePrintedPrecision)
{
    struct Case
    {
        ParameterTextToValueMapper mapper;
        int decimals;
    };

    // Covers several curve shapes. The ends of each range can be written with the decimals of its
    // row, so rounding for print does not push a text past an end, where getPlainValueForText
    // would refuse it.
    const Case cases[] = {
        { gainMapper(), 1 },
        { frequencyMapper(), 0 },
        { { ParameterCurve::SkewHigh, 2, "ms", 0.1f, 500.0f }, 2 },
        { { ParameterCurve::SkewEnds, 3, "", -1.0f, 1.0f }, 3 },
        { { ParameterCurve::SkewCentre, 1, "%", 0.0f, 100.0f }, 1 },
        { { ParameterCurve::Linear, 2, "x", 1.0f, 20.0f }, 2 },
    };

    for (const auto& c : cases)
        for (int step = 0; step <= 64; ++step)
        {
            // Sixty-fourths are exact in a float, so both ends and the middle are hit precisely.
            const float normalised = static_cast<float> (step) / 64.0f;
            const std::string text = c.mapper.getTextWithUnitForNormalised (normalised);
            const float shown = c.mapper.getPlainValueForNormalised (normalised);
            SCOPED_TRACE (text);

            float plain = untouched;
            ASSERT_TRUE (c.mapper.getPlainValueForText (text, plain));
            // Printing may move the value by half a unit of the last decimal, 0.05 for one
            // decimal. The second term allows for float rounding, which grows with the size of the
            // value.
            EXPECT_NEAR (plain, shown, 0.5 * std::pow (10.0, -c.decimals) + std::abs (shown) * 1.0e-6);

            float typed = untouched;
            ASSERT_TRUE (c.mapper.getNormalisedValueForText (text, typed));
            // The value read back may differ slightly from the original, but it must print as the
            // same text, so confirming a shown text without editing it does not change what is
            // shown.
            EXPECT_EQ (c.mapper.getTextWithUnitForNormalised (typed), text);
        }
}

//==============================================================================
TEST (LabelledMapper, SlicesShareTheRangeEqually)
{
    const auto mapper = slopeMapper();
    // A default-constructed range: a labelled slice shows its label rather than a number, so the
    // three slices all carry the same one.
    const Range choice {};

    EXPECT_EQ (mapper.name, "ParameterTextToValueMapper");
    EXPECT_EQ (mapper.unit, "");
    EXPECT_TRUE (mapper.labelled);
    EXPECT_EQ (mapper.value, 0.5f);
    EXPECT_EQ (mapper.defaultValue, 0.5f);
    ASSERT_EQ (mapper.slices.getCount(), 3);

    // Neighbours use the same expression for their common bound, so there is neither gap nor
    // overlap. Each slice but the last leaves out its end; the last ends at exactly 1 and includes
    // it, so that 1 has a label too.
    const LabeledParameterRangeSlice<float> expected[] = {
        { 0.0f, 1.0f / 3.0f, false, choice, "12 dB/oct" },
        { 1.0f / 3.0f, 1.0f / 3.0f + 1.0f / 3.0f, false, choice, "18 dB/oct" },
        { 1.0f / 3.0f + 1.0f / 3.0f, 1.0f, true, choice, "24 dB/oct" },
    };

    for (int i = 0; i < 3; ++i)
    {
        const auto* slice = dynamic_cast<const LabeledParameterRangeSlice<float>*> (mapper.slices[i]);
        ASSERT_NE (slice, nullptr);
        // Equality does not look at the label, so the next check is needed to catch labels in the
        // wrong order.
        EXPECT_TRUE (*slice == expected[i]) << i;
        EXPECT_EQ (slice->label, expected[i].label);
    }

    // No labels means no slices, not one slice with an empty label.
    EXPECT_TRUE (ParameterTextToValueMapper { std::vector<std::string> {} }.slices.isEmpty());
}

TEST (LabelledMapper, PrintsTheLabelOfTheValuesSlice)
{
    struct Case
    {
        float normalised;
        const char* text;
    };

    // A value on a bound belongs to the slice that starts there: 0.3333 is still the first label,
    // one third is already the second. Values outside 0..1 are clamped first, and a NaN counts as
    // 0.
    const Case cases[] = {
        { 0.0f, "12 dB/oct" }, { 0.3333f, "12 dB/oct" }, { 1.0f / 3.0f, "18 dB/oct" },
        { 0.5f, "18 dB/oct" }, { 0.6666f, "18 dB/oct" }, { 1.0f / 3.0f + 1.0f / 3.0f, "24 dB/oct" },
        { 1.0f, "24 dB/oct" }, { 1.2f, "24 dB/oct" },    { -0.2f, "12 dB/oct" },
        { nan, "12 dB/oct" },
    };

    const auto mapper = slopeMapper();

    for (const auto& c : cases)
    {
        EXPECT_EQ (mapper.getTextForNormalised (c.normalised), c.text) << c.normalised;
        EXPECT_EQ (mapper.getTextWithUnitForNormalised (c.normalised), c.text) << c.normalised;
    }

    // Without slices there is nothing to print or convert, so the texts are empty and the plain
    // value is the normalised value itself.
    const ParameterTextToValueMapper empty { std::vector<std::string> {} };
    EXPECT_EQ (empty.getText(), "");
    EXPECT_EQ (empty.getTextWithUnit(), "");
    EXPECT_EQ (empty.getPlainValueForNormalised (0.3f), 0.3f);
}

TEST (LabelledMapper, TypedLabelGivesTheMiddleOfItsSlice)
{
    struct Case
    {
        const char* text;
        bool accepted;
        float expected;
    };

    // The whole label has to match, apart from its case and the blanks around it. The blank inside
    // it counts, so "24dB/oct" is refused, and so are a bare "24" and a normalised number. The
    // last label covers two thirds to 1 and gives its middle, 0.8333.
    const Case cases[] = {
        { "24 DB/OCT", true, 0.8333333f }, { "  12 dB/oct\t", true, 1.0f / 6.0f },
        { "18 db/oct", true, 0.5f },       { "36 dB/oct", false, untouched },
        { "24dB/oct", false, untouched },  { "24", false, untouched },
        { "0.5", false, untouched },       { "", false, untouched },
        { "nan", false, untouched },
    };

    const auto mapper = slopeMapper();

    for (const auto& c : cases)
    {
        float normalised = untouched;
        EXPECT_EQ (mapper.getNormalisedValueForText (c.text, normalised), c.accepted) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ (normalised, c.expected) << '"' << c.text << '"';
    }

    // With no labels to match, any text is refused and the output stays as it was.
    float normalised = untouched;
    EXPECT_FALSE (
        ParameterTextToValueMapper { std::vector<std::string> {} }.getNormalisedValueForText ("x", normalised));
    EXPECT_EQ (normalised, untouched);
}

//==============================================================================
TEST (GenericParameter, FixedTextFormatWithoutUnitLeavesNoTrailingBlank)
{
    // The format can carry fixed text around the number; it is part of getText as well, not just
    // of the text with unit.
    GenericParameter<float> parameter { "Q", { 0.1f, 10.0f, 0, 0.0f, 0.0f, true, true }, "", "Q: %.2f" };
    // setValue takes a normalised value, so 0.71 is converted by hand: the range is 9.9 wide,
    // which gives about 0.0616.
    parameter.setValue ((0.71f - 0.1f) / 9.9f);

    EXPECT_EQ (parameter.getText(), "Q: 0.71");
    EXPECT_EQ (parameter.getTextWithUnit(), "Q: 0.71");
    EXPECT_EQ (parameter.labelled, false);
}

TEST (GenericParameter, PlainEndsBelongToTheSliceOnlyWhenIncluded)
{
    struct Case
    {
        bool minIncluded, maxIncluded;
        const char* text;
        bool plainAccepted;
        bool normalisedAccepted;
        float expectedNormalised;
    };

    // An excluded end is refused by both conversions when typed exactly, whereas a number beyond
    // it clamps in the normalised one. Just inside, 2.001 lies 0.001 / 8 = 0.000125 into the
    // range.
    const Case cases[] = {
        { true, true, "2", true, true, 0.0f },
        { true, true, "10", true, true, 1.0f },
        { false, true, "2", false, false, untouched },
        { false, true, "2.001", true, true, 0.000125f },
        { true, false, "10", false, false, untouched },
        { false, false, "6", true, true, 0.5f },
        // Beyond an excluded end is still beyond the range, so it clamps.
        { false, false, "1", false, true, 0.0f },
        { false, false, "11", false, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        const GenericParameter<float> parameter {
            "Time", { 2.0f, 10.0f, 0, 0.0f, 0.0f, c.minIncluded, c.maxIncluded }, "s", "%.1f"
        };
        SCOPED_TRACE (std::string (c.text) + (c.minIncluded ? " [" : " (") + (c.maxIncluded ? "]" : ")"));

        float plain = untouched;
        EXPECT_EQ (parameter.getPlainValueForText (c.text, plain), c.plainAccepted);
        // On success the plain value is exactly the typed number as a float.
        EXPECT_EQ (plain, c.plainAccepted ? std::stof (c.text) : untouched);

        float normalised = untouched;
        EXPECT_EQ (parameter.getNormalisedValueForText (c.text, normalised), c.normalisedAccepted);
        EXPECT_NEAR (normalised, c.expectedNormalised, 1.0e-6f);
    }
}

TEST (GenericParameter, ChainOfSlices)
{
    struct Case
    {
        const char* text;
        bool plainAccepted;
        bool normalisedAccepted;
        float expectedNormalised;
    };

    // Each half has its own scale: 50 is half of the lower slice and gives 0.25, while 600 is
    // halfway from 200 to 1000 and gives 0.75. Both 100 and 200 land on 0.5, where the slices
    // meet. Clamping applies beyond the two ends of the chain, not in the gap, so 150 is refused
    // by both conversions.
    const Case cases[] = {
        { "0 ms", true, true, 0.0f },       { "50", true, true, 0.25f },     { "100", true, true, 0.5f },
        { "200", true, true, 0.5f },        { "600 MS", true, true, 0.75f }, { "1000", true, true, 1.0f },
        { "150", false, false, untouched }, // in the gap between the slices
        { "-5", false, true, 0.0f },        { "1200", false, true, 1.0f },
    };

    const GappedChain chain;

    for (const auto& c : cases)
    {
        float plain = untouched;
        EXPECT_EQ (chain.getPlainValueForText (c.text, plain), c.plainAccepted) << c.text;

        float normalised = untouched;
        EXPECT_EQ (chain.getNormalisedValueForText (c.text, normalised), c.normalisedAccepted) << c.text;
        EXPECT_FLOAT_EQ (normalised, c.expectedNormalised) << c.text;
    }

    struct Shown
    {
        float normalised;
        const char* textWithUnit;
        float plain;
    };

    // At 0.4999 the lower slice gives 99.98, which is printed as "100 ms". At 0.5 the upper slice
    // takes over and the plain value jumps to 200.
    const Shown shown[] = {
        { 0.0f, "0 ms", 0.0f },     { 0.25f, "50 ms", 50.0f },   { 0.4999f, "100 ms", 99.98f },
        { 0.5f, "200 ms", 200.0f }, { 0.75f, "600 ms", 600.0f }, { 1.0f, "1000 ms", 1000.0f },
    };

    for (const auto& s : shown)
    {
        EXPECT_EQ (chain.getTextWithUnitForNormalised (s.normalised), s.textWithUnit);
        EXPECT_NEAR (chain.getPlainValueForNormalised (s.normalised), s.plain, 1.0e-3f) << s.textWithUnit;
    }
}

TEST (GenericParameter, SliceTextIsAskedWithTheCurrentValueWhereverItLies)
{
    GappedChain chain;
    chain.setValue (0.75f);

    EXPECT_EQ (chain.getSliceTextWithUnit (1), "600 ms");
    // 0.75 is one and a half times the lower slice's width of 0.5, so its 0..100 range is carried
    // on to 150 rather than clamped at 100.
    EXPECT_EQ (chain.getSliceTextWithUnit (0), "150 ms"); // the lower slice extended past its end
}

TEST (GenericParameter, AssignmentAdoptsTheSourceAndItsDefault)
{
    // A slice type that is neither numeric nor labelled, to see what assignment does with a kind
    // it does not copy.
    struct ForeignSlice : ParameterRangeSlice<float>
    {
        using ParameterRangeSlice::ParameterRangeSlice;

        std::string getText (float) const override
        {
            return "foreign";
        }
    };

    GappedChain source;
    // Default and current value differ, so the checks below can tell which of them the target
    // takes over.
    source.defaultValue = 0.2f;
    source.setValue (0.9f);
    addSlice (source, std::make_unique<ForeignSlice> (1.0f, 1.0f, true, Range {}));

    GenericParameter<float> target { "Target", {}, "", "%.1f" };
    // The target first holds three labelled slices, so the next assignment has to replace an
    // existing chain and reset the labelled flag, not just fill an empty parameter.
    target = slopeMapper();
    EXPECT_TRUE (target.labelled);
    EXPECT_EQ (target.name, "ParameterTextToValueMapper");
    EXPECT_EQ (target.getTextForNormalised (0.9f), "24 dB/oct");

    target = source;

    EXPECT_EQ (target.name, "Gapped");
    EXPECT_EQ (target.unit, "ms");
    EXPECT_FALSE (target.labelled);
    // The target starts at the source's default of 0.2; the source's current value of 0.9 is not
    // carried over.
    EXPECT_EQ (target.value, 0.2f);
    EXPECT_EQ (target.defaultValue, 0.2f);
    // The source has three slices, but the foreign one is left out of the copy.
    ASSERT_EQ (target.slices.getCount(), 2);

    for (int i = 0; i < 2; ++i)
    {
        // Equal slices at different addresses: each parameter has its own copies, so neither
        // depends on the other's lifetime.
        EXPECT_NE (target.slices[i], source.slices[i]);
        EXPECT_TRUE (*target.slices[i] == *source.slices[i]) << i;
    }

    // 0.2 lies two fifths into the lower slice, which is 40 of 0..100.
    EXPECT_EQ (target.getTextWithUnit(), "40 ms");

    auto& self = target;
    // Assigning a parameter to itself must keep its chain; clearing the old slices before copying
    // would leave nothing to copy.
    target = self;
    EXPECT_EQ (target.slices.getCount(), 2);
    EXPECT_EQ (target.name, "Gapped");
}

//==============================================================================
TEST (ParameterRangeSlice, EqualityLooksAtTheNormalisedPartAndTheRangeOnly)
{
    using Slice = NumericParameterRangeSlice<float>;
    // Each field holds a value that one of the cases below changes, so a field missing from the
    // comparison would show up as a wrong "equal".
    const Range range { -1.0f, 1.0f, 1, 9.0f, 0.5f, true, true };
    const Slice reference { 0.25f, 0.75f, false, range, "dB", "%.1f" };

    // Works on a copy of the range and changes one field, so an unequal result can come from that
    // field alone.
    auto withRange = [&] (auto change)
    {
        Range changed = range;
        change (changed);
        return Slice { 0.25f, 0.75f, false, changed, "dB", "%.1f" };
    };

    struct Case
    {
        const char* what;
        Slice slice;
        bool equal;
    };

    const Case cases[] = {
        { "same", reference, true },
        { "unit and format", Slice { 0.25f, 0.75f, false, range, "Hz", "%.3f" }, true },
        { "normStart", Slice { 0.0f, 0.75f, false, range, "dB", "%.1f" }, false },
        { "normEnd", Slice { 0.25f, 1.0f, false, range, "dB", "%.1f" }, false },
        { "endIncluded", Slice { 0.25f, 0.75f, true, range, "dB", "%.1f" }, false },
        { "min", withRange ([] (Range& r) { r.min = -2.0f; }), false },
        { "max", withRange ([] (Range& r) { r.max = 2.0f; }), false },
        { "curve", withRange ([] (Range& r) { r.curve = 2; }), false },
        { "skew", withRange ([] (Range& r) { r.skew = 3.0f; }), false },
        { "centre", withRange ([] (Range& r) { r.centre = 0.1f; }), false },
        { "minIncluded", withRange ([] (Range& r) { r.minIncluded = false; }), false },
        { "maxIncluded", withRange ([] (Range& r) { r.maxIncluded = false; }), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (reference == c.slice, c.equal) << c.what;
        // Both operators are checked, so that they cannot drift apart.
        EXPECT_EQ (reference != c.slice, ! c.equal) << c.what;
    }

    const LabeledParameterRangeSlice<float> labelled { 0.25f, 0.75f, false, range, "Off" };
    const LabeledParameterRangeSlice<float> relabelled { 0.25f, 0.75f, false, range, "On" };
    EXPECT_TRUE (labelled == relabelled);
    // The kind of slice does not count either: a labelled and a numeric slice are equal when their
    // normalised parts and ranges agree. Code that needs the same kind, label, unit or format has
    // to compare those itself.
    EXPECT_TRUE (labelled == reference);
}
} // namespace
