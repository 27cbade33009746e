// `SelfUpgrade`: the replacement of this installer by the newer one that an update source
// demands, fetched into the installer home directory and restarted into.
#pragma once

class SelfUpgrade {
public:
    // Raised while a catalogue or build description is read when it requires a newer installer
    // and self-upgrade is enabled. Carries nothing: the work mode that catches it fetches the
    // required installer and restarts into it.
    class NeedSelfUpgrade {};
};
