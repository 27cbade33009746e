#include "system/text_parsing.h"

#include <boost/format.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

const char kWhiteSpace[] = " \f\n\r\t\v";

bool isWhiteSpace(char c) { return c != '\0' && std::strchr(kWhiteSpace, c) != nullptr; }

// A message key's text filled with `argument`; a translation without the directive still
// gives its text rather than a formatting failure.
std::string fillMessage(const std::string& key, const std::string& argument) {
    boost::format format(translate(key));
    format.exceptions(boost::io::all_error_bits ^ (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
    return (format % argument).str();
}

[[noreturn]] void throwCommaListError() { throw error() << translate("err_csv_no_quote"); }

// A double-quoted value of a comma list starting after its opening quote at `at`.
std::string readQuotedCommaValue(const std::string& text, std::size_t& at) {
    std::string value;
    while (at < text.size()) {
        char c = text[at];
        if (c == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
            value += '"';
            at += 2;
        } else if (c == '"') {
            ++at;
            break;
        } else {
            value += c;
            ++at;
        }
    }
    return value;
}

// An unquoted value of a comma list: its first character whatever it is, then up to the next
// white space or comma.
std::string readPlainCommaValue(const std::string& text, std::size_t& at) {
    std::size_t start = at++;
    while (at < text.size() && text[at] != ',' && !isWhiteSpace(text[at])) ++at;
    return text.substr(start, at - start);
}

void skipWhiteSpace(const std::string& text, std::size_t& at) {
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
}

// A value of a space list in apostrophes, starting after its opening apostrophe.
std::string readApostropheValue(const std::string& text, std::size_t& at) {
    std::size_t close = text.find('\'', at);
    std::size_t end = close == std::string::npos ? text.size() : close;
    std::string value = text.substr(at, end - at);
    at = close == std::string::npos ? end : close + 1;
    return value;
}

// A value of a space list in double quotes, starting after its opening quote; a backslash
// makes the next character literal, and one at the very end is dropped.
std::string readDoubleQuotedValue(const std::string& text, std::size_t& at) {
    std::string value;
    while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\') ++at;
        if (at < text.size()) value += text[at++];
    }
    if (at < text.size()) ++at;
    return value;
}

std::string readBareValue(const std::string& text, std::size_t& at) {
    std::size_t start = at;
    while (at < text.size() && !isWhiteSpace(text[at])) ++at;
    return text.substr(start, at - start);
}

}  // namespace

bool toBool(const std::string& text) {
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text.empty() || text == "false" || text == "0" || text == "no" || text == "off") return false;
    LogLine(2) << "Converting to boolean: '" << text << "' has been converted to 'false'";
    return false;
}

bool cstrToBool(const char* text) { return text != nullptr && toBool(text); }

long toInt(const std::string& text) {
    if (text.find_first_not_of("0123456789+-") != std::string::npos) throw error() << translate("err_non_digit");
    errno = 0;
    long value = std::atol(text.c_str());
    if (errno != 0) throw error() << translate("err_non_digit");
    return value;
}

std::vector<std::string> splitCommaList(const std::string& text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (true) {
        skipWhiteSpace(text, at);
        if (at >= text.size()) break;
        if (text[at] == '"') {
            ++at;
            values.push_back(readQuotedCommaValue(text, at));
            std::size_t comma = text.find(',', at);
            at = comma == std::string::npos ? text.size() : comma + 1;
            continue;
        }
        values.push_back(readPlainCommaValue(text, at));
        skipWhiteSpace(text, at);
        if (at >= text.size()) break;
        if (text[at] != ',') throwCommaListError();
        ++at;
    }
    return values;
}

std::vector<std::string> splitSpaceList(const std::string& text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (true) {
        skipWhiteSpace(text, at);
        if (at >= text.size()) break;
        std::string value;
        if (text[at] == '\'') {
            ++at;
            value = readApostropheValue(text, at);
        } else if (text[at] == '"') {
            ++at;
            value = readDoubleQuotedValue(text, at);
        } else {
            value = readBareValue(text, at);
        }
        if (at < text.size() && !isWhiteSpace(text[at]))
            throw error(kErrorClassUnset, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << fillMessage("err_spsepval", text);
        values.push_back(value);
    }
    return values;
}
