// What the sender reads of the machine: values of the control panel's configuration key, files
// under its product root, and the Windows version and processor.
#pragma once

#include <string>

// The raw bytes of HKLM "SOFTWARE\Quorl\KRV Config\Config" value `name` (ANSI functions, default
// view), without the terminating NUL when there is one; empty when the key or value cannot be
// read. Never raises.
std::string readConfigValue(const char* name);

// `text` without the blanks (space, tab, carriage return, line feed) around it.
std::string trimBlanks(const std::string& text);

// The product root from "PRODUCT_ROOT_D", ending in "\"; empty when the value is empty.
std::string productRoot();

// The whole text of `fileName` under the product root, trimmed; empty when there is no product
// root or the file cannot be opened.
std::string readProductFile(const std::string& root, const std::string& fileName);

// "Windows " + major + "." + minor of the running system; empty when it cannot be asked.
std::string osVersionText();

// "2" on a 64-bit (AMD64) processor, else "1".
std::string platformArchId();
