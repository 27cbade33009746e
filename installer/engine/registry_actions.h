// The package actions that write a registry value: "write-registry-string" (REG_SZ) and
// "write-registry-dword" (REG_DWORD), under HKLM or HKCU, in the view the action asks for.
#pragma once

#include <cstdint>
#include <string>

#include "installer/engine/package_action.h"
#include "system/registry.h"

// The part both kinds share: where the value goes and what it holds.
class Action_WriteRegistry : public BaseAction {
public:
    // Creates the expanded key when it is missing and writes the value under the expanded name;
    // 0 on success. A key that cannot be created or a value that cannot be written raises the
    // registry functions' exception.
    std::int32_t Perform() override;

protected:
    // "root" (exactly "HKLM" or "HKCU"; any other raises the internal-class `error` naming it and
    // the element's position), "context" ("system" and "x64": the 64-bit view, "x86": the
    // 32-bit view, else the process's default), "key", "value-name", "value-data".
    void loadOwn(const tinybind::Element& element) override;

    // Writes the expanded data under `name` into the open key.
    virtual void write(registry& key, const std::wstring& name, const std::string& data) const = 0;
    // "WriteRegistryString" or "WriteRegistryDWORD".
    virtual const char* kind() const = 0;

private:
    HKEY root_ = nullptr;
    RegistryView view_ = RegistryView::processDefault;
    std::string key_;
    std::string valueName_;
    std::string valueData_;
};

class Action_WriteRegistryString : public Action_WriteRegistry {
protected:
    void write(registry& key, const std::wstring& name, const std::string& data) const override;
    const char* kind() const override { return "WriteRegistryString"; }
};

class Action_WriteRegistryDWORD : public Action_WriteRegistry {
protected:
    // The decimal integer at the start of the data, as 32 bits ("-1" writes 0xFFFFFFFF); data
    // that does not start with one writes 0.
    void write(registry& key, const std::wstring& name, const std::string& data) const override;
    const char* kind() const override { return "WriteRegistryDWORD"; }
};
