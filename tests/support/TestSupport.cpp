/*
 * Gives the tests their contact with the system: temporary folders, files, shell commands,
 * environment variables, oversized archives and screenshots. External programs are run through
 * RunShell, which hands back output and exit status, and ShellQuote keeps paths whole inside those
 * commands. TempDir and ScopedEnv undo their effect in their destructors, so a test cleans up even
 * when it leaves early. A Screenshot is taken as an image file, turned into raw pixels by Load and
 * then read through At, whose colours Near compares.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/HugeArchive.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quenmar-tmp.XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in a null byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WriteHugeSevenZip(const fs::path& path, std::uint64_t size) {
    const fs::path small = path.string() + ".small.7z", payload = path.string() + ".payload";
    WriteFile(payload, "a map file\n");
    // The script moves the header of a tiny real archive to the end of a file of the wanted size,
    // leaving a hole before it. With size 1000000, a body of 20 bytes and a header of 100, gap is
    // 999848, so the header starts at 999900 and ends at 1000000. The start block holds the
    // header's offset, so its CRC is computed anew; the header's own CRC stays valid because its
    // bytes do not change.
    const char* script = R"PY(
import struct, sys, zlib
small, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
b = open(small, "rb").read()
offset, length = struct.unpack("<QQ", b[12:28])
body, header = b[32:32 + offset], b[32 + offset:32 + offset + length]
gap = size - 32 - len(body) - len(header)
start = struct.pack("<QQ", offset + gap, length) + b[28:32]
with open(out, "wb") as f:
    f.write(b[:8] + struct.pack("<I", zlib.crc32(start)) + start + body)
    f.seek(32 + offset + gap)
    f.write(header)
)PY";
    const CommandResult made = RunShell(
        "7z a -bd -t7z " + ShellQuote(small.string()) + " " + ShellQuote(payload.string()) + " >/dev/null && python3 -c " +
        ShellQuote(script) + " " + ShellQuote(small.string()) + " " + ShellQuote(path.string()) + " " +
        std::to_string(size));
    std::error_code ec;
    fs::remove(small, ec);
    fs::remove(payload, ec);
    return made.status == 0 && fs::file_size(path, ec) == size;
}

bool WriteHugeZip64Map(const fs::path& path, const fs::path& smf, std::uint64_t smtSize) {
    // Entries are stored uncompressed. The smf is written out, while the smt is only skipped over
    // with a seek, which reads back as zeros; its CRC is therefore that of zeros, computed block
    // by block to spare memory. The 32-bit size and offset fields in the central directory hold
    // 0xFFFFFFFF, which sends readers to the 64-bit values in the extra field.
    const char* script = R"PY(
import struct, sys, zlib
out, smf_path, big = sys.argv[1], sys.argv[2], int(sys.argv[3])
smf = open(smf_path, 'rb').read()
def crc_of_zeros(n):
    # The CRC of n zeros, a block of them at a time.
    crc, block = 0, bytes(1 << 20)
    while n > 0:
        k = min(n, len(block))
        crc = zlib.crc32(block[:k], crc)
        n -= k
    return crc
entries = []
f = open(out, 'wb')
def entry(name, length, crc, data):
    at = f.tell()
    name = name.encode()
    extra = struct.pack('<HHQQ', 1, 16, length, length)
    f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra)))
    f.write(name + extra)
    if data is None:
        f.seek(length, 1)
    else:
        f.write(data)
    entries.append((name, length, crc, at))
entry('maps/big.smf', len(smf), zlib.crc32(smf), smf)
entry('maps/big.smt', big, crc_of_zeros(big), None)
cd = f.tell()
for name, length, crc, at in entries:
    extra = struct.pack('<HHQQQ', 1, 24, length, length, at)
    f.write(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(extra), 0, 0, 0, 0, 0xFFFFFFFF))
    f.write(name + extra)
cd_size = f.tell() - cd
record = f.tell()
f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, len(entries), len(entries), cd_size, cd))
f.write(struct.pack('<IIQI', 0x07064b50, 0, record, 1))
f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
f.close()
)PY";
    const CommandResult made = RunShell("python3 -c " + ShellQuote(script) + " " + ShellQuote(path.string()) + " " +
                                        ShellQuote(smf.string()) + " " + std::to_string(smtSize));
    std::error_code ec;
    // The smt alone takes smtSize bytes; the smf and the zip records come on top, hence strictly
    // larger.
    return made.status == 0 && fs::file_size(path, ec) > smtSize;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, not an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult RunShell(const std::string& commandLine) {
    CommandResult result;
    // The parentheses make 2>&1 cover every command in the line; without them "a && b" would
    // redirect only b.
    std::string full = "( " + commandLine + " ) 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
    int status = pclose(pipe);
    // A killed command is reported as shells do it: signal 9 becomes 137.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
    return result;
}

// Nothing is special to the shell inside single quotes except the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'. An empty word gives '' and still counts as
// an argument.
std::string ShellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// A null value unsets the variable. hadOld_ keeps apart a variable that was unset and one that was
// empty, and the old text is copied because setenv may invalidate getenv's pointer. Scopes on the
// same name must end in reverse order to restore the first value.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        hadOld_ = true;
        old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

fs::path SourceDir() { return QUENMAR_SOURCE_DIR; }
fs::path BinaryDir() { return QUENMAR_BINARY_DIR; }

bool HasDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// args goes to the shell as it is, so the caller quotes its words.
CommandResult GuiTest(const std::string& args) {
    return RunShell(ShellQuote(QUENMAR_GUITEST_SCRIPT) + " " + args);
}

bool Screenshot::Take(std::string* error) {
    TempDir dir;
    fs::path png = dir / "shot.png";
    CommandResult r = GuiTest("shot " + ShellQuote(png.string()));
    if (r.status != 0) {
        if (error) *error = "screenshot failed: " + r.output;
        return false;
    }
    return Load(png, error);
}

// Reads a PNG (or any image ImageMagick reads, such as an xwd dump) through
// ImageMagick's plain PPM output, without comments, so the tests need no
// image library of their own.
bool Screenshot::Load(const fs::path& png, std::string* error) {
    TempDir dir;
    fs::path ppm = dir / "shot.ppm";
    CommandResult r = RunShell("convert " + ShellQuote(png.string()) + " -strip -depth 8 " +
                               ShellQuote("ppm:" + ppm.string()));
    if (r.status != 0) {
        if (error) *error = "convert failed: " + r.output;
        return false;
    }
    std::string data = ReadFile(ppm);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> width_ >> height_ >> maxval;
    // Exactly one whitespace byte separates maxval from the pixels; left unread, it would shift
    // every colour by one byte.
    in.get();
    if (magic != "P6" || width_ <= 0 || height_ <= 0 || maxval != 255) {
        if (error) *error = "unexpected screenshot format";
        return false;
    }
    size_t offset = static_cast<size_t>(in.tellg());
    // The cast comes first so that the product is computed in size_t, not int.
    size_t need = static_cast<size_t>(width_) * height_ * 3;
    if (data.size() < offset + need) {
        if (error) *error = "short screenshot";
        return false;
    }
    rgb_.assign(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + need));
    file_ = png;
    return true;
}

// Outside the image every channel is -1, a value no real pixel has.
Rgb Screenshot::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
    // Rows run from the top, three bytes a pixel: at width 100, x 5 and y 2 give index 615.
    size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
    return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

// Writes the same plain PPM that Load parses and lets convert choose the output format from the
// file's extension.
bool Screenshot::SaveAs(const fs::path& png) const {
    std::ostringstream ppm;
    ppm << "P6\n" << width_ << " " << height_ << "\n255\n";
    std::string bytes = ppm.str();
    bytes.append(rgb_.begin(), rgb_.end());
    TempDir dir;
    WriteFile(dir / "out.ppm", bytes);
    return RunShell("convert " + ShellQuote((dir / "out.ppm").string()) + " " + ShellQuote(png.string()))
               .status == 0;
}

// Each channel is checked on its own and the limit is inclusive: with tolerance 8, 10 matches 18
// but not 19.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

}  // namespace testsupport
