/*
 * Finds a carried file by comparing names exactly, one after another.
 */
#include "installer/web/pages/webui_files.h"

std::optional<std::string_view> webUiFile(const std::string& name) {
    for (const WebUiFile& file : webUiFiles())
        if (file.name == name) return file.bytes;
    return std::nullopt;
}
