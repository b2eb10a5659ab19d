#include "tools/writer/host_command_seeds.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

// The target's input: a byte that picks the start of the line (0: none, 1: "print ",
// 2: "Variable/G v = ", 4: "Make/O/N=4 w = "), then the rest of the line. Each line here runs
// without an error, so mutations start inside commands that work.
struct Seed {
    unsigned char start;
    std::string_view rest;
};
constexpr Seed kSeeds[] = {
    {0, "Make/O/N=8/D w = sin(p) * 2; w[3] = 5; print w[3] + numpnts(w)"},
    {0, "String/G s = \"ab\" + num2str(3); print strlen(s), s"},
    {0, "NewDataFolder/O/S root:a; Variable/G v = 2; v *= 3; SetDataFolder root:; print root:a:v"},
    {0, "Make/O/N=4 g; Display/K=1/N=G1/W=(1,2,3,4) g as \"t\"; ModifyGraph/W=G1 rgb=(1,2,3); "
        "KillWindow G1; KillWaves/Z g"},
    {0, "Variable/G x1 = 1; String/G t = \"q\"; KillVariables/Z x1; KillStrings/Z t; "
        "KillDataFolder/Z root:none"},
    {0, "Make/O/N=3/D d; d[1] = 2.5e-3; print d[1]"},
    {1, "1 + 2 * (3 - 4) / 5"},
    {4, "p * 2 + 1; print w[2]"},
    {2, "3 * 4; print v"},
    {0, "Make/O/N=(10) w = p; w[2,4] = -1; w[5,;2] = x; w(1,3) += 1; w[8] = {7, 8, 9}; print w"},
    {0, "Make/O/D w = {1, NaN, 3}; SetScale/P x 0,0.5,\"s\", w; print mean(w, 0, 1), area(w), WaveMax(w), "
        "x2pnt(w, 0.7), w(0.25), w[1.5] > 0 ? 1 : 0"},
    {0, "String/G s; sprintf s, \"%03d|%-5.2f|%s\", 7, pi, \"a\"; printf \"%s %x\\r\", s, 255; "
        "print ItemsInList(\"a;b;\"), StringFromList(1, \"a;b\"), ReplaceString(\"a\", s, \"b\")"},
    {0, "Make/O/N=6 w = p; Duplicate/O/R=[1,3] w, d; WaveStats/Q/R=(1,) w; print numpnts(d), V_avg"},
};

}  // namespace

int writeHostCommandFuzzSeeds(const std::string& target, const std::string& dir) {
    if (target != "host_commands") return 0;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int n = 0;
    for (const Seed& seed : kSeeds) {
        std::ofstream f(std::filesystem::path(dir) / ("seed" + std::to_string(n++)),
                        std::ios::binary | std::ios::trunc);
        f.put(static_cast<char>(seed.start));
        f.write(seed.rest.data(), std::streamsize(seed.rest.size()));
        if (!f) return -1;
    }
    return 1;
}
