// `velmora tree` for X-Chart recordings: groups, their comments and points, traces with units.
#pragma once

#include <cstdio>

// True when the path names an X-Chart file (.tree or .grp, any case).
bool IsXChartPath(const char* path);
// Prints the recording that path names (any of its files) as text or JSON; the exit status.
// path is the name as the module holds names, systemPath the file system's.
int PrintXChartTree(const char* path, const char* systemPath, bool json, std::FILE* out);
