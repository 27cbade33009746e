#include "installer/console/screen_lines.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The marks that combine with the character before them in the scripts our texts and update
// sources use, and the characters that take no room (joiners, direction marks, variation
// selectors, the byte-order mark, the vowels and finals of composed Hangul).
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

// East Asian wide and full-width characters: Hangul, the CJK ideographs, kana, their symbols and
// punctuation, the full-width forms, and the pictographs terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Hangul is written with blanks between words: its lines break there, like Latin ones.
constexpr Range kHangul[] = {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7AF}};

template <std::size_t N>
bool within(const Range (&ranges)[N], char32_t character) {
    const Range* after = std::upper_bound(std::begin(ranges), std::end(ranges), character,
                                          [](char32_t c, const Range& range) { return c < range.first; });
    return after != std::begin(ranges) && character <= std::prev(after)->last;
}

// What may not begin a line: closing brackets and quotes, stops, commas, the marks that end a
// sentence, the prolonged sound mark, iteration marks and the small kana.
constexpr std::u32string_view kNoLineStart =
    U")]},.:;!?%"
    U"、。，．：；？！）］｝〕〉》」』】〙〗〟’”｠»・…‥ー々〻ゝゞヽヾ～〜゠–‐％"
    U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ";
// What may not end a line: opening brackets and quotes.
constexpr std::u32string_view kNoLineEnd = U"([{（［｛〔〈《「『【〘〖〝‘“｟«";

// A line may be broken between two characters without a blank when one of them is written
// without blanks around it (a wide character other than Hangul) and the break leaves no
// closing punctuation at a line's start, no opening one at its end, and no mark without its
// character.
bool mayBreakBetween(char32_t before, char32_t after) {
    if (displayColumns(after) == 0) return false;
    const auto unspaced = [](char32_t c) { return displayColumns(c) == 2 && !within(kHangul, c); };
    if (!unspaced(before) && !unspaced(after)) return false;
    return kNoLineStart.find(after) == std::u32string_view::npos &&
           kNoLineEnd.find(before) == std::u32string_view::npos;
}

// The character at `at` of UTF-8 `text` and its length in bytes. A byte that starts no well-formed
// character is read alone, as U+FFFD.
char32_t decodeAt(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t extra = 0;
    char32_t character = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        character = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    if (at + extra >= text.size()) return 0xFFFD;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
        character = (character << 6) | (byte(at + i) & 0x3F);
    }
    length = extra + 1;
    return character;
}

constexpr std::size_t kNone = std::string::npos;

// The columns up to the text of a numbered entry at `begin`: blanks, a number with "." or ")",
// blanks, and an optional mark in brackets ("[*]", "( )") with the blanks after it. 0 when the
// line starts no such entry.
std::size_t entryTextColumn(const std::string& text, std::size_t begin, std::size_t end) {
    std::size_t at = begin;
    const auto skipBlanks = [&] {
        const std::size_t from = at;
        while (at < end && text[at] == ' ') ++at;
        return at > from;
    };
    skipBlanks();
    const std::size_t digits = at;
    while (at < end && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || at == end || (text[at] != '.' && text[at] != ')')) return 0;
    ++at;
    if (!skipBlanks()) return 0;
    const std::size_t beforeMark = at;
    if (end - at >= 4 && (text[at] == '[' || text[at] == '(') && (text[at + 2] == ']' || text[at + 2] == ')') &&
        text[at + 3] == ' ') {
        at += 3;
        skipBlanks();
    }
    if (at == end) at = beforeMark;
    return at - begin;
}

}  // namespace

int displayColumns(char32_t character) {
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return 0;
    if (character < 0x300) return 1;
    if (within(kZeroWidth, character)) return 0;
    return within(kWide, character) ? 2 : 1;
}

std::size_t displayColumns(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        columns += static_cast<std::size_t>(displayColumns(decodeAt(text, at, length)));
    return columns;
}

std::size_t screenRows(const std::string& text) {
    const std::string fitted = LineWrapper().fit(text);
    return static_cast<std::size_t>(std::count(fitted.begin(), fitted.end(), '\n')) + 1;
}

void LineWrapper::startLine() {
    column_ = 0;
    indent_ = 0;
    hanging_ = 0;
    inIndent_ = true;
    previous_ = 0;
}

void LineWrapper::lineStarted() { startLine(); }

// Continued lines keep the indentation of their line, as long as half the width remains.
std::size_t LineWrapper::continuedIndent() const { return std::min(std::max(indent_, hanging_), width_ / 2); }

std::string LineWrapper::continuation() const { return "\n" + std::string(continuedIndent(), ' '); }

std::string LineWrapper::fit(const std::string& text) {
    std::string fitted;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        fitted += fitLine(text, begin, end);
        if (end == text.size()) break;
        fitted += '\n';
        startLine();
        begin = end + 1;
    }
    return fitted;
}

std::string LineWrapper::fitLine(const std::string& text, std::size_t begin, std::size_t end) {
    std::string fitted;
    if (column_ == 0) hanging_ = entryTextColumn(text, begin, end);
    std::size_t lineStart = begin;  // the first byte of the current line not yet handed out
    std::optional<Break> lastBreak;
    // Blanks that ended the write before this one are a place to break too.
    std::size_t blanksFrom = previous_ == U' ' && !inIndent_ ? begin : kNone;
    const auto breakLine = [&](std::size_t keepEnd, std::size_t resume) {
        fitted.append(text, lineStart, keepEnd - lineStart);
        fitted += continuation();
        lineStart = resume;
        column_ = continuedIndent();
    };
    std::size_t length = 0;
    for (std::size_t at = begin; at < end; at += length) {
        const char32_t character = decodeAt(text, at, length);
        if (character == U' ') {
            if (inIndent_) {
                ++indent_;
            } else if (column_ + 1 > width_) {
                // A blank past the end breaks the line there; the blanks go.
                breakLine(blanksFrom == kNone ? at : blanksFrom, at + length);
                lastBreak.reset();
                blanksFrom = kNone;
                previous_ = 0;
                continue;
            } else if (blanksFrom == kNone) {
                blanksFrom = at;
            }
            ++column_;
            if (lastBreak) ++lastBreak->restColumns;
            previous_ = character;
            continue;
        }
        if (blanksFrom != kNone) lastBreak = Break{blanksFrom, at, 0};
        else if (previous_ != 0 && mayBreakBetween(previous_, character)) lastBreak = Break{at, at, 0};
        blanksFrom = kNone;
        inIndent_ = false;
        const std::size_t columns = character == U'\t' ? 8 - column_ % 8 : displayColumns(character);
        if (columns > 0 && column_ + columns > width_) {
            if (lastBreak) {
                const std::size_t rest = lastBreak->restColumns;
                breakLine(lastBreak->keepEnd, lastBreak->resume);
                column_ += rest;
                lastBreak.reset();
            }
            // A word longer than the line is cut where it reaches the end.
            if (column_ + columns > width_ && column_ > continuedIndent()) breakLine(at, at);
        }
        column_ += columns;
        if (lastBreak) lastBreak->restColumns += columns;
        previous_ = character;
    }
    fitted.append(text, lineStart, end - lineStart);
    return fitted;
}
