// `velmora tree FILE [--json]`: prints the tree of a recording.
#pragma once

#include <string>

#include "src/heka/core/status.h"

// argv holds the arguments after "tree"; returns the program's exit status.
int RunTreeCommand(int argc, char** argv);

// JSON pieces shared by the families' descriptions: a quoted text (the recordings' bytes taken
// as Windows-1252) and a number (null when not finite).
std::string jsonText(const char* text);
std::string jsonNumber(double value);

// Below a failure on standard error: which file the library could not read and why, indented;
// nothing when it said nothing more.
void printStatusDetail(const heka::Status& status);
