// Dotted version numbers as Windows writes them ("6.1.7601", a product's "VersionString").
#pragma once

#include <string>

// -1, 0 or 1 as `a` is below, equal to or above `b`, comparing the dot-separated decimal
// numbers in turn; a text with a further part ranks above one that ends ("1.2.0" > "1.2").
int compareVersionStrings(const std::wstring& a, const std::wstring& b);
