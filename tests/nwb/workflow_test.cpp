// The batch workflows of workflows/ on a few recordings, as the README runs them: Snakemake on
// this machine (the same file runs on Slurm), the GNU parallel line, and the Slurm job-array
// script, each task run here as Slurm would run it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/nwb/nwb_support.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"
#include "tools/writer/xchart_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = VELMORA_SOURCE_DIR;

// Three recordings of the three families in dir/in, one in a folder of its own.
std::vector<std::string> recordings(const NwbScratch& dir) {
    fs::create_directories(dir.file("in/day2"));
    std::vector<std::string> paths = {
        pmwriter::writeRecording(pmwriter::smallRecording(), dir.file("in"), "cell1").dat,
        pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.file("in/day2"), "cell2"),
    };
    WriteXcRecording(dir.file("in/chart3"), XcDemoRecording());
    paths.push_back(dir.file("in/chart3.tree"));
    return paths;
}

std::vector<std::string> outputs(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".nwb") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string> kExpected = {"cell1.nwb", "cell2.nwb", "chart3.nwb"};

TEST(NwbWorkflows, SnakemakeConvertsEachRecordingOnceAndThenHasNothingToDo) {
    NwbScratch dir;
    recordings(dir);
    const std::string command = "snakemake -s " + shellQuote(kSource + "/workflows/convert.smk") + " --cores 2 --directory " +
                                shellQuote(dir.path) + " --config inputs=" + shellQuote(dir.file("in")) +
                                " out=" + shellQuote(dir.file("nwb")) + " velmora=" + shellQuote(velmoraBinary()) +
                                " timezone=Europe/Berlin";
    CommandResult run = runShell(command);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(outputs(dir.file("nwb")), kExpected);
    for (const std::string& n : kExpected) EXPECT_TRUE(fs::exists(dir.file("nwb/" + n + ".json"))) << n;
    std::vector<std::string> files;
    for (const std::string& n : kExpected) files.push_back(dir.file("nwb/" + n));
    CommandResult v = validateNwb(files);
    EXPECT_EQ(v.status, 0) << v.output;
    const std::string before = readBytes(dir.file("nwb/cell1.nwb"));
    CommandResult again = runShell(command);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("Nothing to be done"), std::string::npos) << again.output;
    EXPECT_TRUE(readBytes(dir.file("nwb/cell1.nwb")) == before);
}

TEST(NwbWorkflows, SnakemakeStopsAtTwoRecordingsOfOneName) {
    NwbScratch dir;
    recordings(dir);
    pmwriter::writeRecording(pmwriter::smallRecording(), dir.file("in/day2"), "cell1");
    CommandResult run = runShell("snakemake -s " + shellQuote(kSource + "/workflows/convert.smk") + " --cores 1 --directory " +
                                 shellQuote(dir.path) + " --config inputs=" + shellQuote(dir.file("in")) +
                                 " out=" + shellQuote(dir.file("nwb")) + " velmora=" + shellQuote(velmoraBinary()));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("would both write"), std::string::npos) << run.output;
    EXPECT_TRUE(outputs(dir.file("nwb")).empty());
}

TEST(NwbWorkflows, TheParallelLine) {
    NwbScratch dir;
    recordings(dir);
    // The README's line, with this build's program.
    CommandResult run = runShell("cd " + shellQuote(dir.path) + " && VELMORA=" + shellQuote(velmoraBinary()) +
                                 " && find in -name '*.dat' -o -name '*.tree' | parallel --will-cite -j 2 "
                                 "\"$VELMORA\" convert --jobs 1 --skip-existing --out nwb --manifest nwb/manifest.jsonl {}");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(outputs(dir.file("nwb")), kExpected);
    std::string manifest = readBytes(dir.file("nwb/manifest.jsonl"));
    EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 3) << manifest;
    EXPECT_EQ(manifest.find("\"status\": \"failed\""), std::string::npos) << manifest;
}

TEST(NwbWorkflows, TheSlurmArrayScriptConvertsItsTasksLine) {
    NwbScratch dir;
    std::vector<std::string> inputs = recordings(dir);
    std::string list;
    for (const std::string& p : inputs) list += p + "\n";
    writeBytes(dir.file("recordings.txt"), list);
    const std::string script = shellQuote(kSource + "/workflows/convert-array.sbatch");
    for (int task = 1; task <= 3; ++task) {
        CommandResult r = runShell("SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " VELMORA=" + shellQuote(velmoraBinary()) +
                                   " bash " + script + " " + shellQuote(dir.file("recordings.txt")) + " " +
                                   shellQuote(dir.file("nwb")));
        EXPECT_EQ(r.status, 0) << task << ": " << r.output;
    }
    EXPECT_EQ(outputs(dir.file("nwb")), kExpected);
    std::string manifest = readBytes(dir.file("nwb/manifest.jsonl"));
    EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 3) << manifest;
    // A task the list has no line for, and a script run outside an array, fail and say why.
    CommandResult beyond = runShell("SLURM_ARRAY_TASK_ID=4 bash " + script + " " + shellQuote(dir.file("recordings.txt")) +
                                    " " + shellQuote(dir.file("nwb")));
    EXPECT_EQ(beyond.status, 2);
    EXPECT_NE(beyond.output.find("has no line 4"), std::string::npos) << beyond.output;
    CommandResult outside = runShell("env -u SLURM_ARRAY_TASK_ID bash " + script + " a b");
    EXPECT_NE(outside.status, 0);
    EXPECT_NE(outside.output.find("array"), std::string::npos) << outside.output;
}

}  // namespace
