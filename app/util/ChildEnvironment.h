// The environment that the program's children start with.
#pragma once

#include <string>
#include <vector>

// Our own environment ("KEY=value" entries, in order) less the variables
// that hold secrets (the lobby password), which no child needs: download
// tools, archive tools and the engine start with this.
std::vector<std::string> ChildEnvironment();

// Whether a "KEY=value" entry names a variable that holds a secret.
bool IsSecretEnvironmentEntry(const char* entry);

// Moves the secret variables out of the process environment into the
// program's own keeping, so that nothing the program starts by other means
// (the desktop's link opener through SDL) inherits them, and wipes their
// bytes from the environment the process started with, so that
// /proc/PID/environ no longer shows them. Call once at the very start of
// main, before any thread runs.
void WithdrawSecretsFromEnvironment();

// A secret variable's value: the one withdrawn at start, else the live
// environment's (tests and tools that never withdraw); null when unset.
const char* SecretEnvironmentValue(const char* name);
