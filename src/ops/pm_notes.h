// Names and notes of the waves made from PatchMaster traces.
#pragma once

#include <span>
#include <string>

#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"

// base_group_series_sweep_trace_suffix, the sweep with at least three digits; the monitor labels
// "Imon-1", "Imon-2", "Vmon-1", "Vmon-2" give I1, I2, V1, V2, any other label is the suffix
// itself. label is the record's fixed-width field (at most 32 bytes read).
std::string TraceWaveName(const char* baseName, int group, int series, int sweep, int trace,
                          const char* label);

// base_group_series_sweep_channel_output. Empty when the channel has no output or the name
// would exceed 31 characters (then, when showMessage, after a "TKR Error" message box).
std::string TemplateName(const heka::pm::Trees& trees, const char* baseName,
                         const heka::pm::ChannelRecord& channel, int group, int series, int sweep,
                         int trace, int channelNumber, bool showMessage);

// A wave note of metadata fields: "key: text;\r" each.
std::string NoteText(std::span<const heka::MetaField> fields);

// The wave note of trace (group, series, sweep, trace) of a PatchMaster recording: its metadata
// with the data file named as dataPath names it, and with withTemplates the template waves'
// names ("StimWave") before each channel. False (and note left empty) when a record is missing
// or memory runs out.
bool BuildTraceNote(std::string* note, const heka::Recording& recording, int group, int series,
                    int sweep, int trace, const char* baseName, const char* dataPath,
                    bool withTemplates);
