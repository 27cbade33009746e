// Random texts: generated passwords and secrets, drawn from the system's cryptographic generator
// so that they cannot be predicted from the clock.
#pragma once

#include <string>

// `length` characters drawn from digits, upper-case and lower-case letters in turn, then
// shuffled (every class present from length 3 on); empty for 0 or less. Each draw is uniform
// (the system's generator with rejection sampling), so the result may serve as a generated password.
std::string randomString(int length);

// `length` characters drawn uniformly and independently from `alphabet` with the system's
// cryptographic generator (no modulo bias): for secrets. Empty for 0 or less.
std::string secureRandomText(int length, const std::string& alphabet);

// A random (version 4) UUID from the system's cryptographic generator, in its 36-character text
// form: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-".
std::string secureRandomUuid();

// Whether two secrets are equal, in a time that tells nothing about where they differ (only
// whether their lengths do).
bool secretsEqual(const std::string& first, const std::string& second);
