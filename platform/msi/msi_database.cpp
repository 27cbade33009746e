// The product database file: its text form, its lock and its replacement.
#include "platform/msi/msi_database.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/store_watch.h"
#include "platform/machine/wide_text.h"

namespace machine::msi {

namespace fs = std::filesystem;

const std::wstring* ProductRecord::property(const std::wstring& name) const {
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : &found->second;
}

// ---- codes and names -----------------------------------------------------------------------------

bool isGuid(const std::wstring& code) {
    static const size_t groupEnds[] = {9, 14, 19, 24};
    if (code.size() != 38 || code.front() != L'{' || code.back() != L'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = std::find(std::begin(groupEnds), std::end(groupEnds), i) != std::end(groupEnds);
        const wchar_t c = code[i];
        const bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
        if (dash ? c != L'-' : !hex) return false;
    }
    return true;
}

std::wstring canonicalGuid(const std::wstring& code) {
    if (!isGuid(code)) throw MsiStoreError("not a code in braces: '" + platform::toUtf8(code) + "'");
    std::wstring canonical = code;
    for (wchar_t& c : canonical)
        if (c >= L'a' && c <= L'f') c = static_cast<wchar_t>(c - L'a' + L'A');
    return canonical;
}

namespace {

// Property names go into the file unescaped, so they may hold nothing that ends them.
void checkPropertyName(const std::wstring& name) {
    const bool bad = name.empty() || std::any_of(name.begin(), name.end(), [](wchar_t c) {
                         return c == L'=' || c == L'[' || std::iswspace(c) || std::iswcntrl(c);
                     });
    if (bad) throw MsiStoreError("not a property name: '" + platform::toUtf8(name) + "'");
}

ProductRecord canonicalRecord(const ProductRecord& product) {
    ProductRecord canonical = product;
    canonical.productCode = canonicalGuid(product.productCode);
    if (!product.upgradeCode.empty()) canonical.upgradeCode = canonicalGuid(product.upgradeCode);
    for (const auto& [name, value] : product.properties) checkPropertyName(name);
    return canonical;
}

auto withCode(const std::wstring& canonicalCode) {
    return [canonicalCode](const ProductRecord& product) { return product.productCode == canonicalCode; };
}

// ---- the text form ---------------------------------------------------------------------------------
//
//   [{PRODUCT-CODE}]
//   upgrade_code = {UPGRADE-CODE}
//   advertised = 0
//   broken = 0
//   property ProductName = Quorl Panel
//
// Values keep every character; backslash, CR and LF are escaped.

constexpr const char* kPropertyPrefix = "property ";

std::string formatDatabase(const std::vector<ProductRecord>& products) {
    std::ostringstream out;
    out << "# Windows Installer products, in the order of their registration.\n";
    for (const ProductRecord& product : products) {
        out << "[" << platform::toUtf8(product.productCode) << "]\n"
            << "upgrade_code = " << platform::toUtf8(product.upgradeCode) << "\n"
            << "advertised = " << (product.advertised ? 1 : 0) << "\n"
            << "broken = " << (product.broken ? 1 : 0) << "\n";
        for (const auto& [name, value] : product.properties)
            out << kPropertyPrefix << platform::toUtf8(name) << " = " << escapeStoreText(value) << "\n";
    }
    return out.str();
}

bool parseFlag(const std::string& key, const std::string& value) {
    if (value == "0" || value == "1") return value == "1";
    throw MsiStoreError("bad flag for " + key + ": '" + value + "'");
}

void parseSetting(ProductRecord& product, const std::string& key, const std::string& value) {
    if (key == "upgrade_code") {
        product.upgradeCode = value.empty() ? std::wstring() : canonicalGuid(platform::fromUtf8(value));
    } else if (key == "advertised") {
        product.advertised = parseFlag(key, value);
    } else if (key == "broken") {
        product.broken = parseFlag(key, value);
    } else if (key.compare(0, std::strlen(kPropertyPrefix), kPropertyPrefix) == 0) {
        const std::wstring name = platform::fromUtf8(key.substr(std::strlen(kPropertyPrefix)));
        checkPropertyName(name);
        product.properties[name] = unescapeStoreText(value);
    } else {
        throw MsiStoreError("unknown setting '" + key + "'");
    }
}

std::vector<ProductRecord> parseDatabase(const std::string& text) {
    std::vector<ProductRecord> products;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        try {
            if (line.empty() || line[0] == '#') continue;
            if (line.front() == '[' && line.back() == ']') {
                ProductRecord product;
                product.productCode = canonicalGuid(platform::fromUtf8(line.substr(1, line.size() - 2)));
                if (std::any_of(products.begin(), products.end(), withCode(product.productCode)))
                    throw MsiStoreError("product registered twice");
                products.push_back(std::move(product));
                continue;
            }
            if (products.empty()) throw MsiStoreError("setting before the first product");
            // An editor may have cut the blank after the '=' of an empty value.
            if (line.size() > 2 && line.compare(line.size() - 2, 2, " =") == 0) line += ' ';
            const size_t equals = line.find(" = ");
            if (equals == std::string::npos) throw MsiStoreError("line without ' = '");
            parseSetting(products.back(), line.substr(0, equals), line.substr(equals + 3));
        } catch (const MsiStoreError& bad) {
            throw MsiStoreError("line " + std::to_string(number) + ": " + bad.what());
        }
    }
    return products;
}

// ---- the file and its lock -----------------------------------------------------------------------------

// The database's directory, made by the first lock taken on a machine without it.
fs::path databaseDirectory() { return machine::root() / "msi"; }

fs::path databaseFile() { return databaseDirectory() / "products.txt"; }

// Runs a file operation of the database; its failures are raised as MsiStoreError.
template <class Operation>
decltype(auto) databaseIo(Operation&& operation) {
    return machine::translatingFailures(std::forward<Operation>(operation),
                                        [](const std::system_error& failure) { return MsiStoreError(failure.what()); });
}

class DatabaseLock {
public:
    explicit DatabaseLock(bool exclusive)
        : lock_(databaseIo([&] { return machine::lockMakingDirectory(databaseDirectory() / ".lock", exclusive); })) {}

private:
    StoreFileLock lock_;
};

using Products = std::shared_ptr<const std::vector<ProductRecord>>;

// The last text the database was parsed from, with its products: the Installer's calls read the
// database many times in a run while it seldom changes, and comparing its text costs far less
// than parsing it. Keyed by the text alone, it is right for any file of any machine.
struct ParsedDatabase {
    std::mutex mutex;
    std::string text;
    Products products;
};

ParsedDatabase& parsedDatabase() {
    static ParsedDatabase parsed;
    return parsed;
}

Products loadDatabase() {
    const fs::path path = databaseFile();
    std::string text;
    if (!databaseIo([&] { return readStoreFile(path, text); })) return std::make_shared<std::vector<ProductRecord>>();
    {
        ParsedDatabase& parsed = parsedDatabase();
        std::lock_guard guard(parsed.mutex);
        if (parsed.products && parsed.text == text) return parsed.products;
    }
    Products products;
    try {
        products = std::make_shared<std::vector<ProductRecord>>(parseDatabase(text));
    } catch (const MsiStoreError& bad) {
        throw MsiStoreError(path.string() + ": " + bad.what());
    }
    ParsedDatabase& parsed = parsedDatabase();
    std::lock_guard guard(parsed.mutex);
    parsed.text = std::move(text);
    parsed.products = products;
    return products;
}

void saveDatabase(const std::vector<ProductRecord>& products) {
    const std::string text = formatDatabase(products);
    databaseIo([&] { replaceStoreFile(databaseFile(), text); });
}

// The products a read found last, kept until the database file changes: every query of the
// Installer's calls reads the database, which seldom changes in a run, and a read costs its lock
// and the file's text.
Products readProducts() {
    static machine::WatchedValue<Products> watched;
    return watched.get(databaseDirectory(), databaseFile().filename().string(), [] {
        DatabaseLock lock(false);
        return loadDatabase();
    });
}

// Runs `change` on the products under the exclusive lock; saves them when it returns true.
void updateProducts(const std::function<bool(std::vector<ProductRecord>&)>& change) {
    DatabaseLock lock(true);
    std::vector<ProductRecord> products = *loadDatabase();
    if (change(products)) saveDatabase(products);
}

}  // namespace

// ---- the operations ---------------------------------------------------------------------------------------

void registerProduct(const ProductRecord& product) {
    ProductRecord canonical = canonicalRecord(product);
    updateProducts([&](std::vector<ProductRecord>& products) {
        auto existing = std::find_if(products.begin(), products.end(), withCode(canonical.productCode));
        if (existing == products.end())
            products.push_back(std::move(canonical));
        else
            *existing = std::move(canonical);
        return true;
    });
}

bool removeProduct(const std::wstring& productCode) {
    const std::wstring code = canonicalGuid(productCode);
    bool removed = false;
    updateProducts([&](std::vector<ProductRecord>& products) {
        auto existing = std::find_if(products.begin(), products.end(), withCode(code));
        if (existing == products.end()) return false;
        products.erase(existing);
        removed = true;
        return true;
    });
    return removed;
}

std::vector<ProductRecord> listProducts() { return *readProducts(); }

std::optional<ProductRecord> product(const std::wstring& productCode) {
    const std::wstring code = canonicalGuid(productCode);
    const Products products = readProducts();
    for (const ProductRecord& candidate : *products)
        if (candidate.productCode == code) return candidate;
    return std::nullopt;
}

}  // namespace machine::msi
