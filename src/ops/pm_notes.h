// Names and notes of the waves made from PatchMaster traces.
#pragma once

#include <string>

// base_group_series_sweep_trace_suffix, the sweep with at least three digits; the monitor labels
// "Imon-1", "Imon-2", "Vmon-1", "Vmon-2" give I1, I2, V1, V2, any other label is the suffix
// itself. label is the record's fixed-width field (at most 32 bytes read).
std::string TraceWaveName(const char* baseName, int group, int series, int sweep, int trace,
                          const char* label);

namespace pm {
// The recording-mode text of the note ("Whole Cell" and so on, 10 characters), null outside the
// table of both families.
const char* recordingModeText(int mode);
// The same, PatchMaster's "Unknown %d" outside it.
std::string recordingModeName(int mode);
}  // namespace pm

// The wave note of trace (group, series, sweep, trace) of the loaded trees. False (and note
// left empty) when a record is missing or memory runs out.
bool BuildTraceNote(std::string* note, int group, int series, int sweep, int trace,
                    const char* baseName, const char* dataPath, bool withTemplates);
