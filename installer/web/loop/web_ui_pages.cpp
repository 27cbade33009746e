/*
 * Keeps the reached pages as a list without duplicates, whose last entry is the current page.
 */
#include "installer/web/loop/web_ui_pages.h"

#include <algorithm>

#include "system/escaping.h"
#include "system/log.h"

void WebUiPages::reset() {
    LogLine(3) << "web_ui: pages: reset";
    pages_.assign(1, "releases");
}

void WebUiPages::setCurrent(const std::string& id) {
    LogLine(3) << "web_ui: pages: set current: " << escapeForLog(id) << "(" << pages_ << ")";
    // With "releases", "a" entered, setCurrent("releases") changes nothing and current() stays
    // "a".
    if (!contains(id)) {
        pages_.push_back(id);
        return;
    }
    LogLine(3) << "web_ui: pages: set current: " << escapeForLog(id) << " skipped (" << pages_ << ")";
}

// The test is needed because back() on an empty vector is undefined.
std::string WebUiPages::current() const { return pages_.empty() ? std::string() : pages_.back(); }

bool WebUiPages::contains(const std::string& id) const {
    return std::find(pages_.begin(), pages_.end(), id) != pages_.end();
}
