// A recursive-descent reader of conditions; each level of the grammar binds more tightly than
// the one before: IMP, EQV, XOR, OR, AND, NOT, comparison, value.
#include "platform/msi/msi_conditions.h"

#include <cwctype>
#include <optional>

#include "platform/machine/wide_text.h"

namespace machine::msi {

namespace {

// The text is kept beside the number because either may be compared: 007 = 7 holds by number,
// while 007 = "7" fails by text.
struct Value {
    std::wstring text;
    std::optional<long long> number;  // set for numbers and number-like texts
};

// Accepts digits with an optional leading minus. The cap of 18 characters keeps the result within
// long long, so std::stoll cannot overflow; a longer run of digits stays plain text.
std::optional<long long> numberOf(const std::wstring& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    size_t i = text[0] == L'-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (size_t j = i; j < text.size(); ++j)
        if (!std::iswdigit(text[j])) return std::nullopt;
    return std::stoll(text);
}

// Evaluates while it reads, without building a tree: the grammar methods share at_, and each
// leaves it just past what it took. The condition and the names are held by reference and must
// outlive the reader.
class Reader {
public:
    Reader(const std::wstring& text, const ConditionNames& names) : text_(text), names_(names) {}

    bool read() {
        const bool result = implication();
        skipBlanks();
        if (at_ != text_.size()) fail("unexpected text");
        return result;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw ConditionError(why + " at " + std::to_string(at_ + 1) + " in '" + platform::toUtf8(text_) + "'");
    }

    void skipBlanks() {
        while (at_ < text_.size() && std::iswspace(text_[at_])) ++at_;
    }

    static bool isNameChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c == L'.'; }

    // Takes the keyword (any case) when it stands next as a whole word.
    bool keyword(const wchar_t* word) {
        skipBlanks();
        size_t length = std::wcslen(word);
        if (at_ + length > text_.size()) return false;
        for (size_t i = 0; i < length; ++i)
            if (static_cast<wchar_t>(std::towupper(text_[at_ + i])) != word[i]) return false;
        // The word must end here, so that ORDER stays a name and is not taken as OR. On a mismatch
        // at_ has passed the blanks but not the word, ready for the next attempt.
        if (at_ + length < text_.size() && isNameChar(text_[at_ + length])) return false;
        at_ += length;
        return true;
    }

    bool implication() {
        bool left = equivalence();
        while (keyword(L"IMP")) {
            // Read into a local first: inside the || the call would be skipped when left is false,
            // leaving at_ before the right operand. Chains group from the left, so 0 IMP 0 IMP 0
            // becomes true IMP 0, which is false.
            bool right = equivalence();
            left = !left || right;
        }
        return left;
    }
    bool equivalence() {
        bool left = exclusive();
        while (keyword(L"EQV")) left = (left == exclusive());
        return left;
    }
    bool exclusive() {
        bool left = disjunction();
        while (keyword(L"XOR")) left = (left != disjunction());
        return left;
    }
    bool disjunction() {
        bool left = conjunction();
        while (keyword(L"OR")) {
            bool right = conjunction();
            left = left || right;
        }
        return left;
    }
    bool conjunction() {
        bool left = negation();
        while (keyword(L"AND")) {
            bool right = negation();
            left = left && right;
        }
        return left;
    }
    bool negation() {
        // NOT takes in a whole comparison, so NOT A = 1 negates A = 1; the recursion allows NOT
        // NOT A.
        if (keyword(L"NOT")) return !negation();
        return comparison();
    }

    bool comparison() {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == L'(') {
            ++at_;
            // Parentheses give a truth value, not a Value, so no comparison can follow them: (A) =
            // 1 fails at the = as unexpected text.
            bool inner = implication();
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != L')') fail("missing ')'");
            ++at_;
            return inner;
        }
        Value left = value();
        std::wstring op = comparisonOperator();
        // Without an operator, a number is true unless zero and a text unless empty. A property
        // holding 0 is therefore false, but the quoted "0" carries no number and is true.
        if (op.empty()) return left.number ? *left.number != 0 : !left.text.empty();
        Value right = value();
        return compare(left, op, right);
    }

    std::wstring comparisonOperator() {
        skipBlanks();
        std::wstring op;
        if (at_ < text_.size() && text_[at_] == L'~') op = L"~", ++at_;
        // Two-character operators come first, or <= would match as < and leave the = to be read as
        // a value. No blanks are skipped after the ~, so it must touch its operator.
        static const wchar_t* const operators[] = {L"><", L"<<", L">>", L"<>", L"<=", L">=", L"=", L"<", L">"};
        for (const wchar_t* candidate : operators) {
            if (text_.compare(at_, std::wcslen(candidate), candidate) == 0) {
                at_ += std::wcslen(candidate);
                return op + candidate;
            }
        }
        if (!op.empty()) fail("'~' without an operator");
        return op;
    }

    Value value() {
        skipBlanks();
        if (at_ >= text_.size()) fail("missing value");
        const wchar_t first = text_[at_];
        if (first == L'"') {
            size_t end = text_.find(L'"', at_ + 1);
            if (end == std::wstring::npos) fail("unterminated text");
            Value quoted{text_.substr(at_ + 1, end - at_ - 1), std::nullopt};
            at_ = end + 1;
            return quoted;
        }
        // A minus counts only with a digit right after it. A name without a prefix cannot start
        // with a digit: 7zip reads as 7, then fails at zip.
        if (std::iswdigit(first) || (first == L'-' && at_ + 1 < text_.size() && std::iswdigit(text_[at_ + 1]))) {
            size_t start = at_++;
            while (at_ < text_.size() && std::iswdigit(text_[at_])) ++at_;
            std::wstring digits = text_.substr(start, at_ - start);
            return Value{digits, numberOf(digits)};
        }
        wchar_t prefix = 0;
        if (first == L'%' || first == L'?' || first == L'$' || first == L'!' || first == L'&') prefix = first, ++at_;
        size_t start = at_;
        while (at_ < text_.size() && isNameChar(text_[at_])) ++at_;
        if (start == at_) fail("missing name");
        const std::wstring name = text_.substr(start, at_ - start);
        // The prefix is not passed on, so ?X and !X make the same call; only the % of an
        // environment name reaches its callback.
        if (prefix == L'?' || prefix == L'!') return stateValue(names_.installedState, name);
        if (prefix == L'$' || prefix == L'&') return stateValue(names_.actionState, name);
        std::wstring text = names_.property ? names_.property(prefix == L'%' ? L"%" + name : name) : std::wstring();
        return Value{text, numberOf(text)};
    }

    static Value stateValue(const std::function<int(const std::wstring&)>& state, const std::wstring& name) {
        const long long number = state ? state(name) : -1;
        return Value{std::to_wstring(number), number};
    }

    static std::wstring folded(const std::wstring& text, bool ignoreCase) {
        return ignoreCase ? platform::upperCased(text) : text;
    }

    static bool compare(const Value& left, std::wstring op, const Value& right) {
        const bool ignoreCase = op[0] == L'~';
        if (ignoreCase) op.erase(0, 1);
        // The text operators skip this branch even for two numbers: 1234 >< 23 searches the digits
        // and holds.
        if (left.number && right.number && op != L"><" && op != L"<<" && op != L">>") {
            const long long a = *left.number, b = *right.number;
            if (op == L"=") return a == b;
            if (op == L"<>") return a != b;
            if (op == L"<") return a < b;
            if (op == L">") return a > b;
            if (op == L"<=") return a <= b;
            return a >= b;
        }
        // A number against a text is never smaller or greater; equality compares the texts.
        const bool ordering = op == L"<" || op == L">" || op == L"<=" || op == L">=";
        if (ordering && left.number.has_value() != right.number.has_value()) return false;
        const std::wstring a = folded(left.text, ignoreCase), b = folded(right.text, ignoreCase);
        if (op == L"=") return a == b;
        if (op == L"<>") return a != b;
        if (op == L"<") return a < b;
        if (op == L">") return a > b;
        if (op == L"<=") return a <= b;
        if (op == L">=") return a >= b;
        if (op == L"><") return a.find(b) != std::wstring::npos;
        if (op == L"<<") return a.compare(0, b.size(), b) == 0;
        // The size check must come first: for a shorter a the subtraction would wrap and compare
        // would throw std::out_of_range.
        return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;  // ">>"
    }

    const std::wstring& text_;
    const ConditionNames& names_;
    size_t at_ = 0;
};

}  // namespace

bool evaluateCondition(const std::wstring& condition, const ConditionNames& names) {
    // Blank conditions are answered here because the reader itself needs at least one value and
    // would fail with "missing value".
    if (condition.find_first_not_of(L" \t\r\n") == std::wstring::npos) return true;
    return Reader(condition, names).read();
}

}  // namespace machine::msi
