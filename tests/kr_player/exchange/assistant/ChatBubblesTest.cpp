// The assistant's bubbles and their stack, painted off screen: names cut for links, bold spans, the two fills
// read back from pixels, link lines on their bullets, a click loading its preset, where the stack puts its
// bubbles and its animation at each scale, and the animation's frames.

#include "FakePresetProcessor.h"
#include "kr_player/exchange/ManagerFixture.h"

#include "exchange/assistant/ChatStackComponent.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

// The plain char constructor of juce::String expects ASCII, so any literal with bytes above 0x7f
// has to come in through fromUTF8 to be compared character by character.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Makes a single, undragged click at the centre of the component. The component is both target and
// originator, so the position is already in its own coordinates and no real pointer has to move.
juce::MouseEvent mouseAt (juce::Component& component)
{
    const auto middle = component.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), middle, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &component, &component, juce::Time::getCurrentTime(), middle,
                             juce::Time::getCurrentTime(), 1, false);
}

// Plays the whole gesture, because a press and release without the enter before them load nothing,
// as the end of the click test shows. The exit ends the hover, so a later bare press on the same
// link starts with no pointer over it.
void clickLink (ClickableLabel& link)
{
    const auto event = mouseAt (link);
    link.mouseEnter (event);
    link.mouseDown (event);
    link.mouseUp (event);
    link.mouseExit (event);
}

TEST (ChatBubbles, LinkNamesAreCutFrom26Characters)
{
    // The limit from both sides: 25 letters stay whole, while 26 become the first 20 and three
    // dots, 23 in all. The 25 umlauts take 50 bytes and still stay whole, so characters are
    // counted, not bytes. An empty name still gets its link.
    const std::pair<juce::String, juce::String> cases[] = {
        { "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy" },
        { "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst..." },
        { utf8 ("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
                "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
                "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"),
          utf8 ("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
                "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
                "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4") },
        { "", "" },
    };

    FakePresetProcessor processor;
    for (const auto& [name, shown] : cases)
    {
        // The lists are handed over by address, so they are declared before the bubble and outlive
        // it.
        const juce::StringArray names { name }, packs { "Pack" };
        ChatBubbleComponent bubble (processor, "", ChatBubbleComponent::assistant, &names, &packs, false);
        // Stops here on a wrong count, since the next lines index the first link and label.
        ASSERT_EQ (bubble.links.size(), 1);
        EXPECT_EQ (bubble.links[0]->getText(), shown) << name;
        EXPECT_EQ (bubble.byLabels[0]->getText(), "by Pack");
        EXPECT_EQ (bubble.names[0], name) << "the whole name stays for loading";
    }
}

// The expected ranges count characters of the shown text, after the markers are gone, with the end
// exclusive. In "Use gentle compression" the word runs from 4 to 10. With the header "Tilo" and
// its line break in front, five characters, "Tip" moves to 5 to 8. An umlaut counts as one, so the
// letter after it is 1 to 2.
TEST (ChatBubbles, BoldPairsLoseTheirMarkersAndEverythingElseStaysAsWritten)
{
    struct Case
    {
        const char* text;
        ChatBubbleComponent::MessageType type;
        bool showName;
        const char* shown;
        std::vector<juce::Range<int>> bold;
    };
    const Case cases[] = {
        { "Use **gentle** compression",
          ChatBubbleComponent::assistant,
          false,
          "Use gentle compression",
          { { 4, 10 } } },
        { "**a** and **b**", ChatBubbleComponent::assistant, false, "a and b", { { 0, 1 }, { 6, 7 } } },
        { "an **unpaired marker", ChatBubbleComponent::assistant, false, "an **unpaired marker", {} },
        { "ends with **", ChatBubbleComponent::assistant, false, "ends with **", {} },
        { "ab**c*", ChatBubbleComponent::assistant, false, "ab**c*", {} },
        { "a**b", ChatBubbleComponent::user, false, "a**b", {} },
        { "**Tip**: cut lows", ChatBubbleComponent::assistant, true, "Tilo\nTip: cut lows", { { 5, 8 } } },
        { "", ChatBubbleComponent::assistant, true, "Tilo\n", {} },
        { "Question?", ChatBubbleComponent::user, true, "Question?", {} },
        { "\xc3\xa4**\xc3\xb6**", ChatBubbleComponent::assistant, false, "\xc3\xa4\xc3\xb6", { { 1, 2 } } },
    };

    FakePresetProcessor processor;
    for (const auto& c : cases)
    {
        // No names and no packs, so these bubbles carry text alone.
        ChatBubbleComponent bubble (processor, utf8 (c.text), c.type, nullptr, nullptr, c.showName);
        EXPECT_EQ (bubble.attributedText.getText(), utf8 (c.shown)) << c.text;
        EXPECT_EQ (bubble.boldSpans, c.bold) << c.text;

        // Each bold span is drawn in the bold face, the name header too.
        for (int i = 0; i < bubble.attributedText.getNumAttributes(); ++i)
        {
            const auto& attribute = bubble.attributedText.getAttribute (i);
            // The name header fills characters 0 to 3, so an attribute ending at 4 or before
            // belongs to it. It is expected bold although boldSpans does not list it.
            bool inBold = c.showName && c.type == ChatBubbleComponent::assistant && attribute.range.getEnd() <= 4;
            // The attribute has to lie wholly inside a span to count as bold; one that reaches
            // past the span's end is expected plain.
            for (const auto& span : c.bold)
                inBold = inBold || span.contains (attribute.range);
            if (! attribute.range.isEmpty() && attribute.range.getStart() != 4)
            {
                EXPECT_EQ (attribute.font.getTypefaceStyle() == "Bold", inBold)
                    << c.text << " at " << attribute.range.getStart();
            }
        }
    }
}

TEST (ChatBubbles, UserBubblesAreBlueAndEveryOtherKindDark)
{
    // The kind is kept as a number and cast below, so the third kind can be tried without its
    // name.
    struct Case
    {
        int type;
        juce::uint32 fill;
    };
    const Case cases[] = { { 0, 0xff3399ff }, { 1, 0xff201f22 }, { 2, 0xff201f22 } };

    FakePresetProcessor processor;
    for (const auto& c : cases)
        for (const auto scale : { 0.5, 1.0, 1.5 })
        {
            ChatBubbleComponent bubble (processor, ".", (ChatBubbleComponent::MessageType) c.type, nullptr, nullptr,
                                        false);
            // The scale is set after construction, so the layout has to be run again by hand
            // before anything is measured or painted.
            bubble.mScaleFactor = scale;
            bubble.resized();
            // Taken at scale 1.0, so a pixel in the image is a unit of the component, which
            // mScaleFactor has already scaled.
            const auto image = bubble.createComponentSnapshot (bubble.getLocalBounds(), false, 1.0f);
            // The sample sits near the left edge at half height: x is 2, 4 and 6 at the three
            // scales.
            EXPECT_EQ (image.getPixelAt ((int) (4 * scale), bubble.getHeight() / 2).getARGB(), c.fill)
                << c.type << " at " << scale;
            EXPECT_EQ (image.getPixelAt ((int) bubble.paintedWidth + 2, bubble.getHeight() / 2).getAlpha(), 0)
                << "nothing right of the painted width";
        }
}

TEST (ChatBubbles, LinkLinesSitOnTheirBulletsAtEveryScale)
{
    FakePresetProcessor processor;
    const juce::StringArray names { "Silk Vox", "Punch", "Air" }, packs { "Vocal Pack", "Drums", "Vocal Pack" };
    // One bullet and line break for each preset; the links are separate components that have to
    // meet these painted lines.
    const auto bullets = utf8 ("\xe2\x80\xa2\n\xe2\x80\xa2\n\xe2\x80\xa2\n");

    for (const auto scale : { 0.5, 1.0, 1.5 })
    {
        ChatBubbleComponent bubble (processor, bullets, ChatBubbleComponent::assistant, &names, &packs, false);
        bubble.mScaleFactor = scale;
        bubble.resized();
        ASSERT_EQ (bubble.links.size(), 3);
        for (int i = 0; i < 3; ++i)
        {
            // Lines are 19 units apart and the first is centred at 15, so at scale 1 the centres
            // are 15, 34 and 53, and at 1.5 they are 22.5, 51 and 79.5. Bounds are whole pixels,
            // hence the tolerance of one.
            const auto centre = (19 * i + 15) * scale;
            EXPECT_NEAR (bubble.links[i]->getBounds().toFloat().getCentreY(), centre, 1.0) << i << " at " << scale;
            EXPECT_NEAR (bubble.byLabels[i]->getBounds().toFloat().getCentreY(), centre, 1.0) << i;
            EXPECT_EQ (bubble.links[i]->getX(), (int) (20 * scale));
            EXPECT_GT (bubble.byLabels[i]->getX(), bubble.links[i]->getX() + bubble.links[i]->getWidth() / 2);
            // The painted width may be a fraction while the label's edge is a whole pixel, so the
            // width is rounded up first.
            EXPECT_LE (bubble.byLabels[i]->getRight(), (int) std::ceil (bubble.paintedWidth)) << "inside the box";
        }
        // The last link's own box may reach up to 8 scaled units below the bubble.
        EXPECT_GE (bubble.getHeight(), bubble.links[2]->getBottom() - (int) (8 * scale)) << "the lines fit";
    }
}

TEST (ChatBubbles, AClickLoadsThatPresetAndAPresetGoneSinceLoadsNothing)
{
    // The processor holds the name with typographic marks and the link has it in plain ASCII. The
    // literal is split before "Air" because the A would otherwise be read as another digit of the
    // hex escape.
    FakePresetProcessor processor (
        { { "Vocal Pack", utf8 ("Lead\xe2\x80\x99s \xe2\x80\x9d" "Air\"").toStdString() }, { "Drums", "Punch" } });
    const juce::StringArray names { "Lead's \"Air\"", "Punch" }, packs { "Vocal Pack", "Drums" };
    ChatBubbleComponent bubble (processor, "", ChatBubbleComponent::assistant, &names, &packs, false);
    bubble.resized();

    clickLink (*bubble.links[0]);
    clickLink (*bubble.links[1]);
    const std::vector<std::pair<std::string, std::string>> loaded {
        { "Vocal Pack", utf8 ("Lead\xe2\x80\x99s \xe2\x80\x9d" "Air\"").toStdString() }, { "Drums", "Punch" }
    };
    EXPECT_EQ (processor.loaded, loaded) << "first apostrophe and first quote written typographically";

    // The link is still there but its preset is not, so the click has to leave the list of loads
    // as it was. The index 7, with only two links, must do the same.
    processor.held.erase ({ "Drums", "Punch" });
    clickLink (*bubble.links[1]);
    bubble.loadLinkedPreset (7);
    EXPECT_EQ (processor.loaded, loaded);

    // A press that was not under the pointer is no click.
    auto& link = *bubble.links[1];
    // Put back first, so that the missing enter is the only reason left for nothing to load.
    processor.held.insert ({ "Drums", "Punch" });
    link.mouseDown (mouseAt (link));
    link.mouseUp (mouseAt (link));
    EXPECT_EQ (processor.loaded, loaded);
}

// Positions are worked out in units of a 768 by 500 panel and then scaled, with fractions cut off
// at each step. The expectations repeat those cuts in the same order, as another order can differ
// by a pixel.
TEST (ChatStack, StacksBubblesAndPlacesTheAnimationAtEveryScale)
{
    FakePresetProcessor processor;

    for (const auto scale : { 0.5, 1.0, 1.5 })
    {
        ChatStackComponent stack (processor);
        stack.mScaleFactor = scale;
        stack.resized();
        EXPECT_EQ (stack.getBounds().getWidth(), (int) (768 * scale));
        EXPECT_EQ (stack.getHeight(), (int) (500 * scale)) << "an empty stack";

        stack.addMessage ("Hi! What can I help you with?", ChatBubbleComponent::assistant, true);
        stack.addMessage ("How do I make vocals sit in the mix?", ChatBubbleComponent::user, false);
        EXPECT_EQ (stack.getHeight(), (int) (500 * scale)) << "short content stays at 500";

        auto* greeting = stack.bubbles[0];
        auto* question = stack.bubbles[1];
        EXPECT_EQ (greeting->getPosition(), juce::Point<int> ((int) (10 * scale), (int) (10 * scale)));
        // The painted width is in scaled pixels already, so only the 768 and the 10 are
        // multiplied.
        EXPECT_EQ (question->getX(), (int) (768 * scale - question->paintedWidth - 10 * scale)) << "ends 10 units in";
        EXPECT_EQ (question->getY(), (int) (greeting->getBottom() + 10 * scale));

        auto animation = std::make_unique<LoadingAnimation> ("Assistant_Responding_Filmstrip.png", 3);
        // Halves the strip's 96 by 48 frame to 48 by 24 units before the stack takes ownership of
        // the animation.
        animation->mUnscaledWidth /= 2;
        animation->mUnscaledHeight /= 2;
        stack.setLoadingAnimation (std::move (animation));
        // The end of the content with its margin of 10, turned back into unscaled units.
        const auto content = (question->getBottom() + (int) (10 * scale)) / scale;
        // The height is cut to a whole unit before scaling and to a whole pixel after. A content
        // of 100 at scale 1.5 gives 77.5, then 77, then 115; scaling first would give 116.
        EXPECT_EQ (stack.loadingAnimation->getPosition(),
                   juce::Point<int> ((int) (6 * scale), (int) ((int) (content - 22.5) * scale)));
        EXPECT_EQ (stack.loadingAnimation->getWidth(), (int) (48 * scale));

        // Long content grows the stack, by 40 units more while the animation is there.
        for (int i = 0; i < 12; ++i)
            stack.addMessage ("A longer answer that wraps over two lines of the bubble, at the least.",
                              ChatBubbleComponent::assistant, false);
        const auto grown = (stack.bubbles.getLast()->getBottom() + (int) (10 * scale)) / scale;
        // Past the minimum of 500, as otherwise the extra 40 units could not be told apart from
        // it.
        EXPECT_GT (grown, 500.0);
        EXPECT_EQ (stack.mUnscaledHeight, (int) (grown + 40.0)) << scale;
        stack.setLoadingAnimation (nullptr);
        EXPECT_EQ (stack.mUnscaledHeight, (int) grown) << scale;
        // Two cuts again: 1051 pixels at scale 1.5 are 700.67 units, kept as 700, which makes the
        // stack 1050 pixels high.
        EXPECT_EQ (stack.getHeight(), (int) ((int) grown * scale));
    }
}

TEST (ChatStack, TheAnimationPlaysItsThreeFramesInTurn)
{
    LoadingAnimation animation ("Assistant_Responding_Filmstrip.png", 3);
    EXPECT_EQ (animation.frameWidth, 96);
    EXPECT_EQ (animation.frameHeight, 48);
    EXPECT_EQ (animation.getWidth(), 96);

    std::vector<int> frames { animation.currentFrame };
    for (int i = 0; i < 4; ++i)
    {
        // Called directly, so the test needs neither the message loop nor the timer's interval.
        // Four ticks from frame 0 pass the last frame once and wrap.
        animation.timerCallback();
        frames.push_back (animation.currentFrame);
    }
    EXPECT_EQ (frames, (std::vector<int> { 0, 1, 2, 0, 1 }));

    // Frames differ where their lit dot is.
    animation.setSize (96, 48);
    // Paints afresh on each call, so it shows whichever frame was set just before.
    const auto shot = [&] { return animation.createComponentSnapshot (animation.getLocalBounds(), false, 1.0f); };
    animation.currentFrame = 0;
    const auto first = shot();
    animation.currentFrame = 1;
    const auto second = shot();
    // In frame 0 the lit dot covers this point, which must be more opaque there by over 100 of 255
    // levels.
    EXPECT_GT (first.getPixelAt (24, 24).getAlpha(), second.getPixelAt (24, 24).getAlpha() + 100);

    // An image that cannot be found gives an animation of no size instead of a failure.
    LoadingAnimation missing ("No_Such_Filmstrip.png", 3);
    EXPECT_EQ (missing.getWidth(), 0);
    EXPECT_EQ (missing.getHeight(), 0);
}
} // namespace
