// The command the load dialog hands to Igor: vlm_LoadPulse or vlm_LoadPM with the flags of the
// controls, the chosen stimuli in S_HekaStimSelection, and the file as a string literal that
// the command parser reads back byte for byte.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/xop.h"
#include "src/frame/helpers.h"
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {
namespace {

constexpr char kStimSelection[] = "S_HekaStimSelection";
constexpr char kTooLong[] = "*** command is too long to fit in command buffer ***";
constexpr size_t kLongestCommand = kCommandSize - 1;

bool checked(DialogRef d, int id) { return dlgIsChecked(d, id) != 0; }

// The number at the start of a field: blanks, an optional sign, digits with an optional
// decimal point, an optional exponent. False when the field does not begin with one.
bool leadingNumber(DialogRef d, int id, double* value) {
    char text[256];
    dlgGetText(d, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    bool any = p > digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        any = any || p > fraction;
    }
    if (!any) return false;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            while (std::isdigit(static_cast<unsigned char>(*e))) ++e;
            p = e;
        }
    }
    // from_chars reads no '+' and is independent of the locale.
    if (*start == '+') ++start;
    return std::from_chars(start, p, *value).ec == std::errc();
}

void appendFormatted(std::string& out, const char* format, double value) {
    char piece[400];
    std::snprintf(piece, sizeof piece, format, value);
    out += piece;
}

void appendSelector(std::string& out, const char* flag, int position) {
    out += flag;
    out += std::to_string(position);
}

}  // namespace

int StoreStimSelection(PulseDialogState* state, int* count) {
    DialogRef d = state->hwndDialog;
    const int selected = dlgListSelectedCount(d, STIM_LIST);
    if (selected <= 0) return 0;
    *count = selected;
    std::vector<int> positions(static_cast<size_t>(selected) + 1);
    const int got = dlgListSelectedItems(d, STIM_LIST, positions.data(), selected + 1);
    if (got != selected) return -1;
    size_t size = 0;
    for (int i = 0; i < selected; ++i) {
        const int length = dlgListTextLength(d, STIM_LIST, positions[size_t(i)]);
        if (length < 0) return -1;
        size += size_t(length) + 1;
    }
    std::unique_ptr<char[]> joined(new (std::nothrow) char[size + 1]());
    if (!joined) return -1;
    char* at = joined.get();
    for (int i = 0; i < selected; ++i) {
        if (i > 0) *at++ = ',';
        const int n = dlgListText(d, STIM_LIST, positions[size_t(i)], at, size + 1 - size_t(at - joined.get()));
        if (n < 0) return -1;
        at += n;
    }
    return hostSetStrVar(kStimSelection, joined.get());
}

int BuildLoadCommand(PulseDialogState* state, char command[kCommandSize]) {
    command[0] = 0;
    if (state->fileName[0] == 0) return 1;
    const DialogFamily& f = family(state);
    if (!f.operation()) return 1;
    // The sweep's own traces (leak, second, Fura) and the traces of a sweep (/D, /Z) are
    // flags of the families that have them.
    const bool sweepTraces = f.hasSweepTraces(), traces = f.listsTraces();
    DialogRef d = state->hwndDialog;
    std::string text = f.operation();

    if (sweepTraces && checked(d, LEAK_CHECK)) text += "/L";
    if (sweepTraces && checked(d, SECOND_TRACE_CHECK)) text += "/S";
    if (checked(d, STIM_TEMPLATE_CHECK)) text += "/I";
    if (checked(d, LOCKIN_CHECK)) {
        text += "/G";
        double value = 0;
        if (leadingNumber(d, PHASE_EDIT, &value)) appendFormatted(text, "/H=%.1f", value);
        if (leadingNumber(d, VREV_EDIT, &value)) appendFormatted(text, "/V=%.3f", value);
    }
    if (sweepTraces && checked(d, FURA_CHECK)) text += "/F";

    // A level is written only below levels that are themselves written.
    const SelectorPositions p = CurrentPositions(d);
    if (p.group > 0) {
        appendSelector(text, "/A=", p.group);
        if (p.series > 0) {
            appendSelector(text, "/B=", p.series);
            if (p.sweep > 0) {
                appendSelector(text, "/C=", p.sweep);
                if (traces && p.trace > 0) appendSelector(text, "/D=", p.trace);
            }
        }
    }

    char field[256];
    if (dlgGetText(d, RANGE_EDIT, field, sizeof field) > 0) text += std::string("/R=") + field;
    if (dlgGetText(d, BASE_NAME_EDIT, field, sizeof field) > 0) text += std::string("/N='") + field + "'";

    const bool include = checked(d, STIM_INCLUDE_RADIO);
    const bool exclude = checked(d, STIM_EXCLUDE_RADIO);
    if (include || exclude) {
        int count = 0;
        if (StoreStimSelection(state, &count) == 0 && count > 0)
            text += std::string(include ? "/J=$" : "/K=$") + kStimSelection;
    } else {
        hostSetStrVar(kStimSelection, "");
    }

    if (checked(d, OVERWRITE_CHECK)) text += "/O";
    if (checked(d, QUIET_CHECK)) text += "/Q";
    if (checked(d, ABS_TIME_CHECK)) text += "/T";
    if (checked(d, PRETTY_NOTE_CHECK)) text += "/W";
    if (checked(d, DOUBLE_CHECK)) text += "/X";
    if (checked(d, FOLDERS_CHECK)) text += "/Y";
    if (traces && checked(d, ZERO_SUBTRACT_CHECK)) text += "/Z";

    text += ' ';
    text += quotedString(state->fileName);  // the parser gives back the name byte for byte
    if (text.size() > kLongestCommand) text = kTooLong;
    std::memcpy(command, text.c_str(), text.size() + 1);
    return 0;
}

void UpdateCommandLine(PulseDialogState* state) {
    char command[kCommandSize];
    const int enable = BuildLoadCommand(state, command) == 0;
    DialogRef d = state->hwndDialog;
    dlgSetText(d, CMD_EDIT, command);
    for (int id : {DO_IT_BUTTON, TO_CMD_BUTTON, TO_CLIP_BUTTON}) dlgEnable(d, id, enable);
}

}  // namespace pulsedialog
