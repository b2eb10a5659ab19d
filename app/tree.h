// `velmora tree FILE [--json]`: prints the tree of a recording.
#pragma once

// argv holds the arguments after "tree"; returns the program's exit status.
int RunTreeCommand(int argc, char** argv);
