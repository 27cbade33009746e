// Macros for the tests of what expands, without a run's settings: the expansion and the secrecy
// a test gives (without them, texts stay as written and nothing is secret).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "packages/macro_expansion.h"

class TestMacros : public MacroExpander {
public:
    using Expansion = std::function<std::string(const std::string& text)>;
    using Secrecy = std::function<bool(const std::string& name)>;

    explicit TestMacros(Expansion expansion = {}, Secrecy secrecy = {})
        : expansion_(std::move(expansion)), secrecy_(std::move(secrecy)) {}

    // Changes both answers, also for what keeps these macros already.
    void answer(Expansion expansion, Secrecy secrecy = {}) {
        expansion_ = std::move(expansion);
        secrecy_ = std::move(secrecy);
    }

    std::string expand(const std::string& text) const override { return expansion_ ? expansion_(text) : text; }
    bool isSecret(const std::string& name) const override { return secrecy_ && secrecy_(name); }

private:
    Expansion expansion_;
    Secrecy secrecy_;
};
