/*
 * Judges an imported recording's level from its headroom, clipping flag and level difference, and
 * words the advice with an icon and its colour. Good levels return early; the clipping and adjust
 * verdicts share one computed gain change.
 */
#include "RecordingLevelCheck.h"

#include <algorithm>
#include <cmath>

RecordingLevelCheck RecordingLevelCheck::evaluate (double headroom, bool clipped, double levelDifference)
{
    RecordingLevelCheck c;
    const auto oneDecimal = [] (double v) { return juce::String (v, 1); };
    const auto headroomLine = "Imported audio file has " + oneDecimal (headroom) + "dB of headroom.";

    if (! clipped && headroom > 3.1 && levelDifference > -14.2)
    {
        c.message = "Tracing levels are good!\n\n" + headroomLine;
        c.icon = "check-mark-glyphbank.svg";
        c.iconColour = 0xff008000;
        return c;
    }

    // Clipping asks for at least 4.5 dB less: a difference of 3 gives -7.5, one of -5 gives -4.5.
    // Otherwise 4.5 dB of headroom is the target, so 2.0 gives -2.5. A quiet recording is raised
    // no further than that target allows: headroom 10 and difference -20 give the smaller of 5.5
    // and 8.
    if (clipped)
        c.adjustment = std::min (-levelDifference, 0.0) - 4.5;
    else if (headroom < 4.5)
        c.adjustment = headroom - 4.5;
    else if (levelDifference < -12.0)
        c.adjustment = std::min (headroom - 4.5, -(levelDifference + 12.0));

    const auto amount = oneDecimal (std::abs (c.adjustment));
    if (clipped)
    {
        c.verdict = Verdict::clipping;
        c.message = "Imported audio file has clipping.\n\nWe recommend to REDUCE the gain in your \nsignal chain by "
                    + amount + "dB and reprocess your audio.";
        c.icon = "cancel-button-glyphbank.svg";
        c.iconColour = 0xffff0000;
        return c;
    }
    c.verdict = Verdict::adjust;
    c.message = juce::String ("We recommended to ") + (c.adjustment > 0.0 ? "INCREASE" : "REDUCE")
                + " the gain in your \nsignal chain by " + amount + "dB and reprocess your audio.\n\n" + headroomLine;
    c.icon = "caution-sign-glyphbank-lomeda.svg";
    c.iconColour = 0xffffa500;
    return c;
}
