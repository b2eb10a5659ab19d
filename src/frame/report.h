// The library's statuses as the module tells them: paths between the module's texts
// (Windows-1252, as Igor holds names) and the file system's bytes, a history line for each
// notice a reader met, and the failure's detail for the host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/heka/core/status.h"

// A name as the module holds it, as the file system's bytes; and back.
std::string fileSystemPath(std::string_view moduleText);
std::string moduleText(std::string_view fileSystemBytes);

// Prints the history line of each notice, in order; a data file that could not be opened only
// when `cannotOpen` (vlm_LoadPM says so, the dialog and the tree command do not).
void printNotices(const std::vector<heka::Notice>& notices, bool cannotOpen = false);

// Tells the host the detail of a failure (which file and why) for the operation's error and
// returns its code; a status without detail tells nothing.
int tellStatus(const heka::Status& status);
// The detail as the module's text.
std::string statusDetail(const heka::Status& status);
// The same for a problem the module found itself with a name it holds: tells "NAME: REASON"
// and returns code.
int tellProblem(int code, std::string_view name, std::string_view reason);
