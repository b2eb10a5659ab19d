// Completion of names at the prompt.
#pragma once

#include <string>
#include <vector>

// Names that complete `word` (UTF-8, as typed): the host's built-ins and functions, the
// module's operations, and the waves, variables and data folders of the current data folder
// or of the folder the word's path names ("root:a:w" completes in root:a:). Sorted, as UTF-8.
std::vector<std::string> PromptCompletions(const std::string& word);
