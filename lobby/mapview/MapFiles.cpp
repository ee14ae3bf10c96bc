/*
 * Opens files below a folder by relative name without following links under it, and loads their
 * bytes into a caller's buffer or into page-aligned memory of their own. A name is checked first,
 * then walked one directory at a time to a descriptor, which goes to one of the loaders.
 * ReadWholeFd and Map take over that descriptor and close it whatever the outcome, while
 * ReadAtMost leaves it open. Sizes are checked against the caller's cap before memory is taken.
 */
#include "lobby/mapview/MapFiles.h"

#include "app/util/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mapfiles {

// Rejects an empty name, an embedded NUL (which would cut the name short in a system call), a
// leading "/" and a ".." component. Only whole components count: "a/../b" fails, "a/..b" passes.
bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name.front() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

namespace {

// O_NOFOLLOW makes a link as the last component fail, and O_NONBLOCK keeps the open from waiting
// on a FIFO that has no writer.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

// For "maps/a.smf" it opens "maps" relative to folder, then "a.smf" relative to that, so a link at
// either step fails. The folder itself may be a link. Gives -1 on failure; a name ending in "/"
// has an empty last part and fails too.
int OpenRegularFileBeneath(const std::filesystem::path& folder, const std::string& name) {
    if (!IsSafeRelativeName(name)) return -1;
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            int fd = part.empty() || part == "." ? -1 : openat(dir, part.c_str(), kOpenFlags);
            close(dir);
            return KeepIfRegularFile(fd);
        }
        start = end + 1;
        if (part.empty() || part == ".") continue;
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) return -1;
        dir = next;
    }
}

// Reads from the start of the file whatever the descriptor's position, since pread takes its own
// offset. A short count means end of file or an error; a negative fd gives 0.
std::size_t ReadAtMost(int fd, std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (fd >= 0 && done < length) {
        ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

template <typename Buffer>
bool ReadWholeFdInto(int fd, std::uint64_t maxBytes, Buffer& out) {
    out.clear();
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= maxBytes;
    if (ok) {
        // A failed allocation is caught here so that control still reaches the close below.
        try {
            out.resize(static_cast<std::size_t>(st.st_size));
        } catch (...) {
            ok = false;
        }
    }
    std::size_t done = 0;
    while (ok && done < out.size()) {
        ssize_t n = read(fd, reinterpret_cast<char*>(out.data()) + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank: keep what is there
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!ok) {
        out.clear();
        return false;
    }
    // Drops the zero bytes that resize put past the last byte read.
    out.resize(done);
    return true;
}

}  // namespace

bool ReadWholeFd(int fd, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) {
    return ReadWholeFdInto(fd, maxBytes, out);
}

bool ReadWholeFd(int fd, std::uint64_t maxBytes, std::string& out) {
    return ReadWholeFdInto(fd, maxBytes, out);
}

// Rounds the start up and the end down to 2 MiB, so only whole huge pages inside the buffer are
// advised. A 6 MiB buffer starting at 3 MiB gets 4 to 8 MiB; one that spans no whole page gets
// nothing.
void AdviseHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
    if (data != nullptr && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

MappedFile::~MappedFile() {
    Reset();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(other.data_), size_(other.size_), mappedBytes_(other.mappedBytes_) {
    // The source must forget the mapping, or both destructors would unmap it.
    other.data_ = nullptr;
    other.size_ = 0;
    other.mappedBytes_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Reset();
        data_ = other.data_;
        size_ = other.size_;
        mappedBytes_ = other.mappedBytes_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.mappedBytes_ = 0;
    }
    return *this;
}

void MappedFile::Reset() {
    // Unmapped with the length it was mapped with, however much was read.
    if (mappedBytes_ > 0) munmap(const_cast<std::uint8_t*>(data_), mappedBytes_);
    data_ = nullptr;
    size_ = 0;
    mappedBytes_ = 0;
}

// The cap applies to the whole file, even when readBytes asks for just its beginning. An empty
// file, or readBytes of 0, succeeds with null data, as mmap refuses a zero length.
bool MappedFile::Map(int fd, std::uint64_t maxBytes, std::uint64_t readBytes) {
    Reset();
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= maxBytes;
    const std::uint64_t wanted = ok ? std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), readBytes) : 0;
    if (ok && wanted > 0) {
        // A private copy in anonymous memory that may use huge pages: large
        // tile files are read once, front to back, and then read in place.
        const std::size_t length = static_cast<std::size_t>(wanted);
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ok = p != MAP_FAILED;
        if (ok) {
            madvise(p, length, MADV_HUGEPAGE);
            data_ = static_cast<const std::uint8_t*>(p);
            mappedBytes_ = length;
            // A file that shrank meanwhile keeps what was read.
            size_ = ReadAtMost(fd, static_cast<std::uint8_t*>(p), length);
        }
    }
    close(fd);
    return ok;
}

}  // namespace mapfiles
