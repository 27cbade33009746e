/*
 * Checks the hive text format from both sides: text is parsed into trees of keys, and trees are
 * written back as text. Most tests compare trees through describe(), which prints names, types and
 * data bytes in stored order, so a change of order counts as a difference too. Several tests read
 * the same text along two routes, afresh and over an earlier tree or by appended lines, and demand
 * equal results. The rest cover malformed input, deep trees on a small stack, the moving of values
 * between keys, and look-up by name.
 */
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/win_registry.h"

namespace {

using regstore::Hive;
using regstore::Key;

// The bytes keep the machine's own order, so on a little-endian machine 9 becomes 9,0,0,0, the
// form in which the expected trees below spell it.
std::vector<BYTE> dword(DWORD number) {
    std::vector<BYTE> data(sizeof number);
    std::memcpy(data.data(), &number, sizeof number);
    return data;
}

// The tree from its values and subkeys alone, without the lines a key keeps of them.
std::string describe(const Key& key, const std::string& path = "") {
    std::string out = "[" + path + "]";
    for (const regstore::Value& value : key.values()) {
        // Wide characters are narrowed one by one, which is faithful only for ASCII names. The
        // type is printed as its number, so REG_DWORD shows as 4.
        out += " " + std::string(value.name.begin(), value.name.end()) + ":" + std::to_string(value.type) + ":";
        for (BYTE b : value.data) out += std::to_string(b) + ",";
    }
    out += "\n";
    // Subkeys follow in stored order, each under its full path. A tree with a root and one key A
    // gives "[]" and then "[\A]".
    for (const auto& subkey : key.subkeys)
        out += describe(*subkey, path + "\\" + std::string(subkey->name.begin(), subkey->name.end()));
    return out;
}

// A comment line and an empty section for the root, put before the sections of a test's own text.
const std::string kHead = "; hive\n\n[]\n\n";

// Both texts are whole hives. The second is read with the tree of the first at hand, and the
// result must not show that the first ever existed.
struct Reread {
    const char* what;
    std::string before;
    std::string after;
};

TEST(HiveText, ReadingAgainOverTheEarlierTreeGivesWhatReadingAfreshGives) {
    std::string many;
    // Twelve values, n0 to n11, give a longer run of new lines than the cases that append a single
    // value.
    for (int i = 0; i < 12; ++i) many += "\"n" + std::to_string(i) + "\"=REG_DWORD:" + std::to_string(i) + "\n";
    const std::string a = "[A]\n\"v1\"=REG_DWORD:1\n\"v2\"=REG_SZ:\"two\"\n";
    const std::string b = "[A\\B]\n\"w\"=REG_DWORD:7\n";
    const std::vector<Reread> cases = {
        {"unchanged", kHead + a + "\n" + b, kHead + a + "\n" + b},
        {"a value appended", kHead + a + "\n" + b, kHead + a + "\"v3\"=REG_DWORD:3\n\n" + b},
        {"many values appended", kHead + a, kHead + a + many},
        {"a value changed at the same size", kHead + a, kHead + "[A]\n\"v1\"=REG_DWORD:9\n\"v2\"=REG_SZ:\"two\"\n"},
        {"a value removed", kHead + a + "\n" + b, kHead + "[A]\n\"v2\"=REG_SZ:\"two\"\n\n" + b},
        {"the last value removed", kHead + a, kHead + "[A]\n\"v1\"=REG_DWORD:1\n"},
        {"a key removed", kHead + a + "\n" + b, kHead + a},
        {"a key added before", kHead + b, kHead + a + "\n" + b},
        {"values before the first key", kHead + a, "\"top\"=REG_DWORD:5\n" + kHead + a},
        {"a key listed twice", kHead + a + "\n" + b, kHead + a + "\n" + b + "\n[a]\n\"v3\"=REG_DWORD:3\n"},
        {"line ends of two characters", kHead + a,
         "[A]\r\n\"v1\"=REG_DWORD:1\r\n\"v2\"=REG_SZ:\"two\"\r\n\"x\"=REG_DWORD:1\r\n"},
        {"a comment among the values", kHead + a, kHead + a + "; note\n\"v3\"=REG_DWORD:3\n"},
        {"blank lines after a key", kHead + a, kHead + a + "\n\n\n"},
    };
    for (const Reread& change : cases) {
        const auto earlier = regstore::parseHive(change.before);
        // The earlier tree is lent as a plain pointer and must outlive the call. It is not looked
        // at afterwards, so this test promises nothing about the state it is left in.
        const auto reread = regstore::parseHive(change.after, earlier.get());
        const auto fresh = regstore::parseHive(change.after);
        EXPECT_EQ(describe(*fresh), describe(*reread)) << change.what;
        // describe() ignores the text a key keeps of its values. Writing both trees out also
        // catches kept lines that no longer match the values.
        EXPECT_EQ(regstore::formatHive(*fresh, Hive::LocalMachine), regstore::formatHive(*reread, Hive::LocalMachine))
            << change.what;
    }
}

TEST(HiveText, AValueListedTwiceIsRefusedAlsoWhenOnlyTheNewLinesAreRead) {
    const std::string before = "[A]\n\"v\"=REG_DWORD:1\n";
    std::string many;
    for (int i = 0; i < 12; ++i) many += "\"n" + std::to_string(i) + "\"=REG_DWORD:1\n";
    // Names differing only in case are one name. The repeated value comes directly after the
    // earlier one, then after twelve others, and last as a pair that lies wholly within the new
    // lines.
    for (const std::string& added : {std::string("\"V\"=REG_DWORD:2\n"), many + "\"V\"=REG_DWORD:2\n",
                                     std::string("\"w\"=REG_DWORD:2\n\"W\"=REG_DWORD:2\n")}) {
        // Parsed anew for each text, so nothing a refused reading did to the tree carries over to
        // the next.
        const auto earlier = regstore::parseHive(before);
        EXPECT_THROW(regstore::parseHive(before + added, earlier.get()), regstore::HiveFormatError) << added;
        EXPECT_THROW(regstore::parseHive(before + added), regstore::HiveFormatError) << added;
    }
}

struct LaterLines {
    const char* what;
    std::string text;
    std::string tree;  // as describe() shows it
};

// A section may come again and is merged into its key, "name"=- removes a value, and -[path]
// removes a key with all below it. In the first case [a] with "V1" set to 9 changes v1 of A in
// place, keeping its spelling, while v3 goes to the end. A value removed and then set again loses
// its place: v1 ends up behind v2.
TEST(HiveText, LaterSectionsChangeTheKeysBeforeThem) {
    const std::string a = "[A]\n\"v1\"=REG_DWORD:1\n\"v2\"=REG_DWORD:2\n";
    const std::string b = "\n[A\\B]\n\"w\"=REG_DWORD:7\n";
    const std::vector<LaterLines> cases = {
        {"a value set again keeps its place", a + b + "\n[a]\n\"V1\"=REG_DWORD:9\n\"v3\"=REG_DWORD:3\n",
         "[]\n[\\A] v1:4:9,0,0,0, v2:4:2,0,0,0, v3:4:3,0,0,0,\n[\\A\\B] w:4:7,0,0,0,\n"},
        {"a value removed", a + b + "\n[A]\n\"v1\"=-\n", "[]\n[\\A] v2:4:2,0,0,0,\n[\\A\\B] w:4:7,0,0,0,\n"},
        {"an absent value removed", a + "\"v9\"=-\n", "[]\n[\\A] v1:4:1,0,0,0, v2:4:2,0,0,0,\n"},
        {"the default value removed", "[A]\n@=REG_DWORD:1\n\n[A]\n@=-\n", "[]\n[\\A]\n"},
        {"a key removed with its subkeys", a + b + "-[a]\n", "[]\n"},
        {"a key removed and made again", a + b + "-[A]\n\n[A]\n\"n\"=REG_DWORD:5\n", "[]\n[\\A] n:4:5,0,0,0,\n"},
        {"an absent key removed", a + "-[C\\D]\n", "[]\n[\\A] v1:4:1,0,0,0, v2:4:2,0,0,0,\n"},
        {"a value removed and set again", a + "\n[A]\n\"v1\"=-\n\n[A]\n\"v1\"=REG_DWORD:4\n",
         "[]\n[\\A] v2:4:2,0,0,0, v1:4:4,0,0,0,\n"},
    };
    for (const LaterLines& c : cases) {
        const auto tree = regstore::parseHive(kHead + c.text);
        EXPECT_EQ(describe(*tree), c.tree) << c.what;
        // Read again over the tree of the text without its last change, as a process does that
        // sees another one's append.
        const auto earlier = regstore::parseHive(kHead + a + b);
        // The earlier tree holds A and A\B in each case, even where the new text never mentions B.
        // The expected tree then lacks B, so keys of the earlier tree must not leak into the
        // result.
        EXPECT_EQ(describe(*regstore::parseHive(kHead + c.text, earlier.get())), c.tree) << c.what;
    }
}

// Within one section a name may appear once, whether it is set or removed, and in any case of
// letters. To remove and set the same value, a text needs a second section, as in the test before.
// A key removal opens no section, so a value line cannot follow it directly, and the root cannot
// be removed.
TEST(HiveText, ChangesThatCannotBeTheirOwnAreMalformed) {
    const std::string a = "[A]\n\"v\"=REG_DWORD:1\n";
    for (const std::string& later : {std::string("\n[A]\n\"w\"=REG_DWORD:1\n\"W\"=REG_DWORD:2\n"),
                                     std::string("\n[A]\n\"w\"=REG_DWORD:1\n\"w\"=-\n"),
                                     std::string("\n[A]\n\"w\"=-\n\"w\"=REG_DWORD:1\n"),
                                     std::string("\n[B]\n\"x\"=-\n\"x\"=REG_DWORD:1\n"),
                                     std::string("-[A]\n\"v\"=REG_DWORD:2\n"), std::string("-[]\n"),
                                     std::string("-A\n"), std::string("\"v\"=-1\n")}) {
        EXPECT_THROW(regstore::parseHive(a + later), regstore::HiveFormatError) << later;
    }
}

// Each change made to a tree and told to HiveChanges, whose lines, appended to the text of the
// tree before, read back as the tree after.
TEST(HiveText, TheLinesOfChangesReadBackAsTheChangedTree) {
    using Path = std::vector<std::wstring>;
    // Each step must do two things that agree: alter the tree, and report the same alteration to
    // the change set.
    struct Change {
        const char* what;
        std::function<void(Key&, regstore::HiveChanges&)> make;
    };
    const auto set = [](const Path& path, const std::wstring& name, DWORD number) {
        // Captures by value, because the path and name passed to `set` are temporaries that are
        // gone when the step runs.
        return [=](Key& root, regstore::HiveChanges& changes) {
            Key* key = &root;
            for (const std::wstring& part : path) key = &key->addSubkey(part);
            key->setValue(name, REG_DWORD, dword(number));
            // The value is looked up again after it is set, so the change set is given it as the
            // tree stores it. Setting "ONE" over "one" thus reports the name "one".
            changes.valueSet(path, *key->findValue(name));
        };
    };
    // The order matters, since each step works on the tree the steps before it left. The removals,
    // for instance, dereference keys that earlier steps made.
    const std::vector<Change> steps = {
        {"a key made", [](Key& root, regstore::HiveChanges& changes) {
             root.addSubkey(L"A").addSubkey(L"B");
             changes.keyMade({L"A", L"B"});
         }},
        {"a value set", set({L"A", L"B"}, L"one", 1)},
        {"another value of the same key", set({L"A", L"B"}, L"two", 2)},
        {"the first value set again, in another case", set({L"a", L"b"}, L"ONE", 11)},
        {"a value of another key", set({L"A"}, L"top", 3)},
        {"a value removed", [](Key& root, regstore::HiveChanges& changes) {
             root.find({L"A", L"B"})->removeValue(L"two");
             changes.valueRemoved({L"A", L"B"}, L"two");
         }},
        {"the removed value set again", set({L"A", L"B"}, L"two", 22)},
        {"a key removed", [](Key& root, regstore::HiveChanges& changes) {
             root.findSubkey(L"A")->removeSubkey(L"B");
             changes.keyRemoved({L"A", L"B"});
         }},
        {"a value after the removal", set({L"A"}, L"after", 4)},
        {"the removed key made again", set({L"A", L"B"}, L"back", 5)},
    };
    // One change set per step, as one process appends them, and all steps in one change set.
    for (const bool oneSet : {false, true}) {
        Key root;
        std::string text = regstore::formatHive(root, Hive::CurrentUser);
        // Another process reads only the lines appended since it read the text.
        regstore::SectionEnd end;
        // `end` takes note of where the reading stopped. It has to be handed to each later
        // parseMoreHive call together with the same tree.
        const std::unique_ptr<Key> reader = regstore::parseHive(text, nullptr, &end);
        std::optional<regstore::HiveChanges::OpenSection> open;
        regstore::HiveChanges all;
        for (const Change& step : steps) {
            // Starts from the section in which the lines before it ended, so these lines belong
            // directly after those and may not make sense elsewhere.
            regstore::HiveChanges changes(open);
            step.make(root, oneSet ? all : changes);
            // With one set for all steps there is nothing to compare until the loop is over, and
            // `changes` stays unused.
            if (oneSet) continue;
            text += changes.lines();
            open = changes.lastSection();
            EXPECT_EQ(describe(*regstore::parseHive(text)), describe(root)) << step.what;
            // The reader is given just the new lines, never the whole text, so a wrong `end` or a
            // lost section would show here while the full parse above still passes.
            regstore::parseMoreHive(changes.lines(), *reader, end);
            EXPECT_EQ(describe(*reader), describe(root)) << step.what << ", reading the appended lines";
        }
        if (oneSet) text += all.lines();
        EXPECT_EQ(describe(*regstore::parseHive(text)), describe(root)) << (oneSet ? "one change set" : "each step");
    }
}

TEST(HiveText, SavedTextFollowsEveryChangeOfTheValues) {
    Key root;
    Key& key = root.addSubkey(L"A");
    // Formats the tree anew at each call, so lines a key kept from before a change would show up
    // as a difference.
    const auto saved = [&] { return regstore::formatHive(root, Hive::CurrentUser); };
    const auto reread = [&] { return describe(*regstore::parseHive(saved())); };
    key.setValue(L"one", REG_DWORD, dword(1));
    key.setValue(L"two", REG_DWORD, dword(2));
    EXPECT_EQ(describe(root), reread());
    key.setValue(L"ONE", REG_DWORD, dword(11));
    EXPECT_EQ(describe(root), reread());
    // The value keeps the name it was first given, though it was set again as "ONE".
    EXPECT_NE(std::string::npos, saved().find("\"one\"=REG_DWORD:11\n"));
    key.removeValue(L"two");
    EXPECT_EQ(describe(root), reread());
    key.setValue(L"three", REG_DWORD, dword(3));
    EXPECT_EQ(describe(root), reread());
    key.clearValues();
    EXPECT_EQ(describe(root), reread());
    EXPECT_EQ(std::string::npos, saved().find("REG_DWORD"));
}

// Runs `work` on a thread whose stack of 64 KB holds no recursion of a few thousand levels.
void onSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create wants, so
    // `work` has to travel through the void pointer.
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)));
    // Waiting here keeps `work`, passed by address, alive for as long as the thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(HiveText, ATreeOfAnyDepthIsWrittenAndFreedWithoutRecursion) {
    const int levels = 3000;
    std::string text;
    // The root lives inside the lambda, so its destruction runs on the small stack as well as the
    // building and writing.
    onSmallStack([&] {
        Key root;
        Key* key = &root;
        for (int i = 0; i < levels; ++i) key = &key->addSubkey(L"k");
        key->setValue(L"v", REG_DWORD, dword(1));
        text = regstore::formatHive(root, Hive::CurrentUser);
    });
    std::string deepest = "[k";
    for (int i = 1; i < levels; ++i) deepest += "\\k";
    // The 18 characters after the path are "]" and a line end, 2, plus the value line of 16. The
    // text is compared as it stands and not parsed back, because 3000 levels exceed what parseHive
    // accepts.
    EXPECT_EQ(text.substr(text.size() - deepest.size() - 18), deepest + "]\n\"v\"=REG_DWORD:1\n");
}

TEST(HiveText, KeysBeyondTheLimitsOfWindowsAreMalformed) {
    const auto path = [](int levels, size_t nameLength) {
        std::string text = "[" + std::string(nameLength, 'k');
        for (int i = 1; i < levels; ++i) text += "\\k";
        return text + "]\n";
    };
    // Both limits are met exactly at once: 512 levels, the first name 255 characters long. One
    // more of either is refused below.
    EXPECT_NO_THROW(regstore::parseHive(path(512, 255)));
    EXPECT_THROW(regstore::parseHive(path(513, 1)), regstore::HiveFormatError);
    EXPECT_THROW(regstore::parseHive(path(65000, 1)), regstore::HiveFormatError);
    EXPECT_THROW(regstore::parseHive(path(1, 256)), regstore::HiveFormatError);
}

TEST(HiveText, TakingValuesMovesThemWithTheirText) {
    const auto earlier = regstore::parseHive("[A]\n\"v\"=REG_DWORD:1\n");
    Key other;
    other.takeValues(*earlier->findSubkey(L"A"));
    EXPECT_TRUE(earlier->findSubkey(L"A")->values().empty());
    // The kept text must leave along with the values, or the emptied key would still have lines
    // for values it no longer holds.
    EXPECT_EQ("", earlier->findSubkey(L"A")->valueLines());
    EXPECT_EQ("\"v\"=REG_DWORD:1\n", other.valueLines());
}

// A key of a few values is walked, one of many looked up by name: both answer alike, whatever
// the case of the name asked for, after values are set again, appended twice, removed and taken,
// and as the look-up grows with the key.
TEST(HiveText, ValuesAreFoundByNameInAnyCaseInKeysOfAnySize) {
    for (const int count : {3, 40, 300}) {
        SCOPED_TRACE(count);
        Key key;
        // The accented last letter makes the look-up match case beyond ASCII: the names are stored
        // with the small letter and asked for with the capital.
        const auto name = [](int index) { return L"Value" + std::to_wstring(index) + L"\u00e9"; };
        for (int index = 0; index < count; ++index)
            key.setValue(name(index), REG_DWORD, dword(static_cast<DWORD>(index)));
        for (int index = 0; index < count; ++index) {
            const regstore::Value* found = key.findValue(L"VALUE" + std::to_wstring(index) + L"\u00c9");
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->data, dword(static_cast<DWORD>(index)));
            EXPECT_EQ(found->name, name(index));  // the stored name, not the one asked for
        }
        // A prefix of the stored names is not a match.
        EXPECT_EQ(key.findValue(L"Value"), nullptr);

        key.setValue(L"VALUE1\u00c9", REG_DWORD, dword(100));  // the same value, set again
        EXPECT_EQ(key.values().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(key.findValue(name(1))->data, dword(100));

        EXPECT_TRUE(key.removeValue(L"value0\u00e9"));
        EXPECT_EQ(key.findValue(name(0)), nullptr);
        EXPECT_EQ(key.findValue(name(2))->data, dword(2));  // the values after it moved
        key.appendValue({L"Late", REG_DWORD, dword(7)});
        EXPECT_EQ(key.findValue(L"LATE")->data, dword(7));
        // Unlike setValue, appendValue does not replace a value of the same name, so the key now
        // holds two.
        key.appendValue({L"late", REG_DWORD, dword(8)});  // a second value of the name: the first is found
        EXPECT_EQ(key.findValue(L"Late")->data, dword(7));

        Key other;
        other.takeValues(key);
        // The look-up of the emptied key must forget its names too, while the key that took the
        // values must find them.
        EXPECT_EQ(key.findValue(L"late"), nullptr);
        EXPECT_EQ(other.findValue(L"LATE")->data, dword(7));
        // With the smallest count of 3 this is value 2, clear of value 0, which was removed, and
        // value 1, which was changed.
        EXPECT_EQ(other.findValue(name(count - 1))->data, dword(static_cast<DWORD>(count - 1)));
    }
}

}  // namespace
