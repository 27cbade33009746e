// Command lines made from templates whose "[name]" references are replaced by values (settings,
// package properties) that must stay data: an expanded value is always one argument, or one
// property value, of the command line, so it can neither add an argument nor end the command.
// Alongside the line, the form the log may show: references with a secret name (isSecretName),
// and those the caller knows to stand for a secret, are shown as "*".
#pragma once

#include <functional>
#include <string>

// Expands one reference "[name]"; returns the reference itself when it names no value.
using ReferenceExpansion = std::function<std::string(const std::string& reference)>;
// Whether the value of a reference "[name]" is a secret although its name is no secret name (a
// password setting named "admin_key", say).
using SecretReference = std::function<bool(const std::string& reference)>;

// How the receiver reads the command line.
enum class CommandSyntax {
    // A program started directly: split into arguments by the Windows rules.
    programArguments,
    // The command interpreter: arguments by the Windows rules, and the interpreter's own
    // operators (&, |, <, >) between them.
    interpreter,
    // A Windows Installer command line: NAME=value properties, a value in double quotes when it
    // holds blanks, a doubled quote standing for a quote.
    installerProperties,
};

struct ExpandedCommandLine {
    std::string line;   // what runs
    std::string shown;  // what the log may show
};

// `commandTemplate` with every reference expanded. The template is cut into words as its
// receiver would (a run of non-blanks, blanks inside quotes included); a word without a
// reference stays exactly as written, so operators and quoting of the template keep their
// meaning. A word with references is read as its receiver reads it (its quotes removed), its
// references are replaced, and the result is quoted anew as one argument (for the Windows
// Installer: the part after the first "=" as one value, quoted when the template quoted it or
// the value needs it). Raises `error` (kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
// naming the reference when a value cannot be passed to the command interpreter safely (a
// double quote, a percent sign or a line break, which it reads even inside quotes). The shown
// form has "*" for the value of a reference with a secret name or one `isSecret` answers for.
ExpandedCommandLine expandCommandLine(const std::string& commandTemplate, const ReferenceExpansion& expand,
                                      CommandSyntax syntax, const SecretReference& isSecret = {});
