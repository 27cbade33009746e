// The Installer's conditional statements (launch conditions, sequence and component conditions,
// feature levels): property values, numbers and quoted texts compared with = <> < > <= >= and the
// text operators >< (contains), << (starts with), >> (ends with), each case-insensitive with a
// leading ~, combined with NOT, AND, OR, XOR, EQV, IMP and parentheses.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace machine::msi {

// Raised for a condition that cannot be read.
class ConditionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What names stand for: a property (plain or "%ENV" names), and the states the prefixes "?" and
// "$" (components) and "!" and "&" (features) ask for, as INSTALLSTATE numbers.
struct ConditionNames {
    std::function<std::wstring(const std::wstring&)> property;
    std::function<int(const std::wstring&)> installedState;  // "?component", "!feature"
    std::function<int(const std::wstring&)> actionState;     // "$component", "&feature"
};

// True when `condition` holds; an empty (or blank) condition holds. A property that is not set
// reads as the empty text. Raises ConditionError for a condition that cannot be read.
bool evaluateCondition(const std::wstring& condition, const ConditionNames& names);

}  // namespace machine::msi
