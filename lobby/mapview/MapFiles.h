// Reading map files without following links: every map file is opened as a
// regular file, inside its own folder, with a size cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mapfiles {

// Caps on what the map preview reads into memory.
inline constexpr std::uint64_t kMaxMapFileBytes = 1ull << 30;   // SMF and SMT files
inline constexpr std::uint64_t kMaxSideFileBytes = 4ull << 20;  // mapinfo.lua, .smd

// Whether a stored relative name is safe to resolve inside a folder: not
// empty, not rooted, no ".." segment, no NUL.
bool IsSafeRelativeName(const std::string& name);

// Opens folder/name, where name is a relative name whose every element is
// looked up without following links, when it is a regular file. Returns a
// descriptor or -1. (A single path: OpenRegularFile(path, false).)
int OpenRegularFileBeneath(const std::filesystem::path& folder, const std::string& name);

// Reads up to length bytes from the start of the file (the descriptor's
// position stays); returns how many were read.
std::size_t ReadAtMost(int fd, std::uint8_t* out, std::size_t length);

// Reads the whole file behind a descriptor (closing it) when it is at most
// maxBytes long. False on any error or when the file is larger.
bool ReadWholeFd(int fd, std::uint64_t maxBytes, std::vector<std::uint8_t>& out);
bool ReadWholeFd(int fd, std::uint64_t maxBytes, std::string& out);

// Asks for huge pages for the whole 2 MiB pages inside [data, data + size)
// of memory that has not been touched yet; large images are written once
// front to back and huge pages spare the page-table work.
void AdviseHugePages(void* data, std::size_t size);

// A regular file read into private memory (closing the descriptor), when it
// is at most maxBytes long.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Reads at most readBytes of the file (all of it by default); the file
    // itself must still be at most maxBytes long.
    bool Map(int fd, std::uint64_t maxBytes, std::uint64_t readBytes = UINT64_MAX);
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Reset();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;        // the bytes that were read
    std::size_t mappedBytes_ = 0; // the length of the mapping, 0 when none
};

}  // namespace mapfiles
