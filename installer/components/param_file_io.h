// The two visitors that move setting values across the system's edges: `ParamLoader` applies
// values given per product and setting id (the command line's and the registry's component
// options, the web interface's form), and `ParamFileExport` writes the answered settings into
// one settings export file per product for the product's own scripts.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installer/components/param_manager.h"

class ParamManager::ParamLoader : public ParamManager::Visitor {
public:
    explicit ParamLoader(const OptionValues& values) : values_(values) {}

    // Offers the option value of the setting's product and id, unless the setting is static,
    // hidden or read-only; a refusal adds a line to the problems. Values of secret settings, and
    // values holding a secret word (isSecretName), are shown as "*".
    void visit(const ParamPtr& param) override;

    // One line per refused value: "err_param_invalid", " : " and the setting's error text.
    std::string getProblems() const { return problems_.str(); }

private:
    const OptionValues& values_;
    std::ostringstream problems_;
};

class ParamManager::ParamFileExport : public ParamManager::Visitor {
public:
    // One product's export file: its lines are gathered here and written at once.
    class file_t {
    public:
        file_t(std::string productId, std::string path);
        ~file_t();

        file_t(const file_t&) = delete;
        file_t& operator=(const file_t&) = delete;

        void addLine(const std::string& line) { content_ += line + "\r\n"; }
        // Writes the file for Administrators and SYSTEM alone, through a temporary file renamed
        // into place, never through a link. False, with a level 0 line, when the path names
        // something else than a regular file or cannot be written.
        bool write() const;

        const std::string& getProductId() const { return productId_; }
        const std::string& getPath() const { return path_; }

    private:
        std::string productId_;
        std::string path_;
        std::string content_;
    };

    // Appends "id=" + the C-quoted value for every answered setting to its product's file.
    void visit(const ParamPtr& param) override;

    // Writes every file; the paths of those written, in creation order.
    std::vector<std::string> writeFiles() const;
    // The paths of the file entries, in creation order.
    std::vector<std::string> getFiles() const;

private:
    std::vector<std::shared_ptr<file_t>> files_;
};
