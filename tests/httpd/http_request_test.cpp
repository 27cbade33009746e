// What a handler reads from a request (variables, environment, headers) and how its reply buffer
// fills.
#include "httpd/http_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// `bufferSize` counts one place that a value cannot use, as for a C string's closing zero: size 4
// leaves room for three bytes. `expected` keeps two outcomes apart: `std::nullopt` means the data
// holds no such variable, while an empty string means it was found but is empty or had no room.
struct VariableCase {
    const char* data;
    const char* name;
    std::size_t bufferSize;
    std::optional<std::string> expected;
};

class GetVarTest : public ::testing::TestWithParam<VariableCase> {};

TEST_P(GetVarTest, FindsTheFirstNamedVariableDecodedAndCut) {
    const VariableCase& c = GetParam();
    EXPECT_EQ(httpd::getVar(c.data, c.name, c.bufferSize), c.expected) << c.data << " / " << c.name;
}

// Decoding comes before cutting, so the limit counts decoded bytes: `%41%42%43` with size 3 gives
// "AB", not a piece of an escape. Escapes that are not two hex digits stay as they were sent, a
// name without `=` counts as absent, and sizes 1 and 0 both give an empty value.
INSTANTIATE_TEST_SUITE_P(
    Variables, GetVarTest,
    ::testing::Values(VariableCase{"a=1&b=2", "b", 256, "2"}, VariableCase{"a=1&a=2", "a", 256, "1"},
                      VariableCase{"LOGIN=x", "login", 256, "x"},
                      // a longer name that starts with the asked one is another variable
                      VariableCase{"login_locale=de_DE&login=admin", "login", 256, "admin"},
                      VariableCase{"login_locale=de_DE", "login", 256, std::nullopt},
                      VariableCase{"xa=1", "a", 256, std::nullopt}, VariableCase{"a", "a", 256, std::nullopt},
                      VariableCase{"", "a", 256, std::nullopt}, VariableCase{"a=", "a", 256, ""},
                      VariableCase{"a=+%41%2b%e3%81%82", "a", 256, " A+\xe3\x81\x82"},
                      VariableCase{"a=%zz%4", "a", 256, "%zz%4"}, VariableCase{"a=abcdef", "a", 4, "abc"},
                      VariableCase{"a=%41%42%43", "a", 3, "AB"}, VariableCase{"a=abc", "a", 1, ""},
                      VariableCase{"a=abc", "a", 0, ""}));

TEST(HttpRequestTest, EnvironmentHoldsTheMethodTheQueryAndTlsOnlyWhenPresent) {
    const httpd::Request plain("GET", std::nullopt, false, {}, "");
    EXPECT_EQ(plain.getEnv("REQUEST_METHOD"), "GET");
    EXPECT_EQ(plain.getEnv("QUERY_STRING"), std::nullopt);
    EXPECT_EQ(plain.getEnv("HTTPS"), std::nullopt);
    EXPECT_EQ(plain.getEnv("PATH"), std::nullopt);

    // A request with an empty query is not the same as one without a query: the first gives "",
    // the second `std::nullopt` above.
    const httpd::Request secure("POST", std::string(""), true, {}, "a=1");
    EXPECT_EQ(secure.getEnv("QUERY_STRING"), "");
    EXPECT_EQ(secure.getEnv("HTTPS"), "on");
    EXPECT_EQ(secure.postData(), "a=1");
}

TEST(HttpRequestTest, HeadersAreFoundWithoutRegardToCaseFirstOneWins) {
    const httpd::Request request("GET", std::nullopt, false, {{"Cookie", "a=1"}, {"cookie", "b=2"}, {"X-Y", ""}}, "");
    EXPECT_EQ(request.getHeader("COOKIE"), "a=1");
    EXPECT_EQ(request.getHeader("x-y"), "");
    EXPECT_EQ(request.getHeader("Host"), std::nullopt);
}

// After the first write three bytes are free. "abcd" needs four, so it is refused and must leave
// those three untouched. "ab" then fits and leaves one, of which `write` uses "c" and reports 1.
// The reply therefore ends in "abc".
TEST(HttpRequestTest, ReplyIsCutAtTheBufferEndAndWholeWritesRefuseWhatDoesNotFit) {
    httpd::Request request("GET", std::nullopt, false, {}, "");
    const std::string almostAll(httpd::Request::kReplyBufferSize - 3, 'x');
    EXPECT_EQ(request.write(almostAll), almostAll.size());
    EXPECT_FALSE(request.writeWhole("abcd"));
    EXPECT_EQ(request.freeSpace(), 3u);
    EXPECT_TRUE(request.writeWhole("ab"));
    EXPECT_EQ(request.write("cdef"), 1u);
    EXPECT_EQ(request.reply().size(), httpd::Request::kReplyBufferSize);
    EXPECT_EQ(request.reply().substr(request.reply().size() - 3), "abc");
}

TEST(HttpRequestTest, ReplyStartsEmptyInTheRoomItIsGiven) {
    // The last argument hands over a used string as room for the reply. Neither its 70000 old
    // bytes nor its length may show: the reply starts empty and the free space is the full
    // `kReplyBufferSize`.
    httpd::Request request("GET", std::nullopt, false, {}, "", std::string(70000, 'o'));
    EXPECT_EQ(request.reply(), "");
    EXPECT_EQ(request.freeSpace(), httpd::Request::kReplyBufferSize);
    request.write("new");
    EXPECT_EQ(request.takeReply(), "new");
}

}  // namespace
