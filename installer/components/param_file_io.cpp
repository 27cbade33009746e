#include "installer/components/param_file_io.h"

#include <algorithm>

#include "installer/components/zo_component.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/secret_masking.h"

namespace {

// Whether the log and messages hide `value`: always for a secret setting (Param::isSecret), and
// for any setting when the value itself holds a secret word (isSecretName). The second rule masks
// more than the setting's own: a password typed into a plain setting often says what it is
// ("MyPassword1"); hiding an innocent value costs a debug line its text, never a secret.
bool hidden(const Param& param, const std::string& value) { return param.isSecret() || isSecretName(value); }

// A value the log or a message may show: "*" when hidden.
std::string shown(const Param& param, const std::string& value) { return hidden(param, value) ? kMaskedValue : value; }

// The line that names a setting refusing `value`, with the setting's error text.
std::string problemLine(const Param& param, const std::string& value) {
    return (messageFormat("err_param_invalid") % param.getId() % shown(param, value)).str() + " : " +
           param.getErrorText() + "\n";
}

bool isPassedOver(const Param& param) {
    return dynamic_cast<const ParamStatic*>(&param) || dynamic_cast<const ParamHidden*>(&param);
}

}  // namespace

// --- ParamLoader ---

void ParamManager::ParamLoader::visit(const ParamPtr& param) {
    LogLine(3) << "ParamManager::ParamLoader::visit: entry";
    if (isPassedOver(*param)) return;
    const std::string product = param->getComponents().front()->getProductId();
    if (product.empty()) throw ZO_INTERNAL_ERROR();
    auto productValues = values_.find(product);
    if (productValues == values_.end()) return;
    auto entry = productValues->second.find(param->getId());
    if (entry == productValues->second.end()) return;
    const std::string& value = entry->second;
    const std::string place = "[" + product + "][" + param->getId() + "]=" + shown(*param, value);
    if (param->is_readonly()) {
        LogLine(2) << "DEBUG: ParamLoader: skip of set read-only option: " << place;
        return;
    }
    LogLine(2) << "DEBUG: ParamLoader: set component from option: " << place;
    if (param->setValue(value)) return;
    LogLine(3) << "DEBUG: ParamLoader: Set param error: " << param->getErrorText();
    problems_ << problemLine(*param, value);
}

void ParamManager::loadFromOptions(const OptionValues& values) {
    ParamLoader loader(values);
    accept(loader);
    const std::string problems = loader.getProblems();
    if (!problems.empty()) throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone) << problems;
}

// --- Checking the values in force ---

void ParamManager::checkValues() {
    std::ostringstream problems;
    for (const ParamPtr& param : params_)
        if (isEditable(*param)) checkValue(*param, problems);
    if (!problems.str().empty())
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone) << problems.str();
}

// A value nobody gave is used all the same (a macro of an installer property, the export), so a
// default must pass the setting's rules as an answer does. Without either the value is the empty
// text, which stands for none: a form such as a path or a choice does not refuse it, but the
// limits a text declares (lengths, pattern, the password policy) do.
void ParamManager::checkValue(Param& param, std::ostringstream& problems) {
    if (isPassedOver(param)) return;
    const bool given = !param.isUnset() || param.hasDefault();
    const std::string value = !param.isUnset() ? param.getValue() : param.hasDefault() ? param.getDefault() : "";
    const bool limitsEmptyText = dynamic_cast<ParamString*>(&param) || dynamic_cast<ParamPassword*>(&param);
    if ((given || limitsEmptyText) && !param.validate(value)) {
        LogLine(2) << "Setting " << param.getId() << " holds a value it refuses: " << shown(param, value);
        problems << problemLine(param, value);
    }
    auto* branches = dynamic_cast<SubParams*>(&param);
    if (!branches) return;
    // A default "yes" chooses the branch of the value it would be stored as.
    const std::string branch = dynamic_cast<ParamBool*>(&param) ? ParamBool::storedForm(value) : value;
    if (!branches->hasBranch(branch)) return;
    for (const ParamPtr& child : branches->getBranch(branch)) checkValue(*child, problems);
}

// --- ParamFileExport ---

ParamManager::ParamFileExport::file_t::file_t(std::string productId, std::string path)
    : productId_(std::move(productId)), path_(std::move(path)) {
    LogLine(3) << "DEBUG: ParamManager::ParamFileExport::file_t::file_t create " << path_;
}

ParamManager::ParamFileExport::file_t::~file_t() {
    try {
        LogLine(3) << "ParamManager::ParamFileExport::file_t::~file_t: o = " << path_;
    } catch (...) {
        // A destructor cannot report a log failure.
    }
}

bool ParamManager::ParamFileExport::file_t::write() const {
    if (fileops::exists(path_) && !fileops::is_file(path_)) {
        LogLine(0) << "ERROR: can't rewrite non-regular file " << path_;
        return false;
    }
    try {
        if (path_.empty()) throw error();
        // The answers include passwords: no one but Administrators and SYSTEM may read them.
        writePrivateFileAtomically(path_, content_);
        return true;
    } catch (const error& failure) {
        LogLine(0) << "ERROR:" << (messageFormat("err_file_create") % path_);
        if (!failure.text().empty()) LogLine(2) << failure.text();
        return false;
    }
}

void ParamManager::ParamFileExport::visit(const ParamPtr& param) {
    if (param->isUnset()) return;
    const ZoComponent* owner = param->getComponents().front();
    const std::string product = owner->getProductId();
    auto entry = std::find_if(files_.begin(), files_.end(),
                              [&](const std::shared_ptr<file_t>& file) { return file->getProductId() == product; });
    if (entry == files_.end())
        entry = files_.insert(files_.end(), std::make_shared<file_t>(product, owner->getBuild()->getParametersFile()));
    const std::string quoted = quoteCString(param->getValue());
    LogLine(3) << "DEBUG: export to file param " << param->getId() << "="
               << (hidden(*param, param->getValue()) ? std::string(kMaskedValue) : quoted);
    LogLine(3) << " file " << (*entry)->getPath();
    (*entry)->addLine(param->getId() + "=" + quoted);
}

std::vector<std::string> ParamManager::ParamFileExport::writeFiles() const {
    std::vector<std::string> written;
    for (const auto& file : files_)
        if (file->write()) written.push_back(file->getPath());
    return written;
}

std::vector<std::string> ParamManager::ParamFileExport::getFiles() const {
    std::vector<std::string> paths;
    for (const auto& file : files_) paths.push_back(file->getPath());
    return paths;
}

void ParamManager::exportToFiles() {
    ParamFileExport exporter;
    accept(exporter, nullptr, true);
    // Every file written by any export of this manager is removed when it ends; a path that
    // names something else is never touched.
    for (const std::string& path : exporter.writeFiles())
        if (std::find(exportedFiles_.begin(), exportedFiles_.end(), path) == exportedFiles_.end())
            exportedFiles_.push_back(path);
}
