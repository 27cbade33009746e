// The files of webui/ the program carries (page templates, style sheet, images, page scripts),
// put into it at build time by webui/embed_files.py.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct WebUiFile {
    std::string_view name;   // the path under webui/: "templates/login.html", "static/css/style.css"
    std::string_view bytes;
};

// Every carried file, by name in byte order.
std::span<const WebUiFile> webUiFiles();

// The bytes of the file `name`; nothing when the program does not carry it.
std::optional<std::string_view> webUiFile(const std::string& name);
