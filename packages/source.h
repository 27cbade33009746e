// `Source`: a place packages come from (a package directory of a build, a build configuration,
// the installed system). A source registers with the run's repository when it is made, puts its
// packages into it with itself as their owner, and takes them out again when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class LogLine;
class Package;
class Repository;

class Source {
public:
    // Every source has this priority.
    static constexpr int kDefaultPriority = 500;

    // Registers with `repository`, which must outlive the source; brief list not read yet.
    explicit Source(Repository& repository);
    // Unregisters, gives each package it owns in the repository type 'z' and has the
    // repository drop them (they stay allocated in its removed set).
    virtual ~Source();

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Makes the package file available locally; the base does nothing.
    virtual void downloadPackage(Package& package);
    // Whether packages of this source must be downloaded before installation; the base: false.
    virtual bool isDownloadable() const;
    // Writes the source's identifier; the base writes "Package_source_" and its address.
    virtual void printId(std::ostream& out) const;

    // Reads the source's package list into the repository, once: a second call does nothing.
    void getBrief();

    // Repository::addPackage with this source as owner: true when added (the repository then
    // owns the package); false when ignored or already listed (ownership unchanged).
    bool addPackage(Package* package);
    // As above; an ignored package is destroyed.
    bool addPackage(std::unique_ptr<Package> package);

    // The printId text.
    std::string id() const;
    Repository& getRepository() const { return repository_; }
    int getPriority() const { return priority_; }
    // True once the brief package list has been read.
    bool isBriefRead() const { return briefRead_; }
    // The process-wide creation number; orders sources "by identity" (creation_number.h).
    std::uint64_t creationNumber() const { return creationNumber_; }

    // Reads the source's package list into the repository (getBrief calls it once).
    virtual void doGetBrief() = 0;
    // Reads full package information.
    virtual void doGetFull() = 0;

private:
    Repository& repository_;
    bool briefRead_ = false;
    int priority_ = kDefaultPriority;
    std::uint64_t creationNumber_;
};

// Log lines show a source by its printId text (a null source as "(null source)").
LogLine& operator<<(LogLine& line, const Source* source);
LogLine& operator<<(LogLine&& line, const Source* source);
