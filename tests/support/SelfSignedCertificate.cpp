/*
 * Runs the openssl command through RunShell, once to write a key and certificate and once to read
 * back the fingerprint. MakeSelfSignedCertificate does this in the caller's folder;
 * StandInCertificate calls it for one shared pair, held in statics under a mutex, and returns a
 * reference to it.
 */
#include "tests/support/SelfSignedCertificate.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace testsupport {

SelfSignedCertificate MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    SelfSignedCertificate made;
    made.certificate = dir / (name + ".crt");
    made.key = dir / (name + ".key");
    const CommandResult req =
        RunShell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj " +
                 ShellQuote("/CN=" + name) + " -keyout " + ShellQuote(made.key.string()) + " -out " +
                 ShellQuote(made.certificate.string()));
    if (req.status != 0) throw std::runtime_error("openssl req failed: " + req.output);
    const CommandResult print =
        RunShell("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuote(made.certificate.string()));
    // "sha256 Fingerprint=AB:CD:..."
    const std::size_t equals = print.output.find('=');
    if (print.status != 0 || equals == std::string::npos)
        throw std::runtime_error("openssl x509 failed: " + print.output);
    // From "sha256 Fingerprint=AB:CD" and a newline this keeps "AB:CD"; the loop below drops the
    // line end.
    made.fingerprint = print.output.substr(equals + 1);
    while (!made.fingerprint.empty() && (made.fingerprint.back() == '\n' || made.fingerprint.back() == '\r'))
        made.fingerprint.pop_back();
    return made;
}

const SelfSignedCertificate& StandInCertificate() {
    // Made once per test case: each case has a temporary folder of its own,
    // removed when it ends, so a later case makes the files again.
    static std::mutex lock;
    static std::unique_ptr<TempDir> dir;
    static SelfSignedCertificate certificate;
    std::lock_guard<std::mutex> guard(lock);
    if (!dir || !std::filesystem::exists(certificate.certificate) || !std::filesystem::exists(certificate.key)) {
        // The old folder's destructor removes its path, so it runs before a new folder can exist
        // under that name.
        dir.reset();
        dir = std::make_unique<TempDir>();
        // Assigned in place: a reference from an earlier call shows the new paths too.
        certificate = MakeSelfSignedCertificate(dir->Path(), "lobby-stand-in");
    }
    return certificate;
}

}  // namespace testsupport
