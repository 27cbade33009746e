// The version library over real PE images: the VS_VERSIONINFO resource is found through the
// image's resource directory (type 16, its first name, its first language) and handed out as
// Windows does. Because wide text is 32-bit here, the block GetFileVersionInfoW fills carries,
// after the resource itself, a widened copy of every text value for VerQueryValueW to return.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/win_system.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace {

// Reads an executable, digs out its version resource and serves single values from it. The two
// file calls both run blockOfFile, which parses the image, copies the resource bytes and appends
// the widened texts, so the size call does the same work as the fetch that follows. VerQueryValueW
// has no state beyond the caller's buffer: it walks the raw nodes again and, for a text, looks up
// the copy by the node's offset. Parsing failures travel as VersionFailure and become a last-error
// code in reported.
const DWORD kResourceTypeVersion = 16;
const DWORD kTextIndexMarker = 0x5854575A;  // "ZWTX": the widened texts follow
const unsigned kMaxImageBytes = 256u * 1024u * 1024u;

// A failure with the Win32 code the version calls report.
struct VersionFailure {
    DWORD code;
};

// Bounds-checked little-endian reads; running past the end is a malformed image.
class ByteView {
public:
    // The view does not own the bytes, so the buffer must outlive it; failureCode lets the same
    // reads report a bad image or a bad resource.
    ByteView(const BYTE* data, size_t size, DWORD failureCode) : data_(data), size_(size), failure_(failureCode) {}

    size_t size() const { return size_; }
    const BYTE* at(size_t offset, size_t length) const {
        // Compared in two steps because offset + length could wrap. With size 10, offset 8 and
        // length 4, the remaining 2 bytes are too few and it throws.
        if (offset > size_ || length > size_ - offset) throw VersionFailure{failure_};
        return data_ + offset;
    }
    WORD word(size_t offset) const {
        const BYTE* p = at(offset, 2);
        return static_cast<WORD>(p[0] | (p[1] << 8));
    }
    DWORD dword(size_t offset) const {
        const BYTE* p = at(offset, 4);
        // Each byte is widened before the shift, since a high byte of 0x80 or more shifted by 24
        // would not fit a signed int. Going byte by byte also allows unaligned offsets.
        return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
               (static_cast<DWORD>(p[3]) << 24);
    }

private:
    const BYTE* data_;
    size_t size_;
    DWORD failure_;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
size_t align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// --- The PE image ------------------------------------------------------------------------------

struct Section {
    DWORD virtualAddress;
    DWORD virtualSize;
    DWORD rawSize;
    DWORD rawOffset;
};

// Parses the headers in the constructor and keeps just the resource address and the section table.
// It holds a view of the caller's vector, which must stay alive and unchanged while the object is
// used; versionResource returns a copy that does not depend on it.
class PeImage {
public:
    explicit PeImage(const std::vector<BYTE>& bytes) : view_(bytes.data(), bytes.size(), ERROR_BAD_EXE_FORMAT) {
        if (bytes.size() < 0x40 || view_.word(0) != 0x5A4D) throw VersionFailure{ERROR_BAD_EXE_FORMAT};
        size_t pe = view_.dword(0x3C);
        if (view_.dword(pe) != 0x00004550) throw VersionFailure{ERROR_BAD_EXE_FORMAT};
        size_t coff = pe + 4;
        WORD sectionCount = view_.word(coff + 2);
        WORD optionalSize = view_.word(coff + 16);
        size_t optional = coff + 20;
        WORD magic = view_.word(optional);
        if (magic != 0x10B && magic != 0x20B) throw VersionFailure{ERROR_BAD_EXE_FORMAT};
        // The 64-bit optional header has wider fields, so its directory count sits 16 bytes later
        // than in the 32-bit one.
        size_t directoryCountAt = optional + (magic == 0x10B ? 92 : 108);
        size_t directories = directoryCountAt + 4;
        // The resource directory is entry 2, so the count must exceed 2 and the entry must end
        // inside the declared optional header. Otherwise the address stays 0, which
        // versionResource reports as a missing resource type.
        if (view_.dword(directoryCountAt) > 2 && directories + 3 * 8 <= optional + optionalSize) {
            resourceRva_ = view_.dword(directories + 2 * 8);
        }
        // The section table follows the optional header at its declared size, which varies with
        // the number of directories.
        size_t table = optional + optionalSize;
        for (WORD i = 0; i < sectionCount; ++i) {
            size_t entry = table + 40u * i;
            sections_.push_back(
                {view_.dword(entry + 12), view_.dword(entry + 8), view_.dword(entry + 16), view_.dword(entry + 20)});
        }
    }

    // The bytes of the first version resource.
    std::vector<BYTE> versionResource() const {
        if (resourceRva_ == 0) throw VersionFailure{ERROR_RESOURCE_TYPE_NOT_FOUND};
        size_t root = fileOffset(resourceRva_);
        // Offsets inside the resource tree count from its root, not from the directory holding
        // them, so root is added at each level after the high bit is masked off.
        auto types = findEntry(root, root, kResourceTypeVersion);
        if (!types || !isDirectory(*types)) throw VersionFailure{ERROR_RESOURCE_TYPE_NOT_FOUND};
        auto names = findEntry(root, root + (*types & 0x7FFFFFFF), std::nullopt);
        if (!names || !isDirectory(*names)) throw VersionFailure{ERROR_RESOURCE_DATA_NOT_FOUND};
        auto languages = findEntry(root, root + (*names & 0x7FFFFFFF), std::nullopt);
        // The third level must be a leaf; a further subdirectory here is refused.
        if (!languages || isDirectory(*languages)) throw VersionFailure{ERROR_RESOURCE_DATA_NOT_FOUND};
        size_t dataEntry = root + *languages;
        DWORD dataRva = view_.dword(dataEntry);
        DWORD dataSize = view_.dword(dataEntry + 4);
        // Unlike the tree offsets, the data entry holds an image address, so it has to be mapped
        // through the sections. The length is then checked against the end of the file.
        const BYTE* data = view_.at(fileOffset(dataRva), dataSize);
        return std::vector<BYTE>(data, data + dataSize);
    }

private:
    static bool isDirectory(DWORD offsetToData) { return (offsetToData & 0x80000000u) != 0; }

    // The OffsetToData of the entry with the numeric id, or of the first entry when no id is
    // wanted; empty when the directory has no such entry.
    std::optional<DWORD> findEntry(size_t root, size_t directory, std::optional<DWORD> id) const {
        // Entries with names and entries with ids are counted separately but stored in one run,
        // names first.
        size_t count = size_t{view_.word(directory + 12)} + view_.word(directory + 14);
        for (size_t i = 0; i < count; ++i) {
            size_t entry = directory + 16 + 8 * i;
            DWORD name = view_.dword(entry);
            bool named = (name & 0x80000000u) != 0;
            // A name with the high bit set is an offset to a string, so it must not be compared
            // with a numeric id.
            if (!id || (!named && name == *id)) return view_.dword(entry + 4);
        }
        return std::nullopt;
    }

    // Turns an image address into a file position. With a section at address 0x3000 and raw offset
    // 0x1800, address 0x3120 is 0x120 inside it and gives 0x1920.
    size_t fileOffset(DWORD rva) const {
        for (const auto& section : sections_) {
            DWORD span = std::max(section.virtualSize, section.rawSize);
            // Subtracting after the first comparison avoids the overflow that virtualAddress +
            // span could cause.
            if (rva >= section.virtualAddress && rva - section.virtualAddress < span) {
                DWORD inside = rva - section.virtualAddress;
                // Addresses past the raw data exist in memory but have no bytes in the file, so
                // they end in the failure below.
                if (inside >= section.rawSize) break;
                return size_t{section.rawOffset} + inside;
            }
        }
        throw VersionFailure{ERROR_BAD_EXE_FORMAT};
    }

    ByteView view_;
    DWORD resourceRva_ = 0;
    std::vector<Section> sections_;
};

// --- The version block -------------------------------------------------------------------------

// One node of the VS_VERSIONINFO tree: length, value length, type (1 text), key, value, children.
struct VersionNode {
    // Offsets count from the start of the block. The node's offset also serves as the key that
    // ties it to its widened text.
    size_t offset;
    size_t end;
    WORD valueLength;
    WORD type;
    std::wstring key;
    size_t valueOffset;
    size_t childrenOffset;
};

// Reads up to a NUL or the limit and sets next just past what was consumed, terminator included. A
// lone odd byte before the limit is left unread.
std::wstring readUtf16(const ByteView& view, size_t offset, size_t limit, size_t& next) {
    std::wstring text;
    size_t at = offset;
    while (at + 2 <= limit) {
        WORD unit = view.word(at);
        at += 2;
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && at + 2 <= limit) {
            WORD low = view.word(at);
            if (low >= 0xDC00 && low < 0xE000) {
                at += 2;
                // A surrogate pair becomes one 32-bit character: D83D DE00 gives 0x10000 + 0xF400
                // + 0x200 = 0x1F600. An unpaired surrogate falls through and is kept as it is.
                text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    next = at;
    return text;
}

VersionNode readNode(const ByteView& view, size_t offset, size_t limit) {
    VersionNode node;
    node.offset = offset;
    WORD length = view.word(offset);
    node.valueLength = view.word(offset + 2);
    node.type = view.word(offset + 4);
    // A node must cover its own three header words and stay inside its parent. The minimum of 6
    // also guarantees that childrenOf moves forward.
    if (length < 6 || offset + length > limit) throw VersionFailure{ERROR_RESOURCE_DATA_NOT_FOUND};
    node.end = offset + length;
    size_t afterKey = 0;
    node.key = readUtf16(view, offset + 6, node.end, afterKey);
    // Key and value are padded to four bytes, and the clamp keeps a node without a value from
    // pointing past its end. For the root, 6 header bytes and the 32-byte key end at 38, so the
    // value starts at 40.
    node.valueOffset = std::min(align4(afterKey), node.end);
    // Text lengths count 16-bit units, binary lengths count bytes. A text length written in bytes
    // is doubled here, and the clamp below stops it at the node's end.
    size_t valueBytes = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
    node.childrenOffset = std::min(align4(node.valueOffset + valueBytes), node.end);
    return node;
}

std::vector<VersionNode> childrenOf(const ByteView& view, const VersionNode& node) {
    std::vector<VersionNode> children;
    // Fewer than 6 bytes left cannot hold a header and count as padding; a longer malformed
    // remainder makes readNode throw.
    for (size_t at = node.childrenOffset; at + 6 <= node.end;) {
        VersionNode child = readNode(view, at, node.end);
        children.push_back(child);
        at = align4(child.end);
    }
    return children;
}

// A text value as wide text; some writers count its length in bytes, so it ends at its NUL.
std::wstring textValue(const ByteView& view, const VersionNode& node) {
    size_t ignored = 0;
    return readUtf16(view, node.valueOffset, node.end, ignored);
}

// Walks the tree depth first, parent before children. Texts of length 0 get no entry, which
// matches VerQueryValueW refusing them before it looks for a copy.
void collectTexts(const ByteView& view, const VersionNode& node, std::vector<std::pair<size_t, std::wstring>>& texts) {
    if (node.type == 1 && node.valueLength > 0) texts.emplace_back(node.offset, textValue(view, node));
    for (const auto& child : childrenOf(view, node)) collectTexts(view, child, texts);
}

void appendDword(std::vector<BYTE>& block, DWORD value) {
    BYTE bytes[4];
    std::memcpy(bytes, &value, 4);
    block.insert(block.end(), bytes, bytes + 4);
}

// The resource, padded, then the index of widened texts (node offset, text offset, characters
// with the terminator) and the texts.
std::vector<BYTE> versionBlock(const std::vector<BYTE>& resource) {
    ByteView view(resource.data(), resource.size(), ERROR_RESOURCE_DATA_NOT_FOUND);
    VersionNode root = readNode(view, 0, resource.size());
    if (root.key != L"VS_VERSION_INFO") throw VersionFailure{ERROR_RESOURCE_DATA_NOT_FOUND};
    std::vector<std::pair<size_t, std::wstring>> texts;
    collectTexts(view, root, texts);

    // Cut at the root's own length, not at the resource size, because VerQueryValueW knows just
    // that length and expects the index at its next multiple of four.
    std::vector<BYTE> block(resource.begin(), resource.begin() + static_cast<long>(root.end));
    block.resize(align4(block.size()), 0);
    appendDword(block, kTextIndexMarker);
    appendDword(block, static_cast<DWORD>(texts.size()));
    // Texts start after the 12-byte index entries. A 418-byte root is padded to 420, the marker
    // and count bring it to 428, and two entries put the first text at 452.
    size_t textOffset = block.size() + texts.size() * 12;
    for (const auto& [node, text] : texts) {
        appendDword(block, static_cast<DWORD>(node));
        appendDword(block, static_cast<DWORD>(textOffset));
        appendDword(block, static_cast<DWORD>(text.size() + 1));
        textOffset += (text.size() + 1) * sizeof(wchar_t);
    }
    for (const auto& entry : texts) {
        const std::wstring& text = entry.second;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        // The loop must keep the order used for the index, since the offsets there were added up
        // from these same lengths.
        block.insert(block.end(), bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    }
    return block;
}

std::vector<BYTE> blockOfFile(LPCWSTR fileName) {
    if (fileName == nullptr || *fileName == L'\0') throw VersionFailure{ERROR_INVALID_PARAMETER};
    auto host = machine::hostPath(std::wstring(fileName));
    std::error_code error;
    if (!std::filesystem::is_regular_file(host, error)) {
        // Something that exists but is no regular file, such as a directory, is reported as access
        // denied.
        throw VersionFailure{std::filesystem::exists(host, error) ? DWORD{ERROR_ACCESS_DENIED}
                                                                  : platform::missingPathError(host)};
    }
    // On failure file_size returns the largest possible value, so that case is refused here as
    // well.
    if (std::filesystem::file_size(host, error) > kMaxImageBytes) throw VersionFailure{ERROR_BAD_EXE_FORMAT};
    std::ifstream in(host, std::ios::binary);
    if (!in) throw VersionFailure{ERROR_ACCESS_DENIED};
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return versionBlock(PeImage(bytes).versionResource());
}

template <class Result, class Body>
Result reported(Result failure, Body&& body) {
    try {
        return body();
    } catch (const VersionFailure& versionFailure) {
        // Exceptions stop here, so none leaves through the WINAPI functions that wrap their work
        // in this template.
        SetLastError(versionFailure.code);
        return failure;
    } catch (...) {
        SetLastError(platform::codeOfCurrentException());
        return failure;
    }
}

std::vector<std::wstring> pathParts(const std::wstring& subBlock) {
    std::vector<std::wstring> parts;
    std::wstring part;
    // The added backslash flushes the last part. Empty parts are dropped, so a lone "\" yields no
    // parts and selects the root, while "\StringFileInfo\040904B0" yields two.
    for (wchar_t c : subBlock + L"\\") {
        if (c == L'\\' || c == L'/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Where the widened copy of a text node lies in the block; false when it has none.
bool widenedText(const BYTE* block, size_t rawEnd, size_t nodeOffset, LPVOID* buffer, PUINT length) {
    DWORD marker, count;
    std::memcpy(&marker, block + rawEnd, 4);
    std::memcpy(&count, block + rawEnd + 4, 4);
    if (marker != kTextIndexMarker) return false;
    for (DWORD i = 0; i < count; ++i) {
        DWORD entry[3];
        // Copied out because the caller's buffer need not be aligned for DWORD access.
        std::memcpy(entry, block + rawEnd + 8 + 12 * i, sizeof entry);
        if (entry[0] == nodeOffset) {
            *buffer = const_cast<BYTE*>(block + entry[1]);
            *length = entry[2];
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle != nullptr) *handle = 0;
    return reported<DWORD>(0, [&] {
        // The size includes the index and the widened texts, so it is larger than the resource
        // itself.
        DWORD size = static_cast<DWORD>(blockOfFile(fileName).size());
        SetLastError(ERROR_SUCCESS);
        return size;
    });
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (data == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    return reported<BOOL>(FALSE, [&]() -> BOOL {
        std::vector<BYTE> block = blockOfFile(fileName);
        // A short buffer is left untouched rather than filled in part, as the index lies behind
        // the resource.
        if (size < block.size()) return platform::fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(data, block.data(), block.size());
        return TRUE;
    });
}

// Expects a block filled by GetFileVersionInfoW. The returned pointers lead into that block and
// are valid as long as it is.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) return FALSE;
    const BYTE* bytes = static_cast<const BYTE*>(block);
    WORD rootLength;
    std::memcpy(&rootLength, bytes, 2);
    // Limiting the view to the root's length keeps the walk out of the appended index and texts.
    ByteView view(bytes, rootLength, ERROR_RESOURCE_DATA_NOT_FOUND);
    return reported<BOOL>(FALSE, [&]() -> BOOL {
        VersionNode node = readNode(view, 0, rootLength);
        for (const auto& part : pathParts(subBlock)) {
            bool found = false;
            for (const auto& child : childrenOf(view, node)) {
                // Keys compare without case, and the first matching child wins.
                if (platform::equalsNoCase(child.key, part)) {
                    node = child;
                    found = true;
                    break;
                }
            }
            if (!found) return platform::fail(FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND);
        }
        if (node.valueLength == 0) return platform::fail(FALSE, ERROR_RESOURCE_DATA_NOT_FOUND);
        if (node.type == 1) return widenedText(bytes, align4(rootLength), node.offset, buffer, length);
        // Binary values are returned in place, so one that claims to run past its node is refused
        // first.
        if (node.valueOffset + node.valueLength > node.end) return platform::fail(FALSE, ERROR_RESOURCE_DATA_NOT_FOUND);
        *buffer = const_cast<BYTE*>(bytes + node.valueOffset);
        *length = node.valueLength;
        return TRUE;
    });
}
