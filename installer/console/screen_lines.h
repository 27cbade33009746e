// The console's lines as a terminal shows them: the columns a text takes, and the line feeds
// that keep the wizard's texts (and what the update source says through them) inside the
// screen's width, broken between words, or between the characters of a language written
// without blanks, never inside a word that fits.
#pragma once

#include <cstddef>
#include <string>

// The width the wizard writes to. The screen has 80 columns, but a Windows console moves the
// cursor on after the 80th: a full line and its line feed would show as a line and an empty one.
constexpr std::size_t kScreenLineColumns = 79;
// The rows of the screen, and those of them a page's header takes (title, rule, empty line).
constexpr std::size_t kScreenRows = 24;
constexpr std::size_t kHeaderRows = 3;

// The columns `character` takes on a terminal: 2 for East Asian wide and full-width characters,
// 0 for combining marks, zero-width characters and controls, 1 for the rest.
int displayColumns(char32_t character);
// The columns of a UTF-8 text that holds no line break; a byte that starts no UTF-8 character
// takes one column.
std::size_t displayColumns(const std::string& text);

// The rows `text`, started at a line's start, takes on the screen once broken to its width: the
// last row holds what follows the last line feed (an answer typed after a question).
std::size_t screenRows(const std::string& text);

// Breaks text that is written to a terminal piece by piece into lines of at most `width`
// columns. It remembers where the cursor stands between the pieces, so a piece that continues a
// line is broken where that line gets too long. A line is broken at the last blank that lets
// it fit (the blanks there are dropped); in text without blanks, such as Japanese or Chinese,
// between two characters where one of them is wide, but never before closing punctuation nor
// after opening punctuation. A word longer than a whole line is cut where the line ends. The
// lines that continue a broken line are indented as far as the line began with blanks, or, for
// an entry of a numbered list (" 3. [*] ", " 2) "), as far as the entry's text begins.
class LineWrapper {
public:
    explicit LineWrapper(std::size_t width = kScreenLineColumns) : width_(width) {}

    // `text` with the line feeds that keep it inside the width; its own line feeds stay.
    std::string fit(const std::string& text);
    // The cursor is at the start of a line without a write of ours (the user pressed Enter, the
    // screen was cleared).
    void lineStarted();

private:
    // Where a line may be broken within the current line.
    struct Break {
        std::size_t keepEnd = 0;     // the text before the break ends here (blanks before it dropped)
        std::size_t resume = 0;      // the next line starts here
        std::size_t restColumns = 0;  // the columns from `resume` up to the character read last
    };

    std::string fitLine(const std::string& text, std::size_t begin, std::size_t end);
    std::size_t continuedIndent() const;
    std::string continuation() const;
    void startLine();

    const std::size_t width_;
    std::size_t column_ = 0;
    std::size_t indent_ = 0;  // the blanks the current line began with
    std::size_t hanging_ = 0;  // where the text of a numbered entry begins on the current line
    bool inIndent_ = true;    // nothing but blanks on the current line so far
    char32_t previous_ = 0;   // the last character on the current line, 0 at its start
};
