// The rules every language's texts keep against the English text of the same key, checked over
// whole tables. A text that breaks one fails where it is used, not where it is loaded: boost.format
// throws in the caller, a page script stops parsing, a console prompt names letters its dialog
// refuses. Each rule is checked for every language; what a language is allowed beyond them (its
// characters, the keys its texts treat otherwise, the texts given exactly) comes from its file
// tests/messages/languages/<code>.txt.
#pragma once

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/messages/message_file.h"

namespace cataloguerules {

enum class Group { console, web, errors };

inline constexpr Group kGroups[] = {Group::console, Group::web, Group::errors};

// The group's word, as in the text file names.
inline const char* groupName(Group group) {
    switch (group) {
        case Group::console: return "console";
        case Group::web: return "web";
        case Group::errors: return "errors";
    }
    return "";
}

struct Entry {
    std::string key;
    std::string text;
};
using Table = std::vector<Entry>;  // one group of one language, in assignment order

// What one language's texts hold beyond the shared rules.
struct LanguageRules {
    std::set<char32_t> letters;                               // characters allowed besides ASCII
    std::vector<std::pair<char32_t, char32_t>> ranges;        // ranges of such characters
    bool cjkEdges = false;                                    // a joining blank only beside Latin script
    std::set<std::string> tabKeys;                            // texts that may hold a tab
    std::map<std::string, std::set<std::string>> exemptions;  // rule to keys it skips; "*" all
    std::map<Group, Table> exactTexts;                        // texts given exactly

    bool exempt(const std::string& rule, const std::string& key) const {
        const auto keys = exemptions.find(rule);
        return keys != exemptions.end() && (keys->second.count(key) || keys->second.count("*"));
    }
    bool allows(char32_t c) const {
        if (letters.count(c)) return true;
        return std::any_of(ranges.begin(), ranges.end(), [c](auto r) { return c >= r.first && c <= r.second; });
    }
};

// One broken rule: its name (as the language files name it in "exempt." entries), the key and
// what is wrong.
struct Fault {
    std::string rule;
    std::string key;
    std::string detail;
};

inline std::ostream& operator<<(std::ostream& out, const Fault& fault) {
    return out << fault.rule << " " << fault.key << ": " << fault.detail;
}

// The words of `list`, separated by blanks.
inline std::set<std::string> wordsOf(const std::string& list) {
    std::istringstream words(list);
    std::set<std::string> set;
    for (std::string word; words >> word;) set.insert(word);
    return set;
}

// The rules by the names that faults and the language files' "exempt." entries use.
inline const std::set<std::string> kRuleNames = wordsOf(
    "missing_key extra_key key_order directives format trailing_blank leading_blank indentation "
    "leading_break trailing_break script_string markup template_markers option_names prompt_letters "
    "characters control_characters empty_text title exact_text");

// --- The keys that rules name (the English texts decide the rest) ---

// Texts that a caller continues on the same line: a value, a further text or the user's answer
// follows their final blank. "err_rc_param" is not among them: its text in force ends with a
// blank in some languages and with a full sentence in others, and both read right before the
// quoted parameter that the rc-file reader appends.
inline const std::set<std::string> kTrailingBlankKeys = wordsOf(
    "check_system_packages components_deny_implicit_remove components_install_also "
    "components_page_bottom_bottom_group components_page_bottom_bottom_main components_page_hdr1 "
    "components_remove_also components_unmark_also download_file err_chk_md5 err_read_prodsinfo "
    "err_self_upgrade_failed err_stopped_by_user hello_page_bottom install_install_package install_remove "
    "insttypes_page_bottom options_page_body5 options_page_body7 options_page_bottom options_page_bottom2 "
    "options_page_bottom3 packages_page_body1 packages_page_body3 packages_page_body5 "
    "packages_page_bottom proxy_auth proxy_page_bottom proxy_proxy_host releases_page_bottom "
    "releases_upgrade_request1 retype_password source_page_bottom source_product_source "
    "source_select_source source_system_source source_target_dir web_install_product_legend1 "
    "web_instead_of web_local_path web_mirror_url web_selfupgrade_autorefresh1 web_works_better "
    "wizard_invalid_input yesno_bottom");

// Texts printed right after a number, a name, a version or a label on the same line.
inline const std::set<std::string> kLeadingBlankKeys = wordsOf(
    "options_page_body1 packages_page_body2 packages_page_body4 packages_page_body6 proxy_auth "
    "proxy_no_auth proxy_no_proxy proxy_proxy_host releases_upgrade_request2 source_product_source "
    "source_system_source webinterface_exit_by_timeout web_required_preferences web_works_better");

// Texts inside a single-quoted script string of a page: the cancel links' confirmations, whose
// one line break is the two characters backslash and "n", and the component page's labels.
inline const std::set<std::string> kScriptConfirmationKeys =
    wordsOf("web_ac_cancel_confirm web_install_cancel_confirm web_iup_cancel_confirm web_uc_cancel_confirm");
inline const std::set<std::string> kScriptLabelKeys = wordsOf(
    "web_components_dropdown_delete web_components_dropdown_do_not_install "
    "web_components_dropdown_leave_installed web_components_dropdown_to_install "
    "web_components_group_hint_selected web_components_to_be_installed web_components_to_be_removed "
    "web_components_uninstall_not_supported web_show_only_installed");

// Prompts whose answers the console dialogs read as the English letters, digits and words.
inline const std::set<std::string> kPromptKeys = wordsOf(
    "components_page_bottom_bottom_group components_page_bottom_bottom_main "
    "components_page_bottom_head_group components_page_bottom_head_main diskspace_page_bottom "
    "hello_page_bottom insttypes_page_bottom options_page_body5 options_page_bottom options_page_bottom2 "
    "options_page_bottom3 packages_page_bottom ports_page_bottom3 proxy_page_bottom releases_page_bottom "
    "source_page_bottom source_select_source strong_yesno_bottom yesno_bottom");

// Error texts that name what nobody fills in angle brackets: written as the references "&lt;"
// and "&gt;" or as plain brackets, both read the same on the console.
inline const std::set<std::string> kBracketWordKeys = wordsOf("err_lock_get err_no_debpartver");

// The help texts, which name every option in the English order.
inline const std::set<std::string> kHelpKeys = wordsOf("usage10 usage20 usage30 usage40");

// --- Reading texts ---

// What the assignment order compares: the key with its ASCII letters upper-cased, byte by byte,
// so that digits come before letters and the underscore after them.
inline std::string orderKey(std::string key) {
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

// The code points of `text`; nothing when it is no well-formed UTF-8.
inline std::optional<std::u32string> decodeUtf8(std::string_view text) {
    std::u32string decoded;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || at + length > text.size()) return std::nullopt;
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        decoded += code;
        at += length;
    }
    return decoded;
}

// "U+00E9" for a fault's detail.
inline std::string codePointName(char32_t c) {
    std::ostringstream name;
    name << "U+" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << static_cast<unsigned>(c);
    return name.str();
}

// The "%" tokens of a text in order: "%s", "%.2f", or "%?" for a "%" that starts neither (also
// each "%" of "%%", which boost.format would print as one).
inline std::vector<std::string> percentTokens(std::string_view text) {
    std::vector<std::string> tokens;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (text.substr(at, 2) == "%s") {
            tokens.push_back("%s");
        } else if (text.substr(at, 4) == "%.2f") {
            tokens.push_back("%.2f");
        } else {
            tokens.push_back("%?");
        }
    }
    return tokens;
}

// Empty when `text` formats through boost.format, all error checks on, with one dummy value
// per English directive; else what boost.format threw.
inline std::string formatFailure(const std::string& text, const std::vector<std::string>& directives) {
    try {
        boost::format format(text);
        format.exceptions(boost::io::all_error_bits);
        for (const std::string& directive : directives) {
            if (directive == "%.2f") {
                format % 1.5;
            } else {
                format % "x";
            }
        }
        format.str();
        return "";
    } catch (const boost::io::format_error& error) {
        return error.what();
    }
}

// `text` with its line feeds written as \n, for a fault's detail on one line.
inline std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "\"" + out + "\"";
}

inline std::vector<std::string> matchesOf(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    return found;
}

inline std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return "[" + text + "]";
}

inline std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What a prompt names for the dialog: action letters ("N)" or "(N)"), numbered choices ("(1)"),
// the default ("[N]") and, when `words`, the answer words "Yes" and "No"; each once, sorted.
inline std::vector<std::string> promptAnswers(const std::string& text, bool words) {
    std::set<std::string> answers;
    for (std::size_t at = 1; at < text.size(); ++at) {
        if (text[at] != ')') continue;
        const char mark = text[at - 1];
        const bool standsAlone = at < 2 || !(isAsciiLetter(text[at - 2]) || std::isdigit((unsigned char)text[at - 2]));
        if (mark >= 'A' && mark <= 'Z' && standsAlone) answers.insert(std::string(1, mark) + ")");
        if (std::isdigit((unsigned char)mark) && at >= 2 && text[at - 2] == '(') answers.insert(text.substr(at - 2, 3));
    }
    for (const std::string& defaultLetter : matchesOf(text, std::regex(R"(\[[A-Z]\])"))) answers.insert(defaultLetter);
    for (const std::string word : {"Yes", "No"}) {
        if (!words) break;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const std::size_t end = at + word.size();
            if ((at == 0 || !isAsciiLetter(text[at - 1])) && (end == text.size() || !isAsciiLetter(text[end]))) {
                answers.insert(word);
            }
        }
    }
    return {answers.begin(), answers.end()};
}

// --- The rules, one function each; every one adds its faults for one key ---

class GroupCheck {
public:
    GroupCheck(Group group, const Table& english, const Table& texts, const LanguageRules& rules)
        : group_(group), english_(english), texts_(texts), rules_(rules) {}

    std::vector<Fault> run() {
        checkKeys();
        std::map<std::string, std::string> englishTexts;
        for (const Entry& entry : english_) englishTexts[entry.key] = entry.text;
        for (const Entry& entry : texts_) {
            const auto english = englishTexts.find(entry.key);
            if (english == englishTexts.end()) continue;  // an extra key, reported above
            checkText(entry.key, english->second, entry.text);
        }
        checkExactTexts();
        return faults_;
    }

private:
    void fault(const std::string& rule, const std::string& key, const std::string& detail) {
        if (!rules_.exempt(rule, key)) faults_.push_back({rule, key, detail});
    }

    // The key set is English's, each key once, ascending after upper-casing ASCII letters.
    void checkKeys() {
        std::set<std::string> englishKeys, keys;
        for (const Entry& entry : english_) englishKeys.insert(entry.key);
        for (const Entry& entry : texts_) keys.insert(entry.key);
        for (const std::string& key : englishKeys) {
            if (!keys.count(key)) fault("missing_key", key, "the English group holds it");
        }
        for (const std::string& key : keys) {
            if (!englishKeys.count(key)) fault("extra_key", key, "the English group lacks it");
        }
        for (std::size_t at = 1; at < texts_.size(); ++at) {
            if (!(orderKey(texts_[at - 1].key) < orderKey(texts_[at].key))) {
                fault("key_order", texts_[at].key, "does not come after " + texts_[at - 1].key);
            }
        }
    }

    void checkText(const std::string& key, const std::string& english, const std::string& text) {
        checkDirectives(key, english, text);
        checkEdges(key, english, text);
        checkScriptString(key, text);
        checkMarkup(key, english, text);
        checkSameTokens("template_markers", key, english, text, std::regex(R"(#\{[^}\s]*\}?)"), true);
        checkSameTokens("option_names", key, english, text, std::regex(R"(--[a-z][a-z0-9-]*)"), !kHelpKeys.count(key));
        checkPrompt(key, english, text);
        checkCharacters(key, text);
        if (english.empty() && !text.empty()) fault("empty_text", key, "empty in English, so nobody shows it");
        if (key == "Zolvane") checkTitle(key, text);
    }

    // A prompt names what its dialog takes, as English does; the strong confirmation takes the
    // words "Yes" and "No", which only its prompt needs to name.
    void checkPrompt(const std::string& key, const std::string& english, const std::string& text) {
        if (!kPromptKeys.count(key)) return;
        const bool words = key == "strong_yesno_bottom";
        if (promptAnswers(text, words) != promptAnswers(english, words)) {
            fault("prompt_letters", key,
                  "names " + joined(promptAnswers(text, words)) + ", English names " +
                      joined(promptAnswers(english, words)));
        }
    }

    // Exactly the English directives, in order, and no other "%"; and boost.format takes it.
    void checkDirectives(const std::string& key, const std::string& english, const std::string& text) {
        const std::vector<std::string> englishTokens = percentTokens(english), tokens = percentTokens(text);
        if (tokens != englishTokens) {
            fault("directives", key, "holds " + joined(tokens) + ", English holds " + joined(englishTokens));
        }
        if (const std::string failure = formatFailure(text, englishTokens); !failure.empty()) {
            fault("format", key, "boost.format: " + failure);
        }
    }

    // Blanks and line breaks where callers join the text to what stands before or after it.
    void checkEdges(const std::string& key, const std::string& english, const std::string& text) {
        const auto chars = decodeUtf8(text).value_or(U"");
        const bool latinEnd = chars.empty() || chars.back() < 0x80;
        const bool latinStart = chars.empty() || chars.front() < 0x80;
        if (kTrailingBlankKeys.count(key) && !text.ends_with(' ') && (!rules_.cjkEdges || latinEnd)) {
            fault("trailing_blank", key, "lost the blank that the caller's value follows");
        }
        if (kLeadingBlankKeys.count(key) && !text.starts_with(' ') && (!rules_.cjkEdges || latinStart)) {
            fault("leading_blank", key, "lost the blank after what the caller prints before it");
        }
        const std::size_t indent = english.find_first_not_of(' ');
        if (indent != std::string::npos && indent >= 2 && text.find_first_not_of(' ') != indent) {
            fault("indentation", key, "does not begin with the English " + std::to_string(indent) + " blanks");
        }
        const auto trimmed = [](const std::string& t) {
            const auto first = t.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
        };
        if (trimmed(english).starts_with('\n') && !trimmed(text).starts_with('\n')) {
            fault("leading_break", key, "does not begin with a line break as English does");
        }
        if (trimmed(english).ends_with('\n') && !trimmed(text).ends_with('\n')) {
            fault("trailing_break", key, "does not end with a line break as English does");
        }
    }

    void checkScriptString(const std::string& key, const std::string& text) {
        if (kScriptConfirmationKeys.count(key)) {
            std::string rest = text;
            int escapes = 0;
            for (auto at = rest.find("\\n"); at != std::string::npos; at = rest.find("\\n", at)) {
                rest.erase(at, 2);
                ++escapes;
            }
            if (rest.find_first_of("'\"\\\n") != std::string::npos || escapes > 1) {
                fault("script_string", key,
                      "a confirmation holds no quote, no line feed and at most one backslash-n escape");
            }
        } else if (kScriptLabelKeys.count(key) && text.find_first_of("'\"\\\n") != std::string::npos) {
            fault("script_string", key, "a script label holds no quote, backslash or line feed");
        }
    }

    // Web texts carry the English tags and references and no other angle bracket or ampersand;
    // the others carry no HTML tag and no reference English lacks.
    void checkMarkup(const std::string& key, const std::string& english, const std::string& text) {
        static const std::regex markup(R"(<[^<>]*>|&[#A-Za-z0-9]+;)");
        static const std::regex reference(R"(&[#A-Za-z0-9]+;)");
        static const std::regex htmlTag(R"(</?(a|b|br|p|i|u|em|strong|span|div|font|img|hr)([ /][^>]*)?>)",
                                        std::regex::icase);
        if (group_ == Group::web) {
            const std::vector<std::string> tags = matchesOf(text, markup), englishTags = matchesOf(english, markup);
            const std::string rest = std::regex_replace(text, markup, "");
            if (tags != englishTags || rest.find_first_of("<>&") != std::string::npos) {
                fault("markup", key, "holds " + joined(tags) + ", English holds " + joined(englishTags));
            }
            return;
        }
        if (!matchesOf(text, htmlTag).empty()) fault("markup", key, "an HTML tag in a text that is no web text");
        const std::vector<std::string> references = matchesOf(text, reference);
        const bool plainBrackets = kBracketWordKeys.count(key) && references.empty() &&
                                   text.find('<') != std::string::npos && text.find('>') != std::string::npos;
        if (references != matchesOf(english, reference) && !plainBrackets) {
            fault("markup", key,
                  "holds the references " + joined(references) + ", English " + joined(matchesOf(english, reference)));
        }
    }

    // Tokens the program or the user reads: the same ones as English, in the same order when
    // `anyOrder` is false.
    void checkSameTokens(const std::string& rule, const std::string& key, const std::string& english,
                         const std::string& text, const std::regex& pattern, bool anyOrder) {
        std::vector<std::string> tokens = matchesOf(text, pattern), englishTokens = matchesOf(english, pattern);
        if (anyOrder) {
            tokens = sorted(std::vector<std::string>(tokens.begin(), tokens.end()));
            englishTokens = sorted(englishTokens);
            tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
            englishTokens.erase(std::unique(englishTokens.begin(), englishTokens.end()), englishTokens.end());
        }
        if (tokens != englishTokens) {
            fault(rule, key, "holds " + joined(tokens) + ", English holds " + joined(englishTokens));
        }
    }

    void checkCharacters(const std::string& key, const std::string& text) {
        const auto chars = decodeUtf8(text);
        if (!chars) {
            fault("characters", key, "not UTF-8");
            return;
        }
        for (const char32_t c : *chars) {
            const bool allowedTab = c == U'\t' && rules_.tabKeys.count(key);
            if ((c < 0x20 && c != U'\n' && !allowedTab) || (c >= 0x7F && c <= 0x9F)) {
                fault("control_characters", key, codePointName(c));
            } else if (c >= 0x80 && !rules_.allows(c)) {
                fault("characters", key, codePointName(c) + " is not among the language's characters");
            }
        }
    }

    // The program title heads the banner and joins ": installation time ": one line, no edge
    // blank, no closing punctuation.
    void checkTitle(const std::string& key, const std::string& text) {
        static const std::regex closing(R"([.!?:;]$|。$|！$|？$)");
        if (text.empty() || text.find('\n') != std::string::npos || text.front() == ' ' || text.back() == ' ' ||
            std::regex_search(text, closing)) {
            fault("title", key, "the title is one line without edge blanks or closing punctuation");
        }
    }

    void checkExactTexts() {
        const auto rows = rules_.exactTexts.find(group_);
        if (rows == rules_.exactTexts.end()) return;
        for (const Entry& row : rows->second) {
            const auto entry = std::find_if(texts_.begin(), texts_.end(), [&](auto& e) { return e.key == row.key; });
            if (entry == texts_.end()) {
                fault("exact_text", row.key, "no such key");
            } else if (entry->text != row.text) {
                fault("exact_text", row.key, "is " + shown(entry->text) + ", not " + shown(row.text));
            }
        }
    }

    Group group_;
    const Table& english_;
    const Table& texts_;
    const LanguageRules& rules_;
    std::vector<Fault> faults_;
};

// Every fault of the table `texts` of `group` against the English table of the same group,
// under the shared rules and the language's own `rules`. Empty when the table keeps them all.
inline std::vector<Fault> validate(Group group, const Table& english, const Table& texts, const LanguageRules& rules) {
    return GroupCheck(group, english, texts, rules).run();
}

// --- A language's own rules, from its file ---

inline char32_t parseCodePoint(const std::string& text) {
    if (!text.starts_with("U+")) throw std::runtime_error("not a code point: " + text);
    return static_cast<char32_t>(std::stoul(text.substr(2), nullptr, 16));
}

// Reads a language file: entries in the message file syntax, named
//   letters "éëï"                      characters allowed besides ASCII
//   range "U+4E00 U+9FFF"              a range of them
//   edges "cjk"                        a joining blank is needed only beside Latin script
//   tab_in "key"                       a text that may hold a tab
//   exempt.<rule> "key key ..."        keys (or "*") that a rule skips
//   console.<key> "text"  (web., errors.)  a text given exactly
// Raises std::runtime_error on anything else.
inline LanguageRules readLanguageRules(const std::filesystem::path& path) {
    LanguageRules rules;
    for (const messagefile::Entry& entry : messagefile::read(path)) {
        const std::string& name = entry.key;
        const std::string where = path.string() + ":" + std::to_string(entry.line) + ": ";
        const auto dot = name.find('.');
        const std::string head = name.substr(0, dot), tail = dot == std::string::npos ? "" : name.substr(dot + 1);
        std::istringstream words(entry.text);
        if (name == "letters") {
            const auto chars = decodeUtf8(entry.text);
            if (!chars) throw std::runtime_error(where + "not UTF-8");
            rules.letters.insert(chars->begin(), chars->end());
        } else if (name == "range") {
            std::string from, to;
            words >> from >> to;
            rules.ranges.emplace_back(parseCodePoint(from), parseCodePoint(to));
        } else if (name == "edges" && entry.text == "cjk") {
            rules.cjkEdges = true;
        } else if (name == "tab_in") {
            rules.tabKeys.insert(entry.text);
        } else if (head == "exempt" && kRuleNames.count(tail)) {
            for (std::string key; words >> key;) rules.exemptions[tail].insert(key);
        } else if (!tail.empty() && (head == "console" || head == "web" || head == "errors")) {
            const Group group = head == "console" ? Group::console : head == "web" ? Group::web : Group::errors;
            rules.exactTexts[group].push_back({tail, entry.text});
        } else {
            throw std::runtime_error(where + "unknown entry " + name);
        }
    }
    return rules;
}

}  // namespace cataloguerules
