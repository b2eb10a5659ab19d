// The X-Chart part of `velmora tree`, which the command's PatchMaster part calls.
#include "app/tree_xchart.cpp"  // NOLINT(bugprone-suspicious-include)
