// The wizard's screens by their worked values: the step header at three scales, the setup screen per mode, the
// tracing screen per step, the level check's advice, the save dialog's categories and the names it stores under.

#include "CaptureWizardFixture.h"

#include "editor/capture/CaptureStepHeader.h"
#include "editor/capture/RecordingLevelCheck.h"
#include "presets/ProgramBankManager.h"

namespace
{
using namespace kestrune::test;

// Compares painted pixels, child components and returned values with numbers worked out by hand,
// without putting a window on the desktop. The header test paints straight into an image. The
// setup and tracing tests build a prepared processor and its editor, write the state into the
// processor's tracing manager and then call showScreen or refreshState, so the state has to be in
// place before the call that reads it. The level check and the naming rules are called directly
// with literal input and need neither processor nor editor.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

TEST (CaptureScreens, TheStepHeaderAtThreeScales)
{
    // The pixel checks below compare for equality, so they sample places where the colour should
    // be solid rather than blended at an edge.
    const auto accent = juce::Colour (CaptureScreens::accentColour), pending = juce::Colour (0xffeeeeee);
    for (const float scale : { 0.5f, 0.75f, 1.0f })
        for (int current = 0; current < 4; ++current)
        {
            // The layout is designed for 1154 × 438. At scale 0.5 the image is 577 × 219 and the
            // circle centres lie 77 apart.
            const int width = juce::roundToInt (1154 * scale);
            juce::Image image (juce::Image::RGB, width, juce::roundToInt (438 * scale), true);
            {
                // The inner scope ends the Graphics object before any pixel is read, so that its
                // drawing is complete in the image.
                juce::Graphics g (image);
                g.fillAll (juce::Colour (0xff141414));
                CaptureScreens::paintStepHeader (g, CaptureScreens::stepNames(), current, width, scale);
            }
            for (int i = 0; i < 4; ++i)
            {
                SCOPED_TRACE (juce::String (scale) + " current " + juce::String (current) + " step "
                              + juce::String (i));
                // Centres 154 × scale apart around the middle, at 51 × scale; the bar towards the previous step is
                // in the step's colour, as is its circle.
                const float x = (float) width / 2.0f + ((float) i - 1.5f) * 154.0f * scale;
                // Steps up to and including the current one take the accent. With current = 1,
                // steps 0 and 1 are accented while 2 and 3 are pending.
                const auto expected = i <= current ? accent : pending;
                // At scale 1 the four centres are x = 346, 500, 654 and 808, from 577 + (i - 1.5)
                // × 154.
                EXPECT_EQ (image.getPixelAt (juce::roundToInt (x), juce::roundToInt (51.0f * scale)), expected);
                // Step 0 has no previous step, so no bar is expected to its left.
                if (i > 0)
                {
                    bool barSeen = false;
                    // The bar is thin and its row depends on rounding (51 × 0.75 = 38.25), so a
                    // match in any of five rows is enough. The column is 40 design pixels left of
                    // the centre, between the two circles.
                    for (int y = juce::roundToInt (51.0f * scale) - 2; y <= juce::roundToInt (51.0f * scale) + 2; ++y)
                        barSeen = barSeen || image.getPixelAt (juce::roundToInt (x - 40.0f * scale), y) == expected;
                    EXPECT_TRUE (barSeen) << "the bar towards the previous step";
                }
                // The name above: something of the step's colour in its box, nothing below the bar's row but
                // the circle.
                const auto box = juce::Rectangle<float> (60.0f * scale, 20.0f * scale)
                                     .withCentre ({ x, 27.0f * scale })
                                     .toNearestInt();
                // A low threshold, since at half scale the box is just 30 × 10 pixels. It shows
                // that something is drawn there without depending on the exact glyphs.
                EXPECT_GT (countPixelsUnlikeFirst (image, box), 10);
                EXPECT_EQ (image.getPixelAt (juce::roundToInt (x + 20.0f * scale), juce::roundToInt (70.0f * scale)),
                           juce::Colour (0xff141414));
            }
        }
}

// One row of expectations per capture mode. Modes 0 to 3 share their layout; mode 4 drops the
// stereo button and shows the device choice instead.
struct SetupCase
{
    int mode;
    // Text of mTraceMonoButton, which in mode 4 is the single visible start button and is
    // therefore worded without "Mono".
    const char* firstStart;
    bool stereoVisible, deviceVisible;
    // Both layouts are centred on x = 579, like the path label: four buttons run from 420 to 738,
    // and five places from 367 to 791.
    int backCentre; // design x of "Back"; the others follow 106 apart
    const char* title;
};

TEST (CaptureScreens, TheSetupScreenPerMode)
{
    // The editor works on the processor and is declared after it, so it is destroyed first.
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& wizard = editor->captraComponent;
    wizard.setSize (1154, 438);
    auto& setup = wizard.setupScreen();
    const SetupCase cases[] = {
        { 0, "Trace Mono", true, false, 367, "Complete Signal Chain Mode" },
        { 1, "Trace Mono", true, false, 367, "Compressor Mode" },
        { 2, "Trace Mono", true, false, 367, "Complete Signal Chain Mode" },
        { 3, "Trace Mono", true, false, 367, "Compressor Mode" },
        { 4, "Start Tracing", false, true, 420, "Individual Model Mode" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // The mode is set before the screen changes. Going through screen 0 makes each case a
        // fresh showing of the setup screen, which would otherwise still be up from the case
        // before.
        processor->tracingManager.mMode = c.mode;
        wizard.showScreen (0);
        wizard.showScreen (1);
        EXPECT_EQ (setup.mTraceMonoButton.getButtonText(), c.firstStart);
        EXPECT_EQ (setup.mTraceStereoButton.isVisible(), c.stereoVisible);
        EXPECT_EQ (setup.mDeviceChoice.isVisible(), c.deviceVisible);
        EXPECT_EQ (setup.mInfoButton.isVisible(), c.deviceVisible);
        // Counts the buttons from the left. In mode 0 the centres are 367, 473, 579 and 685.
        int i = 0;
        for (auto* button : { &setup.mBackButton, &setup.mLocateButton, &setup.mImportButton, &setup.mTraceMonoButton })
            EXPECT_EQ (button->getBounds().getCentre(), juce::Point<int> (c.backCentre + 106 * i++, 395))
                << button->getButtonText();
        EXPECT_EQ (setup.mTraceMonoButton.getWidth(), 85);
        EXPECT_EQ (setup.mPathLabel.getBounds().getCentre(), juce::Point<int> (579, 360));
        EXPECT_EQ (setup.mDeviceChoice.getPosition(), juce::Point<int> (675, 200));
        EXPECT_EQ (setup.mInfoButton.getPosition(), juce::Point<int> (817, 204));
    }
    // Nothing imported: the start buttons wait; "GPU" is chosen until the user picks.
    EXPECT_FALSE (setup.mTraceMonoButton.isEnabled());
    // The mode is still 4 from the last case, so the stereo button is hidden here and just its
    // enabled state is compared.
    EXPECT_FALSE (setup.mTraceStereoButton.isEnabled());
    EXPECT_EQ (setup.mDeviceChoice.getText(), "GPU");

    // An accepted mono recording arms only the first start button and disables "Locate" until the screen shows
    // again.
    processor->tracingManager.mImportedIsStereo = false;
    // The call passes nothing but the path, so whether the recording is stereo has to be set in
    // the manager beforehand.
    setup.acceptRecording ("/recordings/mono.wav");
    EXPECT_TRUE (setup.mTraceMonoButton.isEnabled());
    EXPECT_FALSE (setup.mTraceStereoButton.isEnabled());
    EXPECT_FALSE (setup.mLocateButton.isEnabled());
    EXPECT_EQ (setup.mPathLabel.getText(), "/recordings/mono.wav");
    wizard.showScreen (0);
    wizard.showScreen (1);
    EXPECT_TRUE (setup.mLocateButton.isEnabled());
    processor->tracingManager.mImportedIsStereo = true;
    setup.acceptRecording ("/recordings/stereo.wav");
    EXPECT_TRUE (setup.mTraceStereoButton.isEnabled());
}

TEST (CaptureScreens, TheTracingScreenMirrorsTheStep)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& wizard = editor->captraComponent;
    auto& tracing = wizard.tracingScreen();
    auto& manager = processor->tracingManager;
    wizard.showScreen (2);
    // The loop order matters for the second half of the test: it ends at step 3 with training on,
    // the one combination in which the time-left label is visible.
    for (const bool training : { false, true })
        for (int s = 0; s < 4; ++s)
        {
            SCOPED_TRACE ("step " + juce::String (s) + (training ? ", training" : ""));
            manager.mStep = s;
            manager.mUsesTraining = training;
            // Multiples of 0.25 are exact in binary, so the shown progress can be compared for
            // equality below.
            manager.mProgress = 0.25 * s;
            tracing.refreshState();
            for (int i = 0; i < 4; ++i)
            {
                // At step 2, labels 0 to 2 are visible, the spinner runs at 2, and 0 and 1 have
                // their check marks.
                EXPECT_EQ (tracing.mStepLabels[(size_t) i].isVisible(), s >= i) << i;
                EXPECT_EQ (tracing.mStepSpinners[(size_t) i]->isVisible(), s == i) << i;
                EXPECT_EQ (tracing.mStepChecks[(size_t) i]->isVisible(), s > i) << i;
            }
            EXPECT_EQ (tracing.mStepBar.isVisible(), s == 2);
            // Step 3 shows its bar and the time left only when training is used; without training
            // both stay hidden.
            EXPECT_EQ (tracing.mTrainingBar.isVisible(), s == 3 && training);
            EXPECT_EQ (tracing.mTimeLeftLabel.isVisible(), s == 3 && training);
            EXPECT_EQ (tracing.mShownProgress, 0.25 * s);
        }

    // While it trains, the time the training still needs, from its own estimate.
    const struct
    {
        double secondsLeft;
        const char* text;
    } times[] = { { -1.0, "Estimating the time left..." }, { 0.0, "Less than a minute left" },
                  { 59.9, "Less than a minute left" },     { 60.0, "About 1 minute left" },
                  { 61.0, "About 2 minutes left" },        { 1720.0, "About 29 minutes left" } };
    // Minutes are rounded up: 61 s gives 2, and 1720 s (28.67 minutes) gives 29. Anything from
    // zero to below 60 s is "less than a minute", and a negative value means that there is no
    // estimate yet.
    for (const auto& t : times)
    {
        manager.mSecondsLeft = t.secondsLeft;
        tracing.refreshState();
        EXPECT_EQ (tracing.mTimeLeftLabel.getText(), t.text) << t.secondsLeft;
    }
    // Puts the manager back to idle values before the editor and the processor are destroyed.
    manager.mStep = 0;
    manager.mProgress = 0.0;
    manager.mUsesTraining = false;
    manager.mSecondsLeft = -1.0;
}

TEST (CaptureScreens, TheLevelCheckAdvice)
{
    using Verdict = RecordingLevelCheck::Verdict;
    // The expected adjustments fit a target of 4.5 dB headroom: 3.1 - 4.5 = -1.4 and 10.0 - 4.5 =
    // 5.5. In the last row the difference is the tighter limit: from -14.2 up to -12 is 2.2, less
    // than 20.0 - 4.5 = 15.5.
    const struct
    {
        double headroom;
        bool clipped;
        // With clipping, a positive difference adds to the reduction (4.5 + 2.0 = 6.5), while a
        // negative one leaves it at 4.5.
        double difference;
        Verdict verdict;
        // Negative asks for less gain and positive for more. The message gives the amount without
        // its sign, as the direction is in the words.
        double adjustment;
        const char* message;
    } cases[] = {
        { 10.0, false, -3.0, Verdict::good, 0.0,
          "Tracing levels are good!\n\nImported audio file has 10.0dB of headroom." },
        { 3.1, false, -10.0, Verdict::adjust, -1.4,
          "We recommended to REDUCE the gain in your \nsignal chain by 1.4dB and reprocess your audio.\n\nImported "
          "audio file has 3.1dB of headroom." },
        { 10.0, false, -20.0, Verdict::adjust, 5.5,
          "We recommended to INCREASE the gain in your \nsignal chain by 5.5dB and reprocess your audio.\n\nImported "
          "audio file has 10.0dB of headroom." },
        { 0.0, true, 2.0, Verdict::clipping, -6.5,
          "Imported audio file has clipping.\n\nWe recommend to REDUCE the gain in your \nsignal chain by 6.5dB and "
          "reprocess your audio." },
        { 0.0, true, -5.0, Verdict::clipping, -4.5,
          "Imported audio file has clipping.\n\nWe recommend to REDUCE the gain in your \nsignal chain by 4.5dB and "
          "reprocess your audio." },
        // Just inside and outside the bounds of "good".
        { 3.2, false, -14.1, Verdict::good, 0.0,
          "Tracing levels are good!\n\nImported audio file has 3.2dB of headroom." },
        { 20.0, false, -14.2, Verdict::adjust, 2.2,
          "We recommended to INCREASE the gain in your \nsignal chain by 2.2dB and reprocess your audio.\n\nImported "
          "audio file has 20.0dB of headroom." },
    };
    for (const auto& c : cases)
    {
        const auto check = RecordingLevelCheck::evaluate (c.headroom, c.clipped, c.difference);
        SCOPED_TRACE (c.message);
        EXPECT_EQ (check.verdict, c.verdict);
        // The tolerance is needed because decimal values such as 3.1 have no exact binary form.
        EXPECT_NEAR (check.adjustment, c.adjustment, 1e-9);
        EXPECT_EQ (check.message, c.message);
        // Compares the characters of the two names; a plain equality check would compare pointers.
        EXPECT_STREQ (check.icon, c.verdict == Verdict::good     ? "check-mark-glyphbank.svg"
                                  : c.verdict == Verdict::adjust ? "caution-sign-glyphbank-lomeda.svg"
                                                                 : "cancel-button-glyphbank.svg");
        EXPECT_EQ (check.iconColour, c.verdict == Verdict::good     ? 0xff008000u
                                     : c.verdict == Verdict::adjust ? 0xffffa500u
                                                                    : 0xffff0000u);
    }
}

TEST (CaptureScreens, CategoriesAndLegalNames)
{
    const juce::StringArray shown { "Drums",  "Bass",           "Guitars", "Keyboards",         "Orchestral",
                                    "Vocals", "Mix Bus/Master", "Effects", "Individual Models", "Misc" };
    // Runs parallel to the list above, index by index, so an entry added or moved in one must
    // follow in the other. They differ at index 3 ("Keyboards" is stored as "Keyboard/Synth") and
    // at index 6 ("Mix Bus/Master" as "Mastering").
    const juce::StringArray stored { "Drums",  "Bass",      "Guitars", "Keyboard/Synth",    "Orchestral",
                                     "Vocals", "Mastering", "Effects", "Individual Models", "Misc" };
    EXPECT_EQ (CaptraComponent::categoryNames(), shown);
    EXPECT_EQ (CaptraComponent::categoryValues(), stored);

    // A capture's reference "Ref|folder|name" splits into three parts whatever the user typed.
    EXPECT_EQ (ProgramBankManager::makeLegalName ("Desk|Bus"), "DeskBus");
    // A name made of separators alone leaves nothing, so callers have to handle an empty result;
    // the save dialog answers it by asking for a preset name.
    EXPECT_EQ (ProgramBankManager::makeLegalName ("|||"), "");
    EXPECT_EQ (ProgramBankManager::makeLegalName ("Tape..."), "Tape");
}
} // namespace
