// Choosing releases and components from what the administrator gave: the release selections of
// the options, and the installation types of a product.
#pragma once

#include <string>
#include <vector>

class BuildManager;
class ComponentManager;
class Options;
class ZoComponent;

// Selects every release the release selections of `options` name, in their order: the newest
// release of the product, its installed release, or the release of that id. Raises the user
// error "err_no_installed_product" for a "current" selection of a product of which no version is
// installed, "err_rel_nocurrent" for one whose installed version no release offers,
// what BuildManager::selectRelease raises for a name it does not know, and the internal error
// for a null catalogue.
void selectReleasesFromOptions(BuildManager* buildManager, const Options& options);

// Requests the install of the components of installation type `typeName` of `productId`: every
// component for the "Full" kind, the first type's components (else the base component alone)
// for the "Custom" kind, the type's own list otherwise. Raises what InstTypes raises for a
// product or type that does not exist.
void selectComponentsByInstallationType(ComponentManager& components, const std::string& typeName,
                                        const std::string& productId);

// The texts joined by ", ".
std::string joinList(const std::vector<std::string>& texts);
// Each text in single quotes after a blank, for a log line: " 'a' 'b'"; control characters
// escaped (escapeForLog), as names from an update source or a request may hold them.
std::string quotedList(const std::vector<std::string>& texts);
// Each component as its description, " (", its id and ")", joined by ", ".
std::string joinComponents(const std::vector<ZoComponent*>& components);
