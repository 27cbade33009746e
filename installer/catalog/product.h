// The products of the update source: `ProductRef`, one entry of the catalogue's product or addon
// list as the catalogue names it, and `Product`, the product record its product description
// fills. Both are plain records; the catalogue reader fills them once.
#pragma once

#include <memory>
#include <string>
#include <vector>

// One entry of the catalogue's list of products or addons.
struct ProductRef {
    ProductRef() = default;
    // Not lazy, no incompatible products.
    ProductRef(std::string id, std::string name, std::string reference, bool hiddenForInstallation)
        : id(std::move(id)),
          name(std::move(name)),
          reference(std::move(reference)),
          hiddenForInstallation(hiddenForInstallation) {}

    std::string id;
    std::string name;
    // The product or addon description, relative to the update source.
    std::string reference;
    bool hiddenForInstallation = false;
    // Set for `lazy_addon` entries.
    bool lazy = false;
    std::vector<std::string> incompatibleProductIds;
};

class Product {
public:
    using KeyPackageLists = std::vector<std::vector<std::string>>;

    Product(std::string id, std::string name, bool hiddenForInstallation)
        : id_(std::move(id)), name_(std::move(name)), hiddenForInstallation_(hiddenForInstallation) {}

    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    const std::string& getId() const { return id_; }
    const std::string& getName() const { return name_; }
    bool isHiddenForInstallation() const { return hiddenForInstallation_; }

    // One list of key-package names per `keypackages` element of the description.
    KeyPackageLists keyPackages;
    // Windows Installer codes that find the installed product.
    std::vector<std::string> upgradeCodes;
    std::vector<std::string> productCodes;
    // The icons' addresses as the description gives them: a URL, or a path relative to
    // `descriptionDirectory`.
    std::string activeIcon;
    std::string disabledIcon;
    // The directory of the product description, relative to the update source; empty when it
    // lies at the top.
    std::string descriptionDirectory;
    std::string productSite;
    // The article to read when the installed version cannot be upgraded to the newest release.
    std::string upgradeFromUnsupportedArticle;
    // Copied from the catalogue entry.
    std::vector<std::string> incompatibleProductIds;

private:
    std::string id_;
    std::string name_;
    bool hiddenForInstallation_;
};

using ProductPtr = std::shared_ptr<Product>;
