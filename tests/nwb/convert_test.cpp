// `velmora convert` as a user's script runs it: usage errors, inputs that fail while the others
// convert, the sidecar, re-runs that skip what is done, the manifest, --jobs and its worker
// processes, the Igor formats, and Ctrl-C in the middle of a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/convert.h"
#include "tests/app/terminal.h"
#include "tests/nwb/nwb_support.h"
#include "tests/nwb/recordings.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"
#include "tools/writer/xchart_writer.h"

namespace {

namespace fs = std::filesystem;

// An environment entry handed to runs whose output is compared or validated. It pins the program's
// clock to a fixed number of seconds since the Unix epoch, so two runs over the same input can
// give the same bytes.
const std::string kEpoch = "SOURCE_DATE_EPOCH=1767225600";

// Sorted, because a directory iterator gives names in no particular order and the tests compare
// whole lists. Hidden names and subdirectories are included, so a leftover temporary file makes
// such a comparison fail.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a directory that doesn't exist yet gives an empty list instead of an
    // exception. Callers rely on this when they poll an output directory the program has still to
    // create.
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int64_t modified(const std::string& path) {
    // Zeroed first, so a file that can't be read by stat gives time 0 rather than stack contents.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Whole nanoseconds, so that a rewrite within the same second as the first write still shows
    // as a change.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Starts the program with these arguments, its standard error into errFile.
// A process group of its own (as a shell's job) when ownGroup.
pid_t startProgram(const std::vector<std::string>& args, const std::string& errFile, bool ownGroup = false) {
    std::string binary = velmoraBinary();
    // execv wants pointers to mutable characters, so the arguments are copied. The copies must
    // outlive the argv array built from them and must not be resized after it is filled.
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), binary);
    pid_t pid = fork();
    if (pid == 0) {
        // The child becomes the leader of a group whose id is its own pid. A signal to the negated
        // pid then reaches it and the workers that stay in its group, but not the test process.
        if (ownGroup) setpgid(0, 0);
        // Truncated on each start, so a case that reuses the file doesn't read the messages of the
        // case before it.
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output
        // inherited from the test process, and 127 is the shell's status for a command that could
        // not be run.
        _exit(127);
    }
    return pid;
}

// The process ids in the hidden names ".BASE.converting-PID-XXXXXX" of these targets' bases,
// once each is there (waiting at most 20 s); empty when one never came.
std::vector<pid_t> convertingProcesses(const std::string& dir, const std::vector<std::string>& bases) {
    std::vector<pid_t> pids;
    // At most 4000 polls of 5 ms. Only the sleeps are counted, so slow directory reads stretch the
    // limit a little.
    for (int waited = 0; waited < 20000; waited += 5) {
        // Each poll starts afresh, since a hidden file seen last time may be gone by now.
        pids.clear();
        for (const std::string& base : bases) {
            // For the base "big.nwb" this is ".big.nwb.converting-", 20 characters long. From
            // ".big.nwb.converting-4321-AbC123" the text after it is "4321-AbC123", and stol stops
            // at the dash and gives 4321.
            const std::string head = "." + base + ".converting-";
            for (const std::string& n : filesIn(dir))
                if (n.rfind(head, 0) == 0) {
                    pids.push_back(static_cast<pid_t>(std::stol(n.substr(head.size()))));
                    // One process per base, so the count below matches only when every base has
                    // its file. The result is in the order of bases.
                    break;
                }
        }
        if (pids.size() == bases.size()) return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

TEST(ConvertCommand, UsageErrorsExitTwoAndWriteNothing) {
    NwbScratch dir;
    const std::string a = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "a").dat;
    fs::create_directories(dir.file("other"));
    // Same name as the first recording but in another directory. Under a shared --out both map to
    // nwb/a.nwb, which the program must refuse before it converts either.
    const std::string twin = pmwriter::writeRecording(pmwriter::smallRecording(), dir.file("other"), "a").dat;
    // Each case gives the arguments after "convert", extra environment entries and a piece of the
    // message expected on standard error.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;
    } cases[] = {
        {{}, {}, "no FILE to convert"},
        {{"--to", "xls", a}, {}, "--to takes nwb, pxp or ibw"},
        {{"--jobs", "0", a}, {}, "--jobs takes"},
        {{"--jobs=many", a}, {}, "--jobs takes"},
        {{"--verbose", a}, {}, "unknown option --verbose"},
        {{a, "--out"}, {}, "--out needs DIR"},
        {{"--compress=yes", a}, {}, "--compress takes no value"},
        {{"--to", "pxp", "--compress", a}, {}, "--compress is for NWB output"},
        {{"--timezone", "Mars/Olympus", a}, {}, "time zone Mars/Olympus"},
        {{"--timezone", "../../etc/passwd", a}, {}, "not a name of the tz database"},
        {{a, twin, "--out", dir.file("nwb")}, {}, "would both write"},
        {{a}, {"SOURCE_DATE_EPOCH=yesterday"}, "SOURCE_DATE_EPOCH"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildRun r = runProgram(args, c.env);
        // Status 2 is kept for a command line or environment that can't be used. An input that
        // fails to convert gives 1, as the later tests check.
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        // Found at position 0, so the message is the first thing printed.
        EXPECT_EQ(r.err.rfind("velmora convert: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Checked once after all the cases. Without --out the result would land beside a.dat, and with
    // it in nwb, so this listing shows either one.
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"a.dat", "other"})) << "a usage error wrote a file";
}

TEST(ConvertCommand, HelpNamesEveryOption) {
    ChildRun r = runProgram({"convert", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--to", "--out", "--jobs", "--skip-existing", "--compress", "--timezone", "--manifest",
                               "SOURCE_DATE_EPOCH"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // The program's general help has to mention the subcommand as well, not just its own help
    // page.
    ChildRun top = runProgram({"--help"});
    EXPECT_NE(top.out.find("velmora convert"), std::string::npos) << top.out;
}

TEST(ConvertCommand, InputsThatFailAreNamedAndTheOthersStillConvert) {
    NwbScratch dir;
    const std::string good = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "good").dat;
    const std::string pulse = pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path, "pulse");
    const std::string cut = dir.file("cut.dat");
    // The first 3000 bytes of a good recording: the file exists and can be opened, but its
    // contents end early. It thus fails in a different way from the missing path.
    writeBytes(cut, readBytes(good).substr(0, 3000));
    const std::string missing = dir.file("missing.dat");
    const std::string manifest = dir.file("runs.jsonl");
    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Outputs and manifest are removed for each job count. Runs add lines to an existing
        // manifest, so without this the second pass would find eight rows instead of four.
        fs::remove_all(dir.file("nwb"));
        fs::remove(manifest);
        ChildRun r = runProgram({"convert", "--jobs", jobs, "--out", dir.file("nwb"), "--manifest", manifest, good, cut,
                                 missing, pulse},
                                {kEpoch});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(cut + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(missing + ": no such file\n"), std::string::npos) << r.err;
        // Exactly two lines: one for each failing input and none for the two that converted.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        // The failed inputs leave no output, no sidecar and no hidden temporary file.
        EXPECT_EQ(filesIn(dir.file("nwb")),
                  (std::vector<std::string>{"good.nwb", "good.nwb.json", "pulse.nwb", "pulse.nwb.json"}));
        // One whole line per input, in the inputs' order, whichever worker ended first.
        CommandResult lines = runH5py(R"(
import sys, json
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [(r["status"], r["input"]["path"]) for r in rows] == [
    ("converted", sys.argv[2]), ("failed", sys.argv[3]), ("failed", sys.argv[4]), ("converted", sys.argv[5])], rows
assert rows[2]["error"] == sys.argv[4] + ": no such file", rows[2]
assert rows[0]["counts"]["traces"] > 0 and rows[3]["counts"]["traces"] > 0
print("ok")
)",
                                      {manifest, good, cut, missing, pulse});
        EXPECT_EQ(lines.status, 0) << lines.output;
    }
    // The loop's last pass left these files, so it is the output of four jobs that is validated.
    CommandResult v = validateNwb({dir.file("nwb/good.nwb"), dir.file("nwb/pulse.nwb")});
    EXPECT_EQ(v.status, 0) << v.output;
}

TEST(ConvertCommand, AWorkerKilledByASignalFailsItsFileAlone) {
    NwbScratch dir;
    const std::string good = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "good").dat;
    const std::string big = dir.file("big.dat");
    pmwriter::writeBigBundle(big, 2000, 25000, 2000);  // long enough to be killed while it converts
    const std::string out = dir.file("nwb"), manifest = dir.file("runs.jsonl");
    pid_t run = startProgram({"convert", "--jobs", "2", "--out", out, "--manifest", manifest, big, good}, dir.file("err"));
    // The hidden file is named after the process that writes it, which is how the test finds the
    // right worker to kill without asking the run.
    std::vector<pid_t> workers = convertingProcesses(out, {"big.nwb"});
    ASSERT_EQ(workers.size(), 1u) << "the conversion never started";
    // Killing the run itself would prove nothing about how it handles the loss of a worker.
    ASSERT_NE(workers[0], run) << "the run converted in its own process";
    ::kill(workers[0], SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    // The run has to end by its own exit. Were it to die from a signal, there would be no exit
    // status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = readBytes(dir.file("err"));
    // The whole of standard error is compared, so the good file must add nothing to it.
    EXPECT_EQ(err, big + ": the conversion was killed by signal 9 (SIGKILL)\n");
    // SIGKILL can't be caught, so the worker had no chance to remove its hidden file. The run that
    // started it has to do so.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"good.nwb", "good.nwb.json"})) << "a hidden file was left";
    // The raw string needs the delimiter "py" because the script itself contains a closing
    // parenthesis followed by a quote, after SIGKILL, which would end a plain raw string there.
    CommandResult lines = runH5py(R"py(
import sys, json
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [(r["status"], r["input"]["path"]) for r in rows] == [("failed", sys.argv[2]), ("converted", sys.argv[3])], rows
assert rows[0]["error"] == sys.argv[2] + ": the conversion was killed by signal 9 (SIGKILL)", rows[0]
assert rows[0]["output"].endswith("/big.nwb"), rows[0]
print("ok")
)py",
                                  {manifest, big, good});
    EXPECT_EQ(lines.status, 0) << lines.output;
}

// Ctrl-C (or SIGTERM) stops the workers, which remove what they wrote; a second one kills
// them, and the run removes what they left. Ctrl-C on a terminal signals the whole job.
TEST(ConvertCommand, InterruptingARunOfWorkersLeavesNothingPartial) {
    NwbScratch dir;
    // Two long conversions keep both jobs busy, so the third input is still waiting when the
    // signal arrives. That is why the manifest is expected to hold two rows and not three.
    const std::string first = dir.file("first.dat"), second = dir.file("second.dat");
    pmwriter::writeBigBundle(first, 2000, 25000, 2000);
    fs::copy_file(first, second);
    const std::string later = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "later").dat;
    const struct {
        const char* name;
        std::vector<int> signals;
        bool job;  // to the run's process group, as the terminal sends it
    } cases[] = {
        {"SIGINT", {SIGINT}, false},
        {"SIGTERM", {SIGTERM}, false},
        {"SIGINT twice", {SIGINT, SIGINT}, false},
        {"Ctrl-C", {SIGINT}, true},
        {"Ctrl-C twice", {SIGINT, SIGINT}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("nwb"), manifest = dir.file("runs.jsonl");
        fs::remove_all(out);
        fs::remove(manifest);
        fs::create_directories(out);
        // An earlier result stands where the first input's output will go. It must survive
        // unchanged, so the program may replace it only once a conversion is complete.
        writeBytes(out + "/first.nwb", "an older conversion");
        // The last argument gives the run a process group of its own. Without it the negated pid
        // used below would name no group.
        pid_t run = startProgram({"convert", "--jobs", "2", "--out", out, "--manifest", manifest, first, second, later},
                                 dir.file("err"), true);
        std::vector<pid_t> workers = convertingProcesses(out, {"first.nwb", "second.nwb"});
        // Both workers must be writing before the signal is sent, since both inputs are expected
        // as "interrupted" in the manifest.
        ASSERT_EQ(workers.size(), 2u) << "the conversions never started";
        // A negative pid signals every process in the group, as a terminal does for Ctrl-C. A
        // positive one reaches the run alone, which then has to stop its workers itself.
        for (int signal : c.signals) ::kill(c.job ? -run : run, signal);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        ASSERT_TRUE(WIFEXITED(status));
        // 130 is 128 plus SIGINT's number 2, the shell's convention. The run exits with it after
        // SIGTERM too.
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_NE(readBytes(dir.file("err")).find("velmora convert: interrupted"), std::string::npos);
        EXPECT_EQ(filesIn(out), (std::vector<std::string>{"first.nwb"}));
        EXPECT_EQ(readBytes(out + "/first.nwb"), "an older conversion");
        // Signal 0 delivers nothing and only asks whether the process exists. One that has ended
        // but was not yet waited for still counts as existing, so ESRCH also means that the worker
        // was reaped.
        for (pid_t w : workers) EXPECT_TRUE(::kill(w, 0) != 0 && errno == ESRCH) << "worker " << w << " still runs";
        // The interrupted inputs are in the manifest; the one never started is not.
        CommandResult lines = runH5py(R"(
import sys, json
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [(r["status"], r["input"]["path"]) for r in rows] == [("interrupted", sys.argv[2]), ("interrupted", sys.argv[3])], rows
print("ok")
)",
                                      {manifest, first, second});
        EXPECT_EQ(lines.status, 0) << lines.output;
    }
}

TEST(ConvertCommand, SidecarSkipExistingAndManifest) {
    NwbScratch dir;
    const std::string in = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "cell").dat;
    const std::string out = dir.file("nwb"), nwbFile = dir.file("nwb/cell.nwb"), manifest = dir.file("runs.jsonl");
    ChildRun first = runProgram({"convert", "--out", out, "--manifest", manifest, "--timezone", "Europe/Berlin", in});
    ASSERT_EQ(first.status, 0) << first.err;
    // The script hashes the input on its own and compares the result with the sidecar. It then
    // checks that the identifier inside the NWB file carries the same hash, which ties all three
    // together.
    CommandResult sidecar = runH5py(R"(
import sys, json, hashlib, os
s = json.load(open(sys.argv[1]))
data = open(sys.argv[2], "rb").read()
assert s["input"] == {"path": sys.argv[2], "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}, s["input"]
assert s["output"] == sys.argv[3] and s["nwb_version"] == "2.7.0" and s["time_zone"] == "Europe/Berlin"
assert s["counts"] == {"series": 2, "sweeps": 5, "traces": 10}, s["counts"]
assert s["warnings"] == [] and s["velmora_version"]
import h5py
f = h5py.File(sys.argv[3], "r")
assert f["identifier"][()].decode() == "sha256:" + s["input"]["sha256"]
print("ok")
)",
                                   {nwbFile + ".json", in, nwbFile});
    EXPECT_EQ(sidecar.status, 0) << sidecar.output;

    // Done already: skipped, the file untouched.
    const int64_t before = modified(nwbFile);
    // No --timezone this time, although the first run had Europe/Berlin. The file is still
    // expected to count as done.
    ChildRun again = runProgram({"convert", "--skip-existing", "--out", out, "--manifest", manifest, in});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(modified(nwbFile), before);
    // Another version's sidecar, or another input: converted again.
    std::string json = readBytes(nwbFile + ".json");
    std::string other = json;
    // The 20 characters replaced are the key, colon, space and opening quote, so a version "1.2"
    // becomes "0.0-1.2" and the JSON stays valid. This depends on the sidecar's exact spacing: if
    // the text isn't found, replace throws.
    other.replace(other.find("\"velmora_version\": \""), 20, "\"velmora_version\": \"0.0-");
    writeBytes(nwbFile + ".json", other);
    ChildRun older = runProgram({"convert", "--skip-existing", "--out", out, "--manifest", manifest, in});
    EXPECT_EQ(older.status, 0);
    EXPECT_NE(modified(nwbFile), before);
    // The sidecar must be rewritten along with the output. If it kept the old version, the file
    // would be converted again on every later run.
    EXPECT_EQ(readBytes(nwbFile + ".json").find("0.0-"), std::string::npos);
    // A sidecar without its output does not count as done.
    fs::remove(nwbFile);
    // The sidecar from the previous run is still there and matches, so only the missing output can
    // cause this conversion.
    ChildRun gone = runProgram({"convert", "--skip-existing", "--out", out, "--manifest", manifest, in});
    EXPECT_EQ(gone.status, 0);
    EXPECT_TRUE(fs::exists(nwbFile));

    // Four runs named the same manifest, and it holds four rows in the order of the runs. A
    // skipped input gets a row as well, with its 64-digit hash.
    CommandResult lines = runH5py(R"(
import sys, json
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [r["status"] for r in rows] == ["converted", "skipped", "converted", "converted"], rows
assert all(r["input"]["path"] == sys.argv[2] and len(r["input"]["sha256"]) == 64 for r in rows)
print("ok")
)",
                                  {manifest, in});
    EXPECT_EQ(lines.status, 0) << lines.output;
}

TEST(ConvertCommand, ManyJobsGiveTheBytesOfOne) {
    NwbScratch dir;
    std::vector<std::string> inputs;
    for (const nwbtest::Input& in : nwbtest::everyFamily(dir.file("in"))) inputs.push_back(in.path);
    // Each run has its own output directory and manifest, so neither can see or overwrite what the
    // other made.
    std::vector<std::string> one = {"convert", "--jobs", "1", "--out", dir.file("one"), "--manifest", dir.file("one.jsonl")};
    std::vector<std::string> many = {"convert", "--jobs", "4", "--out", dir.file("many"), "--manifest", dir.file("many.jsonl")};
    one.insert(one.end(), inputs.begin(), inputs.end());
    many.insert(many.end(), inputs.begin(), inputs.end());
    ChildRun byOne = runProgram(one, {kEpoch}), byMany = runProgram(many, {kEpoch});
    ASSERT_EQ(byOne.status, 0) << byOne.err;
    ASSERT_EQ(byMany.status, 0) << byMany.err;
    // The workers' warnings, each line whole, whichever order they came in.
    auto sortedLines = [](const std::string& text) {
        std::vector<std::string> lines;
        // Text after the last newline is not collected, which is why the last character of the
        // output is checked separately below.
        for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sortedLines(byOne.err), sortedLines(byMany.err));
    EXPECT_TRUE(byMany.err.empty() || byMany.err.back() == '\n') << byMany.err;
    std::vector<std::string> names = filesIn(dir.file("one"));
    // One NWB file and one sidecar for each input. This also shows that no two inputs were mapped
    // to the same name.
    ASSERT_EQ(names.size(), inputs.size() * 2);
    EXPECT_EQ(names, filesIn(dir.file("many")));
    for (const std::string& n : names) {
        // Sidecars are left out of the byte comparison because they record their output path,
        // which differs between the two directories.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".nwb") {
            // Compared inside EXPECT_TRUE so that a mismatch prints the name and not two binary
            // files.
            EXPECT_TRUE(readBytes(dir.file("one/" + n)) == readBytes(dir.file("many/" + n))) << n;
        }
    }
    // The manifest in the inputs' order, whichever finished first.
    std::string a = readBytes(dir.file("one.jsonl")), b = readBytes(dir.file("many.jsonl"));
    // The manifests name different output directories, so "many/" paths are turned into "one/"
    // paths before the comparison. The search ends because the replacement doesn't contain the
    // text looked for.
    for (std::string* m : {&a, &b})
        for (size_t at; (at = m->find(dir.file("many/"))) != std::string::npos;) m->replace(at, dir.file("many/").size(), dir.file("one/"));
    EXPECT_EQ(a, b);
}

// What python3-igor reads of a saved experiment (tests/save/read_igor.py), which leaves out the
// save's own time stamps.
std::string igorContents(const std::string& path) {
    // The path may be a single packed experiment or a folder of .ibw files; the tests below pass
    // both.
    CommandResult r = runShell("/usr/bin/python3 " + shellQuote(std::string(VELMORA_SOURCE_DIR) + "/tests/save/read_igor.py") +
                               " " + shellQuote(path));
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

TEST(ConvertCommand, IgorFormatsAreWhatTheLoaderAndSaveMake) {
    NwbScratch dir;
    const std::string pm = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "cell").dat;
    ASSERT_EQ(runProgram({"convert", "--to", "pxp", "--out", dir.file("conv"), pm}).status, 0);
    // The reference comes from the other route to the same result: load the recording with a
    // command, then save the experiment. Converting must give the same contents.
    ASSERT_EQ(runProgram({"-c", "vlm_LoadPM \"" + pm + "\"", "--save", dir.file("ref.pxp")}).status, 0);
    std::string converted = igorContents(dir.file("conv/cell.pxp"));
    // Looks for one known wave first, so that two equally empty readings can't pass as a match.
    EXPECT_NE(converted.find("wave root:P_1_1_001_1_I1 "), std::string::npos) << converted.substr(0, 400);
    EXPECT_EQ(converted, igorContents(dir.file("ref.pxp")));
    EXPECT_TRUE(fs::exists(dir.file("conv/cell.pxp.json")));

    ASSERT_EQ(runProgram({"convert", "--to", "ibw", "--out", dir.file("conv"), pm}).status, 0);
    // A save name without an extension gives a folder of waves, the counterpart of --to ibw.
    ASSERT_EQ(runProgram({"-c", "vlm_LoadPM \"" + pm + "\"", "--save", dir.file("ref")}).status, 0);
    EXPECT_EQ(filesIn(dir.file("conv/cell")), filesIn(dir.file("ref")));
    EXPECT_EQ(igorContents(dir.file("conv/cell")), igorContents(dir.file("ref")));
    // The sidecar stands beside the output folder, not in it, so it doesn't disturb the listing
    // compared above.
    EXPECT_TRUE(fs::exists(dir.file("conv/cell.json")));

    // X-Chart: every group, each in a folder of its own.
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), XcDemoRecording()));
    ASSERT_EQ(runProgram({"convert", "--to", "ibw", "--out", dir.file("conv"), dir.file("chart.tree")}).status, 0);
    // Both groups hold a wave of the same name. In a single folder one would overwrite the other.
    EXPECT_TRUE(fs::exists(dir.file("conv/chart/grp1/XC_Imon.ibw")));
    EXPECT_TRUE(fs::exists(dir.file("conv/chart/grp2/XC_Imon.ibw")));
}

TEST(ConvertCommand, CtrlCInTheMiddleOfAFileLeavesNothingOfIt) {
    NwbScratch dir;
    const std::string done = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "done").dat;
    const std::string big = dir.file("big.dat");
    pmwriter::writeBigBundle(big, 4000, 25000, 4000);  // 200 MB: long enough to interrupt
    const std::string out = dir.file("nwb");
    // A finished conversion goes into the same directory first, to show that the interrupted run
    // leaves other results alone.
    ASSERT_EQ(runProgram({"convert", "--out", out, done}).status, 0);
    writeBytes(dir.file("nwb/big.nwb"), "an older conversion");
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::string binary = velmoraBinary();
        // execl takes a variable argument list, so the terminating null has to be cast to a
        // pointer type.
        execl(binary.c_str(), binary.c_str(), "convert", "--out", out.c_str(), big.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the conversion writes its hidden file, then interrupt it.
    bool writing = false;
    // Up to 2000 polls with 5 ms of sleep each, about 10 s. Interrupting before the hidden file
    // exists would not test the clean-up.
    for (int i = 0; i < 2000 && !writing; ++i) {
        for (const std::string& n : filesIn(out)) writing |= n.rfind(".big.nwb.converting-", 0) == 0;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writing) << "the conversion never started";
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // big.nwb is the older file. There is no sidecar for it and no hidden file, so nothing of the
    // interrupted conversion remains.
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"big.nwb", "done.nwb", "done.nwb.json"}));
    EXPECT_EQ(readBytes(dir.file("nwb/big.nwb")), "an older conversion");
}

TEST(ConvertCommand, OnATerminalAProgressLineSaysFilesDoneAndTheRate) {
    NwbScratch dir;
    const std::string big = dir.file("big.dat");
    pmwriter::writeBigBundle(big, 2000, 25000, 2000);  // takes over a second to convert
    const std::string small = pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "small").dat;
    for (const char* jobs : {"1", "2"}) {  // drawn by the run, from what its workers report
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        fs::remove_all(dir.file("nwb"));
        int master = -1;
        // The child gets a new pseudo-terminal as its standard streams, and the test reads what it
        // prints from the master side.
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string binary = velmoraBinary(), out = dir.file("nwb");
            execl(binary.c_str(), binary.c_str(), "convert", "--jobs", jobs, "--out", out.c_str(), small.c_str(),
                  big.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        EXPECT_TRUE(terminal::readUntil(master, &seen, " MB/s", 60000)) << seen;
        // The small recording comes first, so it is done while the big one is still converting and
        // the line shows a count of 1.
        EXPECT_NE(seen.find("1 of 2 files"), std::string::npos) << seen;
        // Read on while it runs: what a pty holds when its last writer closes may be lost.
        int status = 0;
        bool ended = false;
        // By the clock: once the program closed the terminal a read returns at once, while the
        // program may still take its time to exit (a sanitizer's checks at the end).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // The program doesn't print this text, so the call just collects whatever arrives
            // until its time is up.
            terminal::readUntil(master, &seen, "never printed", 50);
            // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has
            // ended. The status is then filled in and the child reaped, so it must not be waited
            // for again.
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(10 * 1000);
        }
        if (!ended) terminal::waitForEnd(pid, &status, 0);
        ASSERT_TRUE(ended);
        // Picks up what was printed between the last read and the exit, before the master side is
        // closed.
        terminal::readUntil(master, &seen, "never printed", 100);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The line is erased at the end: spaces over it, the cursor back at the start.
        size_t last = seen.rfind(" MB/s");
        ASSERT_NE(last, std::string::npos);
        // The search starts at the last rate shown, so an earlier redraw of the line can't satisfy
        // it.
        EXPECT_NE(seen.find("\r   ", last), std::string::npos) << seen.substr(last);
    }
}

TEST(ConvertCommand, ParsedOptionsAndTargets) {
    ConvertOptions o;
    // Values are accepted both after "=" and as the next argument. After "--" everything is an
    // input, even a name that starts with dashes. An empty result means that the arguments were
    // accepted.
    EXPECT_EQ(ParseConvertArgs({"--to=ibw", "--out", "o", "--jobs=3", "--skip-existing", "--manifest", "m", "--",
                                "--odd-name.dat", "x/y.DAT"},
                               &o),
              "");
    EXPECT_EQ(o.target, ConvertOptions::Target::kIbw);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_TRUE(o.skipExisting);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"--odd-name.dat", "x/y.DAT"}));
    // With --out the input's own directory is dropped and its upper-case extension removed. An ibw
    // target is a folder, so it gets no extension.
    EXPECT_EQ(ConvertTarget(o, "x/y.DAT"), "o/y");
    ConvertOptions n;
    ASSERT_EQ(ParseConvertArgs({"rec/day 1.tree"}, &n), "");
    // Without --out the target stays beside its input, in NWB format by default, and the space in
    // the name is kept.
    EXPECT_EQ(ConvertTarget(n, "rec/day 1.tree"), "rec/day 1.nwb");
    EXPECT_EQ(ConvertTarget(n, "cell.dat"), "cell.nwb");
    n.target = ConvertOptions::Target::kPxp;
    // The dot in the directory name must not be taken for the start of the extension.
    EXPECT_EQ(ConvertTarget(n, "a.b/cell.dat"), "a.b/cell.pxp");
}

}  // namespace
