// The "Import X-Chart File" menu item and its dialog: opening, the group list, the file
// information, "File...", the command and the endings, and the settings it keeps in the X-Chart
// part of the module's preferences record.
#include "src/xchart/xchart_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/frame/state.h"
#include "src/heka/core/time.h"
#include "src/heka/xchart/recording.h"
#include "src/prefs/prefs.h"
#include "src/resources/xchart_dialog_template.h"

using namespace xchart;
namespace xc = heka::xchart;

namespace {

constexpr int kDialogTopOffset = 20;  // pixels below the top of Igor's main window
constexpr size_t kBaseNameMax = 259;  // what the record's fields hold, without the terminator
constexpr size_t kSuffixMax = 31;
constexpr const char kOpenFileTitle[] = "Find X-Chart Tree Data File";
constexpr const char kOpenFileFilter[] = "Pulse Data Files (*.tree)|*.tree|All Files (*.*)|*.*|";

using OwnedHandle = std::unique_ptr<HostHandleRec, void (*)(Handle)>;

// A zero-padded text field of the record, terminated whatever the record holds.
void PutField(unsigned char* at, size_t width, const std::string& text) {
    std::memset(at, 0, width);
    std::memcpy(at, text.data(), std::min(text.size(), width - 1));
}

std::string ControlText(DialogRef dialog, int id) {
    int length = dlgGetTextLength(dialog, id);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    text.resize(static_cast<size_t>(dlgGetText(dialog, id, text.data(), text.size())));
    return text;
}

// The file name of a path without its folders and its extension.
std::string_view FileTitle(std::string_view path) {
    std::string_view name = fileNamePart(path);
    return name.substr(0, name.find_last_of('.'));
}

// The extension, the text after the last "." of the file name, must begin with "tre".
bool HasTreeExtension(std::string_view path) {
    std::string_view name = fileNamePart(path);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    return extension.size() >= 3 && (extension[0] | 0x20) == 't' && (extension[1] | 0x20) == 'r' &&
           (extension[2] | 0x20) == 'e';
}

// The list's 1-based selection; 1 when nothing is selected.
int SelectedGroup(DialogRef dialog) {
    int position = dlgComboCurrent(dialog, GROUP_COMBO);
    return position < 0 ? 1 : position + 1;
}

// The recording a chosen name names; what its tree's opening met goes to the history.
heka::Result<xc::Recording> OpenXChartRecording(const char* path) {
    if (!path[0]) return heka::Status::failure(heka::kErrOpenPgf);
    heka::Result<xc::Recording> recording = xc::Recording::open(fileSystemPath(path));
    if (!recording) printNotices(recording.status().notices);
    return recording;
}

void SetPath(XChartDialogState* state, std::string_view path) {
    size_t n = std::min(path.size(), sizeof state->path - 1);
    std::memcpy(state->path, path.data(), n);
    state->path[n] = 0;
}

void InitXChartDialog(XChartDialogState* state) {
    DialogRef dialog = state->dialog;
    // Resource 115 may be missing from a module build; the dialog works without its icon.
    dlgSetSmallIcon(dialog, kXChartDialogIconId);
    dlgPositionOverMainWindow(dialog, kDialogTopOffset);
    dlgComboAdd(dialog, GROUP_COMBO, "1");
    dlgLimitText(dialog, BASE_NAME_EDIT, static_cast<int>(kBaseNameMax));
    dlgLimitText(dialog, SUFFIX_EDIT, static_cast<int>(kSuffixMax));
    RestoreXChartSettings(state);
    FillXChartGroupList(state);
    dlgSetText(dialog, FILE_NAME_EDIT, state->path);
    UpdateXChartFileInfo(state);
    UpdateXChartCommand(state);
    dlgSetFocus(dialog, BASE_NAME_EDIT);
}

// "Do It", "To Cmd Line" and "To Clip": the command once more, the settings, the hand-over.
void EndWithCommand(XChartDialogState* state, int button) {
    DialogRef dialog = state->dialog;
    std::string command = BuildXChartCommand(state);
    dlgSetText(dialog, CMD_EDIT, command.c_str());
    SaveXChartSettings(state);
    // Without a file there is no command: nothing to run, to insert or to copy.
    if (!command.empty()) {
        if (button == DO_IT_BUTTON) hostSetCommandLine(command.c_str(), kCmdLineReplaceAndExecute);
        else if (button == TO_CMD_BUTTON) hostSetCommandLine(command.c_str(), kCmdLineInsert);
        else SetScrapData(command.c_str(), command.size());
    }
    dlgEnd(dialog, button);
}

// One notification of a control; false when it is not one the dialog acts on.
bool XChartDialogCommand(XChartDialogState* state, int id, unsigned code) {
    DialogRef dialog = state->dialog;
    switch (id) {
        case DO_IT_BUTTON:
        case TO_CMD_BUTTON:
        case TO_CLIP_BUTTON:
            if (code != kNotifyClicked) return false;
            EndWithCommand(state, id);
            return true;
        case CANCEL_BUTTON:
            if (code != kNotifyClicked) return false;
            dlgEnd(dialog, CANCEL_BUTTON);
            return true;
        case OPEN_FILE_BUTTON:
            if (code != kNotifyClicked) return false;
            ChooseXChartFile(state);
            break;
        case LOAD_ALL_CHECK:
        case OVERWRITE_CHECK:
        case QUIET_CHECK:
            if (code != kNotifyClicked) return false;
            dlgSetChecked(dialog, id, !dlgIsChecked(dialog, id));
            break;
        case BASE_NAME_EDIT:
        case SUFFIX_EDIT:
            if (code != kNotifyEditChanged) return false;
            break;
        case GROUP_COMBO:
            if (code != kNotifySelectionChanged && code != kNotifyCloseUp) return false;
            UpdateXChartFileInfo(state);
            break;
        default:
            return false;
    }
    UpdateXChartCommand(state);
    return true;
}

}  // namespace

int DescribeXChartGroup(const xc::Recording& recording, std::string* text, size_t room, int g) {
    heka::Result<xc::XChartGroup> group = recording.group(g);
    if (!group) return 0;
    auto fits = [&](const std::string& piece) { return text->size() + piece.size() <= room; };
    auto format = [](const char* fmt, auto... args) {
        char piece[1024];
        int n = std::snprintf(piece, sizeof piece, fmt, args...);
        return std::string(piece, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof piece - 1));
    };
    const xc::XChartGroup& grp = *group;
    std::string head = format("%s\rNumber of points %ld\r", heka::ascTime(grp.xcStartTime, true).c_str(),
                              static_cast<long>(grp.xcPoints));
    if (!fits(head)) return 1;
    text->append(head);
    for (const auto& comment : grp.xcComments) {
        char line[81];
        copyField(line, comment, 80);
        if (!line[0]) continue;
        std::string piece = format("%s\r", line);
        if (!fits(piece)) break;
        text->append(piece);
    }
    const xc::Traces traces = recording.traces(g);
    if (traces.count == 0) return 1;
    int shown = 0, existing = 0;
    for (const xc::XChartTrace& t : traces.records) {
        if (t.xcDisplay > 0) ++shown;
        if (t.xcSource <= 0) continue;
        ++existing;
        char name[13], unit[13];
        copyField(name, t.xcParamName, 12);
        copyField(unit, t.xcUnit, 12);
        std::string piece = format("%2d: %s [%s]\r", int(t.xcDisplay), name, unit);
        if (fits(piece)) text->append(piece);
    }
    std::string total = format("%d of %d traces shown\r", shown, existing);
    if (fits(total)) text->append(total);
    return 1;
}

int XChartLoadDialog() { return RunXChartDialog(); }

int RunXChartDialog() {
    XChartDialogState state;
    int result = hostDialogBox(kXChartDialogTemplate, GetIgorClientHWND(), XChartDialogProc,
                               reinterpret_cast<intptr_t>(&state));
    return (result < 0 || result == CANCEL_BUTTON) ? -1 : 0;
}

intptr_t XChartDialogProc(DialogRef dialog, unsigned message, uintptr_t wParam,
                          intptr_t lParam) try {
    ModuleState& module = moduleState();
    switch (message) {
        case kDialogInit:
            module.xchartDialog = reinterpret_cast<XChartDialogState*>(lParam);
            module.xchartDialog->dialog = dialog;
            InitXChartDialog(module.xchartDialog);
            return 1;
        case kDialogDestroy:
            module.xchartDialog = nullptr;
            return 1;
        case kDialogCommand:
            if (!module.xchartDialog) return 0;
            return XChartDialogCommand(module.xchartDialog, dialogCommandId(wParam),
                                       dialogCommandCode(wParam))
                       ? 1
                       : 0;
        default:
            return 0;
    }
} catch (...) {
    // Out of memory while building a text: the dialog stays as it was.
    return 0;
}

// ---- settings -------------------------------------------------------------------------------

void RestoreXChartSettings(XChartDialogState* state) {
    Handle stored = nullptr;
    if (hostGetPrefs(&stored) != 0 || !stored) return;
    OwnedHandle owned(stored, DisposeHandle);
    const auto* record = reinterpret_cast<const unsigned char*>(hostHandleData(stored));
    const size_t size = GetHandleSize(stored);
    if (!record || size < 2 || prefs::get16(record, prefs::kPrefsVersion) != prefs::kVersion) return;
    // A record too short for the X-Chart part holds none.
    if (size < prefs::kRecordSize || prefs::get16(record, prefs::kXcPrefsVersion) != prefs::kVersion) {
        state->path[0] = 0;
        return;
    }
    DialogRef dialog = state->dialog;
    const char* bytes = reinterpret_cast<const char*>(record);
    copyField(state->path, bytes + prefs::kXcPath, sizeof state->path - 1);
    dlgSetChecked(dialog, OVERWRITE_CHECK, record[prefs::kXcOverwrite] != 0);
    dlgSetChecked(dialog, LOAD_ALL_CHECK, record[prefs::kXcLoadAll] != 0);
    dlgSetChecked(dialog, QUIET_CHECK, record[prefs::kXcQuiet] != 0);
    char baseName[kBaseNameMax + 1], suffix[kSuffixMax + 1];
    copyField(baseName, bytes + prefs::kXcBaseName, kBaseNameMax);
    copyField(suffix, bytes + prefs::kXcSuffix, kSuffixMax);
    dlgSetText(dialog, BASE_NAME_EDIT, baseName);
    dlgSetText(dialog, SUFFIX_EDIT, suffix);
}

int SaveXChartSettings(const XChartDialogState* state) {
    // A record that could not be read is not replaced: the load dialog's part would be lost.
    Handle stored = nullptr;
    if (hostGetPrefs(&stored) != 0) return 0;
    OwnedHandle owned(stored, DisposeHandle);
    auto* record = reinterpret_cast<unsigned char*>(hostHandleData(stored));
    // A record of the load dialog is updated in place. Without one, or with one it would not
    // read, the load dialog gets the record of its first opening: no file, nothing chosen.
    if (!record || GetHandleSize(stored) < prefs::kRecordSize ||
        prefs::get16(record, prefs::kPrefsVersion) != prefs::kVersion) {
        owned.reset(NewHandle(prefs::kRecordSize));
        record = reinterpret_cast<unsigned char*>(hostHandleData(owned.get()));
        if (!record) return 0;
        std::memset(record, 0, prefs::kRecordSize);
        prefs::put16(record, prefs::kPrefsVersion, prefs::kVersion);
        prefs::put16(record, prefs::kPrefsRevision, prefs::kVersion);
    }
    DialogRef dialog = state->dialog;
    prefs::put16(record, prefs::kXcPrefsVersion, prefs::kVersion);
    record[prefs::kXcOverwrite] = dlgIsChecked(dialog, OVERWRITE_CHECK) ? 1 : 0;
    record[prefs::kXcLoadAll] = dlgIsChecked(dialog, LOAD_ALL_CHECK) ? 1 : 0;
    record[prefs::kXcQuiet] = dlgIsChecked(dialog, QUIET_CHECK) ? 1 : 0;
    PutField(record + prefs::kXcBaseName, kBaseNameMax + 1, ControlText(dialog, BASE_NAME_EDIT));
    PutField(record + prefs::kXcSuffix, kSuffixMax + 1, ControlText(dialog, SUFFIX_EDIT));
    PutField(record + prefs::kXcPath, sizeof state->path, state->path);
    return hostSavePrefs(owned.get()) == 0 ? 1 : 0;
}

// ---- file, group list and information ---------------------------------------------------------

void FillXChartGroupList(XChartDialogState* state) {
    DialogRef dialog = state->dialog;
    heka::Result<xc::Recording> recording = OpenXChartRecording(state->path);
    const int groups = recording ? recording->groupCount() : 0;
    dlgSetRedraw(dialog, GROUP_COMBO, 0);
    for (int n = dlgComboCount(dialog, GROUP_COMBO); n > 1; --n)
        dlgComboDelete(dialog, GROUP_COMBO, n - 1);
    dlgComboSelect(dialog, GROUP_COMBO, 0);
    for (int g = 2; g <= groups; ++g) dlgComboAdd(dialog, GROUP_COMBO, std::to_string(g).c_str());
    dlgSetRedraw(dialog, GROUP_COMBO, 1);
}

void UpdateXChartFileInfo(XChartDialogState* state) {
    DialogRef dialog = state->dialog;
    int group = SelectedGroup(dialog);
    heka::Result<xc::Recording> recording = OpenXChartRecording(state->path);
    if (!recording || recording->groupCount() <= 0) {
        // A description left from the file before would describe another recording.
        dlgSetText(dialog, INFO_TEXT, "");
        return;
    }
    char head[kXChartInfoRoom + 1];
    std::snprintf(head, sizeof head, "X-Chart %s\r", recording->root().xcVersion);
    std::string text = head;
    DescribeXChartGroup(*recording, &text, kXChartInfoRoom, group);
    dlgSetText(dialog, INFO_TEXT, text.c_str());
}

void ChooseXChartFile(XChartDialogState* state) {
    DialogRef dialog = state->dialog;
    // The open-file dialog starts in the folder of the file chosen before, with its name.
    char picked[kXChartPathMax];
    std::memcpy(picked, state->path, sizeof picked);
    std::string folder(state->path, std::strlen(state->path) - fileNamePart(state->path).size());
    int filterIndex = 1;
    if (MyXOPOpenFileDialog(dialog, kOpenFileTitle, kOpenFileFilter, &filterIndex, folder.c_str(),
                            picked) != 0)
        return;
    SetPath(state, picked);
    if (HasTreeExtension(state->path)) {
        FillXChartGroupList(state);
    } else {
        char text[kXChartPathMax + 80];
        std::snprintf(text, sizeof text,
                      "Error: '%s' is not a valid file name. Expecting '*.tree' file.\r",
                      state->path);
        hostMessageBox(dialog, text, kXChartDialogCaption, kMbOk | kMbIconStop);
    }
    dlgSetText(dialog, FILE_NAME_EDIT, state->path);
    UpdateXChartFileInfo(state);
}

// ---- command ----------------------------------------------------------------------------------

std::string BuildXChartCommand(const XChartDialogState* state) {
    if (!state->path[0]) return {};
    DialogRef dialog = state->dialog;
    std::string command = "vlm_LoadXChart/G=" + std::to_string(SelectedGroup(dialog));
    if (dlgIsChecked(dialog, LOAD_ALL_CHECK)) command += "/A";
    if (dlgIsChecked(dialog, OVERWRITE_CHECK)) command += "/O";
    if (dlgIsChecked(dialog, QUIET_CHECK)) command += "/Q";
    // Names are typed or come from a file name: a quote or a ";" in them would end the name or
    // the command, so they get the characters a wave name may hold.
    std::string baseName = ControlText(dialog, BASE_NAME_EDIT);
    if (!baseName.empty()) {
        size_t dollar = baseName.find('$');
        if (dollar != std::string::npos) {
            baseName.resize(dollar);
            baseName += FileTitle(state->path);
        }
        fitIgorName(&baseName);
        command += "/B='" + baseName + "'";
    }
    std::string suffix = ControlText(dialog, SUFFIX_EDIT);
    if (!suffix.empty()) {
        fitIgorName(&suffix);
        command += "/S='" + suffix + "'";
    }
    command += ' ';
    command += quotedString(state->path);
    return command;
}

void UpdateXChartCommand(XChartDialogState* state) {
    dlgSetText(state->dialog, CMD_EDIT, BuildXChartCommand(state).c_str());
}
