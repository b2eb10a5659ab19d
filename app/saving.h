// --save once the commands ran.
#pragma once

#include <iosfwd>
#include <string>

// Saves to `path` once the commands ran with `status`: a new target is written whatever the
// status (what was loaded stays loaded); an existing one is replaced only after commands that
// all succeeded. Returns the exit status of the step, having printed its own error.
int SaveAfterCommands(const std::string& path, int status, std::ostream& err);
