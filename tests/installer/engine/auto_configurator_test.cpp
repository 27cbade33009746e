/*
 * Checks the life cycle of a system-specific configurator: init, then the warning and package
 * lookups, then finish. A counting implementation writes its init, warning and finish hooks and
 * its own deletion into a vector owned by the fixture, so the tests can tell which public calls
 * reach the hooks and which are refused or answered from memory. The holder tests use the same
 * vector to see whether the configurator is finished before it is deleted. The last test covers
 * the warning kept for the whole process, taken from the first configurator asked.
 */
#include "installer/engine/auto_configurator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packages/package.h"
#include "system/error.h"
#include "tests/installer/installer_fixture.h"

namespace {

// A configurator that counts its hooks and can fail to finish.
class CountingConfigurator : public SystemSpecificConfigurator {
public:
    explicit CountingConfigurator(std::vector<std::string>& events) : events_(events) {}
    // Deletion is an event too, so its place after "finish" can be checked; the vector belongs to
    // the fixture and is still there afterwards.
    ~CountingConfigurator() override { events_.push_back("deleted"); }

    void reconfigureSources() override {}
    Package* preparePackagesList(const std::vector<std::string>&) override { return nullptr; }
    Package* lookupPackage(const std::string& name) override { return name == "own" ? &package_ : nullptr; }
    // The results 7 here and 3 in doFinish differ from 0, which shows that init and finish pass on
    // what the hooks return.
    int doInit() override {
        events_.push_back("init");
        return 7;
    }
    std::string makeWarning() override {
        events_.push_back("warning");
        return "Mind the gap";
    }
    int doFinish() override {
        events_.push_back("finish");
        // The event is recorded before the throw, so a finish that failed still shows in the list.
        if (failFinish) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << "cannot finish";
        return 3;
    }

    bool failFinish = false;

private:
    std::vector<std::string>& events_;
    Package package_{"own", "1.0"};
};

class ConfiguratorTest : public InstallerFixture {
protected:
    static std::string errorText(const std::function<void()>& action) {
        try {
            action();
        } catch (const error& failure) {
            return failure.text();
        }
        return "no error";
    }

    std::vector<std::string> events_;
};

TEST_F(ConfiguratorTest, TheDummyFindsNothingAndWarnsOfNothing) {
    auto_configurator::DummyConfigurator dummy;
    EXPECT_EQ(dummy.init(), 0);
    EXPECT_EQ(dummy.getWarning(), "");
    EXPECT_EQ(dummy.getWarning(), "");
    EXPECT_EQ(dummy.findPackage("quorl-core"), nullptr);
    EXPECT_EQ(dummy.preparePackagesList({"a"}), nullptr);
    EXPECT_EQ(dummy.finish(), 0);
}

TEST_F(ConfiguratorTest, OperationsMustFollowTheirOrder) {
    CountingConfigurator configurator(events_);
    EXPECT_NE(errorText([&] { configurator.getWarning(); }).find("installer\\SystemSpecificConfigurator, line 45"),
              std::string::npos);
    EXPECT_EQ(errorText([&] { configurator.findPackage("own"); }),
              "Internal error: improper sequence of called functions.\n");
    EXPECT_EQ(configurator.finish(), 0);  // nothing to finish before init
    EXPECT_EQ(configurator.init(), 7);
    // A second init is refused even though the first one succeeded.
    EXPECT_NE(errorText([&] { configurator.init(); }).find("installer\\SystemSpecificConfigurator, line 31"),
              std::string::npos);
    EXPECT_EQ(configurator.getWarning(), "Mind the gap");
    // The second answer comes from memory: the event list below holds "warning" once.
    EXPECT_EQ(configurator.getWarning(), "Mind the gap");
    EXPECT_EQ(configurator.findPackage("own")->getName(), "own");
    EXPECT_EQ(configurator.findPackage("other"), nullptr);
    EXPECT_EQ(configurator.finish(), 3);
    // One "finish" although finish was called twice, because the call before init did not reach
    // the hook.
    EXPECT_EQ(events_, (std::vector<std::string>{"init", "warning", "finish"}));
}

TEST_F(ConfiguratorTest, HolderFinishesOnReleaseUnlessTheCleanUpIsSkipped) {
    {
        auto configurator = std::make_unique<CountingConfigurator>(events_);
        // Without init the holder's finish would reach no hook, and the two cases would look
        // alike.
        configurator->init();
        ConfiguratorHolder holder(std::move(configurator), true);
    }
    EXPECT_EQ(events_, (std::vector<std::string>{"init", "finish", "deleted"}));
    events_.clear();
    {
        auto configurator = std::make_unique<CountingConfigurator>(events_);
        configurator->init();
        ConfiguratorHolder holder(std::move(configurator), false);
    }
    EXPECT_EQ(events_, (std::vector<std::string>{"init", "deleted"}));
    events_.clear();
    {
        auto configurator = std::make_unique<CountingConfigurator>(events_);
        configurator->init();
        // Set while the test still owns the object; the next line hands it to the holder.
        configurator->failFinish = true;
        ConfiguratorHolder holder(std::move(configurator), true);
    }
    EXPECT_EQ(events_, (std::vector<std::string>{"init", "finish", "deleted"}));  // the failure is swallowed
}

TEST_F(ConfiguratorTest, HolderWithoutAConfiguratorHoldsTheDummy) {
    ConfiguratorHolder holder(nullptr, true);
    EXPECT_NE(dynamic_cast<auto_configurator::DummyConfigurator*>(&holder.get()), nullptr);
}

TEST_F(ConfiguratorTest, ResettingFinishesAndDeletesTheOldOne) {
    auto first = std::make_unique<CountingConfigurator>(events_);
    first->init();
    ConfiguratorHolder holder(std::move(first), true);
    resetConfigurator(holder, nullptr);
    // Read while the holder still lives, so the events come from the reset and not from the
    // holder's destructor.
    EXPECT_EQ(events_, (std::vector<std::string>{"init", "finish", "deleted"}));
    EXPECT_NE(dynamic_cast<auto_configurator::DummyConfigurator*>(&holder.get()), nullptr);
}

TEST_F(ConfiguratorTest, TheProcessKeepsTheFirstWarningItTook) {
    CountingConfigurator warning(events_);
    warning.init();
    auto_configurator::DummyConfigurator silent;
    silent.init();
    EXPECT_EQ(configuratorWarning(warning), "Mind the gap");
    EXPECT_EQ(configuratorWarning(silent), "Mind the gap");
    startFreshProcess();
    // In a new process the silent configurator is asked first, and its empty warning counts as
    // taken too, which blocks the other one's text.
    EXPECT_EQ(configuratorWarning(silent), "");
    EXPECT_EQ(configuratorWarning(warning), "") << "a later configurator's warning is never taken";
}

}  // namespace
