// The lobby password never reaches a process the program starts, whatever
// starts it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/util/ChildEnvironment.h"

extern char** environ;

namespace {

// Runs `sh -c script` with the live process environment, as a library
// (SDL's link opener) would, and returns its exit status.
int RunWithLiveEnvironment(const char* script) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ChildEnvironment, WithdrawnPasswordStaysReadableButReachesNoChild) {
    setenv("SPRING_LOBBY_PASSWORD", "s3cret word", 1);
    setenv("QUENMAR_TEST_PLAIN", "kept", 1);
    // Before the withdrawal the live environment is still the source.
    ASSERT_STREQ(SecretEnvironmentValue("SPRING_LOBBY_PASSWORD"), "s3cret word");

    WithdrawSecretsFromEnvironment();

    EXPECT_EQ(std::getenv("SPRING_LOBBY_PASSWORD"), nullptr);
    ASSERT_NE(SecretEnvironmentValue("SPRING_LOBBY_PASSWORD"), nullptr);
    EXPECT_STREQ(SecretEnvironmentValue("SPRING_LOBBY_PASSWORD"), "s3cret word");
    EXPECT_EQ(RunWithLiveEnvironment("test -z \"${SPRING_LOBBY_PASSWORD+set}\" && test \"$QUENMAR_TEST_PLAIN\" = kept"), 0);

    bool plainKept = false;
    for (const std::string& entry : ChildEnvironment()) {
        EXPECT_FALSE(IsSecretEnvironmentEntry(entry.c_str())) << entry;
        plainKept = plainKept || entry == "QUENMAR_TEST_PLAIN=kept";
    }
    EXPECT_TRUE(plainKept);
}

// The environment the process started with, as /proc/PID/environ shows it
// to anyone who may read it.
std::string StartEnvironmentSeen() {
    std::ifstream in("/proc/self/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// This test program started again with the password in its first
// environment (twice, as a parent may pass it), running only this case:
// there it withdraws the password and checks what the process shows.
TEST(ChildEnvironment, TheWithdrawnPasswordLeavesTheStartEnvironment) {
    constexpr const char* kProbe = "QUENMAR_TEST_ENVIRON_PROBE";
    if (std::getenv(kProbe) != nullptr) {
        // In the started copy: the password is there before, gone after, and
        // the other variables stay.
        const std::string before = StartEnvironmentSeen();
        ASSERT_NE(before.find("first-s3cret"), std::string::npos);
        WithdrawSecretsFromEnvironment();
        const std::string after = StartEnvironmentSeen();
        EXPECT_EQ(after.find("first-s3cret"), std::string::npos);
        EXPECT_EQ(after.find("second-s3cret"), std::string::npos);
        EXPECT_EQ(after.find("SPRING_LOBBY_PASSWORD"), std::string::npos);
        EXPECT_NE(after.find(std::string(kProbe) + "=1"), std::string::npos);
        EXPECT_STREQ(SecretEnvironmentValue("SPRING_LOBBY_PASSWORD"), "first-s3cret");
        EXPECT_EQ(std::getenv("SPRING_LOBBY_PASSWORD"), nullptr);
        return;
    }
    std::vector<std::string> env = {std::string(kProbe) + "=1", "SPRING_LOBBY_PASSWORD=first-s3cret"};
    // No report file of its own: it would replace this run's.
    for (char** e = environ; e && *e; ++e)
        if (!IsSecretEnvironmentEntry(*e) && std::strncmp(*e, "GTEST_OUTPUT=", 13) != 0) env.emplace_back(*e);
    env.emplace_back("SPRING_LOBBY_PASSWORD=second-s3cret");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ChildEnvironment.TheWithdrawnPasswordLeavesTheStartEnvironment";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the started copy failed: " << status;
}

TEST(ChildEnvironment, SecretEntriesAreMatchedByWholeName) {
    struct Case { const char* entry; bool secret; };
    const Case cases[] = {
        {"SPRING_LOBBY_PASSWORD=x", true},
        {"SPRING_LOBBY_PASSWORD=", true},
        {"SPRING_LOBBY_PASSWORDS=x", false},
        {"SPRING_LOBBY_USER=x", false},
        {"XSPRING_LOBBY_PASSWORD=x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSecretEnvironmentEntry(c.entry), c.secret) << c.entry;
}

}  // namespace
