// The load-option parser on real command lines: a test command hands its flags to the parser.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/xop.h"
#include "src/ops/loadoptions.h"

namespace {

struct Parsed {
    int result = 0;
    LoadOptions options;
    LockInSettings lockIn;
    std::vector<std::string> list;
};

Parsed gLast;
FlagSyntax gSyntax = FlagSyntax::PatchMaster;

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostResetExperiment();
        hostRegisterBuiltin("parseflags", [] {
            gLast.lockIn.phaseShift = 99;  // must be reset by the parser
            const char* letters = gSyntax == FlagSyntax::Pulse ? kPulseFlagLetters : kPMFlagLetters;
            gLast.result = ParseLoadFlags(gLast.options, letters, gSyntax, gLast.lockIn);
            gLast.list.assign(gLast.options.stimulusList.begin(), gLast.options.stimulusList.end());
            return 0;  // the test looks at the parser's own result
        });
        gSyntax = FlagSyntax::PatchMaster;
    }
    static const Parsed& parse(const std::string& flags) {
        gLast.result = -12345;
        EXPECT_EQ(hostRunCommandLine("parseflags" + flags), 0) << flags;
        return gLast;
    }
};

TEST_F(OptionsTest, DefaultsWithoutFlags) {
    const Parsed& p = parse("");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.options.flags, kLoadData);
    EXPECT_EQ(p.options.range, 1);
    EXPECT_STREQ(p.options.baseName, "P");
    EXPECT_EQ(p.options.group + p.options.series + p.options.sweep + p.options.trace, 0);
    EXPECT_EQ(p.lockIn.phaseShift, 0.0);
    EXPECT_TRUE(std::isnan(p.lockIn.reversalPotential));
}

TEST_F(OptionsTest, EachLetterSetsItsBit) {
    struct Case {
        const char* flag;
        int32_t bit;
    } cases[] = {{"/F", kFura},          {"/G", kLockIn},        {"/I", kStimTemplate},
                 {"/L", kLoadLeak},      {"/O", kOverwrite},     {"/Q", kQuiet},
                 {"/S", kLoadSecond},    {"/T", kAbsoluteTime},  {"/W", kFlagW},
                 {"/X", kDoublePrecision}, {"/Y", kDataFolders}, {"/Z", kSubtractZero}};
    for (const Case& c : cases) {
        const Parsed& p = parse(c.flag);
        EXPECT_EQ(p.result, 0) << c.flag;
        EXPECT_EQ(p.options.flags, kLoadData | c.bit) << c.flag;
    }
}

TEST_F(OptionsTest, NumbersAreTruncatedAndTheSelectionIsAPrefix) {
    struct Case {
        const char* flags;
        int group, series, sweep, trace, range;
    } cases[] = {
        {"/A=1/B=2/C=3/D=4/R=5", 1, 2, 3, 4, 5},
        {"/A=2.9/B=1.2", 2, 1, 0, 0, 1},
        {"/B=2", 0, 0, 0, 0, 1},         // no group: everything
        {"/A=1/C=3/D=2", 1, 0, 0, 0, 1},  // no series: the whole group
        {"/A=1/B=1/D=2", 1, 1, 0, 0, 1},
        {"/A=1/B=1/C=1/D=-1", 1, 1, 1, 0, 1},
        {"/A=-1.5/B=1", 0, 0, 0, 0, 1},
        {"/R=0", 0, 0, 0, 0, 1},
        {"/R=-3", 0, 0, 0, 0, 1},
        {"/A=1/A=3", 3, 0, 0, 0, 1},    // a later value wins
        {"/A=1e12", 2147483647, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const Parsed& p = parse(c.flags);
        ASSERT_EQ(p.result, 0) << c.flags;
        EXPECT_EQ(p.options.group, c.group) << c.flags;
        EXPECT_EQ(p.options.series, c.series) << c.flags;
        EXPECT_EQ(p.options.sweep, c.sweep) << c.flags;
        EXPECT_EQ(p.options.trace, c.trace) << c.flags;
        EXPECT_EQ(p.options.range, c.range) << c.flags;
    }
}

TEST_F(OptionsTest, LockInValuesAreKeptAsGivenAndResetByTheNextParse) {
    const Parsed& p = parse("/H=12.5/V=-0.05");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.lockIn.phaseShift, 12.5);
    EXPECT_EQ(p.lockIn.reversalPotential, -0.05);
    const Parsed& q = parse("/G");
    EXPECT_EQ(q.lockIn.phaseShift, 0.0);
    EXPECT_TRUE(std::isnan(q.lockIn.reversalPotential));
}

TEST_F(OptionsTest, BaseName) {
    EXPECT_STREQ(parse("/N=Cell7").options.baseName, "Cell7");
    EXPECT_STREQ(parse("/N='my cell'").options.baseName, "my cell");
    EXPECT_STREQ(parse("/N=''").options.baseName, "P");
    EXPECT_STREQ(parse("/N/Q").options.baseName, "P");  // without "=" the flag is ignored
    EXPECT_EQ(gLast.options.flags, kLoadData | kQuiet);
}

TEST_F(OptionsTest, StimulusNameAndList) {
    const Parsed& none = parse("/J");
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.options.flags & kIncludeStim, 0);

    const Parsed& one = parse("/J=IV");
    EXPECT_EQ(one.options.flags, kLoadData | kIncludeStim);
    EXPECT_STREQ(one.options.stimulusName, "IV");
    EXPECT_EQ(one.options.stimulusListCount, 0);

    ASSERT_EQ(hostRunCommandLine("String/G two = \"IV,Ramp\""), 0);
    ASSERT_EQ(hostRunCommandLine("String/G doubled = \",IV,,Ramp,\""), 0);
    for (const char* var : {"two", "doubled"}) {
        const Parsed& list = parse(std::string("/K=$") + var);
        ASSERT_EQ(list.result, 0) << var;
        EXPECT_EQ(list.options.flags, kLoadData | kExcludeStim) << var;
        EXPECT_EQ(list.options.stimulusListCount, 2) << var;
        EXPECT_EQ(list.list, (std::vector<std::string>{"IV", "Ramp"})) << var;
        EXPECT_STREQ(list.options.stimulusName, "") << var;
    }
    // The later form replaces the earlier one.
    const Parsed& later = parse("/J=$two/J=Step");
    EXPECT_STREQ(later.options.stimulusName, "Step");
    EXPECT_EQ(later.options.stimulusListCount, 0);
    const Parsed& folder = parse("/J=$root:two");
    EXPECT_EQ(folder.result, 0);
    EXPECT_EQ(folder.options.stimulusListCount, 2);
}

TEST_F(OptionsTest, Errors) {
    ASSERT_EQ(hostRunCommandLine("Variable/G number = 3"), 0);
    struct Case {
        const char* flags;
        int result;
    } cases[] = {
        {"/E", kHostUnknownFlag},
        {"/P", kHostUnknownFlag},
        {"/A", kHostExpectedEqual},
        {"/R/A=1", kHostExpectedEqual},
        {"/J=$missing", kHostNotStringVar},
        {"/J=$number", kHostNotStringVar},
        {"/K=$root:nowhere:list", kHostNotStringVar},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.flags).result, c.result) << c.flags;
    EXPECT_NE(parse("/A=").result, 0);
}

TEST_F(OptionsTest, PulseSyntaxHasItsOwnLettersAndEchoesASingleName) {
    gSyntax = FlagSyntax::Pulse;
    EXPECT_EQ(parse("/D=1").result, kHostUnknownFlag);
    EXPECT_EQ(parse("/Z").result, kHostUnknownFlag);
    hostExperiment().history.clear();
    const Parsed& p = parse("/A=1/B=2/C=3/J=Ramp");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.options.sweep, 3);
    EXPECT_EQ(hostExperiment().history, "Ramp\r");
    gSyntax = FlagSyntax::PatchMaster;
    hostExperiment().history.clear();
    parse("/J=Ramp");
    EXPECT_EQ(hostExperiment().history, "");
}

TEST(StimulusFilter, IncludeAndExcludeByNameOrList) {
    LoadOptions o;
    EXPECT_TRUE(pm::stimulusPasses(o, "IV"));
    EXPECT_TRUE(pm::stimulusPasses(o, nullptr));  // no filter: even without a protocol
    ASSERT_EQ(SetStimulusList(o, "IV,Ramp"), 0);
    o.flags |= kIncludeStim;
    EXPECT_TRUE(pm::stimulusPasses(o, "Ramp"));
    EXPECT_FALSE(pm::stimulusPasses(o, "Step"));
    EXPECT_FALSE(pm::stimulusPasses(o, "Ram"));
    EXPECT_FALSE(pm::stimulusPasses(o, nullptr));
    o.flags = kLoadData | kExcludeStim;
    EXPECT_FALSE(pm::stimulusPasses(o, "IV"));
    EXPECT_TRUE(pm::stimulusPasses(o, "Step"));
    EXPECT_FALSE(pm::stimulusPasses(o, nullptr));  // no protocol: not loaded
    std::snprintf(o.stimulusName, sizeof o.stimulusName, "Step");  // the name wins over the list
    EXPECT_FALSE(pm::stimulusPasses(o, "Step"));
    EXPECT_TRUE(pm::stimulusPasses(o, "IV"));
    ASSERT_EQ(SetStimulusList(o, ",,"), 0);
    EXPECT_EQ(o.stimulusListCount, 0);
    o.stimulusName[0] = 0;
    o.flags = kLoadData | kIncludeStim;
    EXPECT_FALSE(pm::stimulusPasses(o, ""));  // an empty list matches nothing
}

}  // namespace
