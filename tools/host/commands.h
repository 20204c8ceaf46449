// The sub-commands. Each takes the words after its name and returns the exit status; failures are
// HostErrors, which main prints as one line.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

typedef std::vector<std::string> Words;

int RunInfo(Words args);
int RunApply(Words args);
int RunGallery(Words args);
int RunBench(Words args);

// Writes UTF-8 text unchanged; main makes a console show it as UTF-8.
void Print(FILE* stream, const std::string& text);
