// Why the resolver black-lists a package (`Reason`), and the function tracer that frames the
// resolver's debug log.
#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "packages/dependency.h"
#include "system/log.h"

class Package;

// Why a package must not be used. Held by shared pointer in the black list.
class Reason {
public:
    virtual ~Reason();
    // Writes the reason's text.
    virtual void print(std::ostream& out) const = 0;
    // Appends the text `print` writes, without a text stream.
    virtual void appendText(std::string& text) const = 0;
    // The text `print` writes.
    std::string text() const;
};

using ReasonPtr = std::shared_ptr<Reason>;

// A requirement with no usable provider: "dependency '" + dependency + "' is unresolved".
class ReasonUnresolved : public Reason {
public:
    explicit ReasonUnresolved(DependencyPtr dependency) : dependency_(std::move(dependency)) {}
    void print(std::ostream& out) const override;
    void appendText(std::string& text) const override;
    const DependencyPtr& getDependency() const { return dependency_; }

private:
    DependencyPtr dependency_;
};

// Two packages that cannot both be installed: package + " is conflicting with newly installed "
// + other.
class ReasonClash : public Reason {
public:
    ReasonClash(Package& package, Package& other) : package_(&package), other_(&other) {}
    void print(std::ostream& out) const override;
    void appendText(std::string& text) const override;
    Package& getPackage() const { return *package_; }
    Package& getOther() const { return *other_; }

private:
    Package* package_;
    Package* other_;
};

// True when a line of `level` would reach some output: costly texts are only built then.
inline bool resolverLogReaches(int level) { return logLevelReachesAnyOutput(level); }
// resolverLogReaches(3).
inline bool resolverDebugLogged() { return resolverLogReaches(3); }

// Logs "DEBUG: function entry [text]" at level 3 when made, and "DEBUG: function return [text]"
// or, while an exception propagates, "DEBUG: function exception [text]" when destroyed. The text
// is only built when level 3 reaches an output.
class FunctionTracer {
public:
    template <typename... Parts>
    explicit FunctionTracer(const Parts&... parts) {
        // The hot steps of the resolver make one of these each: a tracer that writes nothing
        // costs a level check only.
        if (resolverDebugLogged()) start(parts...);
    }
    // Never throws.
    ~FunctionTracer() {
        if (text_) leave();
    }

    FunctionTracer(const FunctionTracer&) = delete;
    FunctionTracer& operator=(const FunctionTracer&) = delete;

private:
    // Out of line: the text's stream would stand in the frame of every step that makes a tracer,
    // and the steps of nested trials stack a thousand deep.
    template <typename... Parts>
    [[gnu::noinline]] void start(const Parts&... parts) {
        exceptions_ = std::uncaught_exceptions();
        std::ostringstream text;
        (text << ... << parts);
        text_ = std::make_unique<std::string>(text.str());
        enter();
    }
    void enter();
    void leave() noexcept;

    // Held apart for the same reason; null while the tracer writes nothing.
    std::unique_ptr<std::string> text_;
    int exceptions_ = 0;
};
