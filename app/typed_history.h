// The prompt's typed lines, kept across sessions in one file ($XDG_STATE_HOME/velmora/history,
// else ~/.local/state/velmora/history), one line each, the newest last. Prompts may run at the
// same time: each appends its lines as they are typed, and trims the file to its newest kLines
// lines when it ends, both under a lock on the file's folder, so that no prompt's lines are lost
// to another's. A place where the lines cannot be kept is said once, on `err`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The file that keeps the typed lines; empty when neither variable gives a place.
std::string TypedHistoryFile();

class TypedHistory {
public:
    static constexpr size_t kLines = 1000;
    // Bytes read back at most: far more than kLines typed lines take.
    static constexpr uint64_t kReadLimit = 4u << 20;

    // An empty file keeps nothing and says nothing.
    TypedHistory(std::string file, std::ostream& err);

    // The newest kLines lines kept so far, oldest first. Only a regular file is read.
    std::vector<std::string> load();
    // Appends a line typed in this session.
    void add(const std::string& line);
    // Trims the file to its newest kLines lines (the other sessions' among them).
    void trim();

private:
    void problem(const std::string& why);
    bool makeFolder();

    std::string file_, folder_;
    std::ostream& err_;
    bool told_ = false;
    bool folderMade_ = false;
};
