// `WebUiPages`: the stages of the web interface the administrator has reached, in the order
// reached; the last one is the current page, the one "/" and a successful form lead to.
#pragma once

#include <string>
#include <vector>

class WebUiPages {
public:
    // Empties the list, then enters "releases". Logs "web_ui: pages: reset" at debug level.
    void reset();
    // Enters `id` as the current page unless it was reached already (the current page then stays
    // where it is: going back is reset, then setCurrent). Logs both at debug level.
    void setCurrent(const std::string& id);
    // The last page entered; "" when none.
    std::string current() const;
    bool contains(const std::string& id) const;
    const std::vector<std::string>& pages() const { return pages_; }

private:
    std::vector<std::string> pages_;
};
