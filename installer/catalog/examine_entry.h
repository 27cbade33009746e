// `ExamineEntry`: one examination a build description asks for (an `examine` element): a script
// run before installation that may find a critical issue.
#pragma once

#include <string>

struct ExamineEntry {
    std::string scope;
    std::string name;
    std::string script;
    std::string launcher;
    std::string options;
    // Where the build description lies on the update source; set when the build is loaded.
    std::string locationPrefix;
};
