// Loading one group of an X-Chart recording into waves (the work of vlm_LoadXChart).
#pragma once

#include <span>
#include <string>

#include "src/xchart/xchart_file.h"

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

// Root, group and traces of the recording that any file name of it names.
void LoadXChart(const char* path, const XChartLoadOptions& options);
// The same from open sources (the tree and data files, or memory standing in for them).
void LoadXChartFrom(XChartSource& tree, const char* treePath, XChartSource& data,
                    const char* dataPath, const XChartLoadOptions& options);

// Reads group g, publishes its time and prints its summary; 1 when read.
int ReadXChartGroupReport(XChartSource& tree, int g);
// Reads the 17 trace records and makes the waves of group g from the data file.
void LoadXChartTraces(XChartSource& tree, XChartSource& data, const char* dataPath, int g,
                      const XChartLoadOptions& options);
