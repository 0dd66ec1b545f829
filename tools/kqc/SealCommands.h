#pragma once
// `kqc seal` and `kqc unseal`. args are the words after the command name.
// Each returns the process exit status (0 ok, 1 failure, 2 usage error).

#include <string>
#include <vector>

int sealCommand(const std::vector<std::string> &args);
int unsealCommand(const std::vector<std::string> &args);
