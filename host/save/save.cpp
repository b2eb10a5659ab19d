#include "host/save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "host/save/igorformat.h"
#include "host/save/output.h"
#include "host/save/recreation.h"
#include "host/xop.h"

namespace fs = std::filesystem;

namespace {

// A folder being built beside its target; removed unless it was moved into place.
struct TempTree {
    std::string path;
    ~TempTree() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

bool writeFileIn(const std::string& path, const std::function<bool(SaveOutput&)>& fill,
                 std::string* why) {
    if (saveStopAsked()) {
        *why = std::string(kSaveStoppedText);
        return false;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = "cannot create \"" + path + "\": " + saveErrnoText(errno);
        return false;
    }
    // No fsync per file: one flush of the file system once all are written costs one journal
    // commit instead of one per wave.
    FdOutput out(fd);
    bool ok = fill(out) && out.flush();
    if (!ok) *why = out.error().empty() ? "cannot write \"" + path + "\"" : out.error();
    if (::close(fd) != 0 && ok) {
        *why = "cannot close \"" + path + "\": " + saveErrnoText(errno);
        ok = false;
    }
    return ok;
}

bool writeFolderTree(const std::string& dir, const FolderToSave& folder, uint32_t igorTime,
                     std::string* why) {
    if (!folder.variables.empty()) {
        std::string text = variablesText(folder.variables);
        if (!writeFileIn(dir + "/" + std::string(kVariablesFile),
                         [&](SaveOutput& out) { return out.write(text); }, why))
            return false;
    }
    for (const auto& w : folder.waves) {
        std::string file = dir + "/" + fileNameFor(w.name, false) + std::string(kWaveSuffix);
        if (!writeFileIn(file, [&](SaveOutput& out) { return writeIbw(out, w, igorTime); }, why))
            return false;
    }
    for (const auto& c : folder.folders) {
        std::string sub = dir + "/" + fileNameFor(c.name, true);
        if (::mkdir(sub.c_str(), 0777) != 0) {
            *why = "cannot make the folder \"" + sub + "\": " + saveErrnoText(errno);
            return false;
        }
        if (!writeFolderTree(sub, c, igorTime, why)) return false;
    }
    return true;
}

// A folder a save may replace: an empty one, or one an earlier save marked as its own. Names
// alone prove nothing: Igor itself exports folders of binary waves.
bool replaceableFolder(const std::string& dir) {
    struct stat st {};
    std::string marker = dir + "/" + std::string(kSaveMarkerFile);
    if (::lstat(marker.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    std::error_code ec;
    return fs::is_empty(dir, ec) && !ec;
}

std::string trimSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int savePacked(const FolderToSave& root, std::string_view history, std::string_view recreation,
               const std::string& path, std::string* why) {
    ReplacingFile file;
    if (!file.open(path, why)) return kHostFileError;
    FdOutput out(file.fd(), file.replacing());
    if (!writePackedExperiment(out, root, history, recreation, igorTimeNow())) {
        *why = out.error();
        return kHostFileError;
    }
    return file.commit(why) ? 0 : kHostFileError;
}

// Whether the folder save may write to `path`: *exists says whether a folder is there to replace.
bool checkFolderTarget(const std::string& path, bool* exists, std::string* why) {
    std::string base = saveBaseOf(path);
    if (base.empty() || base == "." || base == "..") {
        // The new folder is built beside the target and swapped in; these have no "beside".
        *why = "name the folder itself, not \".\", \"..\" or \"/\"";
        return false;
    }
    struct stat st {};
    *exists = ::lstat(path.c_str(), &st) == 0;
    if (*exists && !S_ISDIR(st.st_mode)) {
        *why = "it exists and is not a folder";
        return false;
    }
    if (*exists && !replaceableFolder(path)) {
        *why = "the folder is not a saved experiment (it has no " + std::string(kSaveMarkerFile) +
               " of an earlier save) and is not empty; choose a new or empty folder";
        return false;
    }
    return true;
}

// Everything of the save inside the new folder, on the disk.
bool fillFolder(const std::string& dir, const FolderToSave& root, std::string_view history,
                std::span<const GraphToSave> graphs, std::vector<std::string>* warnings, std::string* why) {
    uint32_t now = igorTimeNow();
    if (!writeFileIn(dir + "/" + std::string(kSaveMarkerFile),
                     [&](SaveOutput& out) { return out.write(kSaveMarkerText); }, why))
        return false;
    if (!writeFolderTree(dir, root, now, why)) return false;
    std::string historyFile = historyText(history);
    if (!writeFileIn(dir + "/" + std::string(kHistoryFile), [&](SaveOutput& out) { return out.write(historyFile); },
                     why))
        return false;
    if (!graphs.empty()) {
        std::string macros = graphsProcedureFile(graphs, warnings);
        if (!writeFileIn(dir + "/" + std::string(kGraphsFile), [&](SaveOutput& out) { return out.write(macros); },
                         why))
            return false;
    }
    return saveSyncFileSystem(dir, why);
}

// The new folder takes the old one's place (or the empty place); the old one goes.
bool moveIntoPlace(TempTree& temp, const std::string& path, bool exists, std::string* why) {
    if (!exists) {
        if (saveIo().rename(temp.path.c_str(), path.c_str()) != 0) {
            *why = "cannot move the saved folder into place: " + saveErrnoText(errno);
            return false;
        }
        temp.path.clear();
    } else if (saveIo().exchange(temp.path.c_str(), path.c_str()) != 0) {
        // Swap the new folder with the old one in one step, then drop the old one (now at the
        // temporary name). Where the file system cannot swap, move the old one aside first.
        if (errno != EINVAL && errno != ENOSYS) {
            *why = "cannot move the saved folder into place: " + saveErrnoText(errno);
            return false;
        }
        std::string aside = saveTempPattern(path, "old");
        if (!::mkdtemp(aside.data()) || ::rmdir(aside.c_str()) != 0 ||
            saveIo().rename(path.c_str(), aside.c_str()) != 0) {
            *why = "cannot move the old folder aside: " + saveErrnoText(errno);
            return false;
        }
        if (saveIo().rename(temp.path.c_str(), path.c_str()) != 0) {
            int error = errno;
            saveIo().rename(aside.c_str(), path.c_str());
            *why = "cannot move the saved folder into place: " + saveErrnoText(error);
            return false;
        }
        temp.path = aside;
    }
    return saveSyncFolder(saveParentOf(path), why);
}

int saveFolder(const FolderToSave& root, std::string_view history, std::span<const GraphToSave> graphs,
               const std::string& rawPath, std::vector<std::string>* warnings, std::string* why) {
    std::string path = trimSlashes(rawPath);
    bool exists = false;
    if (!checkFolderTarget(path, &exists, why)) return kHostFileError;
    saveRemoveStaleTemporaries(path);
    TempTree temp;
    std::string pattern = saveTempPattern(path, "saving");
    if (!::mkdtemp(pattern.data())) {
        *why = "cannot make a folder in \"" + saveParentOf(path) + "\": " + saveErrnoText(errno);
        return kHostFileError;
    }
    temp.path = pattern;
    ::chmod(temp.path.c_str(), 0777 & ~saveUmask());  // mkdtemp makes it private
    if (!fillFolder(temp.path, root, history, graphs, warnings, why)) return kHostFileError;
    if (saveStopAsked()) {  // the last moment the old folder can still stay
        *why = std::string(kSaveStoppedText);
        return kHostFileError;
    }
    return moveIntoPlace(temp, path, exists, why) ? 0 : kHostFileError;
}

// The graphs Igor can run the macros of; each other one is left out with a warning, its waves saved.
std::vector<GraphToSave> writableGraphs(std::span<const GraphToSave> graphs, std::vector<std::string>* warnings) {
    std::vector<GraphToSave> kept;
    for (const auto& g : graphs) {
        if (std::string why = checkGraph(g); why.empty()) kept.push_back(g);
        else if (warnings) warnings->push_back(why + "; its waves are saved, its window macro is not");
    }
    return kept;
}

}  // namespace

bool hostSaveInProgress() { return saveInProgress(); }

bool saveIsPacked(std::string_view path) {
    if (path.size() < 4) return false;
    std::string_view ext = path.substr(path.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'x' && (ext[3] | 0x20) == 'p';
}

int saveExperimentTree(const FolderToSave& root, std::string_view history, std::span<const GraphToSave> allGraphs,
                       const std::string& path, std::string* why, std::vector<std::string>* warnings) {
    SaveInProgress saving;
    struct stat st {};
    bool existed = !path.empty() && ::lstat(path.c_str(), &st) == 0;
    std::string reason = path.empty() ? "no path given" : "";
    bool packed = saveIsPacked(path);
    std::vector<std::string> notes;
    std::vector<GraphToSave> graphs = writableGraphs(allGraphs, &notes);
    std::string recreation = reason.empty() && packed ? recreationProcedures(graphs, &notes) : std::string();
    if (reason.empty()) reason = checkExperiment(root, recreation);
    int result = kHostFileError;
    if (reason.empty())
        result = packed ? savePacked(root, history, recreation, path, &reason)
                        : saveFolder(root, history, graphs, path, &notes, &reason);
    if (result == 0) {
        if (warnings) warnings->insert(warnings->end(), notes.begin(), notes.end());
        return 0;
    }
    if (saveStopAsked()) {
        if (why)
            *why = "the save to \"" + path + "\" was interrupted; " +
                   (existed ? std::string(packed ? "the file" : "the folder") + " is as it was before"
                            : std::string("nothing was written"));
        return kHostAborted;
    }
    if (why) *why = "cannot save to \"" + path + "\": " + reason;
    return result;
}
