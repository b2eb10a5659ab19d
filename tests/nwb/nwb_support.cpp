#include "tests/nwb/nwb_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

NwbScratch::NwbScratch() {
    std::string pattern = (fs::temp_directory_path() / ("velmora-nwb-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path = pattern;
}

NwbScratch::~NwbScratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

std::string shellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult runShell(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string nwbValidator() {
    std::string path = VELMORA_NWB_VALIDATE;
    return fs::exists(path) ? path : std::string();
}

CommandResult validateNwb(const std::vector<std::string>& files, bool strict) {
    std::string validator = nwbValidator();
    if (validator.empty()) return {127, "the NWB validator is missing: " + std::string(VELMORA_NWB_VALIDATE)};
    std::string command = shellQuote(validator) + (strict ? " --strict" : "");
    for (const std::string& f : files) command += " " + shellQuote(f);
    return runShell(command);
}

namespace {

const std::string& pythonWithH5py() {
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (runShell(std::string(candidate) + " -c 'import h5py, numpy'").status == 0) return std::string(candidate);
        return std::string();
    }();
    return python;
}

CommandResult runPython(const std::string& what, const std::vector<std::string>& args) {
    if (pythonWithH5py().empty()) return {127, "no python3 with h5py and numpy (see scripts/bootstrap)"};
    std::string command = pythonWithH5py() + " " + what;
    for (const std::string& a : args) command += " " + shellQuote(a);
    return runShell(command);
}

}  // namespace

CommandResult runH5py(std::string_view script, const std::vector<std::string>& args) {
    return runPython("-c " + shellQuote(script), args);
}

CommandResult runH5pyFile(std::string_view name, const std::vector<std::string>& args) {
    return runPython(shellQuote(std::string(VELMORA_SOURCE_DIR) + "/tests/nwb/" + std::string(name)), args);
}

std::string velmoraBinary() {
    const char* bin = std::getenv("VELMORA_BIN");
    return bin && *bin ? bin : std::string(VELMORA_BINARY_DIR) + "/app/velmora";
}

ProgramResult runVelmora(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    NwbScratch io;
    const std::string out = io.file("out"), err = io.file("err"), binary = velmoraBinary();
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = readBytes(out);
    r.err = readBytes(err);
    return r;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
