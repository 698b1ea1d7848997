// What the user sees, read back from the screen: the markup display showing one text with every kind of block and
// its links clicked with the X pointer, the sign-up popup, the terms and the questions-and-answers call-out over the
// editor at its smallest, default and largest size, answers taller than the screen in a box that fits it, and the
// terms before and after they are scrolled with the X pointer's wheel. The pictures land in the build folder's
// "monetization-screenshots"; each is checked for its size, for text that fits its place and for what is drawn
// where. Skipped without a display.

#include "CreatorPopupsFixture.h"
#include "ScreenImage.h"

#include "exchange/markup/MarkupLinkOpener.h"

namespace
{
using namespace kestrune::test;

const juce::File& screenshotFolder()
{
    // The lambda runs once, on the first call, so the folder is made before the first picture is
    // saved and later calls hand back the same File. The folder sits beside the resource archives'
    // directory, not inside it.
    static const auto folder = []
    {
        auto f =
            juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("monetization-screenshots");
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** The screen over the component once it has been painted, saved under the name. */
juce::Image shoot (EditorWithAudio& shown, juce::Component& component, const juce::String& name)
{
    // Order matters here: repaint() only marks the component dirty, the peer then paints at once
    // instead of at its next turn, and the pump gives the window system time to show it. A grab
    // made earlier could still hold the previous picture.
    component.repaint();
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
    shown.pump (80);

    // The picture is read from the screen, not rendered by the component, so anything lying over
    // the component is in it too. Image bounds and local bounds both start at 0, 0, so the check
    // below compares sizes, with one screen pixel for each unit of the component.
    auto image = grabScreenImage (component.getScreenBounds());
    EXPECT_EQ (image.getBounds(), component.getLocalBounds()) << name;

    const auto file = screenshotFolder().getChildFile (name + ".png");
    // A FileOutputStream on an existing file writes at its end, so a picture from an earlier run
    // has to go first or the new one would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

/** Every line of the label's text fits its width in its font, and all lines its height. */
void expectTextFits (const juce::Label& label)
{
    // Lines are measured as the text breaks them, with no wrapping, so a text that relies on the
    // label to wrap it fails here. For the height, a label 100 high with a font of height 15 takes
    // six lines (90) but not seven (105).
    const auto lines = juce::StringArray::fromLines (label.getText());
    const auto font = label.getFont();
    for (const auto& line : lines)
        EXPECT_LE (font.getStringWidthFloat (line), (float) label.getWidth()) << line;
    EXPECT_LE (font.getHeight() * (float) lines.size(), (float) label.getHeight()) << label.getText();
}

// A TextButton's font comes from its look and feel and depends on its height, so it is asked for
// there. Eight pixels of the width are kept free: a button 110 wide has to hold its text in 102.
void expectTextFits (juce::TextButton& button)
{
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    EXPECT_LE (font.getStringWidthFloat (button.getButtonText()), (float) button.getWidth() - 8.0f)
        << button.getButtonText();
}

/** Every child inside its parent, and no two of the listed children overlapping. */
void expectLaidOutApart (juce::Component& parent, std::initializer_list<juce::Component*> children)
{
    // A component's bounds are in its parent's coordinates, so the listed components have to be
    // direct children of parent; a grandchild would be compared in the wrong place.
    for (auto* child : children)
        EXPECT_TRUE (parent.getLocalBounds().contains (child->getBounds())) << child->getName();

    // The inner loop starts after a, so a pair is compared once and no child with itself: five
    // children make ten pairs. Rectangles that merely share an edge do not intersect, so children
    // may touch.
    for (auto a = children.begin(); a != children.end(); ++a)
        for (auto b = std::next (a); b != children.end(); ++b)
            EXPECT_FALSE ((*a)->getBounds().intersects ((*b)->getBounds()))
                << (*a)->getName() << " / " << (*b)->getName();
}

// Adds up the differences of the three colour channels and leaves alpha out. Channels off by 10,
// 10 and 9 give 29 and still count as near; 10, 10 and 10 give 30 and do not.
bool isNear (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue())
           < 30;
}

int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    // Clipping keeps the loops inside the picture. Outside it getPixelAt gives transparent black,
    // which isNear, blind to alpha, would count as black. An area wholly outside gives 0.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isNear (image.getPixelAt (x, y), colour) ? 1 : 0;
    return count;
}

using CreatorScreens = CreatorPopups;

TEST_F (CreatorScreens, TheDisplayShowsEveryKindOfBlock)
{
    BarelyMLDisplay display;
    // The line order fixes the block numbers used below: the five notes are blocks 5 to 9, the
    // picture is 10, and the two table lines together make block 11. A line added above them
    // shifts those numbers.
    display.setMarkupText ("# A heading\n"
                           "\n"
                           "A paragraph with *bold*, _italic_ and <c:red>red</c> words that runs on long enough to "
                           "wrap onto a second line.\n"
                           "[[https://example.com/help|A link line]]\n"
                           "1. A numbered item\n"
                           "  - A bulleted item, indented\n"
                           "INFO: A note\n"
                           "HINT: A hint\n"
                           "IMPORTANT: Something important\n"
                           "CAUTION: A caution\n"
                           "WARNING: A warning\n"
                           "{{picture.png?120}}\n"
                           "^Column^Another column^\n"
                           "|cell|[[https://example.com|linked cell]]|");
    // The editor does not own the display, which is a local of this test. It is taken out again at
    // the end; should an ASSERT return early, the component's destructor removes it from its
    // parent.
    shown->editor->addAndMakeVisible (display);
    display.setBounds (40, 30, 520, 640);

    const auto image = shoot (*shown, display, "markup-display");
    ASSERT_EQ (display.getNumBlocks(), 12);

    // Every block drew something in its own area, and the last one ends inside the view.
    for (int i = 0; i < display.getNumBlocks(); ++i)
    {
        auto* block = display.getBlock (i);
        // Blocks that cannot extend beyond the margin have their lowest 10 pixels left out of the
        // count. The bounds serve as picture coordinates unconverted, which holds while the view
        // stands at its top.
        const auto area =
            block->getBounds().withHeight (block->getHeight() - (block->canExtendBeyondMargin() ? 0 : 10));
        EXPECT_GT (countPixelsUnlikeFirst (image, area), 20) << i;
    }
    EXPECT_LE (display.getBlock (11)->getBottom(), display.getHeight());

    // The notes' squares in their colours at their top left; the table's header cells in light cyan.
    const juce::uint32 marks[] = { 0xff0000aa, 0xff00aa00, 0xffaa0000, 0xffffff55, 0xffffaa55 };
    // The colours follow the order of the notes in the text, INFO first and WARNING last. A square
    // of 20 by 20 has 400 pixels, so asking for more than 300 leaves up to a quarter of it for
    // other colours.
    for (int i = 0; i < 5; ++i)
    {
        const auto square = display.getBlock (5 + i)->getBounds().withSize (20, 20);
        EXPECT_GT (pixelsNear (image, square, juce::Colour (marks[i])), 300) << i;
    }
    EXPECT_GT (pixelsNear (image, display.getBlock (11)->getBounds(), juce::Colour (0xff55ffff)), 200);

    shown->editor->removeChildComponent (&display);
}

TEST_F (CreatorScreens, LinksOpenOnlyForWebAndMailWhenClickedWithThePointer)
{
    std::vector<juce::String> opened;
    // The lambda writes to opened by reference, so opened is declared first and outlives the
    // override. While the override lives, addresses land in the list instead of the browser.
    const MarkupLinkOpener::ScopedOverride recording ([&] (const juce::String& address)
                                                      { opened.push_back (address); });

    BarelyMLDisplay display;
    display.setMarkupText ("[[https://example.com/help|Help]]\n"
                           "[[file:///etc/passwd|A file]]\n"
                           "[[javascript:alert(1)|A script]]\n"
                           "^Where^\n"
                           "|[[mailto:help@example.com|Write to us]]|");
    shown->editor->addAndMakeVisible (display);
    display.setBounds (40, 30, 400, 300);
    shown->pump (60);
    ASSERT_EQ (display.getNumBlocks(), 4);

    // The pointer works in screen coordinates, hence the conversion from the component's own. A
    // failed ASSERT in here leaves the lambda, not the test; the comparison of the opened
    // addresses then shows the missing click.
    const auto clickAt = [this] (juce::Component& component, juce::Point<int> at)
    {
        const auto onScreen = component.localPointToGlobal (at);
        ASSERT_TRUE (XDisplayAccess::clickPointer (onScreen.x, onScreen.y));
        shown->pump (60);
    };

    clickAt (*display.getBlock (0), { 15, 5 });
    clickAt (*display.getBlock (1), { 15, 5 });
    clickAt (*display.getBlock (2), { 15, 5 });

    auto* table = dynamic_cast<BarelyMLDisplay::TableBlock*> (display.getBlock (3));
    ASSERT_NE (table, nullptr);
    // A height below the header row, which has no link: the first row's height plus 25, so a row
    // 20 high gives 45.
    const auto secondRow = (int) (table->getTable().getRowHeights()[0] + 20.0f + 5.0f);
    clickAt (table->getTable(), { 25, secondRow });

    // The whole list is compared, in order, so the file and script addresses clicked in between
    // must have left no entry, and neither link may open twice.
    EXPECT_EQ (opened, (std::vector<juce::String> { "https://example.com/help", "mailto:help@example.com" }));

    // A press that travels 20 pixels before its release is a drag, not a click.
    opened.clear();
    // The press starts where the click on the first link opened it above, so the distance
    // travelled is what makes the difference.
    const auto from = display.getBlock (0)->localPointToGlobal (juce::Point<int> (15, 5));
    ASSERT_TRUE (XDisplayAccess::dragPointer (from.x, from.y, from.x + 20, from.y));
    shown->pump (60);
    EXPECT_TRUE (opened.empty());

    shown->editor->removeChildComponent (&display);
}

TEST_F (CreatorScreens, TheOfferFitsOverTheEditorAtEverySize)
{
    // The editor becomes 800 by 476, 1200 by 714 and 1600 by 952. The popup is 340 high, so the
    // smallest size leaves the least room around it.
    for (const auto scale : { 0.5, 0.75, 1.0 })
    {
        SCOPED_TRACE (scale);
        shown->editor->setSize ((int) (1600 * scale), (int) (952 * scale));
        shown->pump (60);

        // The result of the previous pass has to go, or the wait at the end of this one would
        // return at once, before the offer has closed.
        result.reset();
        auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
        EXPECT_TRUE (shown->editor->getLocalBounds().contains (alertWindow->getBounds()));

        expectLaidOutApart (popup, { &popup.titleLabel, &popup.pitchLabel, &popup.declineButton, &popup.startButton,
                                     &popup.learnMoreLink });
        expectTextFits (popup.titleLabel);
        expectTextFits (popup.pitchLabel);
        expectTextFits (popup.startButton);
        expectTextFits (popup.declineButton);

        // The scale is part of the name because shoot() deletes a file of the same name; without
        // it, a later size would replace the earlier picture.
        const auto image = shoot (*shown, *alertWindow, "offer-" + juce::String (scale));
        // The picture starts at the alert window's corner, while a child's bounds count from the
        // popup's. Unconverted areas would be off by the popup's place in the window.
        const auto inWindow = [&] (juce::Component& child)
        { return alertWindow->getLocalArea (&popup, child.getBounds()); };
        EXPECT_GT (countPixelsUnlikeFirst (image, inWindow (popup.titleLabel)), 200);
        EXPECT_GT (countPixelsUnlikeFirst (image, inWindow (popup.pitchLabel)), 500);
        EXPECT_GT (countPixelsUnlikeFirst (image, inWindow (popup.startButton)), 100);
        EXPECT_GT (pixelsNear (image, inWindow (popup.learnMoreLink), juce::Colour (0xff5bacd4)), 50);

        // Declining closes this offer before the next pass resizes the editor and shows another
        // one.
        click (popup.declineButton);
        shown->pumpUntil ([this] { return result.has_value(); });
    }
}

TEST_F (CreatorScreens, TheTermsAndTheAnswersOverTheEditorAtEverySize)
{
    // One answer for each of the three sizes, as each pass opens the questions from a new offer.
    service.answerOn ("GET", "/v1/eula", { 200, faqReply });
    service.answerOn ("GET", "/v1/eula", { 200, faqReply });
    service.answerOn ("GET", "/v1/eula", { 200, faqReply });

    for (const auto scale : { 0.5, 0.75, 1.0 })
    {
        SCOPED_TRACE (scale);
        shown->editor->setSize ((int) (1600 * scale), (int) (952 * scale));
        shown->pump (60);

        // The terms, read to the end and accepted with the pointer.
        result.reset();
        auto& terms = showInAlert (std::make_unique<MonetizationTermsPopup> (termsOf (12)));
        EXPECT_TRUE (shown->editor->getLocalBounds().contains (alertWindow->getBounds()));
        shoot (*shown, *alertWindow, "terms-" + juce::String (scale));
        // Twelve clauses are longer than the view, so the accept button starts hidden and this
        // click to the end brings it out. The ASSERT stops the test before a click on a hidden
        // button, after which no result would come.
        click (terms.scrollButton);
        ASSERT_TRUE (terms.acceptButton.isVisible());
        click (terms.acceptButton);
        shown->pumpUntil ([this] { return result.has_value(); });
        EXPECT_EQ (result, 1);

        // The answers' box on the screen beside the offer, which stays up under it.
        result.reset();
        auto& offer = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
        click (offer.learnMoreLink);
        // The box opens once the answer has arrived from the service, some time after the click,
        // so the test waits for it and then lets it settle before measuring.
        shown->pumpUntil ([] { return findCallOut() != nullptr; });
        shown->pump (60);
        auto* box = findCallOut();
        ASSERT_NE (box, nullptr);
        // The user area leaves out what the desktop keeps for itself, such as panels, so it is a
        // stricter limit than the whole display.
        const auto screen =
            juce::Desktop::getInstance().getDisplays().getDisplayForRect (box->getScreenBounds())->userArea;
        EXPECT_TRUE (screen.contains (box->getScreenBounds()));
        const auto image = shoot (*shown, *box, "questions-and-answers-" + juce::String (scale));
        EXPECT_GT (pixelsNear (image, image.getBounds(), juce::Colours::white), 200);
        EXPECT_TRUE (offerShowing());

        // Dismissing takes effect through the message loop. The offer is clicked once the box has
        // left the desktop, as an open call-out is modal and would take the click as a wish to
        // close it.
        box->dismiss();
        shown->pumpUntil ([] { return findCallOut() == nullptr; });
        click (offer.declineButton);
        shown->pumpUntil ([this] { return result.has_value(); });
        EXPECT_EQ (result, 0);
    }
}

TEST_F (CreatorScreens, TheQuestionsAndAnswersCallOut)
{
    service.answerOn ("GET", "/v1/eula", { 200, faqReply });
    auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
    click (popup.learnMoreLink);
    shown->pumpUntil ([] { return findCallOut() != nullptr; });

    auto* box = findCallOut();
    ASSERT_NE (box, nullptr);
    auto* content = contentOf (*box);
    ASSERT_NE (content, nullptr);

    // The whole text inside the box, and white text drawn in every block.
    EXPECT_TRUE (box->getLocalBounds().contains (content->getBounds()));
    const auto image = shoot (*shown, *box, "questions-and-answers");
    for (int i = 0; i < content->display.getNumBlocks(); ++i)
    {
        // Block bounds are relative to the display's content, so they are converted from there.
        // This takes in both the box's border and the scroll position.
        const auto area =
            box->getLocalArea (&content->display.getContent(), content->display.getBlock (i)->getBounds());
        EXPECT_GT (pixelsNear (image, area, juce::Colours::white), 20) << i;
    }
}

TEST_F (CreatorScreens, AnswersTallerThanTheScreenScrollInABoxThatFitsIt)
{
    juce::String markdown ("## Questions");
    // Each item brings its own line feed in front, so the heading and 200 items make the 201
    // blocks expected below, with no empty line at the end.
    for (int i = 1; i <= 200; ++i)
        markdown << "\n* **Answer " << i << "**: paid monthly.";
    // The var holds the reference-counted object from here on and frees it; the raw pointer is
    // just for filling it in. JSON::toString then escapes the line feeds in the text.
    auto* object = new juce::DynamicObject();
    const juce::var reply (object);
    object->setProperty ("name", "ce_faq");
    object->setProperty ("contents", markdown);

    service.answerOn ("GET", "/v1/eula", { 200, juce::JSON::toString (reply).toStdString() });
    auto& popup = showInAlert (std::make_unique<MonetizationSignupPopup> (*manager));
    click (popup.learnMoreLink);
    shown->pumpUntil ([] { return findCallOut() != nullptr; });
    shown->pump (60);

    auto* box = findCallOut();
    ASSERT_NE (box, nullptr);
    auto* content = contentOf (*box);
    ASSERT_NE (content, nullptr);

    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (box->getScreenBounds())->userArea;
    EXPECT_TRUE (screen.contains (box->getScreenBounds())) << box->getScreenBounds().toString();
    EXPECT_EQ (content->display.getNumBlocks(), 201);
    // The content being higher than the box shows that the box was limited to the screen and the
    // rest is reached by scrolling, not cut off.
    EXPECT_GT (content->display.getContent().getHeight(), content->getHeight());
    EXPECT_TRUE (content->display.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_EQ (content->display.getViewport().getViewPositionY(), 0);

    const auto image = shoot (*shown, *box, "questions-and-answers-long");
    EXPECT_GT (pixelsNear (image, image.getBounds(), juce::Colours::white), 2000);
}

TEST_F (CreatorScreens, TheTermsBeforeAndAfterScrollingWithTheWheel)
{
    auto& popup = showInAlert (std::make_unique<MonetizationTermsPopup> (termsOf (12)));
    // The accept button is still hidden but already has its bounds, so its place is checked too:
    // the scroll button ends at 290 and the accept button runs from 295 to 325 in a popup 340
    // high.
    expectLaidOutApart (popup, { &popup.titleLabel, &popup.termsDisplay, &popup.scrollButton, &popup.acceptButton,
                                 popup.closeButton.get() });
    expectTextFits (popup.titleLabel);
    expectTextFits (popup.scrollButton);
    expectTextFits (popup.acceptButton);

    const auto before = shoot (*shown, *alertWindow, "terms-before");
    const auto acceptArea = alertWindow->getLocalArea (&popup, popup.acceptButton.getBounds());
    // With the button hidden its place must be one even colour. The same area is counted again
    // after scrolling, when the button has to show up in it.
    EXPECT_EQ (countPixelsUnlikeFirst (before, acceptArea), 0);
    EXPECT_TRUE (popup.termsDisplay.getViewport().getVerticalScrollBar().isVisible());

    // The wheel, turned over the text until the view is at its end; then the mouse moves.
    auto& viewport = popup.termsDisplay.getViewport();
    const auto centre = popup.termsDisplay.getScreenBounds().getCentre();
    // The furthest the view can scroll: the content's height less the view's. Content of 700 in a
    // view of 210 would end at 490.
    const auto end = popup.termsDisplay.getContent().getHeight() - viewport.getHeight();
    // The limit of 100 turns keeps the loop from running forever if the wheel has no effect; the
    // ASSERT after it then reports the position reached.
    for (int turn = 0; turn < 100 && viewport.getViewPositionY() < end; ++turn)
    {
        EXPECT_FALSE (popup.acceptButton.isVisible()) << viewport.getViewPositionY();
        // X reports a wheel turned down as button 5, pressed and released, so one turn takes both
        // calls.
        ASSERT_TRUE (XDisplayAccess::setButton (centre.x, centre.y, true, 5));
        ASSERT_TRUE (XDisplayAccess::setButton (centre.x, centre.y, false, 5));
        shown->pump (30);
    }
    ASSERT_EQ (viewport.getViewPositionY(), end);

    // The text moving under the pointer counts as the mouse moving: the accept button is there at the end.
    moveMouseOver (popup.termsDisplay, 4);
    EXPECT_TRUE (popup.acceptButton.isVisible());
    EXPECT_EQ (popup.scrollButton.getButtonText(), "Scroll to Top");
    expectTextFits (popup.scrollButton);

    const auto after = shoot (*shown, *alertWindow, "terms-after");
    EXPECT_GT (countPixelsUnlikeFirst (after, acceptArea), 100);

    // Under the mouse the scroll button turns light with dark text, which still reads.
    moveMouseOver (popup.scrollButton);
    const auto hovered = shoot (*shown, *alertWindow, "terms-scroll-button-hovered");
    const auto buttonArea = alertWindow->getLocalArea (&popup, popup.scrollButton.getBounds());
    // At 110 by 30 the button has 3300 pixels, and 15 rows of its width are 1650: more than half
    // of it has to be light. The rest leaves room for the text and the edges.
    EXPECT_GT (pixelsNear (hovered, buttonArea, juce::Colour (0xffe6e6e6)), buttonArea.getWidth() * 15);
    EXPECT_GT (pixelsNear (hovered, buttonArea, juce::Colour (0xff272727)), 40);

    // The text moved: what the display shows differs from before.
    const auto textArea = alertWindow->getLocalArea (&popup, popup.termsDisplay.getBounds());
    // Both pictures show the whole alert window, so the same coordinates mean the same place. The
    // later one was taken before the scroll button was hovered, and only the text's area is
    // compared, so the buttons do not add to the count.
    int changed = 0;
    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 1000);
}
} // namespace
