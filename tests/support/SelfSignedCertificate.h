// Self-signed server certificates for tests, made by Debian's openssl
// command as a lobby server makes its own.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

struct SelfSignedCertificate {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
    // The certificate's SHA-256 fingerprint as openssl prints it ("AB:CD:...").
    std::string fingerprint;
};

// Makes a new key and certificate in dir (name.crt and name.key), with the
// common name name. Throws std::runtime_error when openssl fails.
SelfSignedCertificate MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& name);

// One certificate made at the first call and kept for the whole process
// (under the process's TMPDIR): what the lobby server stand-in shows unless
// told otherwise.
const SelfSignedCertificate& StandInCertificate();

}  // namespace testsupport
