#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

/**
    Shows one text written in the exchange's small line-based markup as a stack of blocks (paragraphs, list
    items, notes, images, tables) in a viewport that scrolls without visible scroll bars. The exchange serves
    its longer texts in Markdown; translateMarkdown turns them into this markup first.

    The markup, line by line: "- " and "1. " start list items (leading white space indents them, 15 pixels a
    character); "INFO: ", "HINT: ", "IMPORTANT: ", "CAUTION: " and "WARNING: " start notes; "{{name?width}}"
    is an image; lines starting with "^" (header cell) or "|" (cell) form tables; "[[target|text]]" is a link;
    other lines are paragraphs, split at an empty line followed by text. Inside a line "*" toggles bold, "_"
    italic, "<c#rgb>", "<c:name>" and "</c>" set the colour, "#" to "##### " make headings and a pair of
    backslashes breaks the line. Malformed markup never fails: it shows as text.

    Each setMarkupText replaces every block and lays the display out again; so does every resize. Layouts of
    the text are made when blocks are sized, not when they paint. Message thread only; no threads, no locks.
*/
class BarelyMLDisplay : public juce::Component
{
public:
    /** Where image lines get their pictures. Nothing in the plug-in installs one: images then show a crossed
        placeholder with their name. */
    class FileSource
    {
    public:
        virtual ~FileSource() = default;
        /** The picture of that name, or null when there is none. */
        virtual std::unique_ptr<juce::Drawable> getDrawableForFile (const juce::String& name) = 0;
    };

    /** A laid-out text kept for the width it was made for. */
    struct CachedLayout
    {
        const juce::TextLayout& forWidth (const juce::AttributedString& text, float width);

        juce::TextLayout layout;
        float width = -1.0f;
        bool valid = false;
    };

    /** One block of the display: a child of its content, as wide as the text (less the margins) and as high as
        its text needs for that width. A block with a link opens it when clicked. */
    class Block : public juce::Component
    {
    public:
        explicit Block (BarelyMLDisplay& owner);
        ~Block() override = default;

        void mouseDown (const juce::MouseEvent& event) override;
        /** A release less than 20 pixels from the press is a click on the block's link. */
        void mouseUp (const juce::MouseEvent& event) override;

        /** Fills the block from its lines; the base does nothing. */
        virtual void parseMarkup (const juce::StringArray& lines, const juce::Font& font);
        virtual float getHeightRequired (float width) = 0;
        /** Tables span the display's whole width; other blocks stay within its margins. */
        virtual bool canExtendBeyondMargin() const;

        /** Keeps the table (not owned) and takes the block's text colour from its "default" entry. */
        void setColours (const juce::StringPairArray* table);

        /** The inline markup of the lines as formatted text. The working font changes as emphasis toggles;
            with lineEnds a blank and a line feed follow every line. */
        juce::AttributedString buildAttributedString (const juce::StringArray& lines, juce::Font& font, bool lineEnds);

        /** The line with its first link made into link-coloured bold text (or, when the link shows an image,
            into that image's markup); the target goes to *target, or to the block's own link. */
        juce::String extractLink (const juce::String& line, juce::String* target = nullptr);

        const juce::String& getLink() const noexcept
        {
            return link;
        }
        juce::Colour getTextColour() const noexcept
        {
            return textColour;
        }

    protected:
        /** The colour named in the table, read with the text colour as fallback; the text colour when the
            table has no such name. */
        juce::Colour namedColour (const juce::String& name) const;

        juce::Colour textColour { 0xff000000 };
        juce::Colour currentColour { 0xff000000 };
        const juce::StringPairArray* colours = nullptr;
        BarelyMLDisplay* parent = nullptr;
        juce::String link;
        juce::Point<float> mouseDownPosition;

        friend class BarelyMLDisplay;
    };

    /** A paragraph or a link line. */
    class TextBlock : public Block
    {
    public:
        using Block::Block;

        void parseMarkup (const juce::StringArray& lines, const juce::Font& font) override;
        float getHeightRequired (float width) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        const juce::AttributedString& getAttributedText() const noexcept
        {
            return attributedText;
        }

    private:
        juce::AttributedString attributedText;
        CachedLayout layout;

        friend class BarelyMLDisplay;
    };

    /** A bulleted or numbered item: its bullet in a 30-pixel column after the indent, then its text. */
    class ListItem : public Block
    {
    public:
        using Block::Block;

        float getHeightRequired (float width) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        const juce::AttributedString& getAttributedText() const noexcept
        {
            return attributedText;
        }
        const juce::AttributedString& getBullet() const noexcept
        {
            return bullet;
        }
        int getIndent() const noexcept
        {
            return indent;
        }

    private:
        /** The item text's width, never below 0. */
        float textWidthFor (float width) const;

        juce::AttributedString attributedText;
        juce::AttributedString bullet;
        int indent = 0;
        int bulletWidth = 30;
        CachedLayout layout;
        CachedLayout bulletLayout;

        friend class BarelyMLDisplay;
    };

    /** A note: a coloured square at the top left, a bar right of it and one at the right edge, the text
        between the bars. */
    class AdmonitionBlock : public Block
    {
    public:
        enum Type
        {
            info = 0,
            hint,
            important,
            caution,
            warning
        };

        using Block::Block;

        float getHeightRequired (float width) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        const juce::AttributedString& getAttributedText() const noexcept
        {
            return attributedText;
        }
        int getAdmonitionType() const noexcept
        {
            return admonitionType;
        }
        /** The square's and bars' colour, read from the colour table when the block was filled. */
        juce::Colour getMarkColour() const noexcept
        {
            return markColour;
        }

    private:
        /** The text's width between the bars. */
        float textWidthFor (float width) const;

        juce::AttributedString attributedText;
        int admonitionType = info;
        int iconSize = 20;
        int padding = 10;
        int lineWidth = 2;
        juce::Colour markColour;
        CachedLayout layout;

        friend class BarelyMLDisplay;
    };

    /** An image line: the picture, at most maxWidth wide, or a crossed placeholder with a message. */
    class ImageBlock : public Block
    {
    public:
        using Block::Block;

        float getHeightRequired (float width) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        const juce::AttributedString& getAttributedText() const noexcept
        {
            return attributedText;
        }
        const juce::Drawable* getDrawable() const noexcept
        {
            return drawable.get();
        }
        int getMaxWidth() const noexcept
        {
            return maxWidth;
        }

    private:
        /** The width the picture is drawn at within a block of that width. */
        float imageWidthFor (float width) const;

        juce::AttributedString attributedText;
        std::unique_ptr<juce::Drawable> drawable;
        int maxWidth = -1;
        CachedLayout layout;

        friend class BarelyMLDisplay;
    };

    /** A run of table lines: cells in rows, spanning the display's whole width and scrolling sideways when
        wider than it. */
    class TableBlock : public Block
    {
    public:
        struct TableCell
        {
            juce::AttributedString attributedText;
            std::unique_ptr<juce::Drawable> drawable;
            juce::String link;
            bool isHeader = false;
            /** The image cell's width after "?", -1 for none. */
            int maxWidth = -1;
            float naturalWidth = 0.0f;
            float naturalHeight = 0.0f;
            /** The text laid out without wrapping, as painted. */
            juce::TextLayout layout;
        };

        using Row = std::vector<std::unique_ptr<TableCell>>;

        /** Passes every press, drag, release and wheel on to the display's viewport before handling it, so a
            wheel over a table scrolls the text vertically and the table sideways. */
        class InnerViewport : public juce::Viewport
        {
        public:
            InnerViewport();

            void mouseDown (const juce::MouseEvent& event) override;
            void mouseDrag (const juce::MouseEvent& event) override;
            void mouseUp (const juce::MouseEvent& event) override;
            void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

        private:
            juce::Viewport* findOuterViewport() const;
        };

        /** Draws the cells; a click on a cell with a link opens it. */
        class Table : public juce::Component
        {
        public:
            void mouseDown (const juce::MouseEvent& event) override;
            void mouseUp (const juce::MouseEvent& event) override;
            void paint (juce::Graphics& g) override;

            /** The cell whose padded area holds the point, or null (gaps belong to no cell). */
            const TableCell* cellAt (juce::Point<float> position) const;

            const std::vector<Row>& getRows() const noexcept
            {
                return rows;
            }
            const std::vector<float>& getColumnWidths() const noexcept
            {
                return columnWidths;
            }
            const std::vector<float>& getRowHeights() const noexcept
            {
                return rowHeights;
            }

        private:
            std::vector<Row> rows;
            std::vector<float> columnWidths;
            std::vector<float> rowHeights;
            juce::Colour tableCellColour;
            juce::Colour tableHeaderColour;
            int cellPadding = 10;
            int cellGap = 2;
            int leftMargin = 20;
            juce::Point<float> mouseDownPosition;
            BarelyMLDisplay* parent = nullptr;

            friend class TableBlock;
        };

        explicit TableBlock (BarelyMLDisplay& owner);
        ~TableBlock() override;

        void parseMarkup (const juce::StringArray& lines, const juce::Font& font) override;
        float getHeightRequired (float width) override;
        bool canExtendBeyondMargin() const override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        Table& getTable() noexcept
        {
            return table;
        }
        InnerViewport& getInnerViewport() noexcept
        {
            return viewport;
        }

    private:
        void parseRow (const juce::String& line, const juce::Font& font);
        void sizeTable();

        FileSource* fileSource = nullptr;
        InnerViewport viewport;
        Table table;
    };

    BarelyMLDisplay();
    ~BarelyMLDisplay() override;

    /** Replaces the text and every block, then lays out again. */
    void setMarkupText (const juce::String& text);
    const juce::String& getMarkupText() const noexcept
    {
        return markupText;
    }

    /** The markup for a Markdown text: list markers, images, links, automatic links, tables and emphasis
        translated, everything else passed through. */
    static juce::String translateMarkdown (const juce::String& markdown);

    /** Take effect when the text is next set (the margin also at the next layout). */
    void setFont (const juce::Font& newFont);
    void setMargin (int newMargin);
    /** Takes effect at the next paint. */
    void setBackgroundColour (juce::Colour newColour);
    /** Replaces the colour table whole; keys stay case-insensitive. Blocks see it when the text is next set;
        the table cells keep the colours they were given at construction. */
    void setColours (const juce::StringPairArray& newColours);
    /** Reaches image lines and tables of later texts. Not owned. */
    void setFileSource (FileSource* newFileSource);

    juce::Viewport& getViewport() noexcept
    {
        return viewport;
    }
    /** The component holding the blocks; its height is the laid-out text's. */
    juce::Component& getContent() noexcept
    {
        return content;
    }
    int getNumBlocks() const noexcept
    {
        return blocks.size();
    }
    Block* getBlock (int index) const noexcept
    {
        return blocks[index];
    }
    const juce::StringPairArray& getColours() const noexcept
    {
        return colours;
    }
    int getMargin() const noexcept
    {
        return margin;
    }

    static bool isListItem (const juce::String& line);
    static bool isAdmonition (const juce::String& line);
    static bool isImage (const juce::String& line);
    /** "#" and 3, 4, 6 or 8 hex digits (alpha first); without "#" the digits as they stand; fallback when
        empty. */
    static juce::Colour parseColour (const juce::String& value, juce::Colour fallback);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** The image name of "{{name?width}}" and its width: the leading decimal digits after the "?" (0 when
        there are none; no limit, -1, when they do not fit an int); -1 without "?". */
    static std::pair<juce::String, int> readImageMarkup (const juce::String& markup);
    /** A "[[" with a "]]" after it. */
    static bool holdsLink (const juce::String& line);

    template <typename BlockType>
    BlockType& addBlock();

    void fillListItem (ListItem& item, const juce::String& line);
    void fillAdmonition (AdmonitionBlock& block, const juce::String& line);
    void fillImage (ImageBlock& block, const juce::String& line);

    juce::String markupText;
    juce::StringPairArray colours { true };
    juce::Colour backgroundColour { 0xffffffff };
    juce::Colour tableCellColour;
    juce::Colour tableHeaderColour;
    int cellPadding = 10;
    int cellGap = 2;
    int listIndentPerCharacter = 15;
    int bulletWidth = 30;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<Block> blocks;
    int margin = 20;
    int admonitionIconSize = 20;
    int admonitionPadding = 10;
    int admonitionLineWidth = 2;
    FileSource* fileSource = nullptr;
    juce::Font font { 15.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarelyMLDisplay)
};
