// Object access entries of every layout and size, each at the very end of a heap block of its
// exact size, so that a read past it is a heap overflow the sanitizer reports.
#include "system/acl_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/removal_access.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/object_ace.h"
#include "tests/support/sid_text.h"

namespace {

using testsupport::exactAcl;
using testsupport::exactCopy;
using testsupport::kInheritedObjectType;
using testsupport::kObjectAceFlags;
using testsupport::kObjectAceTypes;
using testsupport::kObjectType;
using testsupport::objectAce;
using testsupport::textOf;

// SIDs with one, two and five sub-authorities. A SID takes 8 bytes plus 4 for each of them, so
// these are 12, 16 and 28 bytes long and end an entry at three different distances.
const wchar_t* const kSids[] = {L"S-1-1-0", L"S-1-5-32-544", L"S-1-5-21-1004336348-1177238915-682003330-1001"};

// Names the combination under test in failure output. The SID is narrowed one character at a time,
// which is enough because SID text is plain ASCII.
std::string describe(DWORD objectFlags, BYTE type, const wchar_t* sid) {
    return "type " + std::to_string(type) + ", object flags " + std::to_string(objectFlags) + ", " +
           std::string(sid, sid + std::wcslen(sid));
}

// Selects the types the tests hand to normalizeAcl: the object forms of allow and deny. Entries of
// any other type are still cloned and compared, but never normalized.
bool canonicallyRanked(BYTE type) {
    return type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE;
}

// The message of the failure `body` raises, or "not refused".
template <class Body>
std::string refusal(Body body) {
    try {
        body();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    // No expected message begins with this text, so a call that wrongly succeeds fails the
    // callers' prefix check. An exception that is not a runtime_error passes through and fails the
    // test by itself.
    return "not refused";
}

class AclBufferTest : public MachineRootFixture {};

TEST_F(AclBufferTest, ObjectEntriesAreReadByTheGuidsTheirFlagsName) {
    for (BYTE type : kObjectAceTypes) {
        for (DWORD objectFlags : kObjectAceFlags) {
            for (const wchar_t* sid : kSids) {
                // Padding is spare room after the SID that still counts in the entry's size. With
                // S-1-1-0 and no GUID the entry is 12 + 12 = 24 bytes, or 28 with padding; size()
                // must report all of it while the SID ends where its own sub-authority count says.
                for (size_t padding : {0, 4}) {
                    SCOPED_TRACE(describe(objectFlags, type, sid) + ", padding " + std::to_string(padding));
                    std::vector<BYTE> raw = exactCopy(objectAce(type, objectFlags, sid, 0x1234, padding));
                    AceBuffer ace = AceBuffer::clone(raw.data());
                    EXPECT_EQ(ace.size(), raw.size());
                    EXPECT_EQ(textOf(ace.sid()), sid);
                    EXPECT_EQ(ace.objectFlags(), objectFlags);
                    // A GUID whose flag is clear must come back as all zeros. With just the
                    // inherited flag set, the inherited GUID moves up to offset 12, directly after
                    // the object flags, so a reader that assumed fixed offsets would return the
                    // wrong bytes here.
                    const GUID none{};
                    const GUID objectType = ace.objectType(), inheritedType = ace.inheritedObjectType();
                    EXPECT_EQ(std::memcmp(&objectType, objectFlags & ACE_OBJECT_TYPE_PRESENT ? &kObjectType : &none,
                                          sizeof(GUID)),
                              0);
                    EXPECT_EQ(
                        std::memcmp(&inheritedType,
                                    objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT ? &kInheritedObjectType : &none,
                                    sizeof(GUID)),
                        0);
                    // A clone must equal its source and sort neither before nor after it; both
                    // directions are asked because an ordering can be wrong in one of them alone.
                    EXPECT_TRUE(aceEquals(raw.data(), ace.get()));
                    EXPECT_FALSE(aceLess(raw.data(), ace.get()));
                    EXPECT_FALSE(aceLess(ace.get(), raw.data()));
                }
            }
        }
    }
}

TEST_F(AclBufferTest, ObjectEntriesOfEveryLayoutCompareByTheirRealSize) {
    std::vector<std::vector<BYTE>> entries;
    for (BYTE type : kObjectAceTypes)
        for (DWORD objectFlags : kObjectAceFlags)
            for (const wchar_t* sid : kSids) entries.push_back(exactCopy(objectAce(type, objectFlags, sid)));
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = 0; j < entries.size(); ++j) {
            // Each combination of type, flags and SID occurs once in the list, so an entry equals
            // only itself. Pairs of different lengths matter most: comparing by the longer length
            // would run off the shorter entry's block.
            EXPECT_EQ(aceEquals(entries[i].data(), entries[j].data()), i == j) << i << " and " << j;
            if (i != j) {
                // Exactly one of the two calls must be true. Two false answers would make
                // different entries count as equivalent when sorting, and two true ones would
                // break the ordering.
                EXPECT_NE(aceLess(entries[i].data(), entries[j].data()), aceLess(entries[j].data(), entries[i].data()))
                    << i << " and " << j << " must be ordered one way";
            }
        }
    }
}

TEST_F(AclBufferTest, ListsOfObjectEntriesAreSearchedMergedAndCopied) {
    for (BYTE type : kObjectAceTypes) {
        if (!canonicallyRanked(type)) continue;
        for (DWORD objectFlags : kObjectAceFlags) {
            for (const wchar_t* sid : kSids) {
                SCOPED_TRACE(describe(objectFlags, type, sid));
                std::vector<BYTE> entry = objectAce(type, objectFlags, sid);
                std::vector<BYTE> raw = exactAcl({entry});
                const auto* acl = reinterpret_cast<const ACL*>(raw.data());

                AclBuffer copy;
                copy.assign(acl);
                ASSERT_EQ(copy.aceCount(), 1u);
                // Both searches start at index 0 and must return index 0, the list's only entry.
                // To find it by SID, the search has to skip the GUIDs that the entry's flags
                // announce.
                EXPECT_EQ(copy.findAceBySid(testsupport::sidOf(sid).data(), 0), 0);
                EXPECT_EQ(copy.findAce(AceBuffer::clone(entry.data()), 0), 0);
                EXPECT_EQ(textOf(copy.getAce(0).sid()), sid);

                // Normalizing a list of one entry has nothing to merge, so the entry must come out
                // with its size, SID and object flags intact, not reduced to a plain entry without
                // GUIDs.
                AclBuffer merged = normalizeAcl(acl, SE_FILE_OBJECT);
                ASSERT_EQ(merged.aceCount(), 1u);
                AceBuffer kept = merged.getAce(0);
                EXPECT_EQ(kept.size(), entry.size());
                EXPECT_EQ(textOf(kept.sid()), sid);
                EXPECT_EQ(kept.objectFlags(), objectFlags);
            }
        }
    }
}

TEST_F(AclBufferTest, EntryTooSmallForWhatItsFlagsNameIsRefused) {
    for (BYTE type : kObjectAceTypes) {
        for (DWORD objectFlags : kObjectAceFlags) {
            const wchar_t* sid = L"S-1-5-32-544";
            // The smallest valid size depends on the flags: without GUIDs it is 12 + 16 = 28 bytes
            // for this SID, and each GUID adds 16.
            const size_t needed = objectAce(type, objectFlags, sid).size();
            // Every size from the bare header up to one byte short of the SID's end.
            for (size_t size = sizeof(ACE_HEADER); size < needed; ++size) {
                SCOPED_TRACE(describe(objectFlags, type, sid) + ", size " + std::to_string(size));
                // The entry states the short size in its header and its block is cut to match, so
                // trusting the flags or the SID's count before checking the size would read past
                // the block.
                std::vector<BYTE> raw =
                    exactCopy(objectAce(type, objectFlags, sid, 0x1234, 0, static_cast<int>(size)), size);
                std::vector<BYTE> valid = exactCopy(objectAce(type, objectFlags, sid));
                const std::string refused = "Invalid ACE size (" + std::to_string(size) + "): (1336)";
                // rfind with position 0 matches only at the start, so the message must begin with
                // the expected text but may go on after it.
                EXPECT_EQ(refusal([&] { AceBuffer::clone(raw.data()); }).rfind(refused, 0), 0u);
                EXPECT_EQ(refusal([&] { aceEquals(raw.data(), valid.data()); }).rfind(refused, 0), 0u);
                // The short entry is now the second argument: comparisons must check both sides,
                // not just the first.
                EXPECT_EQ(refusal([&] { aceLess(valid.data(), raw.data()); }).rfind(refused, 0), 0u);
                std::vector<BYTE> acl = exactAcl({raw});
                if (canonicallyRanked(type)) {
                    EXPECT_EQ(refusal([&] {
                                  normalizeAcl(reinterpret_cast<const ACL*>(acl.data()), SE_FILE_OBJECT);
                              }).rfind(refused, 0),
                              0u);
                }
            }
        }
    }
}

TEST_F(AclBufferTest, MadeObjectEntriesHoldOnlyTheGuidsTheirFlagsName) {
    const GUID none{};
    for (DWORD objectFlags : kObjectAceFlags) {
        SCOPED_TRACE(objectFlags);
        std::vector<BYTE> sid = testsupport::sidOf(L"S-1-5-18");
        AceBuffer made = AceBuffer::createObject(ACCESS_DENIED_OBJECT_ACE_TYPE, CONTAINER_INHERIT_ACE, 0x1234,
                                                 objectFlags, kObjectType, kInheritedObjectType, sid.data());
        std::vector<BYTE> expected = objectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, objectFlags, L"S-1-5-18");
        // Byte 1 of an ACE header holds the inheritance flags, which objectAce is not given, so
        // they are set by hand before the byte-for-byte comparison.
        expected[1] = CONTAINER_INHERIT_ACE;
        ASSERT_EQ(made.size(), expected.size());
        EXPECT_EQ(std::memcmp(made.get(), expected.data(), expected.size()), 0);
        const GUID inheritedType = made.inheritedObjectType();
        EXPECT_EQ(
            std::memcmp(&inheritedType, objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT ? &kInheritedObjectType : &none,
                        sizeof(GUID)),
            0);
    }
    // The 12 bytes before the SID are header, mask and object flags. A non-object entry has only 8
    // there, so 20 in total would mean the flags field was left out.
    AceBuffer plain = AceBuffer::create(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 1, testsupport::sidOf(L"S-1-1-0").data());
    EXPECT_EQ(plain.size(), 12 + 12) << "an object entry made without object flags holds no GUID";
    EXPECT_EQ(textOf(plain.sid()), L"S-1-1-0");
}

}  // namespace
