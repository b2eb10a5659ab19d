// Saving the experiment in Igor Pro's own formats, so that Igor opens what the host loaded.
//   FILE.pxp  an Igor packed experiment: the data-folder tree, every wave, the global numeric
//             and string variables of every folder, the history, and each graph as the window
//             recreation macro that Igor runs when it opens the experiment.
//   DIR       a folder per data folder with one Igor binary wave (version 5) per wave
//             ("name.ibw"), the folder's variables in "variables.txt" as Igor commands, the
//             history in "history.txt" and, when there are graphs, their macros in "graphs.ipf"
//             at the top.
// A save never leaves a half-written file: it writes beside the target and replaces the target
// only when everything is on the disk. An existing DIR is replaced only when it is empty or
// marked as a save (kSaveMarkerFile, which every folder save writes). Ctrl-C stops a save with
// the target as it was; what a crashed save left beside the target goes with the next save.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/save/recreation.h"

struct Experiment;
struct FolderToSave;
struct HostWindow;

// True when the path names a packed experiment (ends in ".pxp", any case).
bool saveIsPacked(std::string_view path);

// Returns 0, or kHostFileError with *why saying what went wrong, or kHostAborted when the
// experiment's abort request (Ctrl-C) stopped it; the old file or folder is then as it was.
// `path` is the file system's bytes. A save that succeeded marks the experiment saved. What it
// had to leave out (the macro of a graph Igor could not run, a title cut to Igor's line limit)
// goes to *warnings, one sentence each; a graph never fails the save of the data.
int hostSaveExperiment(Experiment& experiment, const std::string& path, std::string* why,
                       std::vector<std::string>* warnings = nullptr);

// A graph window as the macro writer sees it; views into the window, which must outlive it.
GraphToSave hostGraphToSave(const HostWindow& window);

// Whether a save is writing now; safe in a signal handler, which should then only ask it to stop
// (the experiment's abort request) rather than end the program.
bool hostSaveInProgress();

// The same from plain views of an experiment.
int saveExperimentTree(const FolderToSave& root, std::string_view history,
                       std::span<const GraphToSave> graphs, const std::string& path, std::string* why,
                       std::vector<std::string>* warnings = nullptr);
inline int saveExperimentTree(const FolderToSave& root, std::string_view history,
                              const std::string& path, std::string* why) {
    return saveExperimentTree(root, history, {}, path, why);
}

// The built-in command of the interpreter: SaveExperiment "path" (also: SaveExperiment as
// "path"); the path is a string expression. Fails with kHostFileError and the reason.
inline constexpr const char* kSaveCommandName = "SaveExperiment";
void hostRegisterSaveCommand();
