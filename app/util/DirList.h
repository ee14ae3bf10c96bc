// Lists one folder (or a folder tree) into sorted lists of all entries,
// folders and regular files.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

class DirectoryListing {
public:
    // Empties the three lists and fills them again; returns an empty text on
    // success, else the error message (the lists stay empty).
    std::string Scan();
    // Each appends its matching entries to its own list and sorts it.
    void ScanAll();
    void ScanDirectories();
    void ScanFiles();

    std::string root = ".";
    std::set<std::string> extensions;  // with the leading dot, case-sensitive
    std::vector<std::filesystem::path> entries;
    std::vector<std::filesystem::path> directories;
    std::vector<std::filesystem::path> files;
    bool recursive = false;
    // Keeps only files whose extension is in the set (tree walks only).
    bool filterByExtension = false;

private:
    template <typename Keep>
    void Collect(std::vector<std::filesystem::path>& out, Keep keep) const;
};

// The list's paths joined with "\n", none after the last.
std::string JoinLines(const DirectoryListing& listing);
std::string JoinDirectoryLines(const DirectoryListing& listing);
std::string JoinFileLines(const DirectoryListing& listing);
