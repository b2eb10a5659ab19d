// velmora: the Velmora module in an embedded Igor-like host, from the command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunVelmora(args, std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) != 0);
}
