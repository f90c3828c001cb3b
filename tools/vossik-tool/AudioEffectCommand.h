#pragma once
#include <string>
#include <vector>

// `audio effect TYPE IN.wav OUT.wav [--param INDEX=VALUE]... [--mask M] [--block N] [--tail S]`;
// args[0] is "effect". Returns the exit code.
int RunAudioEffect(const std::vector<std::string>& args);
