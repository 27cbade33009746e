// Typed component settings: one `Param` per setting a component declares, its class chosen by
// the type word of the build description. A setting holds its value, the last text offered, a
// default (fixed, with macros, or detected on the system), its display texts and the verdict of
// the last offer. Settings with branches (`SubParams`) hold nested settings per branch id.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MacroExpander;
class PackageEngine;
class ZoComponent;

namespace tinybind {
class Element;
}

class Param;
using ParamPtr = std::shared_ptr<Param>;
using ParamList = std::vector<ParamPtr>;

class Param {
public:
    enum Behaviour { kRegular = 0, kSecure = 1, kDetectable = 2 };

    // An unset, valid setting without a default, owned by `owner`.
    Param(ZoComponent* owner, std::string id);
    virtual ~Param() = default;

    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    // The type word of the class ("string", "boolean", ...).
    virtual std::string getType() const = 0;
    // Whether the setting counts as answered: its first value was accepted.
    virtual bool isSet() const { return unset_ == 0; }
    // Whether `value` is acceptable; path and password settings leave the reason of a refusal
    // in the failure text.
    virtual bool validate(const std::string& value) = 0;
    // Stores the (normalised) value.
    virtual void assign(const std::string& value) { value_ = value; }

    const std::string& getId() const { return id_; }
    const std::string& getName() const { return name_; }
    const std::string& getDescription() const { return description_; }
    const std::string& getValue() const { return value_; }
    const std::string& getEnteredValue() const { return enteredValue_; }
    const std::string& getErrorMessage() const { return errorMessage_; }
    // The owning components. Raises the internal error when there is none.
    const std::vector<ZoComponent*>& getComponents() const;
    // The error-message, then " - " and the failure text when there is one.
    std::string getErrorText() const;
    void setTexts(const std::string& name, const std::string& description, const std::string& errorMessage);

    void setDefault(const std::string& text);
    bool hasDefault() const { return hasDefault_; }
    // The macros the default and its detection rules expand through: the settings the setting
    // belongs to (which must outlive it); none (noMacros) until they are named.
    void setMacros(const MacroExpander& macros) { macros_ = &macros; }
    // The installation engine its detection rules run through: the one the settings were handed
    // (which must outlive the setting); none (null) until it is named, and detecting without one
    // raises an internal error.
    void setEngine(PackageEngine* engine) { engine_ = engine; }
    // A detected default as found, any other with its macros expanded. Raises an internal-class
    // error when there is no default.
    std::string getDefault() const;
    // The value when answered (whatever its nested settings hold), else the default when there
    // is one, else "".
    std::string getValueOrDefault() const;
    // Runs the detection rules of `detection`, their attributes expanded through the setting's
    // macros; a value found becomes the default (detected, locked by `lock`). Detection errors
    // pass out.
    void readDefaultValue(const tinybind::Element& detection, bool lock);

    // Locked, or owned by a component that is already installed.
    bool is_readonly() const;
    // Some owning component is not marked for installation.
    bool isNotForInstall() const;

    // Offers `text`: stored as the entered value; accepted (assigned, set, valid) when it
    // validates, else the setting turns invalid and keeps its value. A double quote, CR or LF is
    // refused whatever the type: values reach command lines and installer properties. Raises an
    // internal-class error for a read-only setting, changing nothing.
    bool setValue(const std::string& text);

    bool isValid() const { return valid_; }
    bool isDetected() const { return detected_; }
    bool isLocked() const { return lock_; }
    // The base answered state, without the branch rule of settings with branches.
    bool isUnset() const { return unset_ != 0; }
    int getBehaviour() const { return behaviour_; }
    void setBehaviour(int behaviour) { behaviour_ = behaviour; }

    // Whether the setting holds a secret: a password setting, a secure one, or one whose id is a
    // secret name (isSecretName). Its values are never shown.
    bool isSecret() const;
    // `value` as logs and messages may show it: "*" for a secret setting.
    std::string shownValue(const std::string& value) const;

protected:
    // The reason of the last refusal (path and password settings).
    std::string failure_;

private:
    std::string value_;
    std::string enteredValue_;
    std::string id_;
    std::string default_;
    const MacroExpander* macros_;
    PackageEngine* engine_ = nullptr;
    bool hasDefault_ = false;
    bool detected_ = false;
    bool lock_ = false;
    bool valid_ = true;
    std::vector<ZoComponent*> owners_;
    std::string name_;
    std::string description_;
    std::string errorMessage_;
    int unset_ = 1;
    int behaviour_ = kRegular;
};

// A setting with branches: nested settings per branch id, in byte order of the ids.
class SubParams : public Param {
public:
    using Param::Param;

    // Not set while its own value is unset; otherwise, when the value names a branch, only when
    // every setting of that branch is set.
    bool isSet() const override;

    void addToBranch(const std::string& branchId, ParamPtr child);
    std::vector<std::string> getBranchIds() const;
    // Logs at level 3; raises the internal error for an absent branch.
    const ParamList& getBranch(const std::string& branchId) const;
    bool hasBranch(const std::string& branchId) const { return branches_.count(branchId) != 0; }

private:
    std::map<std::string, ParamList> branches_;
};

// A `group` element: no value of its own, id "__SUBGROUP"; its settings are in the branch "".
class ParamGroup : public SubParams {
public:
    explicit ParamGroup(ZoComponent* owner) : SubParams(owner, "__SUBGROUP") {}
    std::string getType() const override { return "__group_no_type__doh1Oolo__"; }
    bool validate(const std::string&) override { return true; }
};

class ParamBool : public SubParams {
public:
    using SubParams::SubParams;
    std::string getType() const override { return "boolean"; }
    // "true", "y", "yes", "false", "n", "no" in any case.
    bool validate(const std::string& value) override;
    // Stores "true" or "false"; raises the internal error for another word.
    void assign(const std::string& value) override;
    // The value as assign stores it ("true" or "false", the branch ids); "" for another word.
    static std::string storedForm(const std::string& value);
};

class ParamEnum : public SubParams {
public:
    using Choices = std::vector<std::pair<std::string, std::string>>;  // id, name

    ParamEnum(ZoComponent* owner, std::string id, Choices choices = {})
        : SubParams(owner, std::move(id)), choices_(std::move(choices)) {}
    std::string getType() const override { return "enum"; }
    // Equals a choice id exactly.
    bool validate(const std::string& value) override;

    const Choices& getChoices() const { return choices_; }
    void setChoices(Choices choices) { choices_ = std::move(choices); }

private:
    Choices choices_;
};

// A choice among the machine's IPv4 addresses: "item1", "item2", ... and, when all are allowed,
// "all".
class ParamLocalIP : public ParamEnum {
public:
    // Reads the addresses; their failure passes out.
    ParamLocalIP(ZoComponent* owner, std::string id, bool allAllowed);
    std::string getType() const override { return "local-ip"; }
    bool isAllAllowed() const { return allAllowed_; }

private:
    bool allAllowed_;
};

class ParamStatic : public Param {
public:
    using Param::Param;
    std::string getType() const override { return "static-text"; }
    bool validate(const std::string&) override { return true; }
};

class ParamHidden : public Param {
public:
    using Param::Param;
    std::string getType() const override { return "__type_hidden__tei9Rae9__"; }
    bool validate(const std::string&) override { return true; }
};

// A Windows directory path: absolute (a drive letter or a share), of Latin letters, digits,
// blanks, "_", "(", ")", "-" and backslashes, not a file, existing when `exists` is set.
class ParamPath : public Param {
public:
    ParamPath(ZoComponent* owner, std::string id, bool exists) : Param(owner, std::move(id)), exists_(exists) {}
    std::string getType() const override { return "path"; }
    bool validate(const std::string& value) override;
    // Stores the value without trailing backslashes and slashes.
    void assign(const std::string& value) override;
    bool mustExist() const { return exists_; }

private:
    bool validatePath(const std::string& value);

    bool exists_;
};

class ParamUrl : public Param {
public:
    using Param::Param;
    std::string getType() const override { return "url"; }
    bool validate(const std::string& value) override;
};

// At least two dot-separated labels, or exactly a dotted quad.
class ParamHostname : public Param {
public:
    using Param::Param;
    std::string getType() const override { return "host-name"; }
    bool validate(const std::string& value) override;
};

class ParamDomain : public Param {
public:
    using Param::Param;
    std::string getType() const override { return "domain-name"; }
    bool validate(const std::string& value) override;
};

// A decimal integer within its bounds (each given, or empty for none; a bound that is no number
// refuses every number), or the empty text.
class ParamInteger : public Param {
public:
    ParamInteger(ZoComponent* owner, std::string id, std::string min, std::string max)
        : Param(owner, std::move(id)), min_(std::move(min)), max_(std::move(max)) {}
    std::string getType() const override { return "integer"; }
    bool validate(const std::string& value) override;

private:
    std::string min_;
    std::string max_;
};

class ParamFloat : public Param {
public:
    ParamFloat(ZoComponent* owner, std::string id, std::string min, std::string max)
        : Param(owner, std::move(id)), min_(std::move(min)), max_(std::move(max)) {}
    std::string getType() const override { return "float"; }
    bool validate(const std::string& value) override;

private:
    std::string min_;
    std::string max_;
};

// Lengths count UTF-8 bytes; the pattern is searched.
class ParamString : public Param {
public:
    ParamString(ZoComponent* owner, std::string id, std::string minLength, std::string maxLength, std::string regex)
        : Param(owner, std::move(id)),
          minLength_(std::move(minLength)),
          maxLength_(std::move(maxLength)),
          regex_(std::move(regex)) {}
    std::string getType() const override { return "string"; }
    bool validate(const std::string& value) override;

private:
    std::string minLength_;
    std::string maxLength_;
    std::string regex_;
};

// Lengths count UTF-16 code units; with an account name the system's password policy decides too.
class ParamPassword : public Param {
public:
    ParamPassword(ZoComponent* owner, std::string id, std::string minLength, std::string maxLength, std::string regex,
                  std::string validateWithLogin)
        : Param(owner, std::move(id)),
          minLength_(std::move(minLength)),
          maxLength_(std::move(maxLength)),
          regex_(std::move(regex)),
          validateWithLogin_(std::move(validateWithLogin)) {}
    std::string getType() const override { return "password"; }
    bool validate(const std::string& value) override;

private:
    bool checkPassword(const std::string& value);

    std::string minLength_;
    std::string maxLength_;
    std::string regex_;
    std::string validateWithLogin_;
};

class ParamEmail : public Param {
public:
    using Param::Param;
    std::string getType() const override { return "email"; }
    bool validate(const std::string& value) override;
};

// Whether `path` is an absolute Windows path: a drive letter with a colon, or a share
// ("\\server\share"), followed by a separator ("\" or "/"), whatever the host.
bool isAbsoluteWindowsPath(const std::string& path);
