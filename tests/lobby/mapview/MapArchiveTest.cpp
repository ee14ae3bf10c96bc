// Map archive extraction with real archives made by zip and 7z in the test:
// the built-in zip reader's rules, hostile archives, the cache, the 7-Zip
// step and the tool search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "MapTestData.h"
#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/mapview/MapArchive.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class MapArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The runtime folders go into the sandbox, never into the build tree.
        setenv("VELLOC_RUNTIME_DIR", (tmp_.Path() / "runtime").c_str(), 1);
        cacheRoot_ = RuntimeConfig::SpringMapArchivesDir();
        ASSERT_NE(cacheRoot_.string().find(getenv("HOME")), std::string::npos) << cacheRoot_;
        smf_ = maptest::SmfBytes(maptest::SynthMap{});
        smt_ = maptest::SmtBytes(4, 0, 2);
    }

    // Files of a map folder: mapinfo.lua, maps/x.smf, maps/x.smt.
    fs::path Stage(const std::string& name, std::map<std::string, std::string> files = {}) {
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
        for (std::size_t at = cmd.find('%'); at != std::string::npos; at = cmd.find('%', at + 1))
            cmd.replace(at, 1, ShellQuote(archive.string()));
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
        for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string p = it->path().string();
            if (p.rfind(cacheRoot_.string(), 0) == 0) continue;
            out.insert(p);
        }
        return out;
    }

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
        const std::size_t n = std::uint8_t(bytes[at + 28]) | (std::uint8_t(bytes[at + 29]) << 8);
        if (bytes.compare(at + 46, n, name) != 0) continue;
        for (int i = 0; i < 4; ++i) bytes[at + field + std::size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    }
    ADD_FAILURE() << "no central header for " << name;
    return bytes;
}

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

TEST_F(MapArchiveTest, ZipReaderWritesOnlySafeSmfAndSmtEntries) {
    const std::string good = ReadFile(Pack(Stage("good"), "good.zip", "zip -q -X -r % mapinfo.lua maps"));
    const std::string stored = ReadFile(Pack(Stage("stored"), "stored.zip", "zip -q -X -0 -r % mapinfo.lua maps"));
    const std::string bzip = ReadFile(Pack(Stage("bzip"), "bzip.zip", "zip -q -X -Z bzip2 -r % maps"));
    auto staged = [&](const std::string& name, const std::string& entry) {
        return ReadFile(Pack(Stage(name, {{entry, smf_}}), name + ".zip", "zip -q -X % " + ShellQuote(entry)));
    };
    const std::string comment(65000, 'c');
    WriteFile(tmp_ / "comment.txt", comment);
    const std::string commented = ReadFile(
        Pack(Stage("comment"), "comment.zip", "zip -q -X -r % maps && zip -q -z % < " + ShellQuote((tmp_ / "comment.txt").string())));
    const std::string onlySmt = ReadFile(Pack(Stage("smt", {{"maps/x.smt", smt_}}), "smt.zip", "zip -q -X -r % maps"));
    std::string bareEnd("PK\x05\x06", 4);
    bareEnd.resize(22, '\0');
    const std::uint32_t deflated = CentralField(good, "maps/x.smf", 24);
    const std::string noPayload = "Zip map archive contains no extractable SMF/SMT payload";

    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::string error;                    // "@" stands for the archive path
        std::vector<std::string> written;     // relative to the output folder
    } cases[] = {
        {"deflated", good, true, "", {"maps/x.smf", "maps/x.smt"}},
        {"stored", stored, true, "", {"maps/x.smf", "maps/x.smt"}},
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
         false, noPayload, {}},
        {"declared one byte less", PatchCentral(staged("less", "maps/x.smf"), "maps/x.smf", 24, std::uint32_t(smf_.size() - 1)),
         false, noPayload, {}},
        {"huge declared size", PatchCentral(good, "maps/x.smf", 24, 0xFFFFFFF0u), true, "", {"maps/x.smt"}},
        {"compressed size past the end", PatchCentral(good, "maps/x.smf", 20, 0x7FFFFFF0u), true, "", {"maps/x.smt"}},
        {"bzip2 method", bzip, false, noPayload, {}},
        {"21 bytes", good.substr(good.size() - 21), false, "Zip map archive is too small: @", {}},
        {"bare end record", bareEnd, false, noPayload, {}},
        {"end record too far from the end", good + std::string(66000, 'j'), false,
         "Zip end record not found in map archive: @", {}},
        {"not a zip", std::string(5000, 'x'), false, "Zip end record not found in map archive: @", {}},
        {"central directory past the end", [&] {
             std::string b = bareEnd;
             b[10] = 1;                   // one entry
             b[16] = b[17] = '\xff';       // at offset 65535
             return b;
         }(), false, "Zip central directory is invalid in map archive: @", {}},
    };
    ASSERT_GT(deflated, 0u);
    for (const Case& c : cases) {
        const fs::path archive = tmp_ / "case.zip";
        WriteFile(archive, c.bytes);
        const fs::path out = tmp_ / "out" / "payload";
        fs::remove_all(tmp_ / "out");
        fs::create_directories(out);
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
            const std::string bytes = ReadFile(out / w);
            EXPECT_TRUE(bytes == smf_ || bytes == smt_) << c.what << ": " << w;
        }
    }
    std::string error;
    EXPECT_FALSE(ExtractZipMapPayload(tmp_ / "missing.zip", tmp_ / "out", error));
    EXPECT_EQ(error, "Cannot open zip map archive: " + (tmp_ / "missing.zip").string());
}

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
        // The zip reader takes only the map files; 7-Zip unpacks the whole tree.
        EXPECT_EQ(fs::exists(fs::path(smf).parent_path().parent_path() / "mapinfo.lua"), kind == "sd7");

        // Unchanged archive (same size and time): the cached folder, without
        // reading the archive.
        struct stat st {};
        ASSERT_EQ(stat(archive.c_str(), &st), 0);
        const std::string original = ReadFile(archive);
        WriteFile(archive, std::string(original.size(), 'z'));
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
        std::string again;
        ASSERT_TRUE(ExtractMapArchive(archive, again, error)) << error;
        EXPECT_EQ(again, smf);

        // A new last-write time: a new folder.
        WriteFile(archive, original);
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
    EXPECT_FALSE(ExtractMapArchive(tmp_.Path(), smf, error));
    EXPECT_EQ(error, "Map archive does not exist: " + tmp_.Path().string());
    EXPECT_FALSE(ExtractMapArchive(tmp_ / "nope.sd7", smf, error));
    EXPECT_EQ(error, "Map archive does not exist: " + (tmp_ / "nope.sd7").string());
    EXPECT_EQ(smf, "");
}

TEST_F(MapArchiveTest, HostileArchivesWriteNothingOutsideTheCacheAndRunNothing) {
    const std::string smfName = "x.smf";
    fs::create_directories(tmp_ / "links");
    ASSERT_EQ(symlink("/dev/zero", (tmp_ / "links" / "maps-x.smf").c_str()), 0);
    auto staged = [&](const std::string& name, const std::string& entry) {
        return Pack(Stage(name, {{entry, smf_}}), name + ".zip", "zip -q -X % " + ShellQuote(entry));
    };
    auto patched = [&](const fs::path& archive, const std::string& from, const std::string& to) {
        WriteFile(archive, Replace(ReadFile(archive), from, to));
        return archive;
    };
    const fs::path linkStage = tmp_ / "stage-link";
    fs::create_directories(linkStage / "maps");
    ASSERT_EQ(symlink("/dev/zero", (linkStage / "maps" / "x.smf").c_str()), 0);
    const fs::path comment = tmp_ / "comment.txt";
    WriteFile(comment, std::string(65000, 'c'));

    const std::string noPayload = "Zip map archive contains no extractable SMF/SMT payload";
    struct Case {
        const char* what;
        fs::path archive;
        bool ok;
        std::string error;  // with 7-Zip present; "*" = whatever 7-Zip reports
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
         }(), false, "*"},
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
        testsupport::ScopedEnv path("PATH", emptyBin.Path().c_str());
        for (int i = 0; i < 5; ++i) {
            std::string smf, error;
            EXPECT_FALSE(ExtractMapArchive(cases[i].archive, smf, error)) << cases[i].what;
            EXPECT_EQ(error, "Map archive extraction needs 7z, 7za, or 7zr installed, or bundled under the "
                             "QuenmarLinux tools folder (" + noPayload + ")")
                << cases[i].what;
        }
    }
    for (const Case& c : cases) {
        const std::set<std::string> before = Outside();
        std::string smf, error;
        EXPECT_EQ(ExtractMapArchive(c.archive, smf, error), c.ok) << c.what << ": " << error;
        if (c.error != "*") {
            EXPECT_EQ(error, c.error) << c.what;
        } else if (FindArchiveTool().filename() == "7zr") {
            // 7zr reads only 7z archives: the zip note tells why nothing came out.
            EXPECT_EQ(error, "7zr failed with exit code 2 (" + noPayload + ")") << c.what;
        }
        if (c.ok) {
            EXPECT_EQ(ReadFile(smf), smf_) << c.what;
            EXPECT_EQ(fs::path(smf).lexically_relative(cacheRoot_).string().substr(0, 2).find(".."),
                      std::string::npos);
        }
        const std::set<std::string> after = Outside();
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        EXPECT_TRUE(added.empty()) << c.what << ": wrote " << added.front();
        for (const std::string& name : CacheEntries()) EXPECT_EQ(name.find(".partial"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(tmp_ / "pwned"));
}

TEST_F(MapArchiveTest, SevenZipStepTextsAndArguments) {
    const fs::path archive = Pack(Stage("s"), "Seven.sd7", "7z a -bd -t7z % mapinfo.lua maps >/dev/null");
    const std::string endNote = "Zip end record not found in map archive: " + archive.string();
    TempDir emptyBin;
    testsupport::ScopedEnv path("PATH", emptyBin.Path().c_str());
    std::string smf, error;
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "Map archive extraction needs 7z, 7za, or 7zr installed, or bundled under the QuenmarLinux "
                     "tools folder (" + endNote + ")");

    // A 7-Zip stand-in in the user data folder's tools: it records its
    // arguments one per line and exits with 2.
    const fs::path tools = UserDataDir() / "tools";
    const fs::path log = tmp_ / "args.txt";
    WriteFile(tools / "7z", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + ShellQuote(log.string()) +
                                "\nexit 2\n");
    fs::permissions(tools / "7z", fs::perms::owner_all);
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "7zr failed with exit code 2 (" + endNote + ")");
    const std::string args = ReadFile(log);
    EXPECT_EQ(args.substr(0, 7), "x\n-y\n-o");
    EXPECT_NE(args.find("\n--\n" + archive.string() + "\n"), std::string::npos) << args;
    for (const std::string& name : CacheEntries()) EXPECT_EQ(name.find(".partial"), std::string::npos);

    // A stand-in that exits 0 without unpacking anything.
    WriteFile(tools / "7z", "#!/bin/sh\nexit 0\n");
    fs::permissions(tools / "7z", fs::perms::owner_all);
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "Archive contains no Spring .smf map");

    // One killed by a signal.
    WriteFile(tools / "7z", "#!/bin/sh\nkill -9 $$\n");
    fs::permissions(tools / "7z", fs::perms::owner_all);
    EXPECT_FALSE(ExtractMapArchive(archive, smf, error));
    EXPECT_EQ(error, "7zr failed with exit code 137 (" + endNote + ")");
}

TEST_F(MapArchiveTest, ArchiveToolSearchOrder) {
    TempDir bin1, bin2, work;
    auto tool = [](const fs::path& p) {
        WriteFile(p, "#!/bin/sh\nexit 0\n");
        fs::permissions(p, fs::perms::owner_all);
    };
    const fs::path tools = UserDataDir() / "tools";
    const fs::path cwdBefore = fs::current_path();
    fs::current_path(work.Path());
    struct Restore {
        fs::path p;
        ~Restore() { fs::current_path(p); }
    } restore{cwdBefore};

    testsupport::ScopedEnv path("PATH", (":" + bin1.Path().string() + "::" + bin2.Path().string() + ":").c_str());
    EXPECT_EQ(FindArchiveTool(), fs::path());
    tool(bin2.Path() / "7zr");
    EXPECT_EQ(FindArchiveTool(), bin2.Path() / "7zr");  // empty parts skipped
    tool(bin1.Path() / "7za");
    EXPECT_EQ(FindArchiveTool(), bin1.Path() / "7za");  // folder by folder
    WriteFile(bin1.Path() / "7z", "not executable");
    fs::permissions(bin1.Path() / "7z", fs::perms::owner_read);
    EXPECT_EQ(FindArchiveTool(), bin1.Path() / "7za");
    tool(tools / "7z");
    EXPECT_EQ(FindArchiveTool(), tools / "7z");  // tools before PATH
    tool(work.Path() / "7zr");
    EXPECT_EQ(FindArchiveTool(), work.Path() / "7zr");  // name by name in the fixed folders
    {
        testsupport::ScopedEnv noPath("PATH", "");
        fs::remove(work.Path() / "7zr");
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
    ASSERT_EQ(symlink("/dev/zero", (dir / "a" / "zero.smf").c_str()), 0);
    WriteFile(tmp_ / "outside" / "real.smf", smf_);
    ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (dir / "linked").c_str()), 0);
    ASSERT_EQ(symlink((tmp_ / "outside" / "real.smf").c_str(), (dir / "a" / "link.smf").c_str()), 0);
    fs::create_directories(dir / "b.smf");
    EXPECT_EQ(FindSmfInDirectory(dir), fs::path());
    WriteFile(dir / "a" / "deep" / "Map.SMF", smf_);
    EXPECT_EQ(FindSmfInDirectory(dir), dir / "a" / "deep" / "Map.SMF");
    WriteFile(dir / "file.txt", "x");
    EXPECT_EQ(FindSmfInDirectory(dir / "file.txt"), fs::path());
}

TEST_F(MapArchiveTest, TwoExtractionsOfOneArchiveAtOnce) {
    const fs::path archive = Pack(Stage("twice"), "Twice.sdz", "zip -q -X -r % mapinfo.lua maps");
    std::string smf[4], error[4];
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { ok[i] = ExtractMapArchive(archive, smf[i], error[i]); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ok[i]) << error[i];
        EXPECT_EQ(smf[i], smf[0]);
    }
    EXPECT_EQ(ReadFile(smf[0]), smf_);
    EXPECT_EQ(ReadFile(fs::path(smf[0]).parent_path() / "x.smt"), smt_);
    EXPECT_EQ(CacheEntries().size(), 1u);
}
