// The component tree: one `ZoComponent` per component of a loaded build description, gathered
// into radio groups (alternatives of which at most one is installed) and sub-groups (folders of
// nodes). Every node is held by shared pointer to `ZoCompNode`. A component carries its mode
// (what the system has, decided by the installation-state check) and its request (what the user
// or the options want).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/catalog/bootstrapper_action.h"
#include "installer/catalog/build.h"
#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/examine_entry.h"
#include "installer/components/component_request.h"

class ComponentsChangeset;
class LogLine;
class Package;
class Repository;
class SystemSpecificConfigurator;
class ZoRadioGroup;

class ZoCompNode {
public:
    virtual ~ZoCompNode() = default;
    // One character for the text lists: see each node kind.
    virtual char getMark() const = 0;
    virtual std::string getDescription() const = 0;
    // The id of the product of the release of the node's build; "" without one.
    virtual std::string getProductId() const = 0;
};

using ZoCompNodePtr = std::shared_ptr<ZoCompNode>;
using ZoCompNodeList = std::vector<ZoCompNodePtr>;

// The data a build description gives a component; the build loader fills it in.
struct Component {
    using keypackages_t = BuildInfFile::keypackages_t;

    // Declared with `component_1` instead of `component`.
    bool secondFormat = false;
    // Never the selected, default or active member of a radio group.
    bool legacy = false;
    // The component's packages (owned by the repository); the installation-state check appends
    // installed key packages that the list lacked.
    std::vector<Package*> packages;
    std::vector<Package*> bootstrapperPackages;
    // The component's own bootstrapper actions, read for its id (Bootstrapper::readActions).
    Bootstrapper::ActionOwners bootstrapperActions;
    std::vector<std::string> hardwiredWith;
    // Component ids or radio-group names (`requires` is a keyword).
    std::vector<std::string> requiredComponents;
    std::vector<std::string> conflicts;
    std::vector<std::string> extraPackages;
    // Installed packages of these names are removed when the component is selected.
    std::vector<std::string> packagesToRemove;
    std::vector<ExamineEntry> examinations;
    std::string id;
    std::string description;
    // Empty: any system.
    std::string environment;
    std::vector<keypackages_t> keyPackageSets;
    std::vector<std::string> templates;
    std::set<std::string> classes;
    bool uninstallSupport = true;
    bool hidden = false;
    bool showInstalledHidden = false;
};

class ZoComponent : public Component, public ZoCompNode {
public:
    // A component of `build` in mode 0 with request REQ_LEAVE. Raises the internal error for a
    // null build.
    ZoComponent(BuildPtr build, std::string id, std::string description, std::string environment,
                std::vector<keypackages_t> keyPackageSets);

    // 'X' removal requested, '=' up to date, '!' error, '*' install requested, else ' '.
    char getMark() const override;
    std::string getDescription() const override { return description; }
    std::string getProductId() const override;

    const BuildPtr& getBuild() const { return build_; }
    // The mode; up2date with a micro-update available reads as upgrade. Raises the internal
    // error while the mode is 0.
    ComponentMode getMode() const;
    // "install", "upgrade", "up2date" or "error"; err_unkn_comp_status (class 3) otherwise.
    std::string getModeName() const;
    // The mode as stored, 0 included; never raises.
    ComponentMode getStoredMode() const { return mode_; }
    ComponentRequest getRequest() const { return request_; }
    // Sets the request as it is, without the user checks of the mark operations; a component
    // left out or removed is no longer directly selected.
    void setRequest(ComponentRequest request);

    bool isInstalled() const;
    // Request REQ_INSTALL. Raises err_comp_notavail (class 1) in mode error; nothing changes then.
    void markForInstall();
    // Request REQ_REMOVE. Raises err_comp_notavail in mode error, err_comprem_required (class 2)
    // for a required, installed component not yet requested for removal.
    void markForRemove();
    // Request REQ_LEAVE. Raises err_comp_required (class 2) for a required component that is not
    // installed and is requested for install.
    void unmark();
    // A component marked for removal or unmarked is no longer directly selected: what the faces
    // show as chosen is what the radio-group check reads (choosing another member of a group
    // unmarks the one an installation type chose).
    // Request REQ_INSTALL, and required from now on.
    void markRequired();
    void markDirectlySelected();
    bool isDirectlySelected() const { return directlySelected_; }
    bool isRequired() const { return required_; }

    bool isMarkedForInstall() const;
    bool isMarkedForRemove() const;
    bool willBeInstalled() const;
    bool willBeLatest() const;
    bool willStayOutdated() const;
    bool willBeAbsent() const;

    // Whether the component may be installed on the running system (its environment).
    bool matchesEnvironment() const;
    // Flags an available micro-update and tells the component's release.
    void setMicroUpdateAvailable();
    bool isMicroUpdateAvailable() const { return microUpdateAvailable_; }

    // Product id + "/" + id, or the id alone without a product id.
    std::string getFullName() const;

    // The installed and available values of the last check; each raises the internal error
    // while the mode is 0.
    std::int32_t getServerBuildTime() const;
    std::int32_t getLocalBuildTime() const;
    const std::string& getLocalVersion() const;
    const std::string& getServerVersion() const;

    // Appends, per key-package set, its excluded names and then its key package names.
    void collectKeyPackageNames(std::vector<std::string>& names) const;

    // --- Installation state (component_state_check.cpp) ---

    // Computes the mode and the installed and available values from the key-package sets and
    // the packages; a component in mode error keeps it. `configurator` may be null.
    void checkInstallationState(Repository& repository, SystemSpecificConfigurator* configurator);
    // The newest installable package for the key name `name`, or null.
    Package* findAvailablePackage(const std::string& name, Repository& repository,
                                  SystemSpecificConfigurator* configurator) const;
    // Whether the installed system satisfies one key-package set.
    bool isKeyPackageSetInstalled(Repository& repository, const keypackages_t& set) const;

    // --- Relations (under `changeset`; null means the shared empty changeset) ---

    // False for components of different products. True when this lists `other` (or its radio
    // group, unanswered) among its required components and `other` will be absent, or `other`
    // is hardwired with this and stays outdated.
    bool requiresComponent(const ZoComponent& other, const ComponentsChangeset* changeset = nullptr) const;
    // `other` lists this in its hardwired_with and stays outdated.
    bool isHardwiredWith(const ZoComponent& other, const ComponentsChangeset* changeset = nullptr) const;
    // Either lists the other among its conflicts.
    bool conflictsWith(const ZoComponent& other) const;

    ZoRadioGroup* getRadioGroup() const { return radioGroup_; }
    void setRadioGroup(ZoRadioGroup* group) { radioGroup_ = group; }

    // Port name to option name to value (the `comp_ports_options` element).
    OptionTables portOptions;
    // The lazily loaded addon build the component came from, if any.
    std::weak_ptr<Build> lazyAddon;
    bool denyImplicitRemoval = false;

private:
    friend class ComponentStateCheck;

    // Whether `other` is of this one's product: components of one build always are, which spares
    // the pairwise checks of a large build two copies of the product's id per pair.
    bool sameProductAs(const ZoComponent& other) const;

    ComponentMode mode_ = kComponentModeUnknown;
    ComponentRequest request_ = REQ_LEAVE;
    bool directlySelected_ = false;
    bool required_ = false;
    bool microUpdateAvailable_ = false;
    std::int32_t localBuildTime_ = 0;
    std::int32_t serverBuildTime_ = 0;
    std::string localVersion_;
    std::string serverVersion_;
    BuildPtr build_;
    ZoRadioGroup* radioGroup_ = nullptr;
};

using ZoComponentPtr = std::shared_ptr<ZoComponent>;

class ZoGroup : public ZoCompNode {
public:
    // Raises the internal error for a null build.
    ZoGroup(std::string name, std::string description, BuildPtr build);

    std::string getDescription() const override { return description_; }
    std::string getProductId() const override;
    virtual bool isEmpty() const = 0;

    const std::string& getName() const { return name_; }
    const BuildPtr& getBuild() const { return build_; }

private:
    std::string name_;
    std::string description_;
    BuildPtr build_;
};

class ZoRadioGroup : public ZoGroup {
public:
    ZoRadioGroup(std::string name, std::string description, BuildPtr build);
    // Logs at level 3 and leaves no member pointing at it.
    ~ZoRadioGroup() override;

    // '*' when a member is selected (no changeset), else ' '.
    char getMark() const override;
    bool isEmpty() const override { return members_.empty(); }

    // Appends a member (the group shares its ownership) and links it to this group.
    void addComponent(const ZoComponentPtr& component);
    void addSwitchRule(const std::string& from, const std::string& to);
    // With switch rules declared: leaves only the installed member and those a rule lets it
    // switch to; nothing without an installed member.
    void drop_not_allowed_switches();

    // The first non-legacy member that will be installed under `changeset`; null for none.
    ZoComponent* getSelected(const ComponentsChangeset* changeset = nullptr) const;
    bool hasSelected(const ComponentsChangeset* changeset = nullptr) const { return getSelected(changeset) != nullptr; }
    // The non-legacy member named by the default, else the first non-legacy member. Raises the
    // internal error when every member is legacy.
    ZoComponent* getDefault() const;
    // getSelected, else getDefault.
    ZoComponent* getActive() const;

    std::vector<ZoComponent*> getMembers() const;
    const std::vector<ZoComponentPtr>& members() const { return members_; }

    std::string defaultComponent;
    // Set when the group declared `switch_rules`.
    bool restrictSwitches = false;
    // (from, to) in declaration order.
    std::vector<std::pair<std::string, std::string>> switchRules;

private:
    bool isSwitchAllowed(const std::string& from, const std::string& to) const;

    std::vector<ZoComponentPtr> members_;
};

class ZoSubGroup : public ZoGroup {
public:
    ZoSubGroup(std::string name, std::string description, BuildPtr build);

    // Nothing for no children, the children's mark when they share one, else '.'.
    char getMark() const override;
    // "<+> " + description + " // " + marked children + " of " + children + " components selected".
    std::string getDescription() const override;
    bool isEmpty() const override { return children.empty(); }

    ZoCompNodeList children;
};

// The component's id, a blank and its description, as one piece of the line.
LogLine& operator<<(LogLine& line, const ZoComponent& component);
// Each component as description + " (" + id + ")", separated by ", ", as one piece.
LogLine& operator<<(LogLine& line, const std::vector<ZoComponent*>& components);
