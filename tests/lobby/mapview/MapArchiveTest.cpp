// Map archive extraction with real archives made by zip and 7z in the test:
// the built-in zip reader's rules, hostile archives, the cache, the 7-Zip
// step and the tool search.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>

#include <fcntl.h>
#include <map>
#include <regex>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "MapTestData.h"
#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/mapview/MapArchive.h"
#include "tests/support/ProcessWait.h"
#include "tests/support/HugeArchive.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Gives the archive tests a private workspace: a temporary folder, the extraction cache's root and
// the bytes of one small map. A test stages loose files, packs them with a real zip or 7z command,
// sometimes alters the packed bytes, and hands the archive to the extraction code. What came out
// is then judged from the returned path and error text, the cache's folder names and a listing of
// the sandbox outside the cache. The cache root is known only after the runtime configuration has
// been set up, so that step comes before the helpers that use it.
class MapArchiveTest : public ::testing::Test {
protected:
    // The order matters: the runtime folder variable is set before the configuration is
    // initialised, and the cache root is read from the configuration after that. The SMF and SMT
    // bytes are made once per test and serve both as input and as the expected output.
    void SetUp() override {
        // The runtime folders go into the sandbox, never into the build tree.
        setenv("VELLOC_RUNTIME_DIR", (tmp_.Path() / "runtime").c_str(), 1);
        InitRuntimeConfig(0, nullptr);  // the folders of this case's home, as a start finds them
        cacheRoot_ = RuntimeConfig::SpringMapArchivesDir();
        // Several tests empty or delete the cache root, so a test must not go on with a root that
        // lies outside its home folder.
        ASSERT_NE(cacheRoot_.string().find(getenv("HOME")), std::string::npos) << cacheRoot_;
        smf_ = maptest::SmfBytes(maptest::SynthMap{});
        smt_ = maptest::SmtBytes(4, 0, 2);
    }

    // Files of a map folder: mapinfo.lua, maps/x.smf, maps/x.smt.
    fs::path Stage(const std::string& name, std::map<std::string, std::string> files = {}) {
        // The folder depends on the name alone. Staging the same name twice writes into the same
        // folder, and files of an earlier call that are not in the new set stay there. An empty
        // set stands for the usual three files.
        const fs::path dir = tmp_ / ("stage-" + name);
        if (files.empty()) files = {{"mapinfo.lua", "return {}\n"}, {"maps/x.smf", smf_}, {"maps/x.smt", smt_}};
        for (auto& [path, bytes] : files) WriteFile(dir / path, bytes);
        return dir;
    }

    // Packs a staged folder with a command run inside it; "%" stands for
    // the archive path.
    fs::path Pack(const fs::path& stage, const std::string& archiveName, const std::string& command) {
        const fs::path archive = tmp_ / archiveName;
        std::string cmd = command;
        // A command may name the archive more than once, as the ones that add a comment do, so the
        // search goes on after each replacement. It resumes one character into the inserted text,
        // so the archive path itself must not contain a percent sign.
        for (std::size_t at = cmd.find('%'); at != std::string::npos; at = cmd.find('%', at + 1))
            cmd.replace(at, 1, ShellQuote(archive.string()));
        // Changing into the staged folder makes the entry names relative to it, such as
        // maps/x.smf. The quoting keeps a name like x$(touch pwned).sd7 from being run by this
        // shell, so that the later check speaks of the extraction code alone.
        auto r = RunShell("cd " + ShellQuote(stage.string()) + " && " + cmd);
        EXPECT_EQ(r.status, 0) << r.output;
        return archive;
    }

    // Every file and folder under the sandbox except the extraction cache.
    std::set<std::string> Outside() {
        std::set<std::string> out;
        const char* root = getenv("QUENMAR_SANDBOX_ROOT");
        const fs::path base = root ? fs::path(root) : tmp_.Path();
        std::error_code ec;
        // The walk takes an error code, so a folder that cannot be read ends the listing instead
        // of throwing. Tests call this before and after an extraction and compare the two sets; a
        // file the test itself packs in between has to be taken out of the second one.
        for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string p = it->path().string();
            if (p.rfind(cacheRoot_.string(), 0) == 0) continue;
            out.insert(p);
        }
        return out;
    }

    // A missing cache root gives an empty list, which is what tests expect after a refused
    // archive. The order of the names is whatever the file system gives, so callers that compare
    // several names sort them first.
    std::vector<std::string> CacheEntries() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cacheRoot_, ec)) names.push_back(e.path().filename().string());
        return names;
    }

    TempDir tmp_;
    fs::path cacheRoot_;
    std::string smf_, smt_;
};

// The 7-Zip programs in the order they are tried for a zip archive.
const char* const kZipTools[] = {"7z", "7za", "7zr"};

// The two texts must have the same length: a zip records name lengths and offsets, and these stay
// right only when no byte moves. The name stands in both the local header and the central
// directory, so every match is replaced. For example "zz/x.smf" becomes "../x.smf", eight
// characters each, a name the zip tool is not asked to store itself.
std::string Replace(std::string bytes, const std::string& from, const std::string& to) {
    EXPECT_EQ(from.size(), to.size());
    std::size_t at = 0;
    int n = 0;
    while ((at = bytes.find(from, at)) != std::string::npos) {
        bytes.replace(at, from.size(), to);
        at += to.size();
        ++n;
    }
    EXPECT_GT(n, 0) << from;
    return bytes;
}

// Sets a 32-bit field of the central directory header of the entry whose
// name is given.
std::string PatchCentral(std::string bytes, const std::string& name, std::size_t field, std::uint32_t value) {
    const std::string sig("PK\x01\x02", 4);
    for (std::size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4)) {
        // A central header has 46 fixed bytes, with the name's length as two little-endian bytes
        // at offset 28 and the name right after the fixed part. A header of another entry, or a
        // chance match of the signature in packed data, fails the name comparison and the search
        // goes on.
        const std::size_t n = std::uint8_t(bytes[at + 28]) | (std::uint8_t(bytes[at + 29]) << 8);
        if (bytes.compare(at + 46, n, name) != 0) continue;
        // The lowest byte goes first. At field 24, the unpacked size, the value 0xFFFFFFF0 is
        // written as F0 FF FF FF. The local header keeps its old value, so the two records then
        // disagree.
        for (int i = 0; i < 4; ++i) bytes[at + field + std::size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    }
    ADD_FAILURE() << "no central header for " << name;
    // The bytes come back unchanged with the failure already recorded, since a function that
    // returns a value cannot use a fatal assertion.
    return bytes;
}

// Reads with the same search that PatchCentral writes with. An absent entry gives 0, so a caller
// has to tell that from a real zero; the reader test does so by demanding a value above 0.
std::uint32_t CentralField(const std::string& bytes, const std::string& name, std::size_t field) {
    const std::string sig("PK\x01\x02", 4);
    for (std::size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4)) {
        const std::size_t n = std::uint8_t(bytes[at + 28]) | (std::uint8_t(bytes[at + 29]) << 8);
        if (bytes.compare(at + 46, n, name) != 0) continue;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(bytes[at + field + std::size_t(i)])) << (8 * i);
        return v;
    }
    return 0;
}

}  // namespace

// Five bytes hold a 32-bit value at offsets 0 and 1 only: offset 2 would need bytes 2 to 5. The
// answer there is 0, as it is far past the end and for an empty range. The 16-bit reader has its
// last whole value at offset 3, bytes 4 and 5, which give 0x0504.
TEST(MapArchiveBytes, ReadLeU32IsBounded) {
    const std::uint8_t b[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ReadLeU32(b, 0), 0x04030201u);
    EXPECT_EQ(ReadLeU32(b, 1), 0x05040302u);
    EXPECT_EQ(ReadLeU32(b, 2), 0u);
    EXPECT_EQ(ReadLeU32(b, 100), 0u);
    EXPECT_EQ(ReadLeU32({}, 0), 0u);
    EXPECT_EQ(ReadLeU16(b, 3), 0x0504u);
    EXPECT_EQ(ReadLeU16(b, 4), 0u);
}

// Calls the built-in zip reader directly, without the cache or a 7-Zip program around it. Each row
// is the full content of an archive with the expected result, error text and list of files
// written, so a refusal is checked for leftovers as well as for its message.
TEST_F(MapArchiveTest, ZipReaderWritesOnlySafeMapAndWaterEntries) {
    const std::string info = "return {}\n", smd = "[WATER]\n";
    const std::string good = ReadFile(Pack(Stage("good"), "good.zip", "zip -q -X -r % mapinfo.lua maps"));
    // Stored without compression, so the map's bytes stand in the archive as they are. The helper
    // that overwrites part of an entry depends on this, because it finds its place by searching
    // for a piece of the SMT.
    const std::string stored = ReadFile(Pack(Stage("stored"), "stored.zip", "zip -q -X -0 -r % mapinfo.lua maps"));
    const std::string bzip = ReadFile(Pack(Stage("bzip"), "bzip.zip", "zip -q -X -Z bzip2 -r % maps"));
    // Packs the SMF alone under a harmless name. The rows then swap that name for one of the same
    // length, which gives an archive with a name like /maps/x.smf or maps/../x.smf and records
    // that otherwise agree.
    auto staged = [&](const std::string& name, const std::string& entry) {
        return ReadFile(Pack(Stage(name, {{entry, smf_}}), name + ".zip", "zip -q -X % " + ShellQuote(entry)));
    };
    // A zip comment stands after the end record and its length field has 16 bits, so it can be at
    // most 65,535 bytes. With 65,000 the end record lies close to the furthest point where it may
    // be, and a reader that looked only near the end of the file would miss it.
    const std::string comment(65000, 'c');
    WriteFile(tmp_ / "comment.txt", comment);
    const std::string commented = ReadFile(
        Pack(Stage("comment"), "comment.zip", "zip -q -X -r % maps && zip -q -z % < " + ShellQuote((tmp_ / "comment.txt").string())));
    const std::string onlySmt = ReadFile(Pack(Stage("smt", {{"maps/x.smt", smt_}}), "smt.zip", "zip -q -X -r % maps"));
    const std::string water = ReadFile(Pack(Stage("water", {{"mapinfo.lua", info}, {"maps/x.smf", smf_},
                                                            {"maps/x.smd", smd}, {"maps/notes.txt", "n"},
                                                            {"LICENSE", "l"}}),
                                            "water.zip", "zip -q -X -r % mapinfo.lua LICENSE maps"));
    // The directory entry and both files below zz/ change together, as three characters replace
    // three. The good SMF keeps the extraction a success, so the row shows that water files with
    // such names are left out and do not fail the whole map.
    const std::string waterUp =
        Replace(ReadFile(Pack(Stage("waterup", {{"maps/x.smf", smf_}, {"zz/mapinfo.lua", info}, {"zz/x.smd", smd}}),
                              "waterup.zip", "zip -q -X -r % maps zz")),
                "zz/", "../");
    // Four MiB of spaces come before the water section, so the file is larger than 4 MiB although
    // it packs to very little. It is left out while the map beside it is written.
    const std::string bigSmd = ReadFile(Pack(Stage("bigsmd", {{"maps/x.smf", smf_}, {"maps/x.smd", std::string(4 << 20, ' ') + smd}}),
                                             "bigsmd.zip", "zip -q -X -r % maps"));
    // An end record without a comment is 22 bytes long. Zeros after the signature mean no entries
    // and an empty directory, which is a valid zip with nothing to extract. The last row builds on
    // these same bytes.
    std::string bareEnd("PK\x05\x06", 4);
    bareEnd.resize(22, '\0');
    const std::uint32_t deflated = CentralField(good, "maps/x.smf", 24);
    const std::string noPayload = "Zip map archive contains no extractable SMF/SMT payload";
    const auto damaged = [](const std::string& entry) {
        return "Map archive is damaged: " + entry +
               " does not unpack to what it stored (its checksum differs; built-in zip reader)";
    };
    // Bytes overwritten inside an entry's stored data, the zip's records
    // whole.
    const auto overwritten = [&](const std::string& entry) {
        std::string bytes = stored;
        // The search starts at the entry's name, so it lands in the data that follows it. Eight
        // bytes are replaced by eight, so sizes and offsets still hold and only the checksum can
        // show the change.
        const std::size_t at = bytes.find(smt_.substr(1000, 64), bytes.find(entry));
        bytes.replace(at, 8, "XXXXXXXX");
        return bytes;
    };

    // The size in the text is in decimal units and the limit in binary ones: 0xFFFFFFF0 is
    // 4,294,967,280 bytes, shown as 4.3 GB against 1 GiB. An entry whose packed data would run
    // past the end of the file is passed over and the others are still written. An entry whose
    // data disagrees with its record fails the archive instead, and files written before it stay
    // in the folder.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::string error;                    // "@" stands for the archive path
        std::vector<std::string> written;     // relative to the output folder
    } cases[] = {
        {"deflated", good, true, "", {"mapinfo.lua", "maps/x.smf", "maps/x.smt"}},
        {"stored", stored, true, "", {"mapinfo.lua", "maps/x.smf", "maps/x.smt"}},
        {"water files, and files the preview does not read", water, true, "",
         {"mapinfo.lua", "maps/x.smd", "maps/x.smf"}},
        {"../mapinfo.lua and ../x.smd", waterUp, true, "", {"maps/x.smf"}},
        {"an .smd larger than the loader reads", bigSmd, true, "", {"maps/x.smf"}},
        {"65,000-byte comment", commented, true, "", {"maps/x.smf", "maps/x.smt"}},
        {"only an smt", onlySmt, true, "", {"maps/x.smt"}},
        {"maps/./x.SMF", Replace(staged("dot", "maps/zzx.SMF"), "maps/zzx.SMF", "maps/./x.SMF"), true, "",
         {"maps/x.SMF"}},
        {"../x.smf", Replace(staged("up", "zz/x.smf"), "zz/x.smf", "../x.smf"), false, noPayload, {}},
        {"/maps/x.smf", Replace(staged("root", "zmaps/x.smf"), "zmaps/x.smf", "/maps/x.smf"), false, noPayload, {}},
        {"maps/../../x.smf", Replace(staged("upup", "maps/zz/zz/x.smf"), "maps/zz/zz/x.smf", "maps/../../x.smf"),
         false, noPayload, {}},
        {"maps/../x.smf", Replace(staged("inner", "maps/zz/x.smf"), "maps/zz/x.smf", "maps/../x.smf"), false,
         noPayload, {}},
        {"declared one byte more", PatchCentral(staged("more", "maps/x.smf"), "maps/x.smf", 24, std::uint32_t(smf_.size() + 1)),
         false, damaged("maps/x.smf"), {}},
        {"declared one byte less", PatchCentral(staged("less", "maps/x.smf"), "maps/x.smf", 24, std::uint32_t(smf_.size() - 1)),
         false, damaged("maps/x.smf"), {}},
        // The zip holds mapinfo.lua, then maps/x.smt: what came before stays.
        {"bytes overwritten inside the stored smt", overwritten("maps/x.smt"), false, damaged("maps/x.smt"),
         {"mapinfo.lua"}},
        {"huge declared size", PatchCentral(good, "maps/x.smf", 24, 0xFFFFFFF0u), false,
         "Map archive is too large to unpack: maps/x.smf holds 4.3 GB, more than the 1 GiB one file may hold", {}},
        {"compressed size past the end", PatchCentral(good, "maps/x.smf", 20, 0x7FFFFFF0u), true, "",
         {"mapinfo.lua", "maps/x.smt"}},
        {"bzip2 method", bzip, false, noPayload, {}},
        {"21 bytes", good.substr(good.size() - 21), false, "Zip map archive is too small: @", {}},
        {"bare end record", bareEnd, false, noPayload, {}},
        {"end record too far from the end", good + std::string(66000, 'j'), false,
         "Zip end record not found in map archive: @", {}},
        {"not a zip", std::string(5000, 'x'), false, "Zip end record not found in map archive: @", {}},
        {"central directory past the end", [&] {
             std::string b = bareEnd;
             b[10] = 1;                   // one entry
             // The whole file is 22 bytes long, so a directory at this offset lies past its end.
             // The record itself is found and has the right form; the error is therefore about the
             // directory and not about a missing end record.
             b[16] = b[17] = '\xff';       // at offset 65535
             return b;
         }(), false, "Zip central directory is invalid in map archive: @", {}},
    };
    // A zero here would mean that the entry was not found in the good archive, and the rows that
    // patch its fields would then test nothing.
    ASSERT_GT(deflated, 0u);
    for (const Case& c : cases) {
        const fs::path archive = tmp_ / "case.zip";
        WriteFile(archive, c.bytes);
        // The output folder lies one level below the folder that is searched afterwards. A file
        // written through a name like ../x.smf would land in that upper folder and appear in the
        // list as "../x.smf", which no row expects.
        const fs::path out = tmp_ / "out" / "payload";
        fs::remove_all(tmp_ / "out");
        fs::create_directories(out);
        // The text is filled beforehand to show that a success clears it: rows that succeed expect
        // an empty error.
        std::string error = "stale";
        EXPECT_EQ(ExtractZipMapPayload(archive, out, error), c.ok) << c.what;
        std::string want = c.error;
        if (const auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, archive.string());
        EXPECT_EQ(error, want) << c.what;
        std::vector<std::string> written;
        for (auto it = fs::recursive_directory_iterator(tmp_ / "out"); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file()) written.push_back(it->path().lexically_relative(out).string());
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written) << c.what;
        for (const std::string& w : written) {
            // Compared as a plain truth value, so a failure prints the case and the file name and
            // not thousands of binary bytes. The names alone would not show that an entry was cut
            // short or mixed up with another.
            const std::string bytes = ReadFile(out / w);
            EXPECT_TRUE(bytes == smf_ || bytes == smt_ || bytes == info || bytes == smd) << c.what << ": " << w;
        }
    }
    std::string error;
    EXPECT_FALSE(ExtractZipMapPayload(tmp_ / "missing.zip", tmp_ / "out", error));
    EXPECT_EQ(error, "Cannot open zip map archive: " + (tmp_ / "missing.zip").string());
}

// Follows one archive of each kind through three states: first extraction, reuse while size and
// time are unchanged, and a new extraction after the time changes. The cached path has the form
// root, then one folder for the archive, then maps/x.smf, which is why three parents up is the
// cache root.
TEST_F(MapArchiveTest, ExtractsZipAnd7zIntoTheCacheAndReusesIt) {
    const fs::path stage = Stage("map");
    for (const std::string& kind : {std::string("sdz"), std::string("sd7")}) {
        const fs::path archive = kind == "sdz" ? Pack(stage, "Map.sdz", "zip -q -X -r % mapinfo.lua maps")
                                               : Pack(stage, "Map.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
        std::string smf, error;
        ASSERT_TRUE(ExtractMapArchive(archive, smf, error)) << kind << ": " << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(fs::path(smf).parent_path().parent_path().parent_path(), cacheRoot_) << smf;
        EXPECT_EQ(fs::path(smf).filename(), "x.smf");
        EXPECT_EQ(ReadFile(smf), smf_);
        EXPECT_EQ(ReadFile(fs::path(smf).parent_path() / "x.smt"), smt_);
        // The water file beside the map, from the zip reader as from 7-Zip.
        EXPECT_EQ(ReadFile(fs::path(smf).parent_path().parent_path() / "mapinfo.lua"), "return {}\n");

        // Unchanged archive (same size and time): the cached folder, without
        // reading the archive.
        struct stat st {};
        ASSERT_EQ(stat(archive.c_str(), &st), 0);
        const std::string original = ReadFile(archive);
        // The content is now worthless but has the same length. If the archive were opened again,
        // extraction would fail, so a success proves that the answer came from the cache folder.
        WriteFile(archive, std::string(original.size(), 'z'));
        // Writing the file has moved its last-write time, so the times noted before are put back.
        // Only then do both size and time match what the first extraction saw.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
        std::string again;
        ASSERT_TRUE(ExtractMapArchive(archive, again, error)) << error;
        EXPECT_EQ(again, smf);

        // A new last-write time: a new folder.
        WriteFile(archive, original);
        // The original bytes are back and the size is the same, so the time is the one thing that
        // differs. Ten seconds are far above the resolution of a file system's clock, and the
        // result has to be a different folder with the same map in it.
        struct timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), later, 0), 0);
        std::string fresh;
        ASSERT_TRUE(ExtractMapArchive(archive, fresh, error)) << error;
        EXPECT_NE(fresh, smf);
        EXPECT_EQ(ReadFile(fresh), smf_);
    }
    // No half-extracted folders stay behind.
    for (const std::string& name : CacheEntries()) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;

    std::string smf, error;
    // A folder is answered with the same text as a missing file. The output path is still empty
    // after both failures, so a caller cannot take a path from a failed call.
    EXPECT_FALSE(ExtractMapArchive(tmp_.Path(), smf, error));
    EXPECT_EQ(error, "Map archive does not exist: " + tmp_.Path().string());
    EXPECT_FALSE(ExtractMapArchive(tmp_ / "nope.sd7", smf, error));
    EXPECT_EQ(error, "Map archive does not exist: " + (tmp_ / "nope.sd7").string());
    EXPECT_EQ(smf, "");
}

// Passes archives with awkward names, sizes and links through the whole extraction, once without a
// 7-Zip program for the first four and then all of them with what is installed. A listing of the
// sandbox before and after each run shows whether something was written outside the cache.
TEST_F(MapArchiveTest, HostileArchivesWriteNothingOutsideTheCacheAndRunNothing) {
    const std::string smfName = "x.smf";
    fs::create_directories(tmp_ / "links");
    ASSERT_EQ(symlink("/dev/zero", (tmp_ / "links" / "maps-x.smf").c_str()), 0);
    auto staged = [&](const std::string& name, const std::string& entry) {
        return Pack(Stage(name, {{entry, smf_}}), name + ".zip", "zip -q -X % " + ShellQuote(entry));
    };
    // Changes the packed file in place and hands its path back, so that packing and renaming fit
    // into one table entry. The stage folder keeps the harmless name.
    auto patched = [&](const fs::path& archive, const std::string& from, const std::string& to) {
        WriteFile(archive, Replace(ReadFile(archive), from, to));
        return archive;
    };
    const fs::path linkStage = tmp_ / "stage-link";
    fs::create_directories(linkStage / "maps");
    // Stored as a link, this name would lead to an endless source of zeros when opened. The
    // archive made from it holds no regular SMF, and the expected answer is that it contains no
    // map.
    ASSERT_EQ(symlink("/dev/zero", (linkStage / "maps" / "x.smf").c_str()), 0);
    const fs::path comment = tmp_ / "comment.txt";
    WriteFile(comment, std::string(65000, 'c'));

    const std::string noPayload = "Zip map archive contains no extractable SMF/SMT payload";
    // The order of the first four rows is relied on: the part without 7-Zip runs rows 0 to 2 for
    // the missing-program text and row 3 for the damage text. A new row belongs at the end.
    struct Case {
        const char* what;
        fs::path archive;
        bool ok;
        std::string error;  // with 7-Zip present; "*": 7zr refuses it, 7z or 7za unpack it safely or refuse it
    } cases[] = {
        {"../x.smf", patched(staged("a", "zz/x.smf"), "zz/x.smf", "../x.smf"), false, "*"},
        {"/maps/x.smf", patched(staged("b", "zmaps/x.smf"), "zmaps/x.smf", "/maps/x.smf"), false, "*"},
        {"maps/../../x.smf", patched(staged("c", "maps/zz/zz/x.smf"), "maps/zz/zz/x.smf", "maps/../../x.smf"), false,
         "*"},
        {"declared size larger than the data", [&] {
             const fs::path a = staged("d", "maps/x.smf");
             WriteFile(a, PatchCentral(ReadFile(a), "maps/x.smf", 24, std::uint32_t(smf_.size() + 1)));
             return a;
         }(), false, "*"},
        {"huge declared size", [&] {
             const fs::path a = staged("e", "maps/x.smf");
             WriteFile(a, PatchCentral(ReadFile(a), "maps/x.smf", 24, 0xFFFFFFF0u));
             return a;
         }(), false, "Map archive is too large to unpack: maps/x.smf holds 4.3 GB, more than the 1 GiB one file may hold"},
        {"65,000-byte comment", Pack(Stage("f"), "f.sdz", "zip -q -X -r % maps && zip -q -z % < " + ShellQuote(comment.string())),
         true, ""},
        {"sd7 with a link to /dev/zero", Pack(linkStage, "link.sd7", "7z a -bd -snl -t7z % maps >/dev/null"), false,
         "Archive contains no Spring .smf map"},
        {"name with a command", Pack(Stage("g"), "x$(touch pwned).sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null"),
         true, ""},
    };
    // Without any 7-Zip program the zip note tells what the reader refused.
    {
        TempDir emptyBin;
        // PATH leads to an empty folder while this block runs, so no 7-Zip is found there. The
        // rows were packed before, while zip and 7z could still be reached.
        testsupport::ScopedEnv path("PATH", emptyBin.Path().c_str());
        for (int i = 0; i < 3; ++i) {
            std::string smf, error;
            // The zip reader finds nothing it may write, the next step would be a 7-Zip program,
            // and there is none. The error then carries both facts: the missing program, and in
            // brackets the reader's own reason.
            EXPECT_FALSE(ExtractMapArchive(cases[i].archive, smf, error)) << cases[i].what;
            EXPECT_EQ(error, "Map archive extraction needs 7z, 7za, or 7zr installed, or bundled under the "
                             "QuenmarLinux tools folder (" + noPayload + ")")
                << cases[i].what;
        }
        // What does not unpack to what it stored is damaged, whatever tool
        // there is.
        std::string smf, error;
        EXPECT_FALSE(ExtractMapArchive(cases[3].archive, smf, error)) << cases[3].what;
        EXPECT_EQ(error, "Map archive is damaged: maps/x.smf does not unpack to what it stored (its checksum "
                         "differs; built-in zip reader)");
    }
    for (const Case& c : cases) {
        // Taken anew for each row. The archives were packed when the table was built, so they are
        // in both listings and do not count as additions.
        const std::set<std::string> before = Outside();
        std::string smf, error;
        const bool ok = ExtractMapArchive(c.archive, smf, error);
        if (c.error != "*") {
            EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
            EXPECT_EQ(error, c.error) << c.what;
        } else if (FindArchiveTool(kZipTools).filename() == "7zr") {
            // 7zr reads only 7z archives: the zip note tells why nothing came out.
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, "7zr failed with exit code 2 (" + noPayload + ")") << c.what;
        }
        if (ok) {
            EXPECT_EQ(ReadFile(smf), smf_) << c.what;
            // A path outside the cache root would begin with two dots when written relative to it,
            // so the first two characters are enough to tell.
            EXPECT_EQ(fs::path(smf).lexically_relative(cacheRoot_).string().substr(0, 2).find(".."),
                      std::string::npos);
        }
        const std::set<std::string> after = Outside();
        std::vector<std::string> added;
        // Both listings are sorted sets, as set_difference needs. What is left are the paths that
        // exist now and did not exist before.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        // The message is built only when the check fails, and then the list has a first element.
        // Taking it outside the assertion would read from an empty list in the good case.
        EXPECT_TRUE(added.empty()) << c.what << ": wrote " << added.front();
        for (const std::string& name : CacheEntries()) EXPECT_EQ(name.find(".partial"), std::string::npos) << c.what;
    }
    // A shell that ran the archive's name would have made this file in its working folder, so both
    // the test's current folder and the temporary one are looked at.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(tmp_ / "pwned"));
}

// A 7z archive with junk beside its map: only the files the preview reads
// come out; a changed archive replaces its old folder; past the cache's cap
// the folder used longest ago goes.
TEST_F(MapArchiveTest, SevenZipCacheHoldsOnlyMapFilesAndForgets) {
    const std::string junk(8 << 20, '\0');  // a few KB packed
    std::map<std::string, std::string> files = {{"mapinfo.lua", "return {}\n"},
                                                {"maps/x.smf", smf_},
                                                {"maps/x.smt", smt_},
                                                {"maps/x.smd", "[water]\n"},
                                                {"junk/a.bin", junk},
                                                {"maps/b.bin", junk}};
    const fs::path archive = Pack(Stage("junk", files), "Junk.sd7", "7z a -bd -t7z % mapinfo.lua maps junk >/dev/null");
    // Two junk files of 8 MiB each pack to less than 1 MiB here. The size of the archive therefore
    // says little about what it would unpack to, and the junk has to be kept out by name.
    ASSERT_LT(fs::file_size(archive), 1u << 20);
    std::string smf, error;
    ASSERT_TRUE(ExtractMapArchive(archive, smf, error)) << error;
    const fs::path folder = fs::path(smf).parent_path().parent_path();
    std::set<std::string> got;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) got.insert(it->path().lexically_relative(folder).string());
    // The comparison is exact, so it covers both sides: the .smd and mapinfo.lua came out beside
    // the map files, and neither the junk folder nor the .bin file beside the map did.
    EXPECT_EQ(got, (std::set<std::string>{"mapinfo.lua", "maps/x.smd", "maps/x.smf", "maps/x.smt"}));

    // Touched: a new extraction, and the old folder is gone.
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    struct timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), later, 0), 0);
    std::string fresh;
    ASSERT_TRUE(ExtractMapArchive(archive, fresh, error)) << error;
    EXPECT_NE(fresh, smf);
    // Holds the new folder and nothing else. A changed time alone gives a new folder name, so
    // without the removal each touch of an archive would leave another full copy behind.
    EXPECT_EQ(CacheEntries(), std::vector<std::string>{fs::path(fresh).parent_path().parent_path().filename().string()});

    // A cap of a little more than two maps' folders: the third extraction
    // removes the one used longest ago; a folder used again counts as new.
    fs::remove_all(cacheRoot_);
    MapArchiveLimits limits;
    // The 10 is the length of mapinfo.lua, "return {}" and a line end. Two whole maps fit with
    // 1024 bytes to spare, which is too little for a third, so the third extraction has to remove
    // one folder.
    limits.cacheBytes = 2 * (smf_.size() + smt_.size() + 10) + 1024;
    // The three archives hold the same map. Their cache folders differ by the archive and not by
    // the content, so they count as three maps.
    for (const char* name : {"A", "B", "C"})
        Pack(Stage("map"), std::string(name) + ".sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    auto extract = [&](const std::string& name) {
        std::string path, why;
        EXPECT_TRUE(ExtractMapArchive(tmp_ / (name + ".sd7"), path, why, limits)) << why;
        return fs::path(path).parent_path().parent_path().filename().string();
    };
    const std::string a = extract("A");
    // The pause sets the times of use clearly apart. Without it two folders could carry the same
    // time, and which one is the older would be left to chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string b = extract("B");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Using A again is answered from the same folder and renews its time. The order from oldest to
    // newest is now B, A, so C pushes out B although A was extracted first.
    EXPECT_EQ(extract("A"), a);  // used again
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string c = extract("C");
    std::vector<std::string> left = CacheEntries();
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {a, c};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want) << "b was " << b;
}

// Puts a small shell script in the place of 7-Zip to see which arguments it is given and how each
// way of ending is turned into an error text. One archive serves for the whole test; because no
// run succeeds, no finished cache folder can answer for the next step.
TEST_F(MapArchiveTest, SevenZipStepTextsAndArguments) {
    const fs::path archive = Pack(Stage("s"), "Seven.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    // The zip reader's note tells nothing of a 7z archive: it is left out.
    TempDir emptyBin;
    testsupport::ScopedEnv path("PATH", emptyBin.Path().c_str());
    std::string smf, error;
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "Map archive extraction needs 7z, 7za, or 7zr installed, or bundled under the QuenmarLinux "
                     "tools folder");

    // A 7-Zip stand-in in the user data folder's tools: it records its
    // arguments one per line and exits with 2. The listing comes first.
    const fs::path tools = UserDataDir() / "tools";
    const fs::path log = tmp_ / "args.txt";
    // Replaces the script of the step before. Without execute permission the search would pass it
    // over, and the text about a missing program would come back.
    auto standIn = [&](const std::string& script) {
        WriteFile(tools / "7z", "#!/bin/sh\n" + script);
        fs::permissions(tools / "7z", fs::perms::owner_all);
    };
    // The log is written anew by each run that gets this far, so it holds the arguments of the
    // last one. In the second step the listing run exits before it, which leaves those of the
    // unpacking run.
    const std::string record = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + ShellQuote(log.string()) + "\n";
    // Every text names the program that ran, and gives its own words.
    standIn(record + "echo 'ERROR: Data Error : maps/x.smt' >&2\nexit 2\n");
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "7z failed with exit code 2: Data Error : maps/x.smt");
    // The double dash ends the options, so an archive path that begins with a dash is still read
    // as a path. The arguments are compared whole, so a new or reordered option in the listing
    // call has to be entered here too.
    EXPECT_EQ(ReadFile(log), "l\n-slt\n-spd\n--\n" + archive.string() + "\n");

    // A listing that passes, then an unpacking that fails. Only the map
    // and water files the listing names are asked for, after the archive.
    standIn("[ \"$1\" = l ] && { printf -- '----------\\nPath = maps/x.smf\\nSize = 9\\n\\n"
            "Path = maps/junk.bin\\nSize = 1000000\\n\\nPath = mapinfo.lua\\nSize = 10\\n\\n'; exit 0; }\n" +
            record + "exit 2\n");
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "7z failed with exit code 2");
    const std::string args = ReadFile(log);
    // Seven characters cover the command, the yes option and the start of the output option. The
    // folder after -o is chosen during the extraction, so its name is not compared.
    EXPECT_EQ(args.substr(0, 7), "x\n-y\n-o");
    // The files come in the order of the listing, with maps/junk.bin between them left out. They
    // stand after the double dash and the archive, so a listed name cannot be read as an option
    // either.
    EXPECT_NE(args.find("\n-spd\n--\n" + archive.string() + "\nmaps/x.smf\nmapinfo.lua\n"), std::string::npos)
        << args;
    for (const std::string& name : CacheEntries()) EXPECT_EQ(name.find(".partial"), std::string::npos);

    // A stand-in that exits 0 without unpacking anything.
    standIn("exit 0\n");
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "Archive contains no Spring .smf map");

    // One killed by a signal.
    standIn("kill -9 $$\n");
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    // A shell reports a death by signal as 128 plus the signal's number, and the error text uses
    // the same form: 128 + 9 = 137.
    EXPECT_EQ(error, "7z failed with exit code 137");

    // The tool starts without the lobby password.
    testsupport::ScopedEnv password("SPRING_LOBBY_PASSWORD", "hunter2");
    const fs::path seen = tmp_ / "password.txt";
    // The form with a dash prints "unset" only if the variable does not exist at all. An empty
    // variable would leave the file empty, so the check also tells removing it from blanking it.
    standIn("printf '%s' \"${SPRING_LOBBY_PASSWORD-unset}\" > " + ShellQuote(seen.string()) + "\nexit 2\n");
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(ReadFile(seen), "unset");
}

// A map archive's own test: good, damaged (in the checker's own words,
// naming what checked it), too large (a file declares more than one may
// unpack to: not tested), out of time, or not checkable here, with why. A
// zip is checked by 7z or 7za, else by the built-in zip reader; a 7z by
// any 7-Zip program.
TEST_F(MapArchiveTest, AnArchivesTestSaysHowItWentAndWhichProgramRan) {
    // Packed without compression so that part of the SMT can be found and overwritten in a copy.
    // The deflated archive further down has the same files and covers the unpacking path of the
    // built-in reader.
    const fs::path good = Pack(Stage("good"), "Good.sdz", "zip -q -X -0 -r % mapinfo.lua maps");
    const fs::path damaged = tmp_ / "Damaged.sdz";
    {
        std::string bytes = ReadFile(good);
        const std::size_t at = bytes.find(smt_.substr(1000, 64), bytes.find("maps/x.smt"));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 8, "XXXXXXXX");
        WriteFile(damaged, bytes);
    }
    const fs::path deflated = Pack(Stage("deflated"), "Deflated.sdz", "zip -q -X -9 -r % mapinfo.lua maps");
    // LZMA is method 14 in a zip, the number the expected reason names. The built-in reader does
    // not unpack it, so with 7zr alone the answer is that the archive cannot be checked, not that
    // it is damaged.
    const fs::path lzma = Pack(Stage("lzma"), "Lzma.sdz", "7z a -bd -tzip -mm=LZMA % mapinfo.lua maps >/dev/null");
    const fs::path seven = Pack(Stage("seven"), "Seven.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    TempDir onlySevenZr, standIns;
    // The link gives a PATH folder that holds 7zr and nothing else, whatever is installed beside
    // the real one. The search for it has to run now, before the cases change PATH.
    fs::create_symlink(FindArchiveTool(std::vector<const char*>{"7zr"}), onlySevenZr / "7zr");
    const auto standIn = [&](const std::string& name, const std::string& body) {
        WriteFile(standIns / name, "#!/bin/sh\n" + body);
        fs::permissions(standIns / name, fs::perms::owner_all);
    };
    // The larger of the map's two files is the one past a limit between them.
    const std::string larger = smt_.size() > smf_.size() ? "maps/x.smt" : "maps/x.smf";
    const std::uint64_t largerBytes = std::max(smt_.size(), smf_.size());
    // With the smaller file's size as the limit, that file just fits and the larger one is over.
    // The text then has to name the larger one, with its real size and this limit.
    const std::uint64_t entryLimit = std::min(smt_.size(), smf_.size());
    const std::string tooLarge = larger + " holds " + SizeText(largerBytes) + ", more than the " +
                                 ExactSizeText(entryLimit) + " one file may hold";
    const std::string builtIn = "built-in zip reader";
    const std::string none = "/nonexistent", sevenZr = onlySevenZr.Path().string();
    using Outcome = ArchiveTestResult::Outcome;
    struct Case {
        const char* what;
        fs::path archive;
        std::string path;  // PATH while it runs; empty: as it is
        Outcome outcome;
        std::string tool, reason;  // reason: a regular expression
        int seconds = 2;
        std::uint64_t entryBytes = kMaxZipEntryBytes;
    } cases[] = {
        {"a whole zip", good, "", Outcome::Good, "7z", ""},
        {"a whole 7z", seven, "", Outcome::Good, "7zr", ""},
        {"a zip with bytes overwritten in an entry", damaged, "", Outcome::Broken, "7z",
         "7z says CRC Failed : maps/x\\.smt"},
        {"a whole zip, no program", good, none, Outcome::Good, builtIn, ""},
        {"a deflated zip, no program", deflated, none, Outcome::Good, builtIn, ""},
        {"a whole zip, only 7zr", good, sevenZr, Outcome::Good, builtIn, ""},
        {"a damaged zip, only 7zr", damaged, sevenZr, Outcome::Broken, builtIn,
         "the built-in zip reader says maps/x\\.smt does not unpack to what it stored \\(its checksum differs\\)"},
        {"a zip of LZMA files, only 7zr", lzma, sevenZr, Outcome::Uncheckable, builtIn,
         ".* is packed by a method \\(14\\) that only 7z or 7za unpacks"},
        {"a zip of LZMA files", lzma, "", Outcome::Good, "7z", ""},
        {"a whole 7z, no program", seven, none, Outcome::Uncheckable, "",
         "no 7-Zip program \\(7zr, 7z or 7za\\) was found"},
        {"a whole 7z, only 7zr", seven, sevenZr, Outcome::Good, "7zr", ""},
        {"a zip whose file declares more than one may hold", good, "", Outcome::TooLarge, "", tooLarge, 2, entryLimit},
        {"the same, no program", good, none, Outcome::TooLarge, "", tooLarge, 2, entryLimit},
        {"a 7z whose file declares more than one may hold", seven, "", Outcome::TooLarge, "7zr", tooLarge, 2,
         entryLimit},
        {"a program in trouble of its own", good, "stand-in:exit 7\n", Outcome::Untested, "7z",
         "7z failed with exit code 7"},
        {"a program that never ends", good, "stand-in:/bin/sleep 600 & wait\n", Outcome::TimedOut, "7z",
         "7z did not finish within 2 seconds"},
        {"the built-in reader out of time", good, none, Outcome::TimedOut, builtIn,
         "the built-in zip reader did not finish within 0 seconds", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        // The mark has nine characters and what follows is the script's body. PATH then becomes
        // the folder with this one script, so the real program cannot be found in its place.
        if (path.rfind("stand-in:", 0) == 0) {
            standIn("7z", path.substr(9));
            path = standIns.Path().string();
        }
        // The scoped variable is made only for rows that change PATH, which a plain local object
        // could not express. It ends with the row, so the next one starts from the usual PATH
        // again.
        std::unique_ptr<testsupport::ScopedEnv> scoped;
        if (!path.empty()) scoped = std::make_unique<testsupport::ScopedEnv>("PATH", path.c_str());
        MapArchiveLimits limits;
        limits.toolSeconds = c.seconds;
        limits.entryBytes = c.entryBytes;
        const ArchiveTestResult test = TestMapArchive(c.archive, limits);
        EXPECT_EQ(test.outcome, c.outcome);
        EXPECT_EQ(test.tool, c.tool);
        // The whole reason must match, not a part of it. An empty pattern therefore demands an
        // empty reason, as the good rows do, and dots and brackets of the real text are escaped in
        // the table.
        EXPECT_TRUE(std::regex_match(test.reason, std::regex(c.reason))) << test.reason;
    }
}

// A 3 GiB map as zip tools write one past 2 GiB (zip64 sizes and records;
// its tile file a sparse gap): the built-in reader reads its zip64 sizes,
// and the preview refuses it for its size before anything is unpacked.
TEST_F(MapArchiveTest, AHugeZip64MapIsRefusedForItsSize) {
    const fs::path smf = tmp_ / "big.smf", huge = tmp_ / "Huge.sdz";
    WriteFile(smf, smf_);
    // The suffix makes the shift a 64-bit one; 3 << 30 does not fit a 32-bit int. The result is
    // 3,221,225,472 bytes, which the error texts round to 3.2 GB.
    ASSERT_TRUE(testsupport::WriteHugeZip64Map(huge, smf, 3ull << 30));
    EXPECT_EQ(ArchiveEndProblem(huge), "");
    std::string error;
    // The archive is sound: its end is in order and it opens. The refusal below is therefore about
    // size alone and must not be worded as damage.
    EXPECT_TRUE(MapArchiveOpens(huge, error)) << error;
    std::string unpacked;
    EXPECT_FALSE(ExtractMapArchive(huge, unpacked, error));
    EXPECT_EQ(error, "Map archive is too large to unpack: maps/big.smt holds 3.2 GB, more than the 1 GiB one file may "
                     "hold");
    EXPECT_TRUE(CacheEntries().empty());
    // Its own test says so at once, without reading its 3 GiB.
    const ArchiveTestResult test = TestMapArchive(huge);
    EXPECT_EQ(test.outcome, ArchiveTestResult::Outcome::TooLarge);
    EXPECT_EQ(test.reason, "maps/big.smt holds 3.2 GB, more than the 1 GiB one file may hold");
}

// Adds one tool after another and asks again each time, so each answer shows that the new place
// ranks above the one before. The order of the steps is the test: a tool put in earlier stays
// there as the one to be beaten.
TEST_F(MapArchiveTest, ArchiveToolSearchOrder) {
    TempDir bin1, bin2, work;
    auto tool = [](const fs::path& p) {
        WriteFile(p, "#!/bin/sh\nexit 0\n");
        fs::permissions(p, fs::perms::owner_all);
    };
    const fs::path tools = UserDataDir() / "tools";
    const fs::path cwdBefore = fs::current_path();
    fs::current_path(work.Path());
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow. This object is made after the temporary folders and so is destroyed before them,
    // which means the process has left the work folder by the time that folder is deleted.
    struct Restore {
        fs::path p;
        ~Restore() { fs::current_path(p); }
    } restore{cwdBefore};

    // Empty parts stand at the start, in the middle and at the end. Unlike FindTool, this search
    // does not take them for the current folder.
    testsupport::ScopedEnv path("PATH", (":" + bin1.Path().string() + "::" + bin2.Path().string() + ":").c_str());
    EXPECT_EQ(FindArchiveTool(), fs::path());
    tool(bin2.Path() / "7zr");
    EXPECT_EQ(FindArchiveTool(), bin2.Path() / "7zr");  // empty parts skipped
    // The folder bin2 holds 7zr, the name preferred for 7z archives, but bin1 comes first in PATH.
    // On PATH the folder's place counts before the name's.
    tool(bin1.Path() / "7za");
    EXPECT_EQ(FindArchiveTool(), bin1.Path() / "7za");  // folder by folder
    WriteFile(bin1.Path() / "7z", "not executable");
    // The name 7z would rank before 7za within the same folder. Without execute permission it is
    // passed over and the answer does not change.
    fs::permissions(bin1.Path() / "7z", fs::perms::owner_read);
    EXPECT_EQ(FindArchiveTool(), bin1.Path() / "7za");
    tool(tools / "7z");
    EXPECT_EQ(FindArchiveTool(), tools / "7z");  // tools before PATH
    // Here the name counts before the folder: 7zr in the current folder beats 7z in the user's
    // tools folder, although the step before found the latter. This is the opposite of the rule on
    // PATH.
    tool(work.Path() / "7zr");
    EXPECT_EQ(FindArchiveTool(), work.Path() / "7zr");  // name by name in the fixed folders
    {
        testsupport::ScopedEnv noPath("PATH", "");
        fs::remove(work.Path() / "7zr");
        // Both earlier finds in the fixed folders are removed and PATH is empty, so the search
        // first comes back with nothing. The tools folder below the current one is then shown to
        // be searched as well.
        fs::remove(tools / "7z");
        EXPECT_EQ(FindArchiveTool(), fs::path());
        tool(work.Path() / "tools" / "7za");
        EXPECT_EQ(FindArchiveTool(), work.Path() / "tools" / "7za");
    }
}

TEST_F(MapArchiveTest, FindSmfSkipsLinksAndFindsAnyCase) {
    const fs::path dir = tmp_ / "find";
    fs::create_directories(dir / "a");
    EXPECT_EQ(FindSmfInDirectory(dir), fs::path());
    EXPECT_EQ(FindSmfInDirectory(tmp_ / "missing"), fs::path());
    // A search that followed this link and took the file would hand an endless source to the map
    // loader.
    ASSERT_EQ(symlink("/dev/zero", (dir / "a" / "zero.smf").c_str()), 0);
    WriteFile(tmp_ / "outside" / "real.smf", smf_);
    ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (dir / "linked").c_str()), 0);
    ASSERT_EQ(symlink((tmp_ / "outside" / "real.smf").c_str(), (dir / "a" / "link.smf").c_str()), 0);
    fs::create_directories(dir / "b.smf");
    // At this point the tree holds a link to a device, a link to a real SMF, a link to a folder
    // with an SMF in it, and a folder named b.smf. None of them is a regular map file of the tree,
    // so the answer is an empty path.
    EXPECT_EQ(FindSmfInDirectory(dir), fs::path());
    WriteFile(dir / "a" / "deep" / "Map.SMF", smf_);
    // The name is given back as it is on disk, with its capitals. It lies two folders down, so the
    // search goes into real subfolders while it leaves the linked one alone.
    EXPECT_EQ(FindSmfInDirectory(dir), dir / "a" / "deep" / "Map.SMF");
    WriteFile(dir / "file.txt", "x");
    EXPECT_EQ(FindSmfInDirectory(dir / "file.txt"), fs::path());
}

// Builds cache folders that hold only the SMF and SMT and checks that an extraction completes them
// with the archive's water files, without replacing what is there. For a 7z archive nothing is
// added: the folder is used as it stands.
TEST_F(MapArchiveTest, CacheFoldersWithoutWaterFilesGetThoseOfTheZip) {
    // Folders as older builds left them: the SMF and SMT files alone.
    auto oldCache = [&](const fs::path& archive) {
        std::error_code ec;
        // The folder's name is worked out from the path, size and last-write time, so the archive
        // must have its final content before this runs. The extraction then works out the same
        // name and takes the folder for its own earlier result.
        const fs::path cache =
            MapArchiveCacheFolder(archive, fs::file_size(archive, ec), fs::last_write_time(archive, ec));
        WriteFile(cache / "maps" / "x.smf", smf_);
        WriteFile(cache / "maps" / "x.smt", smt_);
        return cache;
    };
    const std::string info = "return { hasWaterPlane = true }\n", smd = "[WATER]\nminheight = -20\n";
    const fs::path hostile = tmp_ / "Up.sdz";
    WriteFile(hostile, Replace(ReadFile(Pack(Stage("up", {{"zz/mapinfo.lua", info}, {"maps/x.smf", smf_}}), "up.zip",
                                             "zip -q -X -r % zz maps")),
                               "zz/mapinfo.lua", "../mapinfo.lua"));
    struct Case {
        const char* what;
        fs::path archive;
        std::map<std::string, std::string> added;  // files the cache folder gets
    } cases[] = {
        {"mapinfo.lua", Pack(Stage("info"), "Info.sdz", "zip -q -X -r % mapinfo.lua maps"), {{"mapinfo.lua", "return {}\n"}}},
        {"an .smd", Pack(Stage("smd", {{"maps/x.smf", smf_}, {"maps/x.smd", smd}, {"maps/x.smt", smt_}}), "Smd.sdz",
                         "zip -q -X -r % maps"),
         {{"maps/x.smd", smd}}},
        {"no water file", Pack(Stage("none", {{"maps/x.smf", smf_}, {"maps/x.smt", smt_}}), "None.sdz",
                               "zip -q -X -r % maps"),
         {}},
        {"a 7-Zip archive", Pack(Stage("seven"), "Seven.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null"), {}},
        {"a mapinfo.lua named ../mapinfo.lua", hostile, {}},
    };
    for (const Case& c : cases) {
        const fs::path cache = oldCache(c.archive);
        struct stat before {};
        ASSERT_EQ(stat((cache / "maps" / "x.smf").c_str(), &before), 0);
        const std::set<std::string> outside = Outside();
        std::string smf, error;
        ASSERT_TRUE(ExtractMapArchive(c.archive, smf, error)) << c.what << ": " << error;
        EXPECT_EQ(smf, (cache / "maps" / "x.smf").string()) << c.what;
        // The map files stay as they were; only the water files are added.
        struct stat after {};
        ASSERT_EQ(stat(smf.c_str(), &after), 0);
        // A file that was written again under a temporary name and moved into place would have the
        // right content but another inode. The same number shows that the map file was not
        // replaced.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(cache); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file()) files[it->path().lexically_relative(cache).string()] = ReadFile(it->path());
        }
        std::map<std::string, std::string> want = c.added;
        want["maps/x.smf"] = smf_;
        want["maps/x.smt"] = smt_;
        EXPECT_EQ(files, want) << c.what;
        EXPECT_EQ(Outside(), outside) << c.what;
        // From inside the archive's cache folder, ../mapinfo.lua would land right here. The
        // sandbox listing leaves out the cache, so it could not show such a file and this place is
        // looked at by itself.
        EXPECT_FALSE(fs::exists(cacheRoot_ / "mapinfo.lua")) << c.what;
        for (const std::string& name : CacheEntries()) EXPECT_EQ(name.find(".partial"), std::string::npos) << c.what;
        // Once there, they are kept as they are.
        if (!c.added.empty()) {
            // The altered text shows whether the second call writes again. A water file that
            // exists is left alone, whatever it holds.
            WriteFile(cache / c.added.begin()->first, "kept");
            ASSERT_TRUE(ExtractMapArchive(c.archive, smf, error)) << c.what << ": " << error;
            EXPECT_EQ(ReadFile(cache / c.added.begin()->first), "kept") << c.what;
        }
    }
}

// Four threads extract the same archive at the same time, and they must end with one shared folder
// and the same path. The first round starts from an empty cache, the second from a folder that
// lacks only mapinfo.lua.
TEST_F(MapArchiveTest, TwoExtractionsOfOneArchiveAtOnce) {
    const fs::path archive = Pack(Stage("twice"), "Twice.sdz", "zip -q -X -r % mapinfo.lua maps");
    // Into a new folder, then into one without its water file, as older
    // builds left it.
    for (int round = 0; round < 2; ++round) {
        // Each thread writes to its own element of these arrays, so the threads share nothing here
        // but the archive and the cache.
        std::string smf[4], error[4];
        bool ok[4] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { ok[i] = ExtractMapArchive(archive, smf[i], error[i]); });
        // All threads are joined before the first fatal assertion. An early return with a thread
        // still running would end the whole test program, and the results could not yet be read
        // anyway.
        for (auto& t : threads) t.join();
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(ok[i]) << error[i];
            EXPECT_EQ(smf[i], smf[0]);
        }
        EXPECT_EQ(ReadFile(smf[0]), smf_);
        EXPECT_EQ(ReadFile(fs::path(smf[0]).parent_path() / "x.smt"), smt_);
        const fs::path info = fs::path(smf[0]).parent_path().parent_path() / "mapinfo.lua";
        EXPECT_EQ(ReadFile(info), "return {}\n") << round;
        // One folder means that no thread left a partial copy of its own behind and that no second
        // finished folder was made.
        EXPECT_EQ(CacheEntries().size(), 1u) << round;
        // Prepares the second round: the map files stay and the water file is gone, so the threads
        // now meet on the step that adds it. After the second round it has no further use.
        fs::remove(info);
    }
}

namespace {

// Reads without a bounds check, unlike ReadLeU32, so it is for archives the test has packed itself
// and knows to be long enough.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(b[at + std::size_t(i)])) << (8 * i);
    return v;
}

void PutLe(std::string& b, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A zip whose central directory names the entry `entry` again `copies`
// times, as maps/bNN.smt, every copy sharing the entry's one stream.
std::string ShareOneStream(const std::string& zip, const std::string& entry, int copies) {
    // The search runs from the back because the end record is the last thing in the file. At its
    // offset 16 stands the start of the central directory, which is the part that is rewritten;
    // the packed data before it is copied as it is.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    const std::size_t cd = Le32(zip, end + 16);
    std::string record;
    for (std::size_t at = cd; at < end;) {
        // Three lengths follow each other from offset 28: the name, the extra field and the
        // entry's comment. Together with the 46 fixed bytes they give the distance to the next
        // header, so a wrong sum here would lose every header after it.
        const std::size_t n = std::uint8_t(zip[at + 28]) | (std::uint8_t(zip[at + 29]) << 8);
        const std::size_t m = std::uint8_t(zip[at + 30]) | (std::uint8_t(zip[at + 31]) << 8);
        const std::size_t k = std::uint8_t(zip[at + 32]) | (std::uint8_t(zip[at + 33]) << 8);
        // Keeps the fixed part and the comment and drops the name and the extra field, so that a
        // new name can be put in at offset 46. The fixed part also holds the place of the entry's
        // data, and this is what makes each copy point at the same stream.
        if (zip.compare(at + 46, n, entry) == 0) record = zip.substr(at, 46) + zip.substr(at + 46 + n + m, k);
        at += 46 + n + m + k;
    }
    EXPECT_FALSE(record.empty()) << entry;
    std::string central = zip.substr(cd, end - cd);
    for (int i = 0; i < copies; ++i) {
        const std::string name = "maps/b" + std::to_string(10 + i) + ".smt";
        std::string copy = record.substr(0, 46) + name + record.substr(46);
        // The new name may differ in length from the old one and the extra field is gone, so both
        // lengths are corrected in the copy. With two copies the names are maps/b10.smt and
        // maps/b11.smt.
        PutLe(copy, 28, std::uint32_t(name.size()), 2);
        PutLe(copy, 30, 0, 2);
        central += copy;
    }
    std::string out = zip.substr(0, cd) + central + zip.substr(end, 22);
    const std::size_t newEnd = cd + central.size();
    const std::uint32_t entries = (std::uint8_t(zip[end + 10]) | (std::uint8_t(zip[end + 11]) << 8)) + copies;
    // The count stands twice in the end record, for this disk and for the whole archive, and both
    // must agree. The directory has grown, so its size is corrected as well; it still starts at
    // the same place, so that field is left alone.
    PutLe(out, newEnd + 8, entries, 2);
    PutLe(out, newEnd + 10, entries, 2);
    PutLe(out, newEnd + 12, std::uint32_t(central.size()), 4);
    PutLe(out, newEnd + 20, 0, 2);  // no comment
    return out;
}

// Whether a process has gone (or only waits to be reaped).
bool Gone(pid_t pid) {
    // The line reads like "123 (sh) S ...", and the name in brackets may itself contain a bracket,
    // so the last closing one is looked for. The letter after it is Z for a process that has ended
    // but has not been collected. No file at all means the process is gone.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

}  // namespace

TEST_F(MapArchiveTest, HostileArchivesStayWithinTheLimits) {
    const std::string zeros(1 << 20, '\0');
    // Small limits stand for the real ones: every archive here would unpack
    // to more than they allow.
    MapArchiveLimits limits;
    limits.entryBytes = 2 << 20;
    limits.totalBytes = 4 << 20;

    const std::string zip = ReadFile(Pack(Stage("bomb", {{"maps/x.smf", smf_}, {"maps/x.smt", zeros}}), "bomb.zip",
                                          "zip -q -X -r % maps"));
    // The entry holds 1 MiB of zeros, so with 40 copies the archive declares 41 MiB of tiles,
    // against 4 MiB in all. The two-copy one declares 3 MiB plus the small map and fits, which
    // shows that sharing a stream is not what gets refused.
    WriteFile(tmp_ / "Bomb.sdz", ShareOneStream(zip, "maps/x.smt", 40));
    WriteFile(tmp_ / "Fits.sdz", ShareOneStream(zip, "maps/x.smt", 2));
    const std::string tooLarge = "Map archive is too large to unpack: ";
    const fs::path hugeEntry = Pack(Stage("huge", {{"maps/x.smf", smf_}, {"maps/big.smt", std::string(5 << 20, '\0')}}),
                                    "Huge.sd7", "7z a -bd -t7z % maps >/dev/null");
    // Each tile file has 3 << 19 bytes, 1.5 MiB, and is within the 2 MiB for one file. The three
    // together make 4.5 MiB and pass the 4 MiB for the archive, so this case can fail by the sum
    // alone.
    const fs::path manyEntries = Pack(Stage("many", {{"maps/x.smf", smf_},
                                                     {"maps/a.smt", std::string(3 << 19, 'a')},
                                                     {"maps/b.smt", std::string(3 << 19, 'b')},
                                                     {"maps/c.smt", std::string(3 << 19, 'c')}}),
                                      "Many.sd7", "7z a -bd -t7z % maps >/dev/null");
    // Both archives take less than 64 KiB on disk, far below either limit, so a check of the
    // archive file's own size would let them through.
    ASSERT_LT(fs::file_size(tmp_ / "Bomb.sdz"), 64u << 10);
    ASSERT_LT(fs::file_size(hugeEntry), 64u << 10);

    struct Case {
        const char* what;
        fs::path archive;
        bool ok;
        std::string error;
    } cases[] = {
        {"zip: 40 entries share one stream", tmp_ / "Bomb.sdz", false,
         tooLarge + (tmp_ / "Bomb.sdz").string() + " (over 4 MiB in all)"},
        {"zip: 3 entries share one stream", tmp_ / "Fits.sdz", true, ""},
        {"7z: one huge entry", hugeEntry, false,
         tooLarge + "maps/big.smt holds 5.2 MB, more than the 2 MiB one file may hold"},
        {"7z: entries that are too large together", manyEntries, false,
         tooLarge + manyEntries.string() + " (over 4 MiB in all)"},
    };
    for (const Case& c : cases) {
        std::string smf, error;
        EXPECT_EQ(ExtractMapArchive(c.archive, smf, error, limits), c.ok) << c.what << ": " << error;
        EXPECT_EQ(error, c.error) << c.what;
        // A refused archive leaves nothing in the cache.
        EXPECT_EQ(CacheEntries().size(), c.ok ? 1u : 0u) << c.what;
        if (c.ok) {
            EXPECT_EQ(ReadFile(smf), smf_);
            EXPECT_EQ(ReadFile(fs::path(smf).parent_path() / "b11.smt"), zeros);
            fs::remove_all(cacheRoot_);
        }
    }
    // The zip reader refuses before it writes anything.
    fs::create_directories(tmp_ / "out");
    std::string error;
    EXPECT_FALSE(ExtractZipMapPayload(tmp_ / "Bomb.sdz", tmp_ / "out", error, limits));
    EXPECT_EQ(error, cases[0].error);
    // The directory's sizes are enough to refuse the archive, so even the small SMF, which would
    // fit by itself, has not been written.
    EXPECT_TRUE(fs::is_empty(tmp_ / "out"));
}

// The scripts ignore what their listing promised. The listing names a file of 9 bytes and passes
// the size check, so only watching the output folder during the run can stop the ones that write,
// and only the clock the ones that hang.
TEST_F(MapArchiveTest, WhatSevenZipWritesIsWatchedAndItsRunIsTimed) {
    const fs::path archive = Pack(Stage("s"), "Seven.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    const fs::path tools = UserDataDir() / "tools";
    const fs::path count = tmp_ / "chunks.txt";
    const fs::path pidFile = tmp_ / "pid.txt";
    // Stand-ins whose listing names one small map file and whose unpacking writes
    // 64 KiB chunks into the output folder until it is stopped, counting
    // them outside it.
    const std::string listing = "[ \"$1\" = l ] && { printf -- '----------\\nPath = maps/x.smf\\nSize = 9\\n'; exit 0; }\n";
    // The output folder reaches the script as an argument that starts with -o, so the loop takes
    // that prefix off to get the path. The counter starts at 0 and also gives the file names in
    // the second case.
    const std::string unpackInto = listing +
                                   "for a in \"$@\"; do case \"$a\" in -o*) out=${a#-o};; esac; done\n"
                                   "mkdir -p \"$out/maps\"\ni=0\n";
    // The sleep runs in the background as a process of its own and its number is noted, while the
    // shell waits for it. Ending the shell alone would leave the sleep behind, and the test looks
    // for exactly that.
    const std::string sleeper = "sleep 600 &\necho $! > " + ShellQuote(pidFile.string()) + "\nwait\n";
    // The count is renamed into place, so that a stand-in stopped at any
    // moment leaves a whole number.
    const std::string counted = "i=$((i+1)); echo $i > " + ShellQuote(count.string() + ".new") + " && mv " +
                                ShellQuote(count.string() + ".new") + " " + ShellQuote(count.string()) + "\n";
    // The first script adds to one file and passes 1 MiB after 16 chunks of 65,536 bytes. The
    // second writes files of 64 KiB, each within the limit for one file, and passes the 2 MiB for
    // the whole after 32 of them.
    struct Case {
        const char* what;
        std::string script;
        std::string error;
        std::uint64_t limit;  // the limit the chunks are checked against; 0: a run that never ends
    } cases[] = {
        {"one file that keeps growing",
         unpackInto + "while :; do head -c 65536 /dev/zero >> \"$out/maps/big.smt\" || exit 1\n" + counted + "done\n",
         "Map archive is too large to unpack: maps/big.smt holds 1 MB, more than the 1 MiB one file may hold",
         1 << 20},
        {"one file after another",
         unpackInto + "while :; do head -c 65536 /dev/zero > \"$out/maps/$i.smt\"\n" + counted + "sleep 0.01\ndone\n",
         "Map archive is too large to unpack: " + archive.string() + " (over 2 MiB in all)", 2 << 20},
        {"a listing that never ends", sleeper, "7z did not finish within 2 seconds", 0},
        {"an unpacking that never ends", listing + sleeper,
         "7z did not finish within 2 seconds", 0},
    };
    for (const Case& c : cases) {
        MapArchiveLimits limits;
        limits.entryBytes = 1 << 20;
        limits.totalBytes = 2 << 20;
        // The writing scripts get ten minutes, so a quick end can only come from the size limits.
        // The hanging ones get 2 seconds, the number that their expected text names.
        limits.toolSeconds = c.limit > 0 ? 600 : 2;
        WriteFile(tools / "7z", "#!/bin/sh\n" + c.script);
        fs::permissions(tools / "7z", fs::perms::owner_all);
        // Both notes of the row before are removed. Otherwise a script stopped early could be
        // judged by an old count, or by the number of a process that ended long ago.
        fs::remove(count);
        fs::remove(pidFile);
        std::string smf, error;
        EXPECT_FALSE(ExtractMapArchive(archive, smf, error, limits)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(CacheEntries().empty()) << c.what;
        if (c.limit > 0) {
            // Stopped near the limit, not when the disk is full.
            const std::string text = ReadFile(count);
            const std::uint64_t chunks = text.empty() ? 0 : std::stoull(text);
            // The folder is looked at from time to time while the script goes on writing, so some
            // data beyond the limit is expected. The 32 MiB allow for that: in the first case up
            // to 33 MiB, or 528 chunks.
            EXPECT_LE(chunks * 65536, c.limit + (32u << 20)) << c.what;
        } else {
            // The program and whatever it started are ended.
            const pid_t pid = std::stoi(ReadFile(pidFile));
            // Asks every tenth of a second for at most a minute, since a killed process may need a
            // moment to disappear. The loop ends early once it is gone, so the usual run does not
            // wait.
            for (int i = 0; i < 600 && !Gone(pid); ++i) usleep(100000);
            EXPECT_TRUE(Gone(pid)) << c.what;
        }
    }
    fs::remove_all(tools);
}

// A stop flag (the program quits) ends a 7-Zip run that stalls, listing or
// unpacking, long before its time limit: the program and what it started are
// killed and nothing of the archive stays.
TEST_F(MapArchiveTest, AStopFlagEndsASevenZipRunAtOnce) {
    const fs::path archive = Pack(Stage("s"), "Seven.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    const fs::path tools = UserDataDir() / "tools";
    const fs::path pidFile = tmp_ / "pid.txt";
    const std::string listing = "[ \"$1\" = l ] && { printf -- '----------\\nPath = maps/x.smf\\nSize = 9\\n'; exit 0; }\n";
    // The process number is written to a second file and then renamed. The test starts to act as
    // soon as the file has content, so it must not see a number that is only half written.
    const std::string sleeper = "sleep 600 &\necho $! > " + ShellQuote(pidFile.string() + ".new") + " && mv " +
                                ShellQuote(pidFile.string() + ".new") + " " + ShellQuote(pidFile.string()) +
                                "\nwait\n";
    const struct {
        const char* what;
        std::string script;
    } cases[] = {{"a listing that stalls", sleeper}, {"an unpacking that stalls", listing + sleeper}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(tools / "7z", "#!/bin/sh\n" + c.script);
        fs::permissions(tools / "7z", fs::perms::owner_all);
        fs::remove(pidFile);
        MapArchiveLimits limits;
        // With ten minutes allowed, the time limit plays no part and the flag is what ends the
        // run. The expected text is the one for a stop, not the one for a run that took too long.
        limits.toolSeconds = 600;
        std::atomic<bool> stop{false};
        // The limits hold the flag's address, so the flag has to outlive the extraction. It does,
        // because the thread is joined before this scope ends.
        limits.stop = &stop;
        std::string smf, error;
        // Starts as true so that the check for false further down depends on what the call gave
        // back.
        bool extracted = true;
        std::thread extracting([&] { extracted = ExtractMapArchive(archive, smf, error, limits); });
        // Waits up to a minute for the process number, 6000 times 10 milliseconds. Setting the
        // flag earlier could stop the extraction before the program had started, and the test
        // would not show that a running one is ended.
        for (int i = 0; i < 6000 && ReadFile(pidFile).empty(); ++i) usleep(10000);
        stop = true;
        // The result, the path and the error are written by the other thread, so they may be read
        // only after this.
        extracting.join();
        EXPECT_FALSE(extracted);
        EXPECT_EQ(error, kArchiveStopped);
        EXPECT_TRUE(CacheEntries().empty());
        const std::string pid = ReadFile(pidFile);
        // An empty text would make the conversion to a number throw, so the test stops here with a
        // clear failure if the script did not get that far.
        ASSERT_FALSE(pid.empty());
        EXPECT_TRUE(testsupport::ProcessEndsWithin(std::stoi(pid), 30));
    }
    fs::remove_all(tools);
}

TEST_F(MapArchiveTest, ZipArchivesTry7zBefore7zr) {
    // Deflate64, LZMA and bzip2 entries are for 7-Zip alone; "7zr" reads only
    // 7z archives, so "7z" must be the one that runs.
    TempDir bin;
    // The three real programs are linked into one folder, so the choice between them depends on
    // the name alone and not on which folder comes first. A machine that lacks one of them skips
    // the test.
    for (const char* name : {"7zr", "7z", "7za"}) {
        const fs::path real = fs::path("/usr/bin") / name;
        if (!fs::exists(real)) GTEST_SKIP() << real << " is not installed";
        fs::create_symlink(real, bin.Path() / name);
    }
    // The linked programs come first, but the system folders stay on PATH because packing still
    // needs zip and a shell.
    testsupport::ScopedEnv path("PATH", (bin.Path().string() + ":/usr/bin:/bin").c_str());
    const fs::path sdz = Pack(Stage("bz"), "Bzip.sdz", "zip -q -X -Z bzip2 -r % mapinfo.lua maps");
    std::string smf, error;
    ASSERT_TRUE(ExtractMapArchive(sdz, smf, error)) << error;
    EXPECT_EQ(ReadFile(smf), smf_);
    const fs::path named = tmp_ / "Named.sd7";
    fs::copy_file(sdz, named);  // a zip by its first bytes, whatever its name
    ASSERT_TRUE(ExtractMapArchive(named, smf, error)) << error;
    EXPECT_EQ(ReadFile(smf), smf_);

    const char* const zipOrder[] = {"7z", "7za", "7zr"};
    // The same folder gives 7z for the order used with zips and 7zr for the default one. A single
    // order for both would send a zip to the program that cannot read it.
    EXPECT_EQ(FindArchiveTool(zipOrder), bin.Path() / "7z");
    EXPECT_EQ(FindArchiveTool(), bin.Path() / "7zr");  // the order for 7z archives stays
}

// The preview takes the map's own SMF file: the one mapinfo.lua names, else
// maps/<archive name>.smf, else the first in maps/, never a stray one that
// an archive lists first. The same for zip, 7z and a map folder.
TEST_F(MapArchiveTest, PreviewTakesTheMapsOwnSmf) {
    // In "Own" the file named like the archive wins although maps/a.smf sorts before it. In
    // "Named" the name in mapinfo.lua differs from the file by its capitals only and still
    // matches. "Layout" has neither hint, so maps/b.smf comes before maps/z.smf. In "Missing" the
    // named file does not exist, and a file directly in maps/ is preferred to one in a folder
    // below it.
    const struct {
        const char* name;
        std::vector<std::string> files;  // in the order packed
        const char* mapinfo;             // nullptr: none
        const char* expected;
    } cases[] = {
        {"Own", {"a.smf", "maps/a.smf", "maps/Own.smf"}, nullptr, "maps/Own.smf"},
        {"Named", {"maps/Aaa.smf", "maps/Real.SMF"}, "return { mapfile = \"maps/real.smf\", -- the map\n}\n",
         "maps/Real.SMF"},
        {"Layout", {"0/stray.smf", "maps/b.smf", "maps/z.smf"}, "return { name = \"Layout\" }\n", "maps/b.smf"},
        {"Missing", {"a/first.smf", "maps/sub/deep.smf", "maps/x.smf"},
         "return { mapfile = \"maps/gone.smf\" }\n", "maps/x.smf"},
    };
    for (const auto& c : cases) {
        // The map of files is sorted by name and would lose the order of the table, so the packing
        // order is kept in a separate list for the command line.
        std::map<std::string, std::string> files;
        std::string list;
        for (const std::string& f : c.files) {
            files[f] = smf_;
            list += " " + ShellQuote(f);
        }
        if (c.mapinfo) {
            files["mapinfo.lua"] = c.mapinfo;
            list += " mapinfo.lua";
        }
        const fs::path stage = Stage(c.name, files);
        // The staged folder itself is asked first, without an archive. The two archives made from
        // it then have to give the same relative path.
        EXPECT_EQ(MapSmfInFolder(stage, c.name).lexically_relative(stage).string(), c.expected) << c.name;
        for (const char* kind : {".sdz", ".sd7"}) {
            const std::string command =
                std::string(kind) == ".sdz" ? "zip -q %" + list : "7z a -bd -t7z %" + list + " >/dev/null";
            const fs::path archive = Pack(stage, std::string(c.name) + kind, command);
            std::string smf, error;
            ASSERT_TRUE(ExtractMapArchive(archive, smf, error)) << c.name << kind << ": " << error;
            // Worked out from the archive's path, size and time just as the extraction does, so
            // the comparison below checks both the cache folder and the file chosen inside it.
            const fs::path folder = MapArchiveCacheFolder(archive, fs::file_size(archive), fs::last_write_time(archive));
            EXPECT_EQ(fs::path(smf).lexically_relative(folder).string(), c.expected) << c.name << kind;
            // The same answer from the cache.
            std::string again;
            ASSERT_TRUE(ExtractMapArchive(archive, again, error)) << error;
            EXPECT_EQ(again, smf);
        }
    }
}

// Entries stored with backslashes (as archives made on Windows may be) are
// paths in zip and 7z alike; those that would leave the folder are refused.
TEST_F(MapArchiveTest, BackslashNamesAreFoldersInZipAnd7z) {
    // On Linux a backslash is an ordinary character in a file name, so these are five files lying
    // flat in the stage folder. They only turn into paths when the extraction reads the
    // backslashes as separators.
    const fs::path stage = Stage("backslash", {{"maps\\x.smf", smf_},
                                               {"maps\\x.smt", smt_},
                                               {"..\\..\\evil.smf", smf_},
                                               {"maps\\..\\..\\up.smt", smt_},
                                               {"\\rooted.smt", smt_}});
    const std::set<std::string> before = Outside();
    for (const char* kind : {".sdz", ".sd7"}) {
        // The single quotes keep the shell from taking the backslashes away before zip or 7z sees
        // the names.
        const std::string list = " 'maps\\x.smf' 'maps\\x.smt' '..\\..\\evil.smf' 'maps\\..\\..\\up.smt' '\\rooted.smt'";
        const fs::path archive = Pack(stage, std::string("Slashes") + kind,
                                      std::string(kind) == ".sdz" ? "zip -q %" + list
                                                                  : "7z a -bd -t7z %" + list + " >/dev/null");
        std::string smf, error;
        ASSERT_TRUE(ExtractMapArchive(archive, smf, error)) << kind << ": " << error;
        const fs::path folder = MapArchiveCacheFolder(archive, fs::file_size(archive), fs::last_write_time(archive));
        EXPECT_EQ(fs::path(smf).lexically_relative(folder).string(), "maps/x.smf") << kind;
        std::set<std::string> got;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_directory()) got.insert(it->path().lexically_relative(folder).string());
        // Both files below maps came out as real paths, while the three names that lead upwards or
        // start at the root were dropped without failing the map. Everything but folders is
        // counted, so a link would be noticed too.
        EXPECT_EQ(got, (std::set<std::string>{"maps/x.smf", "maps/x.smt"})) << kind;
        EXPECT_EQ(ReadFile(folder / "maps/x.smt"), smt_) << kind;
    }
    std::set<std::string> after = Outside();
    // The first listing was taken before the two archives were packed, so they are taken out by
    // name. What remains has to be equal in both directions: nothing added and nothing deleted.
    for (const char* kind : {".sdz", ".sd7"}) after.erase((tmp_ / (std::string("Slashes") + kind)).string());
    EXPECT_EQ(after, before);
}

// A link stored in a 7z archive under a map file's name is never unpacked
// nor followed: not by 7-Zip writing a later entry through it, not by a
// backslash name moved into the folder it names. Names are never read as
// wildcards.
TEST_F(MapArchiveTest, LinksInA7zArchiveLeadNowhere) {
    const fs::path victim = tmp_ / "victim";
    fs::create_directories(victim);
    WriteFile(tmp_ / "precious.smt", "mine");
    // Once its backslash is read as a separator, the second name becomes d.smd/x.smt and would run
    // through the link of that name made next. The third, taken as a wildcard, would also select
    // other tile files.
    const fs::path stage = Stage("links", {{"maps/x.smf", smf_}, {"d.smd\\x.smt", smt_}, {"*.smt", smt_}});
    // A link to a folder under a name that looks like a water file, so the name alone would let it
    // through. If it were unpacked, files placed below d.smd would end up in the victim folder.
    fs::create_symlink(victim, stage / "d.smd");
    fs::create_symlink(tmp_ / "precious.smt", stage / "maps/x.smt");
    const std::set<std::string> before = Outside();
    // The -snl option stores the links themselves; without it the files they lead to would be
    // packed and the archive would hold no links to test.
    const fs::path archive =
        Pack(stage, "Links.sd7", "7z a -bd -t7z -snl % maps d.smd 'd.smd\\x.smt' '*.smt' >/dev/null");
    std::string smf, error;
    ASSERT_TRUE(ExtractMapArchive(archive, smf, error)) << error;
    const fs::path folder = MapArchiveCacheFolder(archive, fs::file_size(archive), fs::last_write_time(archive));
    std::set<std::string> got;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        EXPECT_FALSE(it->is_symlink()) << it->path();
        if (!it->is_directory()) got.insert(it->path().lexically_relative(folder).string());
    }
    // The backslash name is a folder of its own, not the link's.
    EXPECT_EQ(got, (std::set<std::string>{"maps/x.smf", "d.smd/x.smt", "*.smt"}));
    EXPECT_TRUE(fs::is_empty(victim));
    // Writing tiles through the link would have changed this file's content without adding a file,
    // so the listings could not show it.
    EXPECT_EQ(ReadFile(tmp_ / "precious.smt"), "mine");
    std::set<std::string> after = Outside();
    after.erase(archive.string());
    EXPECT_EQ(after, before);
}

// Room in the cache is made before a 7-Zip program unpacks, from the
// sizes its listing gives: what lies in the cache folders while it runs
// stays within the cap. A map whose files alone pass the cap is refused
// before anything is unpacked or removed.
TEST_F(MapArchiveTest, SevenZipCacheMakesRoomBeforeUnpacking) {
    for (const char* name : {"A", "B", "C", "D"})
        Pack(Stage("map"), std::string(name) + ".sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    // A 7-Zip stand-in that runs the real one and then notes the bytes of
    // every file below the cache root, partial folders included: the most
    // the cache holds during an extraction.
    const fs::path tools = UserDataDir() / "tools";
    const fs::path peaks = tmp_ / "peaks.txt";
    // The script is named 7zr, the first name tried for a 7z, and lies in the tools folder that is
    // searched before PATH. It notes the sum right after unpacking, before the extraction can tidy
    // up, and only for runs that unpack. The real exit code is kept and passed on, since the
    // commands in between would replace it. Adding 0 makes an empty cache print as 0.
    WriteFile(tools / "7zr", "#!/bin/sh\n/usr/bin/7z \"$@\"; rc=$?\n[ \"$1\" = x ] && find " +
                                 ShellQuote(cacheRoot_.string()) +
                                 " -type f -printf '%s\\n' | awk '{ s += $1 } END { print s + 0 }' >> " +
                                 ShellQuote(peaks.string()) + "\nexit $rc\n");
    fs::permissions(tools / "7zr", fs::perms::owner_all);

    const std::uint64_t oneMap = smf_.size() + smt_.size() + std::string("return {}\n").size();
    MapArchiveLimits limits;
    // Two and a half maps: A and B fit together, and C fits only once a folder has been removed.
    // If the removal came after unpacking, the script would note three maps and pass this cap.
    limits.cacheBytes = 2 * oneMap + oneMap / 2;
    auto extract = [&](const std::string& name, std::string& error) {
        std::string path;
        if (!ExtractMapArchive(tmp_ / (name + ".sd7"), path, error, limits)) return std::string();
        const fs::path folder = fs::path(path).parent_path().parent_path();
        // Used at a time of its own: each later one counts as newer.
        static int minutes = 0;
        // The times lie an hour back plus one, two and three minutes, so A is the oldest without
        // any waiting. They are all in the past, so a folder being made at the moment counts as
        // newer than each of them.
        fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                        std::chrono::minutes(++minutes));
        return folder.filename().string();
    };
    std::string error;
    const std::string a = extract("A", error), b = extract("B", error);
    ASSERT_FALSE(a.empty() || b.empty()) << error;
    const std::string c = extract("C", error);
    ASSERT_FALSE(c.empty()) << error;
    std::vector<std::string> left = CacheEntries();
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {b, c};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want) << "A, used longest ago, makes room";
    const std::string noted = ReadFile(peaks);
    std::istringstream lines(noted);
    int runs = 0;
    for (std::uint64_t bytes = 0; lines >> bytes; ++runs)
        EXPECT_LE(bytes, limits.cacheBytes) << "while unpacking; noted: " << noted;
    // One note for each of A, B and C at least. Without this check an empty file would let the
    // loop above pass with nothing compared.
    EXPECT_GE(runs, 3) << noted;

    // Too large for the cap: refused with the reason, nothing unpacked or
    // removed.
    limits.cacheBytes = oneMap / 2;
    EXPECT_TRUE(extract("D", error).empty());
    // The start and the end of the text are checked apart because the number of bytes the map
    // needs stands between them. Searching backwards from position 0 is a test for how the text
    // begins.
    EXPECT_EQ(error.rfind("Map archive is too large for the map cache: " + (tmp_ / "D.sd7").string() +
                              " (its map files take ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("; the cache holds at most " + std::to_string(oneMap / 2) + " bytes)"), std::string::npos)
        << error;
    EXPECT_EQ(ReadFile(peaks), noted) << "no unpacking ran";
    left = CacheEntries();
    std::sort(left.begin(), left.end());
    // B and C still lie there although the cap is now below the size of a single map. The refusal
    // comes before any removal, so a map that could not fit anyway does not cost the ones already
    // unpacked.
    EXPECT_EQ(left, want);
}

// The built-in zip reader makes its room the same way, from the sizes its
// central directory declares.
TEST_F(MapArchiveTest, ZipCacheMakesRoomBeforeWriting) {
    for (const char* name : {"A", "B", "C"}) Pack(Stage("map"), std::string(name) + ".sdz", "zip -q -r % mapinfo.lua maps");
    const std::uint64_t oneMap = smf_.size() + smt_.size() + std::string("return {}\n").size();
    MapArchiveLimits limits;
    // One and a half maps, so there is room for a single one. Extracting B has to remove A, and
    // the paths returned by the two calls show which one is left.
    limits.cacheBytes = oneMap + oneMap / 2;
    std::string a, b, error;
    ASSERT_TRUE(ExtractMapArchive(tmp_ / "A.sdz", a, error, limits)) << error;
    ASSERT_TRUE(ExtractMapArchive(tmp_ / "B.sdz", b, error, limits)) << error;
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    // One byte less than the three files of a map need together. This is the closest case that
    // must be refused, and B has to survive it although it takes up more than the cap itself.
    limits.cacheBytes = oneMap - 1;
    std::string c;
    EXPECT_FALSE(ExtractMapArchive(tmp_ / "C.sdz", c, error, limits));
    EXPECT_EQ(error.rfind("Map archive is too large for the map cache: " + (tmp_ / "C.sdz").string(), 0), 0u)
        << error;
    EXPECT_TRUE(fs::exists(b)) << "nothing removed for a refused map";
}
