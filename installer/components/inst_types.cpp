/*
 * Groups installation types by product and finds them again by name. addTypesOf turns one build's
 * description into addType calls, which find or create the product's record. Readers go through
 * getProduct and then getType, and a miss in either throws instead of returning null.
 */
#include "installer/components/inst_types.h"

#include <boost/algorithm/string/predicate.hpp>

#include "installer/catalog/release.h"
#include "system/error.h"

namespace {

error typesError() { return error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded); }

}  // namespace

const InstTypes::type_t& InstTypes::product_t::getType(const std::string& typeName) const {
    if (typeName.empty()) throw typesError() << "InstTypes data: tname is empty in request";
    for (const type_t& type : types)
        if (boost::algorithm::iequals(type.name, typeName)) return type;
    throw typesError() << "InstTypes data: can't get install type from product: " << id << "/" << typeName;
}

void InstTypes::addType(const Build& build, const type_t& type) {
    ReleasePtr release = build.getRelease();
    ProductPtr product = release ? release->getProduct() : nullptr;
    // Builds without a release or product all share the record with the empty id.
    const std::string id = product ? product->getId() : "";
    for (product_t& record : products_) {
        if (record.id != id) continue;
        record.types.push_back(type);
        return;
    }
    products_.push_back(product_t{id, product ? product->getName() : "", {type}});
}

void InstTypes::addTypesOf(const Build& build, const std::vector<BuildInfFile::installation_type_t>& types) {
    bool hasFull = false;
    for (const auto& type : types) {
        addType(build, type_t{type.name, type.description, kFromDescription, type.components});
        // The match is exact. A description type named "full" does not stop the generated "Full",
        // but getType ignores case and returns the description's, which was added first.
        hasFull = hasFull || type.name == "Full";
    }
    // The component list stays empty because the flag, not the list, stands for every component.
    if (!hasFull) addType(build, type_t{"Full", "Install all components.", kFull, {}});
    addType(build,
            type_t{"Custom", "Custom components selection. Recommended only for experienced users.", kCustom, {}});
}

const InstTypes::product_t& InstTypes::getProduct(const std::string& productId) const {
    for (const product_t& record : products_)
        if (record.id == productId) return record;
    throw typesError() << "InstTypes data: can't get product by id='" << productId << "'";
}
