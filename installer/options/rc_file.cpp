/*
 * Turns rc text into name and value pairs, reads yes/no values and finds the rc file's path.
 * parseRcLine takes lines from the stream until one holds a setting, giving each line a fresh
 * RcLineReader whose position only moves forward through name, equals sign and value. Empty and
 * comment lines are passed over, while a malformed line throws.
 */
#include "installer/options/rc_file.h"

#include <istream>

#include "installer/options/option_masking.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/message_format.h"
#include "system/text.h"

// --- The line syntax ---------------------------------------------------------------------------

namespace {

// The C library's white-space class.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isNameCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

error rcLineError(const std::string& key, const std::string& shownLine) {
    error failure(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe);
    failure << (messageFormat(key) % shownLine);
    return failure;
}

// Reads one rc line from the position after its name; the line is known to hold a setting
// unless an error is raised.
class RcLineReader {
public:
    explicit RcLineReader(const std::string& line) : line_(line) {}

    // False means the line holds no setting, and name and value are then untouched. After an
    // error, name may already hold the new name.
    bool read(std::string& name, std::string& value) {
        skipBlanks();
        if (atEnd() || current() == '#') return false;
        if (!isLetter(current()))
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_rc_param");
        readName(name);
        skipBlanks();
        // The line as messages show it: in a line that mentions a secret, nothing after the name or "=".
        if (atEnd() || current() == '#') throw rcLineError("err_rc_line", maskSettingLine(line_));
        if (current() != '=') throw rcLineError("err_rc_eqsign", maskSettingLine(line_));
        ++position_;
        skipBlanks();
        if (atEnd() || current() == '#') throw rcLineError("err_rc_value", maskSettingLine(line_));
        readValue(value);
        return true;
    }

private:
    bool atEnd() const { return position_ >= line_.size(); }
    char current() const { return line_[position_]; }

    void skipBlanks() {
        while (!atEnd() && isBlank(current())) ++position_;
    }

    // The caller has seen a letter here, so the name is never empty. It stops at the first other
    // character: MY-KEY = 1 gives MY and then fails because "-" is not an equals sign.
    void readName(std::string& name) {
        std::size_t start = position_;
        while (!atEnd() && isNameCharacter(current())) ++position_;
        name = line_.substr(start, position_ - start);
    }

    // Joins words with the blanks between them and drops blanks at the end: a "b # c" d # note
    // gives a b # c d. A lone "" gives an empty value.
    void readValue(std::string& value) {
        value.clear();
        for (;;) {
            if (current() == '"')
                readQuotedWord(value);
            else
                readPlainWord(value);
            std::size_t blanksStart = position_;
            skipBlanks();
            if (atEnd() || current() == '#') return;
            value.append(line_, blanksStart, position_ - blanksStart);
        }
    }

    // A backslash makes the next character literal, whichever it is: "a\"b\n" gives a"bn. Outside
    // quotes a backslash is kept.
    void readQuotedWord(std::string& value) {
        ++position_;
        for (;;) {
            if (atEnd())
                throw error(kErrorClassUnset, kAgainNoAdvice, kStateStable, kSupportUnset)
                    << translate("err_noquote_closed");
            char c = current();
            ++position_;
            if (c == '"') return;
            if (c == '\\') {
                if (atEnd())
                    throw error(kErrorClassUnset, kAgainNoAdvice, kStateStable, kSupportUnset)
                        << translate("err_noquote_closed");
                c = current();
                ++position_;
            }
            value += c;
        }
    }

    // An unquoted # ends the value even inside a word, so a#b gives a. A quote after the word's
    // first character is kept as text.
    void readPlainWord(std::string& value) {
        while (!atEnd() && !isBlank(current()) && current() != '#') value += line_[position_++];
    }

    // Only a reference: the string must outlive the reader, as line in parseRcLine does.
    const std::string& line_;
    std::size_t position_ = 0;
};

}  // namespace

bool parseRcLine(std::istream& stream, std::string& name, std::string& value) {
    std::string line;
    while (std::getline(stream, line)) {
        if (RcLineReader(line).read(name, value)) return true;
    }
    return false;
}

// Just these four spellings count; Yes or true throws.
bool parseYesNo(const std::string& name, const std::string& value) {
    if (value == "yes" || value == "YES") return true;
    if (value == "no" || value == "NO") return false;
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
        << (messageFormat("err_bool_val") % value % name);
}

// An empty result means no file was found at that path, which Options::readRcFile takes as nothing
// to read.
std::string getRcFilePath() {
    std::wstring path = VFileName::combine(VFileName::parent(getSystemRootDir()), wstr(kRcFileName));
    return fileExist(path) ? cstr(path) : std::string();
}
