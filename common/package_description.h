// Package descriptions in XML: the `package` element of a build description (read by
// `Package::createFromXml`, with `Package::parseRequires` for its dependency children) and the
// package information file beside a package file (read by `WinPackage::readInfo`).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Package;

namespace package_description {

// Appended to a package file name to name its information file.
inline constexpr const char* kInfoFileSuffix = ".xmlinfo";

// `version`, then "-" + `release` when the release is not empty.
std::string versionText(const std::string& version, const std::string& release);

// `Package::createFromXml` of the root element of the XML document `text`, whose root must be
// `package`. Raises tinybind::err for a text that is not such a document, and the reader's errors.
std::unique_ptr<Package> createFromXmlText(const std::string& text, char type);

// The text of the info element's "install-message" or "conflict-message" child, which the
// resolver shows instead of its own; none without an info element or such a child. Raises
// tinybind::err when the child holds more than one text.
std::optional<std::string> installMessage(const Package& package);
std::optional<std::string> conflictMessage(const Package& package);

// The `property` elements of the info element's `properties` children, in document order: the
// "name" and the "value", or the "expression" when the value is empty, not yet expanded. Empty
// without an info element.
std::vector<std::pair<std::string, std::string>> propertyElements(const Package& package);

}  // namespace package_description
