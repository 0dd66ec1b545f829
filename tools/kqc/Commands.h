#pragma once
// Every kqc command takes the words after its name and returns the exit status:
// 0 done, 1 failed, 2 usage error or refused input (those two may also be
// thrown as UsageError / RefusedInput and are then worded by main).

#include <string>
#include <vector>

namespace kqc {

using Args = std::vector<std::string>;

int infoCommand(const Args &args);
int verifyCommand(const Args &args);
int benchCommand(const Args &args);
int extractCommand(const Args &args);
int unpackCommand(const Args &args);
int packCommand(const Args &args);
int demoCommand(const Args &args);
int thumbnailCommand(const Args &args);
// Lossless edits and the recovery of a container whose index is lost.
int cutCommand(const Args &args);
int joinCommand(const Args &args);
int repairCommand(const Args &args);
// Sealing resources for the player with the deployment's pass phrases.
int sealCommand(const Args &args);
int unsealCommand(const Args &args);

} // namespace kqc
