// The host's own built-in commands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Registers Make, KillWaves, KillVariables, KillStrings, String, Variable, NewDataFolder,
// SetDataFolder, KillDataFolder and MenuItem, and the built-ins of the files below.
void registerCommandBuiltins();
// graph_commands.cpp: Display, AppendToGraph, RemoveFromGraph, ModifyGraph, SetAxis, Label,
// Legend, TextBox, AppendText, KillWindow and SavePICT, each with its help.
void registerGraphBuiltins();
// builtins_print.cpp: print, printf and sprintf.
void registerPrintBuiltins();
// builtins_session.cpp: Quit and Sleep.
void registerSessionBuiltins();
// builtins_query.cpp: SetScale, WaveStats, Duplicate, Note, Rename and the functions that query a
// session (WaveList, note, ...); the families of functions.h with them.
void registerInspectBuiltins();
// builtins_help.cpp: help.
void registerHelpBuiltin();

// The module's operation number `op` with its flags, as the module declares them: the template
// of a template operation, the flags an old-style one asks for ("vlm_LoadXChart /A /B=name
// /G=number /O /Q /S=name string"); one line per operation for all.
std::string hostDescribeModuleOperation(size_t op);
std::vector<std::string> hostDescribeModuleOperations();
