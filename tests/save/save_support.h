// Shared pieces of the save tests: temporary folders, the independent reader, and the lines
// that reader prints, built from what a test saved.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/save/igorformat.h"
#include "host/save/recreation.h"

struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);
// Names in a folder, sorted.
std::vector<std::string> listFolder(const std::string& path);

// Lower-case hex digits of the bytes, as read_igor.py prints them.
std::string hexOf(std::string_view bytes);

struct ReaderResult {
    int status = -1;
    std::string out;  // stdout and stderr
};
// Runs a shell command and collects what it prints.
ReaderResult runCommand(const std::string& command);
// Runs tests/save/read_igor.py under a Python that has python3-igor.
ReaderResult readWithPythonIgor(const std::string& path);

// Igor's reading of object and folder paths, done here on its own (to follow a macro).
namespace igorpath {
std::string lower(std::string s);
// "root:a:'b c':w", ":a:w", "::w", "w" into the folders it walks and the last name; an object
// path is relative to the current data folder unless it starts at root, each extra leading
// colon goes up one folder, and liberal names are quoted.
struct IgorPath {
    bool absolute = false;
    size_t up = 0;
    std::vector<std::string> names;  // lower case
};
IgorPath parsePath(std::string_view text);
// The folder `p` names from `current` (folders below root), keeping its first `keep` names;
// false when it climbs above root.
bool walk(const IgorPath& p, std::vector<std::string> current, size_t keep, std::vector<std::string>* out);
// "root:a:b:name"
std::string key(const std::vector<std::string>& folders, const std::string& name);
// Splits at commas outside single quotes.
std::vector<std::string> items(std::string_view list);
}  // namespace igorpath

// Traces of these waves, each named after its wave, in Igor's default style.
std::vector<TraceToSave> tracesOf(const std::vector<WaveInGraph>& waves);

// The recreation procedures of a packed experiment without graphs.
inline constexpr std::string_view kRecreationWithoutGraphs = "Silent 101 // | is or, not a comment\r";

// graphs.ipf of a folder save with these macros (written with "\r" line ends): UTF-8 for the
// Latin-1 letters of Windows-1252, line feeds.
std::string expectedProcedureFile(const std::vector<std::string>& macros);

// What read_igor.py prints for this experiment; for a folder save, sorted and with NaN as the
// text file keeps it. `macros`: the recreation procedures of a packed save (empty: those without
// graphs) or the graphs.ipf of a folder save (empty: none).
std::string expectedLines(const FolderToSave& root, std::string_view history, bool folderSave,
                          std::string_view macros = {});

// Equal texts; otherwise the first line that differs, shortened (wave data makes long lines).
::testing::AssertionResult sameLines(const std::string& actual, const std::string& expected);
