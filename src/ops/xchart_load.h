// Loading one group of an X-Chart recording into waves (the work of vlm_LoadXChart).
#pragma once

#include <string>

#include "src/heka/xchart/recording.h"

// The settings of one call. Each call starts from these defaults.
struct XChartLoadOptions {
    int group = 1;
    bool loadAll = false;    // /A: also the traces X-Chart does not show
    bool overwrite = false;  // /O
    bool quiet = false;      // /Q
    std::string baseName;    // /B; empty means "XC"
    std::string suffix;      // /S
};

// Parses the flags and the file name of the current command and loads; the operation's result.
int ParseAndLoadXChart();

// Root, group and traces of the recording that any file name of it names (as the module holds
// names), with the history of what it read and could not read.
void LoadXChart(const char* path, const XChartLoadOptions& options);

// Reads group g, publishes its time and prints its summary; 1 when read.
int ReadXChartGroupReport(const heka::xchart::Recording& recording, int g);
// Reads the 17 trace records and makes the waves of group g from the data file.
void LoadXChartTraces(const heka::xchart::Recording& recording, const char* dataPath, int g,
                      const XChartLoadOptions& options);

// "<base or XC>_<letters and digits of the trace name>[_<suffix>]".
std::string MakeXChartWaveName(const char* baseName, const char* paramName, const char* suffix);
