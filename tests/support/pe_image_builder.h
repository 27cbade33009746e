// Builds small PE images with a version resource, byte by byte, for the tests of the version
// library and of its readers. Header-only: the platform and the system tests both use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_pe {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void put32(Bytes& bytes, size_t at, uint32_t value) {
    put16(bytes, at, static_cast<uint16_t>(value));
    put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

inline void pad4(Bytes& bytes) {
    while (bytes.size() % 4) bytes.push_back(0);
}

// UTF-16LE with the terminating NUL, surrogate pairs for code points beyond U+FFFF.
inline Bytes utf16(const std::wstring& text) {
    Bytes bytes;
    auto unit = [&](uint32_t u) {
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (wchar_t c : text) {
        auto code = static_cast<char32_t>(c);
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    unit(0);
    return bytes;
}

// One node of a VS_VERSIONINFO tree.
struct Node {
    std::wstring key;
    Bytes value;  // binary value, or the UTF-16 text when `text`
    bool text = false;
    std::vector<Node> children;
};

inline Node textNode(const std::wstring& key, const std::wstring& value) { return Node{key, utf16(value), true, {}}; }

inline Bytes serialize(const Node& node) {
    Bytes bytes(6, 0);
    Bytes key = utf16(node.key);
    bytes.insert(bytes.end(), key.begin(), key.end());
    pad4(bytes);
    bytes.insert(bytes.end(), node.value.begin(), node.value.end());
    for (const auto& child : node.children) {
        pad4(bytes);
        Bytes serialized = serialize(child);
        bytes.insert(bytes.end(), serialized.begin(), serialized.end());
    }
    put16(bytes, 0, static_cast<uint16_t>(bytes.size()));
    put16(bytes, 2, static_cast<uint16_t>(node.text ? node.value.size() / 2 : node.value.size()));
    put16(bytes, 4, node.text ? 1 : 0);
    return bytes;
}

// VS_FIXEDFILEINFO with the file version a.b.c.d and the product version given.
inline Bytes fixedFileInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    Bytes bytes(52, 0);
    put32(bytes, 0, 0xFEEF04BD);
    put32(bytes, 4, 0x00010000);
    put32(bytes, 8, (uint32_t{a} << 16) | b);
    put32(bytes, 12, (uint32_t{c} << 16) | d);
    put32(bytes, 16, (uint32_t{a} << 16) | b);
    put32(bytes, 20, (uint32_t{c} << 16) | d);
    put32(bytes, 36, 0x00040004);  // VOS_NT_WINDOWS32
    put32(bytes, 40, 1);           // VFT_APP
    return bytes;
}

// A version resource with the fixed part, the strings of table 040904b0 and one translation.
inline Bytes versionResource(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                             const std::vector<std::pair<std::wstring, std::wstring>>& strings = {}) {
    Node table{L"040904b0", {}, true, {}};
    for (const auto& [name, value] : strings) table.children.push_back(textNode(name, value));
    Node stringFileInfo{L"StringFileInfo", {}, true, {table}};
    Bytes translation;
    put16(translation, 0, 0x0409);
    put16(translation, 2, 0x04B0);
    Node varFileInfo{L"VarFileInfo", {}, true, {Node{L"Translation", translation, false, {}}}};
    Node root{L"VS_VERSION_INFO", fixedFileInfo(a, b, c, d), false, {stringFileInfo, varFileInfo}};
    return serialize(root);
}

// A PE image (PE32+ when `wide`, else PE32) with one ".rsrc" section holding a resource
// directory of type 16, name 1, language 0x409 whose data is `resource`. Without a resource
// the image has no resource directory at all.
inline Bytes peImage(const Bytes& resource, bool wide = true) {
    const uint32_t sectionRva = 0x1000;
    const uint32_t sectionFileOffset = 0x200;
    const uint16_t optionalSize = wide ? 240 : 224;
    Bytes image(0x40, 0);
    put16(image, 0, 0x5A4D);  // "MZ"
    put32(image, 0x3C, 0x40);
    put32(image, 0x40, 0x00004550);  // "PE\0\0"
    const size_t coff = 0x44;
    put16(image, coff, wide ? 0x8664 : 0x014C);
    put16(image, coff + 2, 1);
    put16(image, coff + 16, optionalSize);
    put16(image, coff + 18, 0x0022);
    const size_t optional = coff + 20;
    put16(image, optional, wide ? 0x20B : 0x10B);
    const size_t directoryCount = optional + (wide ? 108 : 92);
    put32(image, directoryCount, 16);

    Bytes section;
    if (!resource.empty()) {
        put32(section, 0, 0);    // root directory: characteristics, time, version
        put16(section, 14, 1);   // one id entry
        put32(section, 16, 16);  // type 16: version
        put32(section, 20, 0x80000000u | 0x18);
        put16(section, 0x18 + 14, 1);
        put32(section, 0x18 + 16, 1);  // name 1
        put32(section, 0x18 + 20, 0x80000000u | 0x30);
        put16(section, 0x30 + 14, 1);
        put32(section, 0x30 + 16, 0x409);  // language
        put32(section, 0x30 + 20, 0x48);   // data entry
        put32(section, 0x48, sectionRva + 0x58);
        put32(section, 0x4C, static_cast<uint32_t>(resource.size()));
        section.resize(0x58, 0);
        section.insert(section.end(), resource.begin(), resource.end());
        put32(image, directoryCount + 4 + 2 * 8, sectionRva);
        put32(image, directoryCount + 4 + 2 * 8 + 4, static_cast<uint32_t>(section.size()));
    }
    while (section.size() % 0x200) section.push_back(0);
    if (section.empty()) section.resize(0x200, 0);

    const size_t header = optional + optionalSize;
    image.resize(header + 40, 0);
    std::memcpy(&image[header], ".rsrc\0\0\0", 8);
    put32(image, header + 8, static_cast<uint32_t>(section.size()));
    put32(image, header + 12, sectionRva);
    put32(image, header + 16, static_cast<uint32_t>(section.size()));
    put32(image, header + 20, sectionFileOffset);
    image.resize(sectionFileOffset, 0);
    image.insert(image.end(), section.begin(), section.end());
    return image;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_pe
