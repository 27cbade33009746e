#include "installer/options/secret_handover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/options/command_line_options.h"
#include "tests/installer/options/options_test_support.h"

namespace {

class SecretHandoverTest : public OptionsFixture {
protected:
    void TearDown() override {
        unsetVariable(kHandedOverArgumentsVariable);
        OptionsFixture::TearDown();
    }

    static bool handoverVariableIsSet() {
        return GetEnvironmentVariableW(wstr(kHandedOverArgumentsVariable).c_str(), nullptr, 0) != 0 ||
               GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
};

TEST_F(SecretHandoverTest, NewRunSeesOnlyMaskedWordsAndGetsTheRealOnesBackOnce) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"--service-mode", "--proxy-password", "Sx/1 two"},
        {"--proxy-password=Sx;2", "--source", "u:Sx:3@host/", "--set-option", "admin_pwd=Sx4"},
        {"--source", "--proxy-password", "Sx5", "--", "--proxy-password", "Sx6"},
    };
    for (const std::vector<std::string>& words : commandLines) {
        const std::vector<std::string> arguments = run(words);
        const SecretHandover handover = handOverSecrets(arguments);
        EXPECT_EQ(handover.arguments, maskPasswordArguments(arguments));
        for (const std::string& word : handover.arguments)
            EXPECT_EQ(word.find("Sx"), std::string::npos) << word << " on the new run's command line";
        EXPECT_EQ(handover.variableValue.find("Sx"), std::string::npos) << "not even the variable shows it in clear";

        setVariable(kHandedOverArgumentsVariable, handover.variableValue);
        EXPECT_EQ(takeHandedOverArguments(handover.arguments), arguments);
        EXPECT_FALSE(handoverVariableIsSet()) << "the programs the new run starts would inherit it";
        EXPECT_EQ(takeHandedOverArguments(handover.arguments), handover.arguments) << "read once";
    }
}

TEST_F(SecretHandoverTest, NothingToHandOverLeavesTheArgumentsAndNoVariable) {
    const std::vector<std::string> arguments = run({"--service-mode", "--target", "C:\\x"});
    const SecretHandover handover = handOverSecrets(arguments);
    EXPECT_EQ(handover.arguments, arguments);
    EXPECT_EQ(handover.variableValue, "");
    EXPECT_EQ(takeHandedOverArguments(arguments), arguments);
}

TEST_F(SecretHandoverTest, VariableThatDoesNotFitTheCommandLineIsIgnoredAndRemoved) {
    const SecretHandover handover = handOverSecrets(run({"--proxy-password", "pw"}));
    const std::vector<std::vector<std::string>> others = {
        run({"--proxy-user", "*"}),           // the word there is not what the password shows as
        run({}),                              // no such argument
        run({"--proxy-password", "*", "x"}),  // fits: words after the handed-over ones do not matter
    };
    const std::vector<bool> fits = {false, false, true};
    for (std::size_t i = 0; i < others.size(); ++i) {
        setVariable(kHandedOverArgumentsVariable, handover.variableValue);
        const std::vector<std::string> taken = takeHandedOverArguments(others[i]);
        EXPECT_EQ(taken != others[i], fits[i]) << i;
        EXPECT_FALSE(handoverVariableIsSet());
    }
    for (const char* broken : {"x", "1:7", "1:zz", "9:7077", ";", "1:7077;"}) {
        setVariable(kHandedOverArgumentsVariable, broken);
        EXPECT_EQ(takeHandedOverArguments(run({"--proxy-password", "*"})), run({"--proxy-password", "*"})) << broken;
    }
}

}  // namespace
