// `InstTypes`: the installation types of every loaded product, grouped by product in the order
// the products were first met. A type is a named preset of a product's components: one of the
// build description's own (flag 0), the generated "Full" (flag 1: every component) or the
// generated "Custom" (flag 2: the user chooses).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "installer/catalog/build.h"

class InstTypes {
public:
    enum Flag : std::int32_t { kFromDescription = 0, kFull = 1, kCustom = 2 };

    struct type_t {
        std::string name;
        std::string description;
        std::int32_t flag = kFromDescription;
        std::vector<std::string> components;
    };

    struct product_t {
        std::string id;
        std::string name;
        std::vector<type_t> types;

        // The first type whose name equals `typeName` ignoring case. Raises an internal-class
        // error for an empty name or when none matches.
        const type_t& getType(const std::string& typeName) const;
    };

    // Appends `type` to the record of the product of `build`'s release, which is appended first
    // when no record has its id yet.
    void addType(const Build& build, const type_t& type);
    // The description's own types (flag 0), then "Full" unless one of them is named exactly
    // "Full", then "Custom".
    void addTypesOf(const Build& build, const std::vector<BuildInfFile::installation_type_t>& types);
    // The first product record whose id equals `productId` exactly. Raises an internal-class
    // error when there is none.
    const product_t& getProduct(const std::string& productId) const;

    const std::list<product_t>& getProducts() const { return products_; }

private:
    // A list: records keep their place as products are added.
    std::list<product_t> products_;
};
