// Loading a module from its resources, routing commands and menu items to it, and template
// operations with their runtime parameter record.
#include <cmath>
#include <cstddef>
#include <vector>

#include "host/interp.h"
#include "src/frame/module.h"
#include "tests/host/fixture.h"

namespace {

void put16(std::vector<unsigned char>& out, int v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void putText(std::vector<unsigned char>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// A small module of our own that records what the host asks of it.
struct FakeModule {
    std::vector<unsigned char> xopi, xopc, xmi1, strs;
    std::vector<ModuleResource> resources;
    ModuleDescriptor descriptor{};
};

struct Seen {
    std::vector<std::string> calls;
    int registerResult = 0;
} gSeen;

// Mirrors the template below the way the module would declare it.
struct FakeParams {
    int32_t aEncountered;
    double group;
    int32_t groupSet;
    int32_t qEncountered;
    int32_t nEncountered;
    Handle name;
    int32_t nameSet;
    int32_t fileEncountered;
    Handle file;
    int32_t fileSet;
    int32_t calledFromFunction;
    int32_t calledFromMacro;
};
const char* kFakeTemplate = "fake_New /A=number:Group /Q /N=string:Name string:File";

int FakeExec(void* raw) {
    auto* p = static_cast<FakeParams*>(raw);
    std::string s = "exec";
    if (p->aEncountered) s += " A=" + hostFormatNumber(p->group) + (p->groupSet ? "" : "?");
    if (p->qEncountered) s += " Q";
    if (p->nEncountered && p->nameSet) s += " N=" + std::string(hostHandleData(p->name) ? hostHandleData(p->name) : "", GetHandleSize(p->name));
    if (p->fileEncountered && p->fileSet) s += " F=" + std::string(hostHandleData(p->file) ? hostHandleData(p->file) : "", GetHandleSize(p->file));
    gSeen.calls.push_back(s);
    hostSetOperationStrVar("S_Out", "done");
    return hostSetOperationStrVar("S_NotAnOutput", "x") == 0 ? 1 : 0;
}

void FakeEntry() {
    intptr_t result = 0;
    if (hostMessage() == kMsgCommand) {
        std::string s = "command " + std::to_string(hostMessageItem(1));
        int flag;
        while ((flag = hostNextFlag("AB")) != 0) {
            if (flag < 0) {
                hostSetResult(kHostUnknownFlag);
                return;
            }
            s += static_cast<char>(flag);
        }
        Handle h = nullptr;
        if (hostGetString(&h) == 0) {
            s += " " + std::string(hostHandleData(h) ? hostHandleData(h) : "", GetHandleSize(h));
            DisposeHandle(h);
        }
        if (hostMessageItem(1) == 1) result = 10002;
        gSeen.calls.push_back(s);
    } else if (hostMessage() == kMsgMenuItem) {
        int menu = hostResourceMenuNumber(static_cast<int>(hostMessageItem(0)));
        int item = hostResourceItemNumber(menu, static_cast<int>(hostMessageItem(1)));
        gSeen.calls.push_back("menu " + std::to_string(menu) + "," + std::to_string(item));
    }
    hostSetResult(result);
}

int FakeMain(XopParams* params) {
    hostInit(params);
    hostSetMessageEntry(FakeEntry);
    if (hostIgorVersion() < 620) {
        hostSetResult(10001);
        return 1;
    }
    int err = hostRegisterOperation(kFakeTemplate, "", "S_Out;", static_cast<int>(sizeof(FakeParams)),
                                    FakeExec, 0);
    gSeen.registerResult = err;
    if (err) {
        hostSetResult(err);
        return 1;
    }
    hostSetResult(0);
    return 0;
}

FakeModule* makeFake(int protocol = 4) {
    static FakeModule m;
    m = FakeModule{};
    for (int v : {protocol, 0, 0, 1, 0}) put16(m.xopi, v);
    const std::pair<const char*, int> ops[] = {
        {"fake_Old", 0x30}, {"fake_Fails", 0x30}, {"fake_New", 0x70}, {"fake_Declared", 0x70}};
    for (auto& [name, cat] : ops) {
        putText(m.xopc, name);
        put16(m.xopc, cat);
    }
    put16(m.xopc, 0);
    for (const char* text : {"First Item", "Second Item"}) {
        put16(m.xmi1, 4);
        putText(m.xmi1, text);
        put16(m.xmi1, 0);
        put16(m.xmi1, 0);
    }
    put16(m.xmi1, 0);
    put16(m.strs, 2);
    for (std::string s : {"Too old.", "Bad PGF."}) {
        m.strs.push_back(static_cast<unsigned char>(s.size()));
        m.strs.insert(m.strs.end(), s.begin(), s.end());
    }
    m.resources = {{"XOPI", 1100, m.xopi}, {"XOPC", 1100, m.xopc}, {"XMI1", 1100, m.xmi1}, {"STR#", 1100, m.strs}};
    m.descriptor = ModuleDescriptor{"Fake.xop", m.resources, FakeMain};
    return &m;
}

class ModuleTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        gSeen = Seen{};
    }
    void TearDown() override {
        hostUnloadModule();
        HostTest::TearDown();
    }
    int run(const std::string& line) {
        message.clear();
        return hostRunCommandLine(line, &message);
    }
    std::string message;
};

TEST_F(ModuleTest, LoadingReadsTheResourcesAndRunsMain) {
    ASSERT_EQ(hostLoadModule(makeFake()->descriptor), 0);
    const ModuleInfo& info = hostModuleInfo();
    EXPECT_TRUE(info.loaded);
    ASSERT_EQ(info.operations.size(), 4u);
    EXPECT_EQ(info.operations[2].name, "fake_New");
    EXPECT_EQ(info.operations[2].category, 0x70);
    ASSERT_EQ(info.menuItems.size(), 2u);
    EXPECT_EQ(info.menuItems[1].text, "Second Item");
    EXPECT_EQ(info.menuItems[1].menu, 4);
    EXPECT_EQ(info.menuItems[1].item, 2);
    EXPECT_EQ(hostModuleErrorText(10002), "Bad PGF.");
    EXPECT_EQ(hostModuleErrorText(10003), "");
    EXPECT_EQ(hostErrorText(10001), "Too old.");
    EXPECT_NE(hostFindTemplateOperation("FAKE_NEW"), nullptr);
}

TEST_F(ModuleTest, OldIgorFailsWithTheModulesCodeAndText) {
    hostExperiment().igorVersion = 619;
    EXPECT_EQ(hostLoadModule(makeFake()->descriptor), 10001);
    EXPECT_FALSE(hostModuleInfo().loaded);
    EXPECT_EQ(hostErrorText(10001), "Too old.");
    EXPECT_EQ(hostFindTemplateOperation("fake_New"), nullptr);
    hostExperiment().igorVersion = 620;
    EXPECT_EQ(hostLoadModule(makeFake()->descriptor), 0);
}

TEST_F(ModuleTest, MalformedResourcesAreRefused) {
    EXPECT_EQ(hostLoadModule(makeFake(3)->descriptor), kHostBadModule);  // protocol version
    FakeModule* m = makeFake();
    m->xopc.pop_back();  // the table's end marker cut short
    m->xopc.pop_back();
    m->xopc.pop_back();
    m->resources[1].bytes = m->xopc;
    ModuleInfo info;
    EXPECT_EQ(hostParseModuleResources(m->descriptor, &info), kHostBadModule);
    m = makeFake();
    m->strs[2] = 200;  // a string longer than the resource
    m->resources[3].bytes = m->strs;
    EXPECT_EQ(hostParseModuleResources(m->descriptor, &info), kHostBadModule);
    m = makeFake();
    m->xmi1.resize(5);
    m->resources[2].bytes = m->xmi1;
    EXPECT_EQ(hostParseModuleResources(m->descriptor, &info), kHostBadModule);
}

// The kinds of file a module opens are its own declaration: a window offers the operation it
// names for a dropped file, and the host knows no operation name of its own.
TEST_F(ModuleTest, TheFileKindsAModuleOpensComeFromItsDescriptor) {
    static const ModuleFileKind kinds[] = {{".abc", "fake_Old"}, {".Long.Suffix", "FAKE_NEW"}};
    FakeModule* m = makeFake();
    m->descriptor.fileKinds = kinds;
    ASSERT_EQ(hostLoadModule(m->descriptor), 0);
    struct Case {
        const char* file;
        const char* operation;
    } cases[] = {
        {"cell.abc", "fake_Old"}, {"/data/CELL.ABC", "fake_Old"}, {"x.long.suffix", "FAKE_NEW"},
        {"cell.abcd", ""},        {".abc", ""},                   {"cell.dat", ""},
        {"abc", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(hostOperationForFile(c.file), c.operation) << c.file;
    hostUnloadModule();
    EXPECT_EQ(hostOperationForFile("cell.abc"), "");

    // A kind that names an operation the module does not declare, or no suffix, is malformed.
    static const ModuleFileKind undeclared[] = {{".abc", "fake_Missing"}};
    static const ModuleFileKind noSuffix[] = {{"abc", "fake_Old"}};
    for (std::span<const ModuleFileKind> bad : {std::span<const ModuleFileKind>(undeclared),
                                               std::span<const ModuleFileKind>(noSuffix)}) {
        m = makeFake();
        m->descriptor.fileKinds = bad;
        EXPECT_EQ(hostLoadModule(m->descriptor), kHostBadModule) << bad[0].suffix;
    }
    // Velmora's own: PatchMaster and PULSE data files, X-Chart trees.
    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    EXPECT_EQ(hostOperationForFile("exp1.dat"), "vlm_LoadPM");
    EXPECT_EQ(hostOperationForFile("EXP1.DAT"), "vlm_LoadPM");
    EXPECT_EQ(hostOperationForFile("chart.tree"), "vlm_LoadXChart");
    EXPECT_EQ(hostOperationForFile("exp1.pgf"), "");
}

TEST_F(ModuleTest, OldStyleCommandsReachTheEntryWithTheirNumberAndTheRestOfTheLine) {
    ASSERT_EQ(hostLoadModule(makeFake()->descriptor), 0);
    ASSERT_EQ(run("fake_Old/A/B \"file.dat\"; FAKE_OLD \"x\""), 0) << message;
    ASSERT_EQ(gSeen.calls.size(), 2u);
    EXPECT_EQ(gSeen.calls[0], "command 0AB file.dat");
    EXPECT_EQ(gSeen.calls[1], "command 0 x");
    EXPECT_EQ(run("fake_Fails \"a\"; fake_Old \"b\""), 10002);
    EXPECT_EQ(message, "Bad PGF.");
    EXPECT_EQ(gSeen.calls.size(), 3u);  // the rest of the line did not run
    EXPECT_EQ(run("fake_Old/C \"x\""), kHostUnknownFlag);
    EXPECT_NE(message.find("/C"), std::string::npos) << message;
    EXPECT_EQ(run("fake_Declared/A=1"), kHostNotRegistered);
    EXPECT_NE(message.find("fake_Declared"), std::string::npos) << message;
}

TEST_F(ModuleTest, MenuItemsSendMessageTenWithMenuAndItem) {
    ASSERT_EQ(hostLoadModule(makeFake()->descriptor), 0);
    ASSERT_EQ(run("MenuItem 4, 2"), 0) << message;
    ASSERT_EQ(run("MenuItem \"First Item\""), 0) << message;
    ASSERT_EQ(run("MenuItem 4, 3; MenuItem 7, 1"), 0) << message;
    EXPECT_EQ(gSeen.calls,
              (std::vector<std::string>{"menu 4,2", "menu 4,1", "menu 4,0", "menu 0,0"}));
    EXPECT_EQ(run("MenuItem \"No Such Item\""), kHostBadParam);
    EXPECT_EQ(run("MenuItem 1e16, 1"), kHostBadParam);
    EXPECT_EQ(run("MenuItem 4, -3e9"), kHostBadParam);
    EXPECT_EQ(gSeen.calls.size(), 4u);  // neither reached the module
}

TEST_F(ModuleTest, TemplateLayoutMatchesTheCStruct) {
    TemplateOperation op;
    ASSERT_EQ(hostParseTemplate(kFakeTemplate, &op), 0);
    EXPECT_EQ(op.name, "fake_New");
    ASSERT_EQ(op.params.size(), 4u);
    EXPECT_EQ(op.params[0].encounteredOffset, offsetof(FakeParams, aEncountered));
    EXPECT_EQ(op.params[0].valueOffset, offsetof(FakeParams, group));
    EXPECT_EQ(op.params[0].setOffset, offsetof(FakeParams, groupSet));
    EXPECT_EQ(op.params[1].encounteredOffset, offsetof(FakeParams, qEncountered));
    EXPECT_EQ(op.params[2].valueOffset, offsetof(FakeParams, name));
    EXPECT_EQ(op.params[3].encounteredOffset, offsetof(FakeParams, fileEncountered));
    EXPECT_EQ(op.params[3].valueOffset, offsetof(FakeParams, file));
    EXPECT_EQ(op.fromFunctionOffset, offsetof(FakeParams, calledFromFunction));
    EXPECT_EQ(op.fromMacroOffset, offsetof(FakeParams, calledFromMacro));
    EXPECT_EQ(op.size, sizeof(FakeParams));
    for (const char* bad : {"", "1abc /A", "op /A=wave:W", "op /A /A", "op number"}) {
        EXPECT_EQ(hostParseTemplate(bad, &op), kHostBadParam) << bad;
    }
}

TEST_F(ModuleTest, TheLoadPulseNewTemplateHasTheExpectedRecordSize) {
    // Flags A B C F G H I J K L N O Q R S T V X, then FileName: the record as a C struct.
    struct Record {
        int32_t a; double group; int32_t groupSet;
        int32_t b; double series; int32_t seriesSet;
        int32_t c; double sweep; int32_t sweepSet;
        int32_t f, g;
        int32_t h; double phase; int32_t phaseSet;
        int32_t i;
        int32_t j; Handle inc; int32_t incSet;
        int32_t k; Handle exc; int32_t excSet;
        int32_t l;
        int32_t n; Handle base; int32_t baseSet;
        int32_t o, q;
        int32_t r; double range; int32_t rangeSet;
        int32_t s, t;
        int32_t v; double vrev; int32_t vrevSet;
        int32_t x;
        int32_t fileEnc; Handle file; int32_t fileSet;
        int32_t fromFunction, fromMacro;
    };
    TemplateOperation op;
    ASSERT_EQ(hostParseTemplate(
                  "vlm_LoadPulseNew /A=number:Group /B=number:Series /C=number:Sweep /F /G "
                  "/H=number:PhaseShift /I /J=string:IncludeStimuli /K=string:ExcludeStimuli /L "
                  "/N=string:BaseName /O /Q /R=number:Range /S /T /V=number:VReversal /X string:FileName",
                  &op),
              0);
    EXPECT_EQ(op.size, sizeof(Record));
    EXPECT_EQ(op.params.back().valueOffset, offsetof(Record, file));
    EXPECT_EQ(op.params[16].valueOffset, offsetof(Record, vrev));
    EXPECT_EQ(op.fromMacroOffset, offsetof(Record, fromMacro));
}

TEST_F(ModuleTest, TemplateCallsFillTheRecord) {
    ASSERT_EQ(hostLoadModule(makeFake()->descriptor), 0);
    ASSERT_EQ(run("fake_New/A=2.5/Q/N=\"base\" \"f.dat\""), 0) << message;
    ASSERT_EQ(run("fake_New /N=\"x\" /N=\"last\""), 0) << message;  // a repeated flag: the last wins
    ASSERT_EQ(run("String/G fn = \"g.dat\"; fake_New fn + \".x\""), 0) << message;
    ASSERT_EQ(gSeen.calls.size(), 3u);
    EXPECT_EQ(gSeen.calls[0], "exec A=2.5 Q N=base F=f.dat");
    EXPECT_EQ(gSeen.calls[1], "exec N=last");
    EXPECT_EQ(gSeen.calls[2], "exec F=g.dat.x");
    EXPECT_EQ(strVar("S_Out"), "done");
    EXPECT_EQ(hostExperiment().current->strVar("S_NotAnOutput"), nullptr);
    struct Case {
        const char* line;
        int code;
    } cases[] = {
        {"fake_New/Z", kHostUnknownFlag},   {"fake_New/A", kHostExpectedEqual},
        {"fake_New/A=\"s\"", kHostExpectedNumber}, {"fake_New/N=3", kHostExpectedString},
        {"fake_New/Q=1", kHostSyntax},      {"fake_New \"a\" \"b\"", kHostExpectedEnd},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.line), c.code) << c.line;
    EXPECT_EQ(gSeen.calls.size(), 3u);  // none of them reached the module
}

TEST_F(ModuleTest, RegistrationChecksTheRecordSizeAndTheDeclaration) {
    ASSERT_EQ(hostLoadModule(makeFake()->descriptor), 0);
    EXPECT_EQ(hostRegisterOperation(kFakeTemplate, "", "", static_cast<int>(sizeof(FakeParams)) - 8, FakeExec, 0),
              kHostBadParam);
    EXPECT_EQ(hostRegisterOperation("fake_Old /A", "", "", 8, FakeExec, 0), kHostBadParam);  // not a template op
    EXPECT_EQ(hostRegisterOperation("other_Op /A", "", "", 8, FakeExec, 0), kHostBadParam);  // not declared
}

TEST_F(ModuleTest, TheVelmoraModuleLoads) {
    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    const ModuleInfo& info = hostModuleInfo();
    ASSERT_EQ(info.operations.size(), 6u);
    EXPECT_EQ(info.operations[2].name, "vlm_LoadPM");
    ASSERT_EQ(info.menuItems.size(), 2u);
    EXPECT_EQ(info.menuItems[0].text, "Import PULSE or PM File");
    EXPECT_EQ(hostErrorText(10016), "Error: missing file name.");
    EXPECT_EQ(run("vlm_LoadXChartNew"), kHostNotRegistered);
    hostUnloadModule();
    hostExperiment().igorVersion = 619;
    EXPECT_EQ(hostLoadModule(VelmoraModule()), 10001);
    EXPECT_EQ(hostErrorText(10001), "Velmora requires Igor Pro 6.20 or later.");
}

}  // namespace

namespace {

TEST_F(ModuleTest, MessagesDoNotUseARecordACallerHandedToMainEarlier) {
    ASSERT_EQ(hostLoadModule(makeFake()->descriptor), 0);
    {
        XopParams local;  // as a test of the module's main would do
        local.igorVersion = 620;
        ASSERT_EQ(FakeMain(&local), 0);
    }
    ASSERT_EQ(run("fake_Old \"x\""), 0) << message;
    EXPECT_EQ(gSeen.calls.back(), "command 0 x");
}

}  // namespace

namespace {

TEST_F(ModuleTest, OutputStringOutsideARunningOperationIsAPlainGlobal) {
    // The module's own tests call the execute function directly, without the host's parse.
    EXPECT_EQ(hostSetOperationStrVar("S_HekaStimString", "IV"), 0);
    EXPECT_EQ(strVar("S_HekaStimString"), "IV");
    EXPECT_EQ(hostSetOperationStrVar(nullptr, "x"), kHostBadParam);
}

}  // namespace
