// The necessary index's notes of what a trial asked of its parent's list: the resolver reuses a
// trial's outcome, or an undecided contest, on a grown list only when no appended entry touches
// those notes, so a question left out of them would reuse an outcome that no longer holds.
#include "packages/necessary_index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/packages/resolver_fixture.h"

namespace {

class NecessaryIndexNotesTest : public ResolverFixture {
protected:
    void SetUp() override {
        ResolverFixture::SetUp();
        listed_ = add("u listed 1.0");
        other_ = add("u other 1.0");
        sameName_ = add("u listed 2.0");
        remover_ = &repository_->addRemoverFor("gone");
        parentList_ = {listed_};
        parent_.sync(parentList_);
        askedOther_.packages.insert(other_);
        askedListedName_.names.insert(listed_->getPooledName().handle());
        askedAll_.wholeList = true;
    }

    static bool none(const Package*) { return false; }

    Package* listed_ = nullptr;
    Package* other_ = nullptr;
    Package* sameName_ = nullptr;
    Package* remover_ = nullptr;
    PackageList parentList_;
    NecessaryIndex parent_{none};
    // Notes of one question each (listed_ and sameName_ share their name), of none, of the list.
    BaseReads askedOther_;
    BaseReads askedListedName_;
    BaseReads askedNothing_;
    BaseReads askedAll_;
};

TEST_F(NecessaryIndexNotesTest, QuestionsPassedToTheBaseAreNotedAndOwnAnswersAreNot) {
    NecessaryIndex trial(none, &parent_);
    PackageList trialList = {listed_, other_};
    trial.sync(trialList);
    BaseReads reads;
    trial.noteBaseReads(&reads);

    EXPECT_TRUE(trial.contains(other_));  // answered by the trial's own entry
    EXPECT_TRUE(trial.hasName(other_->getPooledName()));
    EXPECT_TRUE(reads.packages.empty());
    EXPECT_TRUE(reads.names.empty());

    EXPECT_TRUE(trial.contains(listed_));
    EXPECT_FALSE(trial.removalScheduled(PooledString("gone")));
    std::vector<std::size_t> positions;
    trial.collectNamePositions(sameName_->getPooledName(), positions);
    EXPECT_EQ(positions, (std::vector<std::size_t>{0}));
    EXPECT_EQ(reads.packages.count(listed_), 1u);
    EXPECT_EQ(reads.names.count(PooledString("gone").handle()), 1u);
    EXPECT_EQ(reads.names.count(sameName_->getPooledName().handle()), 1u);
}

// Nearly every entry is listed once and filed without a list of its own; one listed again gets a
// list: its positions must all come back, in list order, whichever way it was filed.
TEST_F(NecessaryIndexNotesTest, EveryPositionOfAnEntryListedAgainIsFound) {
    NecessaryIndex index(none);
    PackageList list = {listed_, other_, sameName_, listed_, sameName_, listed_};
    index.sync(list);
    struct Case {
        const char* what;
        const Package* package;
        bool byName;
        std::vector<std::size_t> expected;
    } cases[] = {
        {"a package listed once", other_, false, {1}},
        {"a package listed three times", listed_, false, {0, 3, 5}},
        {"a name listed five times", listed_, true, {0, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> positions;
        if (c.byName)
            index.collectNamePositions(c.package->getPooledName(), positions);
        else
            index.collectPositions(c.package, positions);
        EXPECT_EQ(positions, c.expected) << c.what;
    }

    // The last listing decides whether an entry from a position on touches a question.
    BaseReads askedListed;
    askedListed.packages.insert(listed_);
    EXPECT_TRUE(index.touchedSince(askedListed, 5));
    EXPECT_FALSE(index.touchedSince(askedOther_, 2));
    EXPECT_TRUE(index.contains(sameName_));
    EXPECT_FALSE(index.contains(remover_));
}

// Kept notes are compacted: a question asked many times apart must still be noted once, and no
// question lost.
TEST_F(NecessaryIndexNotesTest, CompactedNotesKeepEveryQuestionOnce) {
    BaseReads reads;
    for (const Package* package : {listed_, other_, listed_, sameName_, listed_}) {
        reads.packages.insert(package);
        reads.names.insert(package->getPooledName().handle());
    }
    reads.compact();
    EXPECT_EQ(reads.packages.size(), 3u);
    EXPECT_EQ(reads.names.size(), 2u);
    for (const Package* package : {listed_, other_, sameName_}) {
        EXPECT_EQ(reads.packages.count(package), 1u);
        EXPECT_TRUE(reads.touchedBy(package));
    }
    EXPECT_FALSE(reads.touchedBy(add("u unasked 1.0")));
}

// A black-list question is noted once however often it is asked, before and after the notes
// are compacted: the answer "noted before" ends the walk up the trials around.
TEST_F(NecessaryIndexNotesTest, BlackListQuestionsAreNotedOnceAndSaySoWhenNotedBefore) {
    BaseReads reads;
    EXPECT_TRUE(reads.noteBlack(listed_));
    EXPECT_TRUE(reads.noteBlack(other_));
    EXPECT_FALSE(reads.noteBlack(listed_));
    reads.compact();
    EXPECT_FALSE(reads.noteBlack(other_));
    EXPECT_TRUE(reads.noteBlack(sameName_));
    EXPECT_FALSE(reads.noteBlack(sameName_));
    EXPECT_FALSE(reads.noteBlack(listed_));
    reads.compact();
    std::vector<const Package*> expected{listed_, other_, sameName_};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<const Package*>(reads.black.begin(), reads.black.end()), expected);
}

// Once a trial has read the whole list its outcome holds for that very state alone, whatever it
// asks after: its questions are noted no more, and a black-list question says "new" every time,
// so that the walk up the trials around goes on to those that still note it. Without the
// shortcut each is noted as before (the shortcut stays on).
TEST_F(NecessaryIndexNotesTest, NotesOfTheWholeListTakeNoMoreQuestions) {
    for (bool skipping : {false, true}) {
        SCOPED_TRACE(skipping ? "skipping" : "noting");
        BaseReads::skippingQuestionsOfWholeList = skipping;
        BaseReads reads;
        reads.notePackage(listed_);
        EXPECT_TRUE(reads.noteBlack(listed_));
        reads.wholeList = true;
        reads.notePackage(other_);
        reads.noteName(other_->getPooledName().handle());
        EXPECT_TRUE(reads.noteBlack(other_));
        EXPECT_EQ(reads.noteBlack(other_), skipping);
        EXPECT_EQ(reads.noteBlack(listed_), skipping);
        reads.compact();
        EXPECT_EQ(reads.packages.size(), skipping ? 1u : 2u);
        EXPECT_EQ(reads.names.size(), skipping ? 0u : 1u);
        EXPECT_EQ(reads.black.size(), skipping ? 1u : 2u);
        EXPECT_TRUE(reads.touchedBy(add("u unasked 1.0")));
    }
}

TEST_F(NecessaryIndexNotesTest, EveryQuestionIsNotedWhileNotingAll) {
    BaseReads reads;
    parent_.noteReads(&reads);
    EXPECT_TRUE(parent_.contains(listed_));
    EXPECT_FALSE(parent_.hasName(other_->getPooledName()));
    parent_.noteReads(nullptr);
    EXPECT_FALSE(parent_.contains(other_));
    EXPECT_EQ(std::vector<const Package*>(reads.packages.begin(), reads.packages.end()),
              (std::vector<const Package*>{listed_}));
    EXPECT_EQ(std::vector<const char*>(reads.names.begin(), reads.names.end()),
              (std::vector<const char*>{other_->getPooledName().handle()}));
}

TEST_F(NecessaryIndexNotesTest, AnAppendedEntryTouchesTheNotesThatAskedAboutIt) {
    BaseReads reads;
    reads.packages.insert(other_);
    reads.names.insert(sameName_->getPooledName().handle());
    struct Case {
        const char* what;
        Package* appended;
        bool touched;
    } cases[] = {
        {"a noted package", other_, true},
        {"another version of a noted name", listed_, true},
        {"a dummy remover, whatever was noted", remover_, true},
    };
    for (const Case& c : cases) EXPECT_EQ(reads.touchedBy(c.appended), c.touched) << c.what;

    BaseReads unrelated;
    unrelated.names.insert(PooledString("elsewhere").handle());
    EXPECT_FALSE(unrelated.touchedBy(other_));
    unrelated.wholeList = true;
    EXPECT_TRUE(unrelated.touchedBy(other_));
}

// The index answers from the questions noted, the entries' walk from the entries: both must agree.
TEST_F(NecessaryIndexNotesTest, TheIndexTellsWhetherEntriesFromAPositionOnTouchTheNotes) {
    struct Case {
        const char* what;
        PackageList list;
        std::size_t from;
        const BaseReads& reads;
        bool touched;
    } cases[] = {
        {"a noted package appended", {listed_, other_}, 1, askedOther_, true},
        {"a noted package listed before", {other_, listed_}, 1, askedOther_, false},
        {"a noted name listed before only", {listed_, other_}, 1, askedListedName_, false},
        {"a noted name appended again", {listed_, other_, sameName_}, 1, askedListedName_, true},
        {"nothing noted", {listed_, other_}, 0, askedNothing_, false},
        {"a dummy remover appended", {listed_, remover_}, 1, askedNothing_, true},
        {"a dummy remover listed before", {remover_, listed_}, 1, askedNothing_, false},
        {"the whole list read", {listed_, other_}, 1, askedAll_, true},
    };
    for (const Case& c : cases) {
        NecessaryIndex index(none);
        index.sync(c.list);
        bool walked = std::any_of(c.list.begin() + static_cast<std::ptrdiff_t>(c.from), c.list.end(),
                                  [&](const Package* entry) { return c.reads.touchedBy(entry); });
        EXPECT_EQ(index.touchedSince(c.reads, c.from), c.touched) << c.what;
        EXPECT_EQ(walked, c.touched) << c.what;
    }
}

// The resolver keeps a note valid without a walk of its own while the index tells its watcher of
// no entry since: the index must tell exactly the watchers the walk would find touched.
TEST_F(NecessaryIndexNotesTest, AWatcherIsToldOfTheEntriesThatTouchItsQuestions) {
    struct Case {
        const char* what;
        const BaseReads& reads;
        Package* appended;
        bool touched;
    } cases[] = {
        {"a watched package", askedOther_, other_, true},
        {"another package", askedOther_, sameName_, false},
        {"another version of a watched name", askedListedName_, sameName_, true},
        {"a package of another name", askedListedName_, other_, false},
        {"a dummy remover, whatever is watched", askedNothing_, remover_, true},
    };
    for (const Case& c : cases) {
        NecessaryIndex index(none);
        PackageList list = {listed_};
        index.sync(list);
        index.unwatchAll();
        std::uint32_t watcher = index.newWatcher();
        index.watch(watcher, c.reads);
        std::uint32_t idle = index.newWatcher();
        EXPECT_FALSE(index.watchedTouchedSince(watcher, 1)) << c.what;
        list.push_back(c.appended);
        index.sync(list);
        EXPECT_EQ(index.watchedTouchedSince(watcher, 1), c.touched) << c.what;
        EXPECT_EQ(c.reads.touchedBy(c.appended), c.touched) << c.what;  // as the walk says
        EXPECT_EQ(index.watchedTouchedSince(idle, 1), c.appended == remover_) << c.what;
        EXPECT_FALSE(index.watchedTouchedSince(watcher, 2)) << c.what;
    }
}

TEST_F(NecessaryIndexNotesTest, WatchersAreToldOfEveryTouchingEntryUntilForgotten) {
    NecessaryIndex index(none);
    PackageList list = {listed_};
    index.sync(list);
    index.unwatchAll();
    std::uint32_t first = index.newWatcher();
    index.watch(first, askedOther_);
    list.push_back(other_);
    index.sync(list);
    // A watcher made after the first touch is told of the next one.
    std::uint32_t second = index.newWatcher();
    index.watch(second, askedOther_);
    EXPECT_FALSE(index.watchedTouchedSince(second, 2));
    list.push_back(other_);
    index.sync(list);
    EXPECT_TRUE(index.watchedTouchedSince(first, 1));
    EXPECT_TRUE(index.watchedTouchedSince(second, 2));

    index.unwatchAll();
    std::uint32_t afresh = index.newWatcher();
    EXPECT_FALSE(index.watchedTouchedSince(afresh, 0));  // entries before it count for nothing
    PackageList otherList = {other_, listed_};           // not following: indexed afresh
    index.sync(otherList);
    EXPECT_TRUE(index.watchedTouchedSince(afresh, 2));
}

// The deferred walk keeps a note known to hold until the log names its watcher touched or the
// generation changes: a touch missing from the log would keep a note that no longer holds.
TEST_F(NecessaryIndexNotesTest, EveryTouchIsLoggedAndForgettingOrReindexingStartsAGeneration) {
    NecessaryIndex index(none);
    PackageList list = {listed_};
    index.sync(list);
    index.unwatchAll();
    const std::uint64_t watching = index.watchGeneration();
    const std::uint32_t byPackage = index.newWatcher();
    const std::uint32_t byName = index.newWatcher();
    const std::uint32_t idle = index.newWatcher();
    index.watch(byPackage, askedOther_);
    index.watch(byName, askedListedName_);
    index.watch(idle, askedNothing_);
    EXPECT_EQ(index.watchersTouched(), 0u);

    list.push_back(sameName_);  // touches the name watched
    list.push_back(other_);     // touches the package watched
    index.sync(list);
    ASSERT_EQ(index.watchersTouched(), 2u);
    EXPECT_EQ(index.touchedWatcher(0), byName);
    EXPECT_EQ(index.touchedWatcher(1), byPackage);
    EXPECT_FALSE(index.removerSince(1));
    EXPECT_EQ(index.watchGeneration(), watching);  // appending keeps the generation

    list.push_back(remover_);
    index.sync(list);
    EXPECT_TRUE(index.removerSince(3));
    EXPECT_FALSE(index.removerSince(4));

    index.unwatchAll();
    EXPECT_NE(index.watchGeneration(), watching);
    EXPECT_EQ(index.watchersTouched(), 0u);
    const std::uint64_t afresh = index.watchGeneration();
    PackageList otherList = {other_, listed_};  // not following: indexed afresh
    index.sync(otherList);
    EXPECT_NE(index.watchGeneration(), afresh);
    EXPECT_TRUE(index.watchView().lost());
}

TEST_F(NecessaryIndexNotesTest, ReindexingWithoutTheBaseReadsTheWholeList) {
    NecessaryIndex trial(none, &parent_);
    BaseReads reads;
    trial.noteBaseReads(&reads);
    PackageList unrelatedList = {other_};  // no longer starts with the base's entries
    trial.sync(unrelatedList);
    EXPECT_TRUE(reads.wholeList);
}

// A black-choice trial reads its parent's list up to where it branched off through the parent's
// index: every answer must be the one an index built afresh on the trial's list gives, also
// after the trial's list starts over.
class NecessaryIndexPrefixTest : public NecessaryIndexNotesTest {
protected:
    static bool otherInstalled(const Package* package) { return package->getName() == "other"; }

    // A parent reading the first two entries of its own parent's list {listed, remover, other},
    // then two entries of its own: added and `ownLast`.
    void chainParent(Package* ownLast) {
        grandparentList_ = {listed_, remover_, other_};
        grandparent_.sync(grandparentList_);
        parentList_ = {listed_, remover_};
        parent_.readPrefixOf(grandparent_, grandparentList_, 2);
        parentList_.push_back(added_);
        parentList_.push_back(ownLast);
        parent_.sync(parentList_);
    }
    PackageList grandparentList_;
    NecessaryIndex grandparent_{otherInstalled};
    PackageList parentList_;
    NecessaryIndex parent_{otherInstalled};

    void expectSameAnswers(const NecessaryIndex& read, const PackageList& list, const std::string& what) {
        NecessaryIndex fresh(otherInstalled);
        fresh.sync(list);
        EXPECT_EQ(read.size(), fresh.size()) << what;
        for (const Package* package : {listed_, other_, sameName_, remover_, added_}) {
            const std::string about = what + ", " + package->getName();
            EXPECT_EQ(read.contains(package), fresh.contains(package)) << about;
            EXPECT_EQ(read.hasName(package->getPooledName()), fresh.hasName(package->getPooledName())) << about;
            std::vector<std::size_t> readPositions, freshPositions;
            read.collectPositions(package, readPositions);
            fresh.collectPositions(package, freshPositions);
            EXPECT_EQ(readPositions, freshPositions) << about;
            readPositions.clear();
            freshPositions.clear();
            read.collectNamePositions(package->getPooledName(), readPositions);
            fresh.collectNamePositions(package->getPooledName(), freshPositions);
            EXPECT_EQ(readPositions, freshPositions) << about;
        }
        EXPECT_EQ(read.removalScheduled(PooledString("gone")), fresh.removalScheduled(PooledString("gone"))) << what;
        const ResolverStatistics counts = read.statistics();
        const ResolverStatistics freshCounts = fresh.statistics();
        EXPECT_EQ(counts.totalNew, freshCounts.totalNew) << what;
        EXPECT_EQ(counts.totalUpgraded, freshCounts.totalUpgraded) << what;
        EXPECT_EQ(counts.newUpdates, freshCounts.newUpdates) << what;
        EXPECT_EQ(counts.upgradedUpdates, freshCounts.upgradedUpdates) << what;
        EXPECT_EQ(counts.removals, freshCounts.removals) << what;
        EXPECT_EQ(counts.totalRemovals, freshCounts.totalRemovals) << what;
        EXPECT_EQ(counts.totalSize, freshCounts.totalSize) << what;
    }

    void SetUp() override {
        NecessaryIndexNotesTest::SetUp();
        added_ = add("u added 1.0");
    }

    Package* added_ = nullptr;
};

TEST_F(NecessaryIndexPrefixTest, AnIndexReadingAPrefixOfItsParentsAnswersAsOneBuiltAfresh) {
    const PackageList parentList = {listed_, remover_, other_, sameName_, listed_};
    NecessaryIndex parent(otherInstalled);
    parent.sync(parentList);
    for (std::size_t size = 0; size <= parentList.size(); ++size) {
        const std::string what = "prefix of " + std::to_string(size);
        NecessaryIndex trial(otherInstalled);
        PackageList trialList(parentList.begin(), parentList.begin() + static_cast<std::ptrdiff_t>(size));
        trial.readPrefixOf(parent, parentList, size);
        trial.sync(trialList);
        expectSameAnswers(trial, trialList, what);
        // The trial's own entries come after the prefix, one of them listed in the parent past it.
        trialList.push_back(added_);
        trialList.push_back(sameName_);
        trial.sync(trialList);
        expectSameAnswers(trial, trialList, what + " and two entries of its own");
        // A trial restarting from other entries reads nothing of its parent's any more.
        trial.reset();
        trialList = {other_, added_};
        trial.sync(trialList);
        expectSameAnswers(trial, trialList, what + " started over");
    }
}

// A trial of a trial reads its parent's prefix, which reads its own parent's in turn.
TEST_F(NecessaryIndexPrefixTest, APrefixOfAnIndexReadingAPrefixAnswersAsOneBuiltAfresh) {
    chainParent(listed_);
    const PackageList& parentList = parentList_;
    NecessaryIndex& parent = parent_;
    EXPECT_EQ(parent.baseDepth(), 1u);
    for (std::size_t size = 0; size <= parentList.size(); ++size) {
        NecessaryIndex trial(otherInstalled);
        PackageList trialList(parentList.begin(), parentList.begin() + static_cast<std::ptrdiff_t>(size));
        trial.readPrefixOf(parent, parentList, size);
        trial.sync(trialList);
        EXPECT_EQ(trial.baseDepth(), 2u);
        expectSameAnswers(trial, trialList, "prefix of " + std::to_string(size));
    }
}

// A trial deep in a chain reads its start directly, past its parent, and indexes the parent's
// entries after what it shares with the start as its own.
TEST_F(NecessaryIndexPrefixTest, APrefixReadFromTheChainsStartAnswersAsOneBuiltAfresh) {
    chainParent(listed_);
    const PackageList& parentList = parentList_;
    for (std::size_t size = 0; size <= parentList.size(); ++size) {
        const std::string what = "prefix of " + std::to_string(size);
        std::size_t shared = size;
        const NecessaryIndex& start = parent_.chainStart(shared);
        EXPECT_EQ(&start, &grandparent_) << what;
        EXPECT_EQ(shared, std::min<std::size_t>(size, 2)) << what;
        NecessaryIndex trial(otherInstalled);
        PackageList trialList(parentList.begin(), parentList.begin() + static_cast<std::ptrdiff_t>(size));
        trial.readPrefixOf(start, parent_, shared,
                           [&parentList](std::size_t position) { return parentList[position]; });
        trial.sync(trialList);
        EXPECT_EQ(trial.baseDepth(), 1u) << what;
        expectSameAnswers(trial, trialList, what);
        trialList.push_back(sameName_);
        trial.sync(trialList);
        expectSameAnswers(trial, trialList, what + " and an entry of its own");
    }
    // An index reading through none is its own start.
    std::size_t shared = 3;
    EXPECT_EQ(&grandparent_.chainStart(shared), &grandparent_);
    EXPECT_EQ(shared, 3u);
}

// A trial that reads less of its parent than the parent reads of its own parent passes the
// parent's own entries by, as they lie past the prefix it reads; the question is still noted by
// every index it passes, so the notes of a contest or a trial around stay whole.
TEST_F(NecessaryIndexPrefixTest, AQuestionPassingAnIndexByIsNotedThereAllTheSame) {
    chainParent(sameName_);
    const PackageList& parentList = parentList_;
    NecessaryIndex& parent = parent_;
    NecessaryIndex trial(otherInstalled);
    PackageList trialList = {listed_};
    trial.readPrefixOf(parent, parentList, 1);
    trial.sync(trialList);
    expectSameAnswers(trial, trialList, "prefix of 1");

    BaseReads notedByParent;
    BaseReads passedByTrial;
    parent.noteReads(&notedByParent);
    trial.noteBaseReads(&passedByTrial);
    EXPECT_FALSE(trial.contains(added_));
    EXPECT_FALSE(trial.hasName(added_->getPooledName()));
    EXPECT_FALSE(trial.removalScheduled(PooledString("gone")));
    std::vector<std::size_t> positions;
    trial.collectNamePositions(sameName_->getPooledName(), positions);
    EXPECT_EQ(positions, (std::vector<std::size_t>{0}));
    positions.clear();
    trial.collectPositions(added_, positions);
    EXPECT_TRUE(positions.empty());
    for (const BaseReads* reads : {&notedByParent, &passedByTrial}) {
        EXPECT_EQ(reads->packages.count(added_), 1u);
        EXPECT_EQ(reads->names.count(added_->getPooledName().handle()), 1u);
        EXPECT_EQ(reads->names.count(PooledString("gone").handle()), 1u);
        EXPECT_EQ(reads->names.count(sameName_->getPooledName().handle()), 1u);
    }
    parent.noteReads(nullptr);
}

}  // namespace
