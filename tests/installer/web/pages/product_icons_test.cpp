// The files every page needs and the product icons, fetched as a browser without a session does
// from the page server on loopback, with the web mode's command loop behind it on the sample.
#include "installer/web/pages/product_icons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "installer/web/pages/page_server.h"
#include "installer/web/loop/web_mode.h"
#include "installer/web/pages/webui_files.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"
#include "tests/installer/web/command_loop_thread.h"
#include "tests/support/files.h"
#include "tests/support/http_client.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"

using testsupport::HttpReply;
using testsupport::HttpTarget;

namespace {

using namespace std::chrono_literals;

// The width and height a PNG or GIF declares.
std::pair<int, int> pictureSize(const std::string& bytes) {
    // The step through unsigned char matters: a byte of 0x80 or more could otherwise turn
    // negative, and its sign bits would spoil the combined number. A file that is too short makes
    // at() throw, which fails the test.
    auto byte = [&](std::size_t at) { return static_cast<int>(static_cast<unsigned char>(bytes.at(at))); };
    // In a PNG the 8-byte signature is followed by the length and type of the header chunk, 4
    // bytes each, so the width starts at byte 16 and the height at byte 20. Both are big-endian:
    // 0, 0, 0, 124 gives 124.
    if (bytes.rfind("\x89PNG", 0) == 0)
        return {byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19),
                byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23)};
    // A GIF has its size right after the 6-byte signature, as two little-endian 16-bit numbers: 9,
    // 0 gives 9.
    if (bytes.rfind("GIF89a", 0) == 0 || bytes.rfind("GIF87a", 0) == 0)
        return {byte(6) | byte(7) << 8, byte(8) | byte(9) << 8};
    // No table row with a width expects 0 by 0, so data that is neither PNG nor GIF fails the
    // comparison.
    return {0, 0};
}

// One file the server must deliver. A width of 0 means that no picture size is checked, which is
// how the style sheet and the scripts are listed.
struct StaticFile {
    const char* path;
    const char* type;
    int width = 0;  // pictures only
    int height = 0;
};

// The sizes are those the picture files declare in their own headers, so replacing a picture with
// one of another size means changing its row here.
const StaticFile kStaticFiles[] = {
    {"/images/collapse.gif", "image/gif", 9, 9},
    {"/images/dropdown-arrow-active.gif", "image/gif", 8, 6},
    {"/images/dropdown-arrow.gif", "image/gif", 8, 6},
    {"/images/expand.gif", "image/gif", 9, 9},
    {"/images/indicator.gif", "image/gif", 16, 16},
    {"/images/arr_collapse.png", "image/png", 19, 19},
    {"/images/arr_expand.png", "image/png", 19, 19},
    {"/images/att_small.png", "image/png", 16, 16},
    {"/images/company_logo.png", "image/png", 124, 62},
    {"/images/error.png", "image/png", 16, 16},
    {"/images/header_add_remove_components_bg.png", "image/png", 62, 62},
    {"/images/header_install_upgrade_product_bg.png", "image/png", 62, 62},
    {"/images/header_login_bg.png", "image/png", 134, 139},
    {"/images/header_main_bg.png", "image/png", 62, 62},
    {"/images/header_repair_products_bg.png", "image/png", 62, 62},
    {"/images/header_uninstall_patch_bg.png", "image/png", 62, 62},
    {"/images/header_uninstall_product_bg.png", "image/png", 62, 62},
    {"/images/header_update_components_bg.png", "image/png", 62, 62},
    {"/images/icon_add_remove_components_bg.png", "image/png", 32, 32},
    {"/images/icon_add_remove_components_disabled_bg.png", "image/png", 32, 32},
    {"/images/icon_arrow.png", "image/png", 16, 16},
    {"/images/icon_arrow_disabled_bg.png", "image/png", 16, 16},
    {"/images/icon_default_bg.png", "image/png", 32, 32},
    {"/images/icon_default_product.png", "image/png", 32, 32},
    {"/images/icon_default_product_disabled.png", "image/png", 32, 32},
    {"/images/icon_install_upgrade_product_bg.png", "image/png", 32, 32},
    {"/images/icon_installed_bg.png", "image/png", 16, 16},
    {"/images/icon_not_installed_bg.png", "image/png", 16, 16},
    {"/images/icon_partly_installed_bg.png", "image/png", 16, 16},
    {"/images/icon_tkwa.png", "image/png", 32, 32},
    {"/images/icon_tkwe.png", "image/png", 32, 32},
    {"/images/icon_repair_product_bg.png", "image/png", 32, 32},
    {"/images/icon_uninstall_patch_bg.png", "image/png", 32, 32},
    {"/images/icon_uninstall_product_bg.png", "image/png", 32, 32},
    {"/images/icon_update_components_bg.png", "image/png", 32, 32},
    {"/images/icon_updates_available_bg.png", "image/png", 16, 16},
    {"/images/installed.png", "image/png", 16, 16},
    {"/images/mixed.png", "image/png", 16, 16},
    {"/images/not-installed.png", "image/png", 16, 16},
    {"/images/ok.png", "image/png", 16, 16},
    {"/css/style.css", "text/css"},
    {"/js/gui.js", "text/javascript"},
    {"/js/prototype.js", "text/javascript"},
    {"/images/gauge/begin-empty.gif", "image/gif", 4, 16},
    {"/images/gauge/begin-filled.gif", "image/gif", 4, 16},
    {"/images/gauge/empty.gif", "image/gif", 8, 16},
    {"/images/gauge/fill.gif", "image/gif", 8, 16},
    {"/images/gauge/end-empty.gif", "image/gif", 4, 16},
    {"/images/gauge/end-filled.gif", "image/gif", 4, 16},
};

// Runs the real page server and the real command loop together. The loop has a thread of its own,
// while the page server works only when the test thread polls it, which get() does.
class ProductIconsTest : public InstallerRunFixture {
protected:
    // The update source the command loop reads; made once the machine is.
    virtual std::string source() { return kSampleSource.string() + "/"; }

    // The base class goes first because an overridden source() builds its files below the
    // fixture's root_ directory. The command loop is running before the page server and its
    // backend are created.
    void SetUp() override {
        InstallerRunFixture::SetUp();
        auto loop = std::make_unique<WebCommandLoop>(Options({"vondrelis_installer", "--source", source()}),
                                                     TransportTiming{1800, 20ms});
        // The steps are added while the loop is still held here; the next line hands its ownership
        // to the thread object.
        addWebModeSteps(*loop);
        loop_ = std::make_unique<CommandLoopThread>(std::move(loop));
        PageServerSettings settings;
        settings.serverArguments = pageServerArguments(0, "", "127.0.0.1");
        settings.secret = kSecret;
        backend_ = std::make_unique<TransportBackend>();
        server_ = std::make_unique<PageServer>(settings, *backend_);
        // The port is asked of the running server rather than fixed in the test.
        target_ = HttpTarget{"127.0.0.1", server_->port(), false};
    }

    // The command loop ends first, then the page server, and only then the backend, because the
    // server was built on a reference to it. The base class comes last, the reverse of SetUp().
    void TearDown() override {
        loop_.reset();
        server_.reset();
        backend_.reset();
        InstallerRunFixture::TearDown();
    }

    // Opening "/?secret=" with this value gives a test the session cookie that it sends with later
    // requests.
    static constexpr const char* kSecret = "abcdefghijklmnopqrst";

    // A GET (without a cookie unless one is among the headers), while this thread polls the server.
    HttpReply get(const std::string& path, const std::vector<std::string>& headers = {}) {
        // The exchange blocks until the reply is there, and the reply comes only while the server
        // is polled, so the client needs another thread. Capturing by reference works because this
        // function does not return before the exchange has ended.
        auto reply = std::async(std::launch::async, [&] {
            return testsupport::exchange(target_, testsupport::requestText("GET", path, headers));
        });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // A wait of 0ms only asks whether the reply is ready, so the time is spent in poll()
        // instead.
        while (reply.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
            server_->poll(10);
        return reply.get();
    }

    // The expected bytes of a file the web interface carries. The names start with "static/",
    // which the addresses in requests do not have. An unknown name gives an empty string.
    static std::string file(const char* name) { return std::string(webUiFile(name).value_or("")); }

    std::unique_ptr<CommandLoopThread> loop_;
    // Declared before server_, so that it is destroyed after it even when TearDown() does not get
    // to run: members go in reverse order.
    std::unique_ptr<TransportBackend> backend_;
    std::unique_ptr<PageServer> server_;
    HttpTarget target_;
};

TEST_F(ProductIconsTest, EveryStaticFileAnswersWithoutACookieWithItsTypeLengthAndSize) {
    for (const StaticFile& expected : kStaticFiles) {
        const HttpReply reply = get(expected.path);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK") << expected.path;
        EXPECT_EQ(reply.header("Content-Type").value_or(""), expected.type) << expected.path;
        // The announced length is compared with the bytes that really arrived.
        EXPECT_EQ(reply.header("Content-Length").value_or(""), std::to_string(reply.body.size())) << expected.path;
        EXPECT_FALSE(reply.body.empty()) << expected.path;
        if (expected.width) {
            EXPECT_EQ(pictureSize(reply.body), std::make_pair(expected.width, expected.height)) << expected.path;
        }
    }
}

TEST_F(ProductIconsTest, ScriptLibraryIsTheSystemPackagesFileByteForByte) {
    const std::filesystem::path installed = "/usr/share/javascript/prototype/prototype.js";
    // Without the package the comparison below would fail for a reason that is hard to see, so its
    // absence is reported first, with the way to install it.
    ASSERT_TRUE(std::filesystem::exists(installed)) << "scripts/install-deps.sh installs libjs-prototype";
    EXPECT_EQ(get("/js/prototype.js").body, testsupport::readFile(installed));
}

TEST_F(ProductIconsTest, IconWithoutProductOrWithoutItsIconIsTheDefaultOfItsVariant) {
    const std::string enabled = file("static/images/icon_default_product.png");
    const std::string disabled = file("static/images/icon_default_product_disabled.png");
    // If the two pictures were equal, or both missing and therefore empty, the cases below could
    // not tell one variant from the other.
    ASSERT_NE(enabled, disabled);
    const struct {
        const char* path;
        // A reference to one of the two strings above, which live longer than the table.
        const std::string& icon;
    } cases[] = {
        {"/get_enabled_product_icon", enabled},
        {"/get_disabled_product_icon?prod_id=", disabled},
        {"/get_enabled_product_icon?prod_id=panel", enabled},  // without a session, whatever its own
        {"/get_disabled_product_icon?prod_id=panel", disabled},
        {"/get_enabled_product_icon?prod_id=no-such-product", enabled},
    };
    for (const auto& c : cases) {
        const HttpReply reply = get(c.path);
        EXPECT_EQ(reply.header("Content-Type").value_or(""), "image/png") << c.path;
        // A plain true or false check keeps the picture's binary data out of the failure message.
        EXPECT_TRUE(reply.body == c.icon) << c.path;
    }
}

// A copy of the sample whose products name their icons in each of the ways a description may,
// read from its directory or over HTTP.
class OwnProductIconsTest : public ProductIconsTest, public ::testing::WithParamInterface<bool> {
protected:
    // Called from the base class's SetUp(), before the command loop starts, so all edits are in
    // place when the loop first reads the source. The copy lies one level below the served
    // directory, which lets files beside the source be served as well.
    std::string source() override {
        // Requests to the test server on loopback must go straight to it and not through a proxy
        // set in the environment.
        testservers::clearProxyEnvironment();
        const std::filesystem::path served = root_ / "served";
        std::filesystem::create_directories(served);
        const std::filesystem::path copy = testsupport::copySampleWithEdits(kSampleSource, served / "source", {});
        server_ = std::make_unique<testservers::HttpTestServer>(served, root_ / "http");
        setIcons(copy / "quorl/product.inf3", "icons/on.png", "../outside.png");
        // The absolute address leads to the test server even when the source is read from a
        // directory. Nothing writes missing.png, so that icon has to fall back to the default.
        setIcons(copy / "lumenforge/product.inf3", server_->url() + "absolute.png", "missing.png");
        testsupport::writeFile(copy / "quorl/icons/on.png", "quorl on");
        testsupport::writeFile(served / "outside.png", "outside");
        testsupport::writeFile(served / "absolute.png", "absolute");
        // Both forms end in a slash and name the same copy, so the two variants read identical
        // descriptions.
        return GetParam() ? server_->url() + "source/" : copy.string() + "/";
    }

    // The description `file` with the icon addresses `active` and `disabled` in place of its own.
    static void setIcons(const std::filesystem::path& file, const std::string& active, const std::string& disabled) {
        // Removes the icons the sample already names, together with the white space before them,
        // so that the inserted ones are the only ones.
        std::string text =
            std::regex_replace(testsupport::readFile(file), std::regex("\\s*<(active|disabled)_icon [^>]*/>"), "");
        const std::string keys = "</keypackages>";
        // The new elements go right behind the closing tag of the key packages, so the description
        // must contain that tag.
        text.insert(text.find(keys) + keys.size(),
                    "\n  <active_icon src=\"" + active + "\"/>\n  <disabled_icon src=\"" + disabled + "\"/>");
        testsupport::writeFile(file, text);
    }

    // Hides the base class's member of the same name: in this class server_ is the file server,
    // while get() and TearDown() of the base still use the page server. It is destroyed after
    // TearDown(), so it outlives the command loop that reads from it.
    std::unique_ptr<testservers::HttpTestServer> server_;
};

// The parameter decides where the source is read from; the generated test names end in Directory
// for false and Http for true.
INSTANTIATE_TEST_SUITE_P(Sources, OwnProductIconsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Http" : "Directory"; });

// A relative address names a file beside the product description: never a host, never a file
// outside the source; a file the source lacks gives the default, not the server's error page.
TEST_P(OwnProductIconsTest, RelativeIconsAreTheSourcesFilesBesideTheDescription) {
    // Icons of the products themselves are given only to a logged-in browser, so the test logs in
    // first and sends the cookie with each request.
    const std::optional<std::string> session = testsupport::sessionCookieOf(get(std::string("/?secret=") + kSecret));
    ASSERT_TRUE(session);
    get("/summary.html", {"Cookie: sessionID=" + *session});  // reads the catalogue
    const std::string disabled = file("static/images/icon_default_product_disabled.png");
    // The id in a request is not the directory name: "panel" is the product described in the quorl
    // directory.
    const struct {
        const char* path;
        std::string icon;
    } cases[] = {
        {"/get_enabled_product_icon?prod_id=panel", "quorl on"},
        {"/get_disabled_product_icon?prod_id=panel", disabled},
        {"/get_enabled_product_icon?prod_id=lumenforge", "absolute"},
        {"/get_disabled_product_icon?prod_id=lumenforge", disabled},
    };
    for (const auto& c : cases) {
        const HttpReply reply = get(c.path, {"Cookie: sessionID=" + *session});
        EXPECT_EQ(reply.header("Content-Type").value_or(""), "image/png") << c.path;
        EXPECT_TRUE(reply.body == c.icon) << c.path;
    }
    EXPECT_EQ(server_->requestCount("/outside.png"), 0);
    // Asked for by a single case, so it is fetched exactly once, in the directory variant too
    // because its address is absolute.
    EXPECT_EQ(server_->requestCount("/absolute.png"), 1);
}

TEST_F(ProductIconsTest, ProductIdWithLineBreaksOrEscapesWritesOneLineToTheLog) {
    setLogThreshold(LogOutput::capture, 3);
    // Only a logged-in browser's icon request reaches the command loop, whose answer is logged.
    const std::optional<std::string> session = testsupport::sessionCookieOf(get(std::string("/?secret=") + kSecret));
    ASSERT_TRUE(session);
    LogCapture capture;
    // Decoded, the id holds a carriage return, a line feed and an escape byte, with text between
    // them that looks like the start of a log entry.
    const HttpReply reply = get("/get_enabled_product_icon?prod_id=x%0D%0A[2026-01-01%2000:00:00]%20forged%1B[2J",
                                {"Cookie: sessionID=" + *session});
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "image/png");
    const std::string log = capture.readFromStart();
    // The control bytes must appear as visible text, a backslash followed by r, n or x1b, which
    // keeps the whole id on one line.
    EXPECT_NE(log.find("x\\r\\n[2026-01-01 00:00:00] forged\\x1b[2J"), std::string::npos) << log;
    // A real line feed before the date would make the rest of the id look like an entry of its
    // own.
    EXPECT_EQ(log.find("\n[2026-01-01"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

// The command loop's place: it counts the icon requests that reach it and answers every request
// with the summary page.
class CountingBackend : public PageBackend {
public:
    std::string request(const std::string& text) override {
        // Only icon requests are counted, so those caused by logging in or by showing a page do
        // not disturb the number.
        if (text.find("get_product_icon") != std::string::npos) ++iconRequests;
        return "<?xml version=\"1.0\"?><zolvane status=\"ok\"><page id=\"summary\"/></zolvane>";
    }
    // Atomic, so the count may be raised on another thread than the one that reads it.
    std::atomic<int> iconRequests{0};
};

// The page server again, but with the counting backend in place of the command loop, so a test can
// tell whether a request was passed on or answered by the page server alone.
class ProductIconRequestTest : public InstallerRunFixture {
protected:
    static constexpr const char* kSecret = "abcdefghijklmnopqrst";

    void SetUp() override {
        InstallerRunFixture::SetUp();
        PageServerSettings settings;
        settings.serverArguments = pageServerArguments(0, "", "127.0.0.1");
        settings.secret = kSecret;
        server_ = std::make_unique<PageServer>(settings, backend_);
    }

    HttpReply get(const std::string& path, const std::vector<std::string>& headers = {}) {
        const HttpTarget target{"127.0.0.1", server_->port(), false};
        // As in the fixture above, the client runs on its own thread while this one polls the
        // server.
        auto reply = std::async(std::launch::async, [&] {
            return testsupport::exchange(target, testsupport::requestText("GET", path, headers));
        });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (reply.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
            server_->poll(10);
        return reply.get();
    }

    // The server keeps using this object, so it is declared first and thereby destroyed last.
    CountingBackend backend_;
    std::unique_ptr<PageServer> server_;
};

// Every request the command loop takes starts its inactivity limit again: a stranger's may not.
TEST_F(ProductIconRequestTest, OnlyALoggedInBrowsersIconRequestReachesTheCommandLoop) {
    const std::string icon = "/get_enabled_product_icon?prod_id=panel";
    const std::string defaultIcon(webUiFile("static/images/icon_default_product.png").value_or(""));
    // Three browsers without a session: one sends no cookie, one a session id that was never given
    // out, and one a cookie that is not even a name and value.
    for (const std::vector<std::string>& headers : std::vector<std::vector<std::string>>{
             {}, {"Cookie: sessionID=abcdefghijklmnopqrstuvwx"}, {"Cookie: garbage"}}) {
        const HttpReply reply = get(icon, headers);
        EXPECT_TRUE(reply.body == defaultIcon) << headers.size();
    }
    // Checked before the login, so it covers the three requests above and nothing else.
    EXPECT_EQ(backend_.iconRequests, 0);

    const std::optional<std::string> session = testsupport::sessionCookieOf(get(std::string("/?secret=") + kSecret));
    ASSERT_TRUE(session);
    get(icon, {"Cookie: sessionID=" + *session});
    // Exactly one: the count was 0 before, and the same address now reaches the backend because of
    // the cookie. The picture is not compared, as this backend's answer contains none.
    EXPECT_EQ(backend_.iconRequests, 1);
}

TEST(DecodeBase64Test, LineBreaksAndBlanksAreSkippedAndPaddingEndsTheData) {
    // 58 bytes become 80 base64 characters, more than the 76 of a MIME line, so the encoded text
    // needs a line break. The assertion below makes sure there is one to skip.
    std::vector<unsigned char> bytes(58);
    // The cast keeps the low eight bits, so the values wrap round: byte 19 is 133 and byte 57 is
    // 399 - 256 = 143. Bytes above 127 are therefore covered as well.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    const std::string text = encodeBase64(bytes);
    ASSERT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(decodeBase64(text), bytes);
    // One = leaves two bytes of the last group and two leave one. In "TWFu=TWFu" the padding ends
    // the data, so the second group is ignored and "Man" comes out once. Empty text gives no
    // bytes.
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {{"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"}, {"T W\nF u", "Man"}, {"TWFu=TWFu", "Man"}, {"", ""}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> decoded = decodeBase64(c.text);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes) << c.text;
    }
}

}  // namespace
