// Assignments of the command line.
#pragma once

struct CommandState;
struct HostWave;

// "name = expr", "name[p1,p2;step] = expr", "name(x1,x2) = expr", "name = {1, 2, 3}", "+="
// and friends. kHostUnknownCommand when the command does not have that form.
int runAssignment(CommandState& c);

// Assigns what follows at the current position of the running command (an expression, where p
// and x name the point, or a list of values in braces) to every point of w, with op one of
// = + - * /. Parsing stops after it; the caller checks what follows.
int hostAssignWave(HostWave* w, char op);
