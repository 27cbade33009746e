// `NotedQuestions`: what a contest that ended undecided asked, kept with its note for as long as
// the note may say the contest would end the same: the packages and names it asked of the list,
// whether it read the whole list, and the reads of the trial outcomes it compared by (shared with
// those outcomes). A resolution and its nested trials keep thousands of such notes at once, each
// asking a handful of questions: one block per note, where a record and a list apiece cost
// several times the questions themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "packages/necessary_index.h"
#include "packages/package.h"

class NotedQuestions {
public:
    using TrialReads = std::shared_ptr<const BaseReads>;

    // The questions of `reads`, in its order, and `trials`, which stay alive with the block
    // whatever becomes of their outcomes.
    static std::unique_ptr<NotedQuestions> of(const BaseReads& reads, std::span<const TrialReads> trials);
    ~NotedQuestions();
    NotedQuestions(const NotedQuestions&) = delete;
    NotedQuestions& operator=(const NotedQuestions&) = delete;
    // The block holds the lists after the record.
    static void operator delete(void* block) { ::operator delete(block); }

    bool wholeList() const { return wholeList_; }
    std::span<const Package* const> packages() const { return {packageArray(), packageCount_}; }
    std::span<const char* const> names() const { return {nameArray(), nameCount_}; }
    std::span<const TrialReads> trials() const { return {trialArray(), trialCount_}; }
    // The questions asked of the list, as a trial's reads are kept (for the walks that take those).
    BaseReads reads() const;

private:
    NotedQuestions(bool wholeList, std::size_t packages, std::size_t names, std::size_t trials)
        : packageCount_(static_cast<std::uint32_t>(packages)),
          nameCount_(static_cast<std::uint32_t>(names)),
          trialCount_(static_cast<std::uint32_t>(trials)),
          wholeList_(wholeList) {}
    // The trials first, then the packages and the names, each aligned as their entries are.
    static constexpr std::size_t trialsAt() {
        return (sizeof(NotedQuestions) + alignof(TrialReads) - 1) / alignof(TrialReads) * alignof(TrialReads);
    }
    static std::size_t packagesAt(std::size_t trials) { return trialsAt() + trials * sizeof(TrialReads); }
    static std::size_t namesAt(std::size_t trials, std::size_t packages) {
        return packagesAt(trials) + packages * sizeof(const Package*);
    }
    const char* bytes() const { return reinterpret_cast<const char*>(this); }
    TrialReads* trialArray() const { return reinterpret_cast<TrialReads*>(const_cast<char*>(bytes()) + trialsAt()); }
    const Package** packageArray() const {
        return reinterpret_cast<const Package**>(const_cast<char*>(bytes()) + packagesAt(trialCount_));
    }
    const char** nameArray() const {
        return reinterpret_cast<const char**>(const_cast<char*>(bytes()) + namesAt(trialCount_, packageCount_));
    }

    std::uint32_t packageCount_;
    std::uint32_t nameCount_;
    std::uint32_t trialCount_;
    bool wholeList_;
};
