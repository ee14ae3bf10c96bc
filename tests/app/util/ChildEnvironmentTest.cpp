// The lobby password never reaches a process the program starts, whatever
// starts it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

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
