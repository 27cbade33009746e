// The one-time secret that guards the web interface started by the service mode.
#pragma once

#include <string>

// Draws 20 lower-case letters from the cryptographic generator, stores them in this process's
// environment variable "WEB_SECRET" (children inherit it) and returns them.
std::string generateWebSecret();
