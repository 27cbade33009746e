// The texts of one language as data: per group (console, web, errors) a table of key/text pairs
// in ascending key order. The tables are generated at build time from the UTF-8 text files
// messages/texts/<code>/{console,web,errors}.txt by messages/generate_texts.py.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The catalogue's map: message key to text, both UTF-8 byte strings. Both are views of the
// generated tables, which live as long as the program: a catalogue copies none of its thousand
// texts.
using TextMap = std::map<std::string_view, std::string_view, std::less<>>;

// One assignment of a loader: the text stored under the key. Keys are ASCII, texts UTF-8.
struct MessageText {
    std::string_view key;
    std::string_view text;
};

// A generated table of assignments, in file order. Its entries are places in one block of the
// language's texts rather than pointers: a table of pointers is rewritten by the dynamic loader at
// every start (the tables of all languages are some 300 KB), places are read only where used.
class MessageTable {
public:
    // Where an entry's key and text lie in the block.
    struct Entry {
        std::uint32_t keyAt;
        std::uint32_t keySize;
        std::uint32_t textAt;
        std::uint32_t textSize;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MessageText;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MessageText;

        Iterator() = default;
        Iterator(const char* block, const Entry* entry) : block_(block), entry_(entry) {}
        MessageText operator*() const { return textOf(block_, *entry_); }
        Iterator& operator++() {
            ++entry_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++entry_;
            return before;
        }
        bool operator==(const Iterator& other) const { return entry_ == other.entry_; }

    private:
        const char* block_ = nullptr;
        const Entry* entry_ = nullptr;
    };

    // The empty table.
    constexpr MessageTable() = default;
    // The entries `entries`, whose places lie in `block`.
    constexpr MessageTable(const char* block, std::span<const Entry> entries) : block_(block), entries_(entries) {}

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The assignment at `index` (< size()).
    MessageText operator[](std::size_t index) const { return textOf(block_, entries_[index]); }
    Iterator begin() const { return Iterator(block_, entries_.data()); }
    Iterator end() const { return Iterator(block_, entries_.data() + entries_.size()); }

private:
    static MessageText textOf(const char* block, const Entry& entry) {
        return {std::string_view(block + entry.keyAt, entry.keySize),
                std::string_view(block + entry.textAt, entry.textSize)};
    }

    const char* block_ = nullptr;
    std::span<const Entry> entries_;
};

// The three tables of a language, assigned in this order, each with the loader that assigns it
// (Messages::loadConsoleTexts_<code> and so on). A table whose text file is absent is empty and
// assigns nothing, so the English texts stay for that group.
struct LanguageTexts {
    using Loader = void (*)(TextMap&);

    MessageTable console;
    MessageTable web;
    MessageTable errors;
    Loader loadConsoleTexts;
    Loader loadWebTexts;
    Loader loadErrorTexts;
};

// The tables of each language. English holds every key of the system: "err_rc_param" stands in
// its console and its error table, and the error table, loaded last, decides its text.
LanguageTexts texts_en_US();
LanguageTexts texts_de_DE();
LanguageTexts texts_es_ES();
LanguageTexts texts_fr_FR();
LanguageTexts texts_it_IT();
LanguageTexts texts_ja_JP();
LanguageTexts texts_nl_NL();
LanguageTexts texts_ru_RU();
LanguageTexts texts_zh_CN();
LanguageTexts texts_zh_TW();
LanguageTexts texts_pl_PL();
LanguageTexts texts_pt_BR();
LanguageTexts texts_ko_KR();
