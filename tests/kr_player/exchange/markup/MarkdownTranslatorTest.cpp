// The Markdown translator as a table of Markdown texts and the markup each becomes, and the markup shown: a
// translated text through the display, links opening where the Markdown said.

#include "MarkupTestSupport.h"

namespace
{
using namespace kestrune::test;

// Registered while statics are initialised, so GoogleTest knows the environment before any test
// starts. GoogleTest owns the object from then on; nothing here may delete it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new MarkupEnvironment);

struct Case
{
    const char* name;
    const char* markdown;
    const char* markup;
};

// Both sides are decoded as UTF-8 and compared whole, so a lost blank or line feed fails a row.
// EXPECT rather than ASSERT lets the rows after a failed one still run, and the name tells which
// it was.
void expectTranslations (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (BarelyMLDisplay::translateMarkdown (juce::String::fromUTF8 (c.markdown)),
                   juce::String::fromUTF8 (c.markup))
            << c.name;
}

TEST (MarkdownTranslator, LinesListsImagesAndLinks)
{
    expectTranslations ({
        { "empty", "", "" },
        { "three lines", "a\nb\nc", "a\nb\nc" },
        { "line breaks of every kind", "a\r\nb\rc\n", "a\nb\nc\n" },
        { "\"* \" bullet, nested", "  * item", "  - item" },
        { "\"+ \" bullet", "+ item", "- item" },
        { "a bullet with bold", "* **bold** item", "- *bold* item" },
        { "no bullet without the blank", "*x*", "_x_" },
        { "headings and numbers pass", "## Title\n1. one", "## Title\n1. one" },
        { "image", "![alt text](pic.png)", "{{pic.png}}" },
        { "two images", "![a](x.png) and ![b](y.png)", "{{x.png}} and {{y.png}}" },
        { "image with a title", "![a](pic.png \"Title\")", "{{pic.png \"Title\"}}" },
        { "image without a closing parenthesis", "![a](pic.png", "![a](pic.png" },
        { "link", "See [the terms](https://a.example/terms) now", "See [[https://a.example/terms|the terms]] now" },
        { "two links", "[a](https://a.example) and [b](https://b.example)",
          "[[https://a.example|a]] and [[https://b.example|b]]" },
        { "brackets before a link", "[x] [y](https://z.example)", "[[https://z.example|x] [y]]" },
        { "a link with image text", "[![alt](pic.png)](https://x.example)", "[[https://x.example|{{pic.png}}]]" },
        { "automatic https link", "Mail <https://a.example/p> now", "Mail [[https://a.example/p]] now" },
        { "automatic http and mailto links", "<http://a.example> <mailto:x@y.example>",
          "[[http://a.example]] [[mailto:x@y.example]]" },
        { "another scheme stays", "<ftp://a.example>", "<ftp://a.example>" },
        { "the first other < ends the search", "<b> <https://a.example>", "<b> <https://a.example>" },
    });
}

TEST (MarkdownTranslator, Tables)
{
    // A line becomes a header, its "|" turned into "^", if the next line is a separator of dashes,
    // bars, blanks and tabs with at least one dash; the separator itself is dropped. A colon
    // disqualifies it, and then both lines stay as they are. Inside a table a bare "---" goes too,
    // but after an empty line it is text again. Dropping a separator on the last line leaves the
    // header's line feed: "^ A ^\n".
    expectTranslations ({
        { "header, separator and a row", "| A | B |\n|---|---|\n| 1 | 2 |", "^ A ^ B ^\n| 1 | 2 |" },
        { "a separator with tabs and blanks", "|A|\n| - |\t|\n|1|", "^A^\n|1|" },
        { "alignment colons", "| A | B |\n|:--|--:|\n| 1 | 2 |", "| A | B |\n|:--|--:|\n| 1 | 2 |" },
        { "indented table", "  | A |\n  |---|\n  | 1 |", "  ^ A ^\n  | 1 |" },
        { "a rule inside the table", "| A |\n|---|\n| 1 |\n---\n| 2 |", "^ A ^\n| 1 |\n| 2 |" },
        { "text ends the table", "| A |\n|---|\n| 1 |\n\n---", "^ A ^\n| 1 |\n\n---" },
        { "a header without separator", "| A |\ntext", "| A |\ntext" },
        { "a separator without dashes", "| A |\n| |\n| 1 |", "| A |\n| |\n| 1 |" },
        { "the separator as the last line", "| A |\n|---|", "^ A ^\n" },
    });
}

TEST (MarkdownTranslator, EmphasisAndLinkTargets)
{
    expectTranslations ({
        { "double asterisks", "**bold**", "*bold*" },
        { "double underscores", "__bold__", "*bold*" },
        { "single asterisks", "*it*", "_it_" },
        { "three asterisks", "***both***", "*_both*_" },
        { "snake case", "a snake_case_word", "a snake_case_word" },
        { "the placeholder", "a %%%BarelyML%%%Bold%%% b", "a * b" },
        { "a target holding __ and *", "[docs](https://a.example/x__y*z)", "[[https://a.example/x__y*z|docs]]" },
        { "bold link text, target kept", "[**docs**](https://a.example/__init__)",
          "[[https://a.example/__init__|*docs*]]" },
        { "an automatic link's address", "<https://a.example/a__b*c>", "[[https://a.example/a__b*c]]" },
        { "an image name", "![i](pic__1*.png) **x**", "{{pic__1*.png}} *x*" },
        { "text after a link", "[a](https://x.example/__) **b** [[c__d", "[[https://x.example/__|a]] *b* [[c*d" },
        { "an unclosed link keeps no target", "[[a__b\n]]", "[[a*b\n]]" },
    });
}

TEST (MarkdownTranslator, TranslatedTextsShowAndOpenWhereTheyPoint)
{
    LinkRecorder recorder;
    BarelyMLDisplay display;
    display.setMarkupText (BarelyMLDisplay::translateMarkdown ("# FAQ\n"
                                                               "* **What** is it?\n"
                                                               "| Share | Paid |\n"
                                                               "|---|---|\n"
                                                               "| 70% | [monthly](https://a.example/pay__out) |\n"
                                                               "Read [the terms](https://a.example/terms__2*) first."));
    display.setSize (400, 300);

    // The whole path in one text: "* **What**" is translated to "- *What*", which the display
    // shows as a bullet with a bold run. Both addresses still hold their "__" and "*".
    EXPECT_EQ (describeBlocks (display),
               (std::vector<std::string> {
                   "Text 'FAQ'{b h31.5} ' \\n'",
                   "Item \u2022 indent0 'What'{b} ' is it? \\n'",
                   "Table [^'Share \\n'{b} | ^'Paid \\n'{b}] ['70% \\n' | ->https://a.example/pay__out 'monthly'{b "
                   "#ff0000aa} ' \\n']",
                   "Text ->https://a.example/terms__2* 'Read ' 'the terms'{b #ff0000aa} ' first. \\n'",
               }));

    // Block 3 is the closing paragraph, after heading, item and table. The link belongs to the
    // block, so the press need not hit the words "the terms".
    auto& last = *display.getBlock (3);
    clickWithMove (last, { 5.0f, 5.0f }, { 6.0f, 6.0f });
    EXPECT_EQ (recorder.opened, std::vector<juce::String> { "https://a.example/terms__2*" });
}
} // namespace
