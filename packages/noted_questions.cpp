/*
 * Packs one note's questions into a single heap allocation sized up front, and reads them back as
 * spans or as a fresh BaseReads.
 */
#include "packages/noted_questions.h"

#include <algorithm>
#include <new>

std::unique_ptr<NotedQuestions> NotedQuestions::of(const BaseReads& reads, std::span<const TrialReads> trials) {
    const std::size_t packages = reads.packages.size();
    const std::size_t names = reads.names.size();
    const std::size_t size = namesAt(trials.size(), packages) + names * sizeof(const char*);
    std::unique_ptr<NotedQuestions> noted(new (::operator new(size))
                                              NotedQuestions(reads.wholeList, packages, names, trials.size()));
    // The tail is raw storage, so the shared pointers must be constructed there, not assigned; the
    // plain pointers below can simply be copied in.
    std::uninitialized_copy(trials.begin(), trials.end(), noted->trialArray());
    std::copy(reads.packages.begin(), reads.packages.end(), noted->packageArray());
    std::copy(reads.names.begin(), reads.names.end(), noted->nameArray());
    return noted;
}

// Only the shared pointers need destroying; the class's operator delete then frees the whole
// block.
NotedQuestions::~NotedQuestions() { std::destroy_n(trialArray(), trialCount_); }

BaseReads NotedQuestions::reads() const {
    BaseReads asked;
    asked.wholeList = wholeList_;
    for (const Package* package : packages()) asked.packages.insert(package);
    for (const char* name : names()) asked.names.insert(name);
    return asked;
}
