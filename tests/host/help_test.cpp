// help: every built-in and function carries its own forms, and a command of settings answers
// help with the keywords its registration gives.
#include <cctype>

#include "host/interp.h"
#include "tests/host/fixture.h"

namespace {

class Help : public CommandTest {
protected:
    std::string helpFor(const std::string& name) { return wrote("help " + name); }
    static bool startsWithName(const std::string& usage, const std::string& name) {
        if (usage.size() < name.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(usage[i])) != std::tolower(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    }
};

TEST_F(Help, EveryCommandAndFunctionHasItsForms) {
    hostRegisterStandardBuiltins();
    ASSERT_FALSE(hostBuiltinNames().empty());
    for (const std::string& name : hostBuiltinNames()) {
        const CommandHelp* help = hostBuiltinHelp(name);
        ASSERT_NE(help, nullptr) << name;
        EXPECT_TRUE(startsWithName(help->usage, name)) << name << ": \"" << help->usage << "\"";
        EXPECT_EQ(helpFor(name).substr(0, help->usage.size()), help->usage) << name;
    }
    for (const HostFunction& f : hostFunctions()) {
        EXPECT_TRUE(startsWithName(f.usage, f.name + "(")) << f.name << ": \"" << f.usage << "\"";
        // The function's forms; a command of the same name (Note and note) may come first.
        EXPECT_NE(helpFor(f.name).find(f.usage), std::string::npos) << f.name;
    }
    EXPECT_EQ(helpFor("mean"), "mean(wave [, x1, x2]): the average of the points nearest x1 to x2 (the whole wave "
                               "without them); NaN when one is NaN\r");
    EXPECT_EQ(run("help NoSuchThing"), kHostUnknownCommand);
    EXPECT_NE(message.find("help knows no NoSuchThing"), std::string::npos) << message;
}

TEST_F(Help, ACommandOfSettingsListsTheKeywordsItsRegistrationGives) {
    int asked = 0;
    hostRegisterBuiltin("Tune", [] { return 0; },
                        {"Tune keyword=value [, keyword=value]...", "settings",
                         [&asked] {
                             ++asked;
                             return std::vector<std::string>{"gain=g: 1 to 10", "mode=m"};
                         }});
    EXPECT_EQ(asked, 0) << "asked only when help shows them";
    EXPECT_EQ(helpFor("Tune"), "Tune keyword=value [, keyword=value]...: settings\r  gain=g: 1 to 10\r  mode=m\r");
    EXPECT_EQ(asked, 1);
    // The list of everything names each command in a line, without its keywords.
    std::string all = helpFor("");
    EXPECT_NE(all.find("  Tune keyword=value [, keyword=value]...: settings\r"), std::string::npos);
    EXPECT_EQ(all.find("gain=g"), std::string::npos);
    // A new registration without help keeps the help; a command registered elsewhere gets its own.
    hostRegisterBuiltin("Tune", [] { return 1; });
    EXPECT_NE(helpFor("Tune").find("gain=g"), std::string::npos);
    EXPECT_TRUE(hostSetBuiltinHelp("Tune", {"Tune now", "", {}}));
    EXPECT_EQ(helpFor("Tune"), "Tune now\r");
    EXPECT_FALSE(hostSetBuiltinHelp("NotACommand", {"x", "", {}}));
    // ModifyGraph's keywords come the same way.
    hostRegisterStandardBuiltins();
    EXPECT_NE(helpFor("ModifyGraph").find("\r  zero(axis)="), std::string::npos) << helpFor("ModifyGraph");
}

}  // namespace
