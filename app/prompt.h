// The interactive prompt: a one-line banner, line editing and completion of names (with
// readline), the typed lines kept across sessions (app/typed_history.h), Ctrl-C dropping the
// line being typed, and leaving: Ctrl-D, Quit, quit or exit, asked once when waves were not
// saved.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

struct Prompt {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;  // read without line editing (a build without readline)
    bool saves;        // --save will save the experiment, so nothing is lost by leaving
    // Runs a typed line; what goes wrong is shown and the prompt comes back.
    std::function<void(const std::string& line)> run;
    // Waits until one of the descriptors can be read and returns it, or -1 (errno); the windows
    // wait in their event loop. Null: select.
    std::function<int(std::span<const int> fds)> wait;
};

// Reads and runs typed lines until the user leaves; 0.
int RunPrompt(const Prompt& prompt);
