#include "lobby/mapview/MapArchive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "app/util/ChildProcess.h"
#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/mapview/MapFiles.h"
#include "lobby/mapview/SmfTerrain.h"


namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kEndSearchBytes = 66000;
constexpr std::size_t kChunk = 256 * 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A stored name that may be written below the output folder: relative,
// without ".." segments, normalised.
bool SafeEntryName(const std::string& stored, fs::path& normalised) {
    if (stored.empty() || stored.find('\0') != std::string::npos) return false;
    // Archives made on Windows may separate folders with backslashes.
    std::string name = stored;
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path raw(name);
    if (raw.has_root_directory() || raw.has_root_name()) return false;
    for (const fs::path& part : raw) {
        if (part == "..") return false;
    }
    normalised = raw.lexically_normal();
    if (normalised.empty() || normalised == "." || !normalised.has_filename()) return false;
    return true;
}

// Damaged: what came out is not what the archive says it stored (its
// checksum differs); nothing of it is left. Stopped: the reading was told
// to end (time or stop flag) before the entry's end.
enum class EntryResult { Written, Skipped, Damaged, OpenFailed, WriteFailed, Stopped };

// Asked before every block an entry reading takes: false ends it.
using KeepGoing = std::function<bool()>;

// Copies or inflates one entry into out (or only checks it when out is
// -1), checking that exactly the declared number of bytes comes out and
// that they have the stored checksum. Skipped: its data could not be read.
EntryResult UnpackEntry(int archiveFd, std::uint64_t dataStart, std::uint64_t compressed, std::uint64_t uncompressed,
                        int method, std::uint32_t crc, int out, const KeepGoing& going = nullptr) {
    std::vector<std::uint8_t> in(kChunk);
    const auto put = [out](const std::uint8_t* data, std::size_t n) { return out < 0 || WriteAll(out, data, n); };
    uLong sum = crc32(0L, Z_NULL, 0);
    if (method == 0) {
        std::uint64_t done = 0;
        while (done < compressed) {
            if (going && !going()) return EntryResult::Stopped;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, compressed - done));
            if (!ReadAt(archiveFd, dataStart + done, in.data(), n)) return EntryResult::Skipped;
            if (!put(in.data(), n)) return EntryResult::WriteFailed;
            sum = crc32(sum, in.data(), static_cast<uInt>(n));
            done += n;
        }
        return sum == crc ? EntryResult::Written : EntryResult::Damaged;
    }
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return EntryResult::Skipped;
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t consumed = 0, produced = 0;
    int rc = Z_OK;
    EntryResult ended = EntryResult::Written;
    while (rc != Z_STREAM_END) {
        if (going && !going()) {
            ended = EntryResult::Stopped;
            break;
        }
        if (zs.avail_in == 0 && consumed < compressed) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, compressed - consumed));
            if (!ReadAt(archiveFd, dataStart + consumed, in.data(), n)) break;
            consumed += n;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = buffer.size() - zs.avail_out;
        if (produced + got > uncompressed) break;  // more data than declared
        if (got > 0 && !put(buffer.data(), got)) {
            ended = EntryResult::WriteFailed;
            break;
        }
        sum = crc32(sum, buffer.data(), static_cast<uInt>(got));
        produced += got;
        if (rc == Z_STREAM_END || rc == Z_OK) continue;
        // No progress: fine only when more input is still to be read.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed < compressed) continue;
        break;
    }
    inflateEnd(&zs);
    if (ended != EntryResult::Written) return ended;
    // Data that does not inflate, or inflates to another length or other
    // bytes than were stored, is damaged.
    if (rc != Z_STREAM_END || produced != uncompressed || sum != crc) return EntryResult::Damaged;
    return EntryResult::Written;
}

// UnpackEntry into the file dest; a skipped or damaged entry leaves no
// file behind.
EntryResult WriteEntry(int archiveFd, std::uint64_t dataStart, std::uint64_t compressed, std::uint64_t uncompressed,
                       int method, std::uint32_t crc, const fs::path& dest) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    Fd out(open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) return EntryResult::OpenFailed;
    const EntryResult result = UnpackEntry(archiveFd, dataStart, compressed, uncompressed, method, crc, out.get());
    if (result != EntryResult::Written && result != EntryResult::WriteFailed) {
        close(out.release());
        unlink(dest.c_str());
    }
    return result;
}

std::atomic<std::uint64_t> g_tempCounter{0};

std::string Bytes(std::uint64_t n) { return ExactSizeText(n); }

// "maps/x.smt holds 4.2 GB, more than the 1 GiB one file may hold".
std::string EntryTooLargeWords(const std::string& entry, std::uint64_t bytes, const MapArchiveLimits& limits) {
    return EscapeControlBytes(entry) + " holds " + SizeText(bytes) + ", more than the " + Bytes(limits.entryBytes) +
           " one file may hold";
}

std::string EntryTooLarge(const std::string& entry, std::uint64_t bytes, const MapArchiveLimits& limits) {
    return "Map archive is too large to unpack: " + EntryTooLargeWords(entry, bytes, limits);
}

std::string ArchiveTooLarge(const fs::path& archive, const MapArchiveLimits& limits) {
    return "Map archive is too large to unpack: " + EscapeControlBytes(archive.string()) + " (over " +
           Bytes(limits.totalBytes) + " in all)";
}

// Adds one file of an archive to the running total; the first file or total
// past the limits gives the refusal text.
class UnpackBudget {
public:
    UnpackBudget(const fs::path& archive, const MapArchiveLimits& limits) : archive_(archive), limits_(limits) {}
    bool Add(const std::string& entry, std::uint64_t bytes) {
        if (!refusal_.empty()) return false;
        if (bytes > limits_.entryBytes) {
            refusal_ = EntryTooLarge(entry, bytes, limits_);
        } else if (bytes > limits_.totalBytes - std::min(total_, limits_.totalBytes)) {
            refusal_ = ArchiveTooLarge(archive_, limits_);
        }
        total_ += std::min(bytes, limits_.totalBytes + 1);
        return refusal_.empty();
    }
    const std::string& Refusal() const { return refusal_; }
    std::uint64_t Total() const { return total_; }

private:
    const fs::path& archive_;
    const MapArchiveLimits& limits_;
    std::uint64_t total_ = 0;
    std::string refusal_;
};

// What a 7-Zip program has written below a folder, judged against the
// limits (links are not followed). Empty when within them.
std::string WrittenPastLimits(const fs::path& folder, const fs::path& archive, const MapArchiveLimits& limits) {
    UnpackBudget budget(archive, limits);
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!budget.Add(it->path().lexically_relative(folder).string(), static_cast<std::uint64_t>(st.st_size)))
            return budget.Refusal();
    }
    return {};
}

struct ToolRun {
    enum class End { Exited, TimedOut, Stopped, NotStarted } end = End::NotStarted;
    int status = 127;  // exit status, or 128 + the signal number
    // What the program said went wrong, in its own words (its "ERROR:"
    // lines and the like), each once, the first few.
    std::vector<std::string> errors;
};

// A 7-Zip program's own words for what went wrong, from one line of its
// output: "ERROR: Data Error : maps/x.smt" gives "Data Error : maps/x.smt";
// an "ERROR:" line that names only the archive is the heading of the words
// on the lines after it, which are taken by their phrases. Empty for any
// other line.
std::string SevenZipErrorWords(std::string line, const std::string& archiveArgument) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    static const std::string head = "ERROR: ";
    if (line.rfind(head, 0) == 0) {
        std::string words = line.substr(head.size());
        // "ERROR: <archive> : <words>" names the archive first.
        const std::string named = archiveArgument + " : ";
        if (words.rfind(named, 0) == 0) words.erase(0, named.size());
        return words == archiveArgument ? std::string() : words;
    }
    static const char* const kPhrases[] = {"Cannot open the file as archive", "Can not open the file as archive",
                                           "Unexpected end of archive", "Headers Error", "Unsupported Method",
                                           "Is not archive", "Data Error", "CRC Failed", "Wrong password"};
    for (const char* phrase : kPhrases)
        if (line == phrase) return line;
    return {};
}

// Runs a 7-Zip program with an argument vector (no shell), in a process
// group of its own, and waits for it at most seconds. Each line of its
// output (standard output and error merged) goes to onLine when given, and
// its error words are kept in the result. While it runs, withinLimits is
// asked now and then; false stops it, and so does a set stop flag. Every
// file it writes is cut at fileBytes by the kernel when that is not 0.
ToolRun RunArchiveTool(const fs::path& tool, std::vector<std::string> args, int seconds, std::uint64_t fileBytes,
                       const std::function<void(const std::string&)>& onLine,
                       const std::function<bool()>& withinLimits, const std::atomic<bool>* stop) {
    constexpr std::size_t kMaxErrors = 3;
    ChildOptions options;
    // The archive is the argument after "--".
    const auto dashes = std::find(args.begin(), args.end(), "--");
    const std::string archiveArgument = dashes != args.end() && dashes + 1 != args.end() ? *(dashes + 1) : "";
    args.insert(args.begin(), tool.string());
    options.args = std::move(args);
    options.searchPath = false;
    options.nullInput = true;
    options.output = ChildOptions::Output::Pipe;
    options.mergeError = true;
    options.fileBytes = fileBytes;
    ChildRunLimits limits;
    limits.seconds = seconds;
    limits.outputBytes = 0;
    limits.endGroupOnExit = true;
    limits.withinLimits = withinLimits;
    limits.stop = stop;

    ToolRun run;
    std::string pending;
    const auto takeLine = [&](const std::string& line) {
        if (onLine) onLine(line);
        if (run.errors.size() >= kMaxErrors) return;
        std::string words = SevenZipErrorWords(line, archiveArgument);
        if (!words.empty() && std::find(run.errors.begin(), run.errors.end(), words) == run.errors.end())
            run.errors.push_back(EscapeControlBytes(words));
    };
    auto feed = [&](const char* data, std::size_t n) {
        constexpr std::size_t kMaxLine = 64 * 1024;  // longer lines are cut
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] == '\n') {
                takeLine(pending);
                pending.clear();
            } else if (pending.size() < kMaxLine) {
                pending.push_back(data[i]);
            }
        }
    };
    const ChildRun child = RunChild(options, limits, feed);
    switch (child.end) {
    case ChildRun::End::NotStarted: return run;
    case ChildRun::End::Exited: run.end = ToolRun::End::Exited; break;
    case ChildRun::End::TimedOut: run.end = ToolRun::End::TimedOut; break;
    case ChildRun::End::Stopped: run.end = ToolRun::End::Stopped; break;
    }
    if (!pending.empty() && run.end == ToolRun::End::Exited) takeLine(pending);
    if (child.exitCode >= 0) run.status = child.exitCode;
    return run;
}

std::string WithNote(std::string text, const std::string& note) {
    if (!note.empty()) text += " (" + note + ")";
    return text;
}

std::string JoinedErrors(const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& e : errors) text += (text.empty() ? "" : "; ") + e;
    return text;
}

// Why a run of the program failed, naming the program that ran, in its own
// words when it gave any.
std::string ToolFailed(const ToolRun& run, const fs::path& tool, int seconds, const std::string& note,
                       const std::atomic<bool>* stop) {
    const std::string name = tool.filename().string();
    if (run.end == ToolRun::End::Stopped && stop != nullptr && stop->load()) return kArchiveStopped;
    if (run.end == ToolRun::End::TimedOut)
        return name + " did not finish within " + std::to_string(seconds) + " seconds";
    if (run.end == ToolRun::End::NotStarted) return WithNote(name + " could not be started", note);
    std::string text = name + " failed with exit code " + std::to_string(run.status);
    if (!run.errors.empty()) text += ": " + JoinedErrors(run.errors);
    return WithNote(text, note);
}

bool IsMapOrWaterFile(const fs::path& name);
bool IsMapFile(const fs::path& name);
bool HasExtension(const fs::path& name, const char* ext);

// One entry of a 7-Zip program's technical listing ("l -slt"), its fields
// as the program gave them.
struct ListedEntry {
    std::string path, size, attributes;
    bool folder = false;
    // The size as a number (the largest when it does not fit); false when
    // there is none.
    bool Bytes(std::uint64_t& bytes) const {
        if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) return false;
        bytes = 0;
        for (char c : size) bytes = bytes > UINT64_MAX / 10 - 10 ? UINT64_MAX : bytes * 10 + std::uint64_t(c - '0');
        return true;
    }
};

// Runs the program's technical listing of the archive and hands each of
// its entries to visit (the archive's own block before them is not one).
ToolRun ListArchive(const fs::path& tool, const fs::path& archive, const MapArchiveLimits& limits,
                    const std::function<void(const ListedEntry&)>& visit) {
    bool inEntries = false;
    ListedEntry entry;
    // An entry's fields come one a line, a blank line after the last.
    const auto take = [&] {
        const ListedEntry e = std::exchange(entry, ListedEntry{});
        if (!e.path.empty()) visit(e);
    };
    const ToolRun run = RunArchiveTool(
        tool, SevenZipCommand({"l", "-slt"}, archive), limits.toolSeconds, 0,
        [&](const std::string& line) {
            if (line.rfind("----------", 0) == 0) inEntries = true;
            if (!inEntries) return;
            if (line.empty()) take();
            else if (line.rfind("Path = ", 0) == 0) {
                take();
                entry.path = line.substr(7);
            }
            else if (line.rfind("Size = ", 0) == 0) entry.size = line.substr(7);
            else if (line.rfind("Attributes = ", 0) == 0) entry.attributes = line.substr(13);
            else if (line == "Folder = +") entry.folder = true;
        },
        nullptr, limits.stop);
    take();
    return run;
}

// The program's technical listing of the archive: the names of the files
// the preview reads (map and water files; a water file larger than the map
// loader reads is left out), with their sizes judged against the limits
// before anything is unpacked. Only plain files are taken: a link or a
// folder by a map file's name is never unpacked.
bool ListMapEntries(const fs::path& tool, const fs::path& archive, const MapArchiveLimits& limits,
                    const std::string& note, std::vector<std::string>& wanted, std::uint64_t& wantedBytes,
                    std::string& error) {
    UnpackBudget budget(archive, limits);
    const ToolRun run = ListArchive(tool, archive, limits, [&](const ListedEntry& e) {
        std::uint64_t size = 0;
        if (e.folder || !e.Bytes(size)) return;
        // "A -rw-r--r--": the Unix mode after the Windows attributes; a
        // link's starts with 'l', a folder's with 'd'.
        const std::size_t mode = e.attributes.find(' ');
        if (e.attributes.find('D') < mode) return;
        if (mode != std::string::npos && mode + 1 < e.attributes.size() && e.attributes[mode + 1] != '-') return;
        fs::path relative;
        // A name 7-Zip would read as a list file is never passed to it.
        if (e.path[0] == '@' || !SafeEntryName(e.path, relative) || !IsMapOrWaterFile(relative)) return;
        if (!IsMapFile(relative) && size > mapfiles::kMaxSideFileBytes) return;
        if (wanted.size() >= kMaxSevenZipMapEntries) return;
        if (budget.Add(e.path, size)) wanted.push_back(e.path);
    });
    if (run.end != ToolRun::End::Exited || run.status != 0) {
        error = ToolFailed(run, tool, limits.toolSeconds, note, limits.stop);
        return false;
    }
    error = budget.Refusal();
    if (!error.empty()) return false;
    wantedBytes = budget.Total();
    const bool smf = std::any_of(wanted.begin(), wanted.end(),
                                 [](const std::string& name) { return HasExtension(fs::path(name), ".smf"); });
    if (!smf) {
        error = "Archive contains no Spring .smf map";
        return false;
    }
    return true;
}

// The cache folders beside the given one: the entries of the cache root
// that are folders and not partial extractions.
std::vector<fs::directory_entry> CacheFolders(const fs::path& cache) {
    std::vector<fs::directory_entry> folders;
    std::error_code ec;
    for (fs::directory_iterator it(cache.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.rfind(".partial-", 0) == 0 || !it->is_directory(typeError) || it->is_symlink(typeError)) continue;
        folders.push_back(*it);
    }
    return folders;
}

// The bytes of the regular files below a folder (links not followed).
std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

// Cache folders beside cache (and cache itself, when it is there) take
// counted bytes more: the folders of the same archive's earlier contents go,
// and while all together pass the cap, the one used longest ago goes (never
// cache itself). Gives what they then hold with counted.
std::uint64_t TrimCacheTo(const fs::path& cache, std::uint64_t counted, std::uint64_t cap) {
    const std::string name = cache.filename().string();
    const std::string archivePart = name.substr(0, name.find('-') + 1);
    struct Kept {
        fs::path path;
        fs::file_time_type used;
        std::uint64_t bytes;
    };
    std::vector<Kept> kept;
    std::uint64_t total = counted;
    for (const fs::directory_entry& entry : CacheFolders(cache)) {
        const std::string other = entry.path().filename().string();
        std::error_code ec;
        if (other == name) {
            total += FolderBytes(entry.path());
            continue;
        }
        if (archivePart.size() > 1 && other.rfind(archivePart, 0) == 0) {
            fs::remove_all(entry.path(), ec);
            continue;
        }
        const fs::file_time_type used = fs::last_write_time(entry.path(), ec);
        const std::uint64_t bytes = FolderBytes(entry.path());
        kept.push_back({entry.path(), ec ? fs::file_time_type::min() : used, bytes});
        total += bytes;
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
    for (const Kept& k : kept) {
        if (total <= cap) break;
        std::error_code ec;
        fs::remove_all(k.path, ec);
        total -= std::min(total, k.bytes);
    }
    return total;
}

// After an extraction into cache: the cache within its cap again.
void TrimCache(const fs::path& cache, const MapArchiveLimits& limits) { TrimCacheTo(cache, 0, limits.cacheBytes); }

// Room in the cache for one extraction, made before anything is unpacked:
// the folders of the same archive's earlier contents go, then the ones
// used longest ago, until the folders, the extractions running in this
// process and this one's bytes together fit the cap. Held until the
// extraction is published or given up.
class CacheRoom {
public:
    ~CacheRoom() { Release(); }
    bool Make(const fs::path& cache, const fs::path& archive, std::uint64_t bytes, const MapArchiveLimits& limits,
              std::string& error) {
        Release();
        if (bytes > limits.cacheBytes) {
            error = "Map archive is too large for the map cache: " + EscapeControlBytes(archive.string()) +
                    " (its map files take " + Bytes(bytes) + "; the cache holds at most " + Bytes(limits.cacheBytes) +
                    ")";
            return false;
        }
        std::lock_guard<std::mutex> lock(Mutex());
        const std::uint64_t total = TrimCacheTo(cache, Reserved() + bytes, limits.cacheBytes);
        if (total > limits.cacheBytes) {
            error = "Map cache has no room for " + EscapeControlBytes(archive.string()) + " while other maps unpack (" +
                    Bytes(bytes) + " wanted)";
            return false;
        }
        Reserved() += bytes;
        bytes_ = bytes;
        headroom_ = limits.cacheBytes - (total - bytes);
        return true;
    }
    // What this extraction may write without the cache passing its cap, as
    // things stood when the room was made: at least the bytes asked for.
    std::uint64_t Headroom() const { return headroom_; }
    void Release() {
        if (bytes_ == 0) return;
        std::lock_guard<std::mutex> lock(Mutex());
        Reserved() -= std::min(Reserved(), bytes_);
        bytes_ = 0;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::uint64_t& Reserved() {
        static std::uint64_t reserved = 0;
        return reserved;
    }
    std::uint64_t bytes_ = 0, headroom_ = 0;
};

// A cache folder used again counts as new for the cap.
void MarkUsed(const fs::path& cache) {
    std::error_code ec;
    fs::last_write_time(cache, fs::file_time_type::clock::now(), ec);
}

// Moves a completely extracted folder into its cache place. When another
// extraction of the same archive got there first, its folder is used.
bool Publish(const fs::path& temp, const fs::path& cache, const fs::path& smfInTemp, const std::string& mapName,
             std::string& smfPath, std::string& error) {
    const fs::path relative = smfInTemp.lexically_relative(temp);
    std::error_code ec;
    if (rename(temp.c_str(), cache.c_str()) == 0) {
        smfPath = (cache / relative).string();
        return true;
    }
    const int renameErrno = errno;
    const fs::path existing = MapSmfInFolder(cache, mapName);
    if (!existing.empty()) {
        fs::remove_all(temp, ec);
        smfPath = existing.string();
        return true;
    }
    // A folder without an SMF file holds nothing worth keeping.
    fs::remove_all(cache, ec);
    if (rename(temp.c_str(), cache.c_str()) == 0) {
        smfPath = (cache / relative).string();
        return true;
    }
    fs::remove_all(temp, ec);
    error = "Cannot create map archive cache: " + std::system_category().message(renameErrno);
    return false;
}

// The zip end record: where it lies and what it says of the central
// directory, with a zip64 archive's real numbers from its zip64 end record.
// Found in the last 66,000 bytes, the highest offset first; only those
// bytes and the zip64 records are read.
struct ZipEnd {
    std::uint64_t at = 0;        // the record's offset in the file
    std::uint64_t cdOffset = 0;  // where the central directory begins
    std::uint64_t cdSize = 0;    // its length
    std::uint64_t total = 0;     // its number of entries
    std::uint64_t cdLimit = 0;   // where it must end: the end record, or the zip64 end record
};
// NoZip64Record: the end record says zip64, and the zip64 end record is
// missing; Zip64RecordPastEnd: it lies past the end of the file.
enum class ZipEndSearch { Found, NotFound, ReadFailed, NoZip64Record, Zip64RecordPastEnd };

ZipEndSearch FindZipEnd(int fd, std::uint64_t size, ZipEnd& end) {
    if (size < 22) return ZipEndSearch::NotFound;
    const std::uint64_t tailStart = size > kEndSearchBytes ? size - kEndSearchBytes : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - tailStart));
    if (!ReadAt(fd, tailStart, tail.data(), tail.size())) return ZipEndSearch::ReadFailed;
    for (std::int64_t i = static_cast<std::int64_t>(tail.size()) - 22; i >= 0; --i) {
        const auto at = static_cast<std::size_t>(i);
        if (ReadLeU32(tail, at) != kEndSignature) continue;
        end.at = tailStart + at;
        end.total = ReadLeU16(tail, at + 10);
        end.cdSize = ReadLeU32(tail, at + 12);
        end.cdOffset = ReadLeU32(tail, at + 16);
        end.cdLimit = end.at;
        if (end.cdOffset != 0xFFFFFFFFu && end.cdSize != 0xFFFFFFFFu && end.total != 0xFFFFu)
            return ZipEndSearch::Found;
        // Zip64: a locator just before the end record points to the record
        // that holds the real numbers.
        std::uint8_t locator[20] = {}, record[56] = {};
        const std::span<const std::uint8_t> loc(locator, sizeof locator), rec(record, sizeof record);
        if (end.at < 20 || !ReadAt(fd, end.at - 20, locator, sizeof locator) || ReadLeU32(loc, 0) != 0x07064b50)
            return ZipEndSearch::NoZip64Record;
        const std::uint64_t recordAt = ReadLeU32(loc, 8) | (std::uint64_t(ReadLeU32(loc, 12)) << 32);
        if (recordAt > end.at - 20 || end.at - 20 - recordAt < sizeof record ||
            !ReadAt(fd, recordAt, record, sizeof record) || ReadLeU32(rec, 0) != 0x06064b50)
            return ZipEndSearch::Zip64RecordPastEnd;
        end.total = ReadLeU32(rec, 32) | (std::uint64_t(ReadLeU32(rec, 36)) << 32);
        end.cdSize = ReadLeU32(rec, 40) | (std::uint64_t(ReadLeU32(rec, 44)) << 32);
        end.cdOffset = ReadLeU32(rec, 48) | (std::uint64_t(ReadLeU32(rec, 52)) << 32);
        end.cdLimit = recordAt;
        return ZipEndSearch::Found;
    }
    return ZipEndSearch::NotFound;
}

// Written: at least one ".smf" or ".smt" entry was written. WriteFailed:
// an output file could not be written, and may be cut short.
// Damaged: an entry's contents fail their checksum.
enum class ZipResult { Written, Failed, WriteFailed, TooLarge, Damaged };

// Which entries a reading writes, by their normalised names.
using EntryFilter = std::function<bool(const fs::path&)>;
// Asked for room for the entries' bytes before any is written; false (with
// the reason) refuses the archive.
using ZipRoom = std::function<bool(std::uint64_t, std::string&)>;

ZipResult ReadZip(const fs::path& archive, const fs::path& outDir, std::string& error,
                  const MapArchiveLimits& limits, const EntryFilter& take, const ZipRoom* room = nullptr);

bool HasExtension(const fs::path& name, const char* ext) { return Lower(name.extension().string()) == ext; }

bool IsMapFile(const fs::path& name) { return HasExtension(name, ".smf") || HasExtension(name, ".smt"); }

// The files beside a map that tell about its water: "mapinfo.lua" and ".smd".
bool IsWaterFile(const fs::path& name) {
    return Lower(name.filename().string()) == "mapinfo.lua" || HasExtension(name, ".smd");
}

bool IsMapOrWaterFile(const fs::path& name) { return IsMapFile(name) || IsWaterFile(name); }

// A zip archive by its name or its first bytes: 7-Zip programs that read
// zip are tried first for it ("7zr" reads only 7z archives).
bool LooksLikeZip(const fs::path& archive) {
    if (Lower(archive.extension().string()) == ".sdz") return true;
    Fd fd(open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    std::uint8_t head[2] = {};
    return fd.get() >= 0 && ReadAt(fd.get(), 0, head, sizeof head) && head[0] == 'P' && head[1] == 'K';
}

// The 7-Zip program for an archive: for a zip one that reads zip first
// ("7zr" reads only 7z archives and is the last resort), else "7zr" first.
fs::path ArchiveToolFor(const fs::path& archive) {
    static const char* const kSevenZipFirst[] = {"7zr", "7z", "7za"};
    static const char* const kZipFirst[] = {"7z", "7za", "7zr"};
    return LooksLikeZip(archive) ? FindArchiveTool(kZipFirst) : FindArchiveTool(kSevenZipFirst);
}

// A private folder beside the cache folder, made empty; an empty path
// when it cannot be made (error says why).
fs::path MakePartialFolder(const fs::path& cache, std::string& error) {
    std::error_code ec;
    const fs::path root = cache.parent_path();
    fs::create_directories(root, ec);
    if (ec) {
        error = "Cannot create map archive cache: " + ec.message();
        return {};
    }
    const fs::path temp = root / (".partial-" + cache.filename().string() + "-" + std::to_string(getpid()) + "-" +
                                  std::to_string(++g_tempCounter));
    fs::remove_all(temp, ec);
    if (!fs::create_directory(temp, ec) || ec) {
        error = "Cannot create map archive cache: " + (ec ? ec.message() : std::string("folder exists"));
        return {};
    }
    return temp;
}

struct TempGuard {
    fs::path path;
    ~TempGuard() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

bool Exists(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Cache folders that older builds filled from a zip archive hold only its
// SMF and SMT files. When neither water file that the map loader reads
// beside the SMF file is there, the ones the zip holds are added; each
// file appears whole, by a rename. Nothing here is an error: the map shows
// without its water when they cannot be had.
void AddWaterFiles(const fs::path& archive, const fs::path& cache, const fs::path& smf,
                   const MapArchiveLimits& limits) {
    // The loader's places: "mapinfo.lua" above the SMF file's folder, and
    // the SMF path with ".smd". Both lie inside the cache folder, in
    // folders that hold the SMF file (found without following links).
    const fs::path smd = fs::path(smf).replace_extension(".smd");
    const fs::path info = smf.parent_path().parent_path() / "mapinfo.lua";
    const fs::path smdName = smd.lexically_relative(cache);
    const fs::path infoName = info.lexically_relative(cache);
    const bool infoInside = !infoName.empty() && *infoName.begin() != "..";
    if (Exists(smd) || (infoInside && Exists(info)) || !LooksLikeZip(archive)) return;
    std::string ignored;
    const fs::path temp = MakePartialFolder(cache, ignored);
    if (temp.empty()) return;
    TempGuard guard{temp};
    const ZipResult read = ReadZip(archive, temp, ignored, limits, [&](const fs::path& name) {
        return name == smdName || (infoInside && name == infoName);
    });
    if (read == ZipResult::TooLarge || read == ZipResult::WriteFailed) return;
    for (const fs::path& name : {smdName, infoName}) {
        if (name == infoName && !infoInside) continue;
        struct stat st {};
        if (lstat((temp / name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && !Exists(cache / name))
            rename((temp / name).c_str(), (cache / name).c_str());
    }
}

// A 7-Zip program writes an entry stored as "maps\\x.smf" as one file of
// that name; it is moved to the path its name means, as the zip reader
// writes it. Names that would leave the folder were never asked for.
// The folders on the way are made, and taken only as real folders (never
// a link, which could lead the file out).
void SeparateBackslashNames(const fs::path& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        fs::path relative;
        if (name.find('\\') == std::string::npos || !SafeEntryName(name, relative)) continue;
        const fs::path from = folder / name, to = folder / relative;
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bool folders = true;
        fs::path at = folder;
        for (const fs::path& part : relative.parent_path()) {
            at /= part;
            if (lstat(at.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(at.c_str(), 0700) != 0) {
                folders = false;
                break;
            }
        }
        if (!folders || rename(from.c_str(), to.c_str()) != 0) unlink(from.c_str());
    }
}

// Whatever 7-Zip made that is neither a plain file nor a folder (a link
// stored in the archive, a device) is removed before anything is read.
void RemoveOddEntries(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> odd;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (!fs::is_regular_file(st) && !fs::is_directory(st)) odd.push_back(it->path());
    }
    for (const fs::path& p : odd) fs::remove(p, ec);
}

bool Extract(const fs::path& archive, std::string& smfPath, std::string& error, const MapArchiveLimits& limits) {
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        error = "Map archive does not exist: " + EscapeControlBytes(archive.string());
        return false;
    }
    const std::uintmax_t size = fs::file_size(archive, ec);
    const fs::file_time_type time = ec ? fs::file_time_type{} : fs::last_write_time(archive, ec);
    if (ec) {
        error = "Map archive does not exist: " + EscapeControlBytes(archive.string());
        return false;
    }
    const fs::path cache = MapArchiveCacheFolder(archive, size, time);
    const std::string mapName = archive.stem().string();
    const fs::path found = MapSmfInFolder(cache, mapName);
    if (!found.empty()) {
        AddWaterFiles(archive, cache, found, limits);
        MarkUsed(cache);
        smfPath = found.string();
        return true;
    }
    // Everything is unpacked into a private folder first and renamed into
    // place only when complete; a refused extraction is removed whole.
    const fs::path temp = MakePartialFolder(cache, error);
    if (temp.empty()) return false;
    TempGuard guard{temp};

    std::string note;
    CacheRoom room;
    const ZipRoom makeRoom = [&](std::uint64_t bytes, std::string& refusal) {
        return room.Make(cache, archive, bytes, limits, refusal);
    };
    switch (ReadZip(archive, temp, note, limits, IsMapOrWaterFile, &makeRoom)) {
    case ZipResult::TooLarge:
        error = note;
        return false;
    case ZipResult::Written:
        if (const fs::path smf = MapSmfInFolder(temp, mapName); !smf.empty()) {
            guard.path.clear();
            if (!Publish(temp, cache, smf, mapName, smfPath, error)) return false;
            TrimCache(cache, limits);
            return true;
        }
        note = "Zip map archive extracted but no Spring .smf map was found";
        break;
    case ZipResult::Damaged:
        // 7-Zip would find the same checksums wrong.
        error = note;
        return false;
    case ZipResult::Failed:
    case ZipResult::WriteFailed:
        break;
    }
    // What the zip reader found tells nothing of a 7z archive.
    if (!LooksLikeZip(archive)) note.clear();
    const fs::path tool = ArchiveToolFor(archive);
    if (tool.empty()) {
        error = WithNote(
            "Map archive extraction needs 7z, 7za, or 7zr installed, or bundled under the QuenmarLinux tools folder",
            note);
        return false;
    }
    // 7-Zip unpacks the map files its listing named into an empty folder,
    // once the listing has shown that they fit.
    for (const fs::directory_entry& entry : fs::directory_iterator(temp, ec)) fs::remove_all(entry.path(), ec);
    std::vector<std::string> wanted;
    std::uint64_t wantedBytes = 0;
    if (!ListMapEntries(tool, archive, limits, note, wanted, wantedBytes, error)) return false;
    if (!room.Make(cache, archive, wantedBytes, limits, error)) return false;
    // The names are names, not wildcards (-spd): "*.smf" in an archive
    // asks for that one entry.
    std::vector<std::string> args = SevenZipCommand({"x", "-y", "-o" + temp.string()}, archive);
    args.insert(args.end(), wanted.begin(), wanted.end());
    std::string overLimits;
    // A listing can lie: writing past the room made would pass the cap.
    const auto judge = [&] {
        overLimits = WrittenPastLimits(temp, archive, limits);
        if (overLimits.empty() && FolderBytes(temp) > room.Headroom())
            overLimits = "Map archive unpacks more than its listing declares, past the map cache's cap: " +
                         EscapeControlBytes(archive.string());
        return overLimits.empty();
    };
    const ToolRun run =
        RunArchiveTool(tool, args, limits.toolSeconds, limits.entryBytes + 1, nullptr, judge, limits.stop);
    // What it wrote is judged again whatever its end: a listing can lie.
    if (overLimits.empty()) judge();
    if (!overLimits.empty()) {
        error = overLimits;
        return false;
    }
    if (run.end != ToolRun::End::Exited || run.status != 0) {
        error = ToolFailed(run, tool, limits.toolSeconds, note, limits.stop);
        return false;
    }
    RemoveOddEntries(temp);
    SeparateBackslashNames(temp, wanted);
    const fs::path smf = MapSmfInFolder(temp, mapName);
    if (smf.empty()) {
        error = "Archive contains no Spring .smf map";
        return false;
    }
    guard.path.clear();
    if (!Publish(temp, cache, smf, mapName, smfPath, error)) return false;
    TrimCache(cache, limits);
    return true;
}

}  // namespace

std::uint32_t ReadLeU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    const std::uint8_t* p = bytes.data() + offset;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t ReadLeU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
    const std::uint8_t* p = bytes.data() + offset;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::string ArchiveEndProblem(const fs::path& archive) {
    Fd fd(open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "it cannot be read";
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t head[32] = {};
    const std::size_t got = mapfiles::ReadAtMost(fd.get(), head, sizeof head);
    static const std::uint8_t kSevenZip[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (got >= 6 && std::memcmp(head, kSevenZip, sizeof kSevenZip) == 0) {
        // The start header: its checksum over the 20 bytes that say where
        // the archive's own header lies, at the end of the file.
        if (got < 32) return "cut short (its 7-Zip start header is incomplete)";
        const std::span<const std::uint8_t> bytes(head, sizeof head);
        const std::uint64_t nextOffset = ReadLeU32(bytes, 12) | (std::uint64_t(ReadLeU32(bytes, 16)) << 32);
        const std::uint64_t nextSize = ReadLeU32(bytes, 20) | (std::uint64_t(ReadLeU32(bytes, 24)) << 32);
        if (nextOffset == 0 && nextSize == 0 && ReadLeU32(bytes, 8) == 0)
            return "unfinished (its 7-Zip start header was never written)";
        if (crc32(0L, head + 12, 20) != ReadLeU32(bytes, 8)) return "damaged (its 7-Zip start header fails its checksum)";
        if (nextOffset > size || nextSize > size || 32 + nextOffset + nextSize > size)
            return "cut short (its 7-Zip header lies past the end of the file)";
        std::uint8_t kind = 0;
        if (nextSize == 0 || !ReadAt(fd.get(), 32 + nextOffset, &kind, 1) || (kind != 0x01 && kind != 0x17))
            return "damaged (no 7-Zip header where its start header points)";
        return {};
    }
    if (got >= 2 && head[0] == 'P' && head[1] == 'K') {
        ZipEnd end;
        switch (FindZipEnd(fd.get(), size, end)) {
        case ZipEndSearch::Found: break;
        case ZipEndSearch::ReadFailed: return "it cannot be read";
        case ZipEndSearch::NotFound: return "cut short (no zip end record)";
        case ZipEndSearch::NoZip64Record: return "damaged (its zip64 end record is missing)";
        case ZipEndSearch::Zip64RecordPastEnd: return "cut short (its zip64 end record lies past the end of the file)";
        }
        const std::uint64_t cdOffset = end.cdOffset, cdSize = end.cdSize, cdLimit = end.cdLimit;
        if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset)
            return "cut short (its central directory lies past the end of the file)";
        std::uint8_t first[4] = {};
        if (end.total != 0 && (!ReadAt(fd.get(), cdOffset, first, sizeof first) ||
                                ReadLeU32(std::span<const std::uint8_t>(first, 4), 0) != kCentralSignature))
            return "damaged (no central directory where its end record points)";
        return {};
    }
    return "not a zip or 7-Zip archive";
}

fs::path MapArchiveCacheFolder(const fs::path& archive, std::uintmax_t size, fs::file_time_type writeTime) {
    const std::string key = archive.string() + ":" + std::to_string(size) + ":" +
                            std::to_string(static_cast<long long>(writeTime.time_since_epoch().count()));
    const std::uint64_t hash = std::hash<std::string>{}(key);
    const std::uint64_t archiveHash = std::hash<std::string>{}(archive.string());
    return fs::path(RuntimeConfig::SpringMapArchivesDir()) /
           (std::to_string(archiveHash) + "-" + std::to_string(hash));
}

fs::path FindSmfInDirectory(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) return {};
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return {};
        if (!fs::is_regular_file(st)) continue;
        if (Lower(it->path().extension().string()) == ".smf") return it->path();
    }
    return {};
}

fs::path MapSmfInFolder(const fs::path& folder, const std::string& mapName) {
    // Every SMF file below the folder, by its relative name.
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_regular_file(st) && Lower(it->path().extension().string()) == ".smf")
            found.push_back(it->path().lexically_relative(folder).generic_string());
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    const auto named = [&](const std::string& wanted) -> const std::string* {
        const std::string lower = Lower(wanted);
        for (const std::string& name : found)
            if (Lower(name) == lower) return &name;
        return nullptr;
    };
    // The map file that mapinfo.lua names.
    std::string info, mapFile;
    fs::path relative;
    if (mapfiles::ReadWholeFd(mapfiles::OpenRegularFileBeneath(folder, "mapinfo.lua"), mapfiles::kMaxSideFileBytes,
                              info) &&
        ReadStringKey(info, "mapfile", mapFile) && SafeEntryName(mapFile, relative))
        if (const std::string* name = named(relative.generic_string())) return folder / *name;
    // maps/<name>.smf, else the first SMF file in maps/, else any.
    if (!mapName.empty())
        if (const std::string* name = named("maps/" + mapName + ".smf")) return folder / *name;
    for (const std::string& name : found)
        if (Lower(name).rfind("maps/", 0) == 0 && name.find('/', 5) == std::string::npos) return folder / name;
    return folder / found.front();
}

std::vector<std::string> SevenZipCommand(std::vector<std::string> command, const fs::path& archive) {
    command.insert(command.end(), {"-spd", "--", archive.is_absolute() ? archive.string() : "./" + archive.string()});
    return command;
}

fs::path FindArchiveTool() {
    static const char* const kNames[] = {"7zr", "7z", "7za"};
    return FindArchiveTool(kNames);
}

fs::path FindArchiveTool(std::span<const char* const> kNames) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    std::vector<fs::path> fixed = {UserDataDir() / "tools"};
    if (!ec) {
        fixed.push_back(cwd);
        fixed.push_back(cwd / "tools");
    }
    for (const char* name : kNames) {
        for (const fs::path& folder : fixed) {
            if (IsExecutableFile(folder / name)) return folder / name;
        }
    }
    // Then where every other tool is looked for; this one runs here, never
    // under Wine, so a Windows engine's ".exe" forms are not taken.
    return fs::path(FindInFolders(ToolSearchFolders(), std::vector<std::string>(kNames.begin(), kNames.end()),
                                  /*exeForms=*/false, [](const fs::path& p) { return IsExecutableFile(p); }));
}

namespace {

// A zip64 entry keeps its sizes and local header offset that do not fit
// in 32 bits (0xFFFFFFFF there) in its extra field 0x0001, in this order.
void ReadZip64Sizes(std::span<const std::uint8_t> extra, std::uint64_t& uncompressed, std::uint64_t& compressed,
                    std::uint64_t& localAt) {
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::uint16_t id = ReadLeU16(extra, at), length = ReadLeU16(extra, at + 2);
        if (extra.size() - at - 4 < length) return;
        if (id == 0x0001) {
            const std::span<const std::uint8_t> field = extra.subspan(at + 4, length);
            std::size_t next = 0;
            for (std::uint64_t* value : {&uncompressed, &compressed, &localAt}) {
                if (*value != 0xFFFFFFFFu) continue;
                if (field.size() - next < 8) return;
                *value = ReadLeU32(field, next) | (std::uint64_t(ReadLeU32(field, next + 4)) << 32);
                next += 8;
            }
            return;
        }
        at += 4 + length;
    }
}

// One entry of a zip's central directory, with a zip64 entry's real sizes.
struct CentralEntry {
    std::string name;  // as stored
    int method = 0, flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0, uncompressed = 0, localAt = 0;
};

// The entry at pos of the central directory, pos moved past it; false at
// its end or where it is damaged.
bool NextCentralEntry(std::span<const std::uint8_t> cd, std::size_t& pos, CentralEntry& e) {
    if (pos > cd.size() || cd.size() - pos < 46 || ReadLeU32(cd, pos) != kCentralSignature) return false;
    const std::size_t n = ReadLeU16(cd, pos + 28), m = ReadLeU16(cd, pos + 30), k = ReadLeU16(cd, pos + 32);
    if (cd.size() - pos - 46 < n + m + k) return false;
    e.flags = ReadLeU16(cd, pos + 8);
    e.method = ReadLeU16(cd, pos + 10);
    e.crc = ReadLeU32(cd, pos + 16);
    e.compressed = ReadLeU32(cd, pos + 20);
    e.uncompressed = ReadLeU32(cd, pos + 24);
    e.localAt = ReadLeU32(cd, pos + 42);
    e.name.assign(reinterpret_cast<const char*>(cd.data() + pos + 46), n);
    ReadZip64Sizes(cd.subspan(pos + 46 + n, m), e.uncompressed, e.compressed, e.localAt);
    pos += 46 + n + m + k;
    return true;
}

// Where an entry's data begins, after its local header; false when that
// header is missing or the data does not lie within the file.
bool EntryDataStart(int fd, std::uint64_t size, const CentralEntry& e, std::uint64_t& dataStart) {
    std::uint8_t local[30];
    if (e.localAt > size || size - e.localAt < 30 || !ReadAt(fd, e.localAt, local, sizeof local) ||
        ReadLeU32(local, 0) != kLocalSignature)
        return false;
    dataStart = e.localAt + 30 + ReadLeU16(local, 26) + ReadLeU16(local, 28);
    return dataStart <= size && size - dataStart >= e.compressed;
}

// A zip archive opened for reading: its file, size, end record and central
// directory (at most kMaxZipCentralDirectoryBytes of it).
struct OpenedZip {
    Fd fd;
    std::uint64_t size = 0;
    ZipEnd end;
    std::vector<std::uint8_t> cd;
};
enum class ZipOpen { Opened, CannotOpen, TooSmall, TooLarge, NoEnd, NoZip64End, BadDirectory };

ZipOpen OpenZip(const fs::path& archive, OpenedZip& zip) {
    zip.fd.reset(open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (zip.fd.get() < 0 || fstat(zip.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ZipOpen::CannotOpen;
    zip.size = static_cast<std::uint64_t>(st.st_size);
    if (zip.size < 22) return ZipOpen::TooSmall;
    if (zip.size > kMaxMapArchiveBytes) return ZipOpen::TooLarge;
    switch (FindZipEnd(zip.fd.get(), zip.size, zip.end)) {
    case ZipEndSearch::Found: break;
    case ZipEndSearch::ReadFailed: return ZipOpen::CannotOpen;
    case ZipEndSearch::NotFound: return ZipOpen::NoEnd;
    case ZipEndSearch::NoZip64Record:
    case ZipEndSearch::Zip64RecordPastEnd: return ZipOpen::NoZip64End;
    }
    if (zip.end.cdOffset >= zip.size) return ZipOpen::BadDirectory;
    if (zip.end.total == 0) return ZipOpen::Opened;
    zip.cd.resize(static_cast<std::size_t>(std::min(zip.size - zip.end.cdOffset, kMaxZipCentralDirectoryBytes)));
    if (!ReadAt(zip.fd.get(), zip.end.cdOffset, zip.cd.data(), zip.cd.size())) return ZipOpen::BadDirectory;
    return ZipOpen::Opened;
}

ZipResult ReadZip(const fs::path& archive, const fs::path& outDir, std::string& error,
                  const MapArchiveLimits& limits, const EntryFilter& take, const ZipRoom* room) {
    error.clear();
    OpenedZip zip;
    const std::string shown = EscapeControlBytes(archive.string());
    switch (OpenZip(archive, zip)) {
    case ZipOpen::Opened: break;
    case ZipOpen::CannotOpen: error = "Cannot open zip map archive: " + shown; return ZipResult::Failed;
    case ZipOpen::TooSmall: error = "Zip map archive is too small: " + shown; return ZipResult::Failed;
    case ZipOpen::TooLarge: error = "Zip map archive is too large: " + shown; return ZipResult::Failed;
    case ZipOpen::NoEnd: error = "Zip end record not found in map archive: " + shown; return ZipResult::Failed;
    case ZipOpen::NoZip64End: error = "Zip64 end record not found in map archive: " + shown; return ZipResult::Failed;
    case ZipOpen::BadDirectory:
        error = "Zip central directory is invalid in map archive: " + shown;
        return ZipResult::Failed;
    }
    if (zip.end.total == 0) {
        error = "Zip map archive contains no extractable SMF/SMT payload";
        return ZipResult::Failed;
    }
    const int fd = zip.fd.get();
    const std::uint64_t size = zip.size;

    // Every entry to be written is found and judged before anything is
    // written: the entries of one archive may share their data, so a small
    // archive can declare any amount.
    struct Entry {
        fs::path relative;
        std::string name;
        int method = 0;
        std::uint64_t compressed = 0, uncompressed = 0, dataStart = 0;
        std::uint32_t crc = 0;
    };
    std::vector<Entry> entries;
    UnpackBudget budget(archive, limits);
    std::size_t pos = 0;
    CentralEntry e;
    for (std::uint64_t entry = 0; entry < zip.end.total && NextCentralEntry(zip.cd, pos, e); ++entry) {
        fs::path relative;
        if (!SafeEntryName(e.name, relative)) continue;
        if (!take(relative)) continue;
        std::uint64_t dataStart = 0;
        if (!EntryDataStart(fd, size, e, dataStart)) continue;
        if (e.method != 0 && e.method != 8) continue;
        const std::uint64_t bytes = e.method == 0 ? e.compressed : e.uncompressed;
        // A water file larger than the map loader reads is left out.
        if (!IsMapFile(relative) && bytes > mapfiles::kMaxSideFileBytes) continue;
        if (!budget.Add(e.name, bytes)) {
            error = budget.Refusal();
            return ZipResult::TooLarge;
        }
        entries.push_back({std::move(relative), e.name, e.method, e.compressed, e.uncompressed, dataStart, e.crc});
    }

    if (room != nullptr && !entries.empty() && !(*room)(budget.Total(), error)) return ZipResult::TooLarge;
    int written = 0;
    std::uint64_t payload = 0;
    for (const Entry& e : entries) {
        const fs::path dest = outDir / e.relative;
        const EntryResult result =
            WriteEntry(fd, e.dataStart, e.compressed, e.uncompressed, e.method, e.crc, dest);
        if (result == EntryResult::Damaged) {
            error = "Map archive is damaged: " + EscapeControlBytes(e.name) +
                    " does not unpack to what it stored (its checksum differs; built-in zip reader)";
            return ZipResult::Damaged;
        }
        if (result == EntryResult::OpenFailed) {
            error = "Cannot write zip map payload: " + EscapeControlBytes(dest.string());
            return ZipResult::WriteFailed;
        }
        if (result == EntryResult::WriteFailed) {
            error = "Failed while writing zip map payload: " + EscapeControlBytes(dest.string());
            return ZipResult::WriteFailed;
        }
        if (result == EntryResult::Written) {
            if (IsMapFile(e.relative)) ++written;
            // An entry never writes more than it declared; checked again all
            // the same.
            payload += e.method == 0 ? e.compressed : e.uncompressed;
            if (payload > limits.totalBytes) {
                error = ArchiveTooLarge(archive, limits);
                return ZipResult::TooLarge;
            }
        }
    }
    if (written == 0) {
        error = "Zip map archive contains no extractable SMF/SMT payload";
        return ZipResult::Failed;
    }
    return ZipResult::Written;
}

}  // namespace

bool ExtractZipMapPayload(const fs::path& archive, const fs::path& outDir, std::string& error,
                          const MapArchiveLimits& limits) {
    return ReadZip(archive, outDir, error, limits, IsMapOrWaterFile) == ZipResult::Written;
}

bool MapArchiveOpens(const fs::path& archive, std::string& error, const MapArchiveLimits& limits) {
    error.clear();
    bool smf = false;
    const auto seen = [&smf](const fs::path& name) {
        if (HasExtension(name, ".smf")) smf = true;
    };
    try {
        std::string note;
        ReadZip(archive, fs::path(), note, limits, [&](const fs::path& name) {
            seen(name);
            return false;  // listed only: nothing is written
        });
        if (smf) return true;
        const bool zip = LooksLikeZip(archive);
        const fs::path tool = ArchiveToolFor(archive);
        if (tool.empty()) {
            if (!zip) return true;
            error = note;
            return false;
        }
        const ToolRun run = ListArchive(tool, archive, limits, [&](const ListedEntry& e) { seen(fs::path(e.path)); });
        if (run.end != ToolRun::End::Exited || run.status != 0) {
            error = ToolFailed(run, tool, limits.toolSeconds, note, limits.stop);
            return false;
        }
        if (!smf) error = "Archive contains no Spring .smf map";
        return smf;
    } catch (const std::exception& e) {
        error = std::string("Map archive could not be read: ") + e.what();
    }
    return false;
}

namespace {

constexpr const char* kZipReaderName = "built-in zip reader";

// The time a check of one archive may take, and whether it may go on.
class CheckClock {
public:
    explicit CheckClock(const MapArchiveLimits& limits)
        : limits_(limits), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(limits.toolSeconds)) {}
    bool Going() {
        if (limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed)) stopped_ = true;
        else if (std::chrono::steady_clock::now() >= deadline_) late_ = true;
        return !stopped_ && !late_;
    }
    bool Stopped() const { return stopped_; }

private:
    const MapArchiveLimits& limits_;
    std::chrono::steady_clock::time_point deadline_;
    bool stopped_ = false, late_ = false;
};

// The first entry of a zip's central directory that declares more than
// one file may unpack to; false when there is none or the directory cannot
// be read.
bool ZipDeclaresTooMuch(const fs::path& archive, const MapArchiveLimits& limits, std::string& words) {
    OpenedZip zip;
    if (OpenZip(archive, zip) != ZipOpen::Opened) return false;
    std::size_t pos = 0;
    CentralEntry e;
    for (std::uint64_t i = 0; i < zip.end.total && NextCentralEntry(zip.cd, pos, e); ++i) {
        const std::uint64_t bytes = e.method == 0 ? std::max(e.compressed, e.uncompressed) : e.uncompressed;
        if (bytes > limits.entryBytes) {
            words = EntryTooLargeWords(e.name, bytes, limits);
            return true;
        }
    }
    return false;
}

// The built-in zip reader's own test of a zip archive: every entry is
// unpacked in memory and checked against its stored size and checksum,
// within the time limit. Entries it cannot unpack (encrypted, or packed by
// another method than store and deflate) make the archive uncheckable here.
ArchiveTestResult TestZipHere(const fs::path& archive, const MapArchiveLimits& limits) {
    using Outcome = ArchiveTestResult::Outcome;
    ArchiveTestResult test;
    test.tool = kZipReaderName;
    const auto broken = [&](const std::string& words) {
        test.outcome = Outcome::Broken;
        test.reason = std::string("the ") + kZipReaderName + " says " + words;
        return test;
    };
    OpenedZip zip;
    switch (OpenZip(archive, zip)) {
    case ZipOpen::Opened: break;
    case ZipOpen::CannotOpen: test.reason = "it cannot be read"; return test;
    case ZipOpen::TooLarge:
        test.outcome = Outcome::Uncheckable;
        test.reason = "it is larger than the " + std::string(kZipReaderName) + " reads";
        return test;
    case ZipOpen::TooSmall:
    case ZipOpen::NoEnd: return broken("it has no end record");
    case ZipOpen::NoZip64End: return broken("its zip64 end record is missing");
    case ZipOpen::BadDirectory: return broken("its central directory cannot be read");
    }
    if (zip.end.cdOffset + zip.cd.size() < std::min(zip.end.cdLimit, zip.end.cdOffset + zip.end.cdSize)) {
        test.outcome = Outcome::Uncheckable;
        test.reason = "its central directory is larger than the " + std::string(kZipReaderName) + " reads";
        return test;
    }
    // Every entry is judged before any is unpacked.
    std::vector<std::pair<CentralEntry, std::uint64_t>> entries;
    std::size_t pos = 0;
    CentralEntry e;
    while (entries.size() < zip.end.total && NextCentralEntry(zip.cd, pos, e)) {
        if ((e.flags & 1) != 0) {
            test.outcome = Outcome::Uncheckable;
            test.reason = "it holds encrypted files";
            return test;
        }
        if (e.method != 0 && e.method != 8) {
            test.outcome = Outcome::Uncheckable;
            test.reason = EscapeControlBytes(e.name) + " is packed by a method (" + std::to_string(e.method) +
                          ") that only 7z or 7za unpacks";
            return test;
        }
        if (e.method == 0 && e.compressed != e.uncompressed)
            return broken(EscapeControlBytes(e.name) + " is stored in " + std::to_string(e.compressed) +
                          " bytes but says it holds " + std::to_string(e.uncompressed));
        std::uint64_t dataStart = 0;
        if (!EntryDataStart(zip.fd.get(), zip.size, e, dataStart))
            return broken(EscapeControlBytes(e.name) + " has no data where its header points");
        entries.emplace_back(e, dataStart);
    }
    if (entries.size() < zip.end.total)
        return broken("its central directory ends after " + std::to_string(entries.size()) + " of " +
                      std::to_string(zip.end.total) + " files");
    CheckClock clock(limits);
    const KeepGoing going = [&clock] { return clock.Going(); };
    for (const auto& [entry, dataStart] : entries) {
        switch (UnpackEntry(zip.fd.get(), dataStart, entry.compressed, entry.uncompressed, entry.method, entry.crc, -1,
                            going)) {
        case EntryResult::Written: break;
        case EntryResult::Damaged:
            return broken(EscapeControlBytes(entry.name) + " does not unpack to what it stored (its checksum differs)");
        case EntryResult::Stopped:
            if (clock.Stopped()) {
                test.reason = "stopped";
            } else {
                test.outcome = Outcome::TimedOut;
                test.reason = std::string("the ") + kZipReaderName + " did not finish within " +
                              std::to_string(limits.toolSeconds) + " seconds";
            }
            return test;
        default: test.reason = "it cannot be read"; return test;
        }
    }
    test.outcome = Outcome::Good;
    return test;
}

// The first entry of a 7-Zip program's listing that declares more than one
// file may unpack to; false when there is none or the listing failed.
bool ListingDeclaresTooMuch(const fs::path& tool, const fs::path& archive, const MapArchiveLimits& limits,
                            std::string& words) {
    bool found = false;
    const ToolRun run = ListArchive(tool, archive, limits, [&](const ListedEntry& e) {
        std::uint64_t bytes = 0;
        if (found || e.folder || !e.Bytes(bytes) || bytes <= limits.entryBytes) return;
        words = EntryTooLargeWords(e.path, bytes, limits);
        found = true;
    });
    return found && run.end == ToolRun::End::Exited;
}

}  // namespace

ArchiveTestResult TestMapArchive(const fs::path& archive, const MapArchiveLimits& limits) {
    using Outcome = ArchiveTestResult::Outcome;
    ArchiveTestResult test;
    try {
        const bool zip = LooksLikeZip(archive);
        // What a zip declares is read here, without a program.
        std::string tooMuch;
        if (zip && ZipDeclaresTooMuch(archive, limits, tooMuch)) {
            test.outcome = Outcome::TooLarge;
            test.reason = tooMuch;
            return test;
        }
        static const char* const kZipReaders[] = {"7z", "7za"};
        static const char* const kSevenZipReaders[] = {"7zr", "7z", "7za"};
        const fs::path tool = zip ? FindArchiveTool(kZipReaders) : FindArchiveTool(kSevenZipReaders);
        // "7zr" reads only 7z archives: a zip without 7z or 7za is read here.
        if (zip && tool.empty()) return TestZipHere(archive, limits);
        if (tool.empty()) {
            test.outcome = Outcome::Uncheckable;
            test.reason = "no 7-Zip program (7zr, 7z or 7za) was found";
            return test;
        }
        test.tool = tool.filename().string();
        if (!zip && ListingDeclaresTooMuch(tool, archive, limits, tooMuch)) {
            test.outcome = Outcome::TooLarge;
            test.reason = tooMuch;
            return test;
        }
        const ToolRun run = RunArchiveTool(tool, SevenZipCommand({"t"}, archive), limits.toolSeconds, 0,
                                           nullptr, nullptr, limits.stop);
        switch (run.end) {
        case ToolRun::End::NotStarted: test.reason = test.tool + " could not be started"; return test;
        case ToolRun::End::TimedOut:
            test.outcome = Outcome::TimedOut;
            test.reason = test.tool + " did not finish within " + std::to_string(limits.toolSeconds) + " seconds";
            return test;
        case ToolRun::End::Stopped: test.reason = "stopped"; return test;
        case ToolRun::End::Exited: break;
        }
        // 0: no error; 1: warnings only (data after the end, for example).
        if (run.status == 0 || run.status == 1) {
            test.outcome = Outcome::Good;
            return test;
        }
        // 2: a fatal error in the archive; anything else is the program's own
        // trouble (its command line, memory, a signal).
        if (run.status != 2) {
            test.reason = test.tool + " failed with exit code " + std::to_string(run.status);
            return test;
        }
        test.outcome = Outcome::Broken;
        test.reason = run.errors.empty() ? test.tool + " found errors in it (exit code 2)"
                                         : test.tool + " says " + JoinedErrors(run.errors);
    } catch (const std::exception& e) {
        test = ArchiveTestResult{};
        test.reason = std::string("it could not be tested: ") + e.what();
    }
    return test;
}

void ForgetExtractedMapArchive(const fs::path& archive) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(archive, ec);
    if (ec) return;
    const fs::file_time_type time = fs::last_write_time(archive, ec);
    if (ec) return;
    fs::remove_all(MapArchiveCacheFolder(archive, size, time), ec);
}

bool ExtractMapArchive(const fs::path& archive, std::string& smfPath, std::string& error,
                       const MapArchiveLimits& limits) {
    smfPath.clear();
    error.clear();
    // Every failure, memory and file-system errors included, becomes a text.
    try {
        if (Extract(archive, smfPath, error, limits)) return true;
    } catch (const std::exception& e) {
        error = std::string("Map archive extraction failed: ") + e.what();
    } catch (...) {
        error = "Map archive extraction failed";
    }
    smfPath.clear();
    if (error.empty()) error = "Map archive extraction failed";
    return false;
}
