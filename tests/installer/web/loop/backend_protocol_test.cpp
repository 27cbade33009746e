// The envelope of the web answers: the status a new answer starts with, warnings that wait for
// an answer able to carry them, and the base64 payload.
#include "installer/web/loop/backend_protocol.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>
#include <vector>

#include "installer/report/xml_output.h"
#include "system/error.h"
#include "tests/installer/installer_fixture.h"

namespace {

class BackendProtocolTest : public InstallerFixture {
protected:
    std::string answerText() { return printXml(protocol_.getAnswer(), XmlLayout::compact); }

    BackendProtocol protocol_;
};

TEST_F(BackendProtocolTest, WarningsWaitForAnAnswerThatCanCarryThem) {
    protocol_.newAnswer();
    protocol_.addWarning("first");
    protocol_.sendError("broken\n", "internal");
    EXPECT_EQ(answerText().find("<warning>"), std::string::npos);

    protocol_.newAnswer();
    protocol_.sendPage("releases");
    EXPECT_EQ(answerText().find("<warning>"), std::string::npos);
    protocol_.newAnswer();
    protocol_.sendLog("log text");
    EXPECT_EQ(answerText().find("<warning>"), std::string::npos);

    protocol_.newAnswer();
    protocol_.addWarning("second");
    const std::string delivered = answerText();
    EXPECT_NE(delivered.find("status=\"warning\""), std::string::npos) << delivered;
    EXPECT_NE(delivered.find("<warning>first</warning><warning>second</warning>"), std::string::npos) << delivered;

    protocol_.newAnswer();
    EXPECT_EQ(answerText().find("<warning>"), std::string::npos);  // delivered once
}

TEST_F(BackendProtocolTest, AWarningQueuedBeforeAnyAnswerGoesWithTheFirst) {
    protocol_.queueWarning("from the first cycle");
    protocol_.newAnswer();
    const std::string delivered = answerText();
    EXPECT_NE(delivered.find("status=\"warning\""), std::string::npos) << delivered;
    EXPECT_NE(delivered.find("<warning>from the first cycle</warning>"), std::string::npos) << delivered;
}

TEST_F(BackendProtocolTest, ErrorAndBadPageSetTheStatusAndKeepWhatTheAnswerHolds) {
    protocol_.newAnswer();
    protocol_.sendError("it failed\n", "user");
    EXPECT_EQ(answerText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><zolvane status=\"error\" "
              "error_message=\"it failed&#x0A;\" error_class=\"user\" />");
    protocol_.newAnswer();
    protocol_.sendBadPage("components");
    EXPECT_EQ(answerText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><zolvane status=\"bad_page\"><page "
              "id=\"components\" /></zolvane>");
}

TEST_F(BackendProtocolTest, MisuseIsAnInternalError) {
    EXPECT_THROW(protocol_.getAnswer(), error);
    EXPECT_THROW(protocol_.addWarning("no answer yet"), error);
    protocol_.newAnswer();
    EXPECT_THROW(protocol_.sendData({}), error);
}

TEST(EncodeBase64Test, LinesOf76CharactersEndWithCrLf) {
    const struct {
        std::size_t bytes;
        std::string expected;
    } cases[] = {
        {0, ""},
        {1, "AA=="},
        {2, "AAA="},
        {3, "AAAA"},
        {57, std::string(76, 'A') + "\r\n"},
        {58, std::string(76, 'A') + "\r\nAA=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeBase64(std::vector<unsigned char>(c.bytes, 0)), c.expected) << c.bytes << " bytes";
    EXPECT_EQ(encodeBase64({'M', 'a', 'n', 0xFB, 0xFF}), "TWFu+/8=");
}

}  // namespace
