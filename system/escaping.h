// Text made safe for where it is shown: a C literal in the log, a page script, a web page.
#pragma once

#include <string>

// A double-quoted C literal: backslash and quote escaped, non-printable bytes as "\xhh".
std::string quoteCString(const std::string& text);

// Whether `text` holds a control character: C0 (NUL to US), DEL, or C1 in UTF-8.
bool holdsControlCharacter(const std::string& text);

// `text` from outside (a request, a form) safe for one line of the log: carriage return and line
// feed as "\r" and "\n", every other control character as "\xhh" per byte; the rest as it is.
std::string escapeForLog(const std::string& text);

// A double-quoted string for a page script, with the HTML-significant characters as entities.
std::string toJsString(const std::string& text);

// `text` safe for a web page: & < > " ' as entities, each newline as "<br />" and a newline,
// carriage returns dropped.
std::string textToHtml(const std::string& text);
