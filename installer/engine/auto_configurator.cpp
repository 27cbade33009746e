/*
 * Keeps a run supplied with a configurator, putting a do-nothing one in place of null. Swapping or
 * destroying the holder finishes the old configurator if the holder was told to. The warning text
 * lives outside the holder, once per process, until a process-state reset clears it.
 */
#include "installer/engine/auto_configurator.h"

#include <optional>

#include "system/error.h"
#include "system/log.h"
#include "system/process_state.h"

namespace {

// The first warning taken in the process; none taken yet while empty.
std::optional<std::string> processWarning;
const ProcessStateReset configuratorWarningReset(ResetLayer::installer, "configurator warning",
                                                 [] { processWarning.reset(); });

std::unique_ptr<SystemSpecificConfigurator> orDummy(std::unique_ptr<SystemSpecificConfigurator> configurator) {
    if (configurator) return configurator;
    return std::make_unique<auto_configurator::DummyConfigurator>();
}

}  // namespace

ConfiguratorHolder::ConfiguratorHolder(std::unique_ptr<SystemSpecificConfigurator> configurator, bool finishOnRelease)
    : configurator_(orDummy(std::move(configurator))), finishOnRelease_(finishOnRelease) {}

ConfiguratorHolder::~ConfiguratorHolder() {
    if (!configurator_ || !finishOnRelease_) return;
    try {
        configurator_->finish();
    } catch (const error& failure) {
        LogLine(2) << "Warning: the configurator could not finish: " << failure.text();
    } catch (...) {
        // Releasing the run's configurator must not end the run.
    }
}

void resetConfigurator(ConfiguratorHolder& holder, std::unique_ptr<SystemSpecificConfigurator> configurator) {
    // Without this check the old pointer below would delete the object that the holder goes on
    // using.
    if (configurator && configurator.get() == holder.configurator_.get()) {
        configurator.release();  // the same object: the holder already owns it
        return;
    }
    // Taken out first, so that `finish` runs with the new configurator already in place; the old
    // one is deleted on return, even if `finish` throws.
    std::unique_ptr<SystemSpecificConfigurator> old = std::move(holder.configurator_);
    holder.configurator_ = orDummy(std::move(configurator));
    if (holder.finishOnRelease_) old->finish();
}

std::string configuratorWarning(SystemSpecificConfigurator& configurator) {
    // An empty text counts as taken too, since the optional then holds a value.
    if (!processWarning) processWarning = configurator.getWarning();
    return *processWarning;
}
