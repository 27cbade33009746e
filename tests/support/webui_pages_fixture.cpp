// zolvane-webui-fixture: the page server with the pages on a loopback port, in front of a command
// loop that answers each command from a prepared file, so that a browser test can drive a page
// through answers the update source cannot easily produce (hostile texts, a locked source,
// refused values, large trees).
//   zolvane-webui-fixture DIR
// DIR/<command>.xml is the whole answer to <command> (root `zolvane` with its attributes and
// payload); a command without a file is the frame's own. Every request text is appended to
// DIR/requests.log, one per line. The browser's session is the one ZO_WEB_UI_SESSION_ID names.
// The port, of the system's choice, is written to DIR/port once the server listens. Runs until
// killed.
//   zolvane-webui-fixture --static DIR
// The reference of the load benchmark instead: a bare Beast/Asio server that sends the files of
// DIR by their URL path, nothing else.
#include <tinyxml.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "installer/app/wiring.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/web/pages/browser_pages.h"
#include "installer/web/pages/page_server.h"
#include "installer/web/loop/web_command_loop.h"
#include "messages/messages.h"
#include "system/environment.h"
#include "system/log.h"
#include "system/tinybind.h"

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void answerFromFile(WebCommandContext& context, const fs::path& file) {
    TiXmlDocument document;
    tinybind::parseText(document, fileText(file));
    TiXmlElement& root = context.protocol.getRoot();
    for (const TiXmlAttribute* attribute = document.RootElement()->FirstAttribute(); attribute;
         attribute = attribute->Next())
        root.SetAttribute(attribute->Name(), attribute->Value());
    for (const TiXmlNode* child = document.RootElement()->FirstChild(); child; child = child->NextSibling())
        root.InsertEndChild(*child);
}

void writePort(const fs::path& directory, unsigned short port) {
    std::ofstream(directory / "port.part") << port << "\n";
    fs::rename(directory / "port.part", directory / "port");
}

int serveStatic(const fs::path& directory) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    writePort(directory, acceptor.local_endpoint().port());
    for (;;) {
        asio::ip::tcp::socket socket(io);
        acceptor.accept(socket);
        try {
            boost::beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(socket, buffer, request);
            std::string path(request.target());
            path = path.substr(0, path.find('?'));
            const fs::path file = directory / path.substr(1);
            const bool found = path.find("..") == std::string::npos && fs::is_regular_file(file);
            http::response<http::string_body> reply(found ? http::status::ok : http::status::not_found, 11);
            reply.set(http::field::content_type,
                      file.extension() == ".js" ? "text/javascript" : file.extension() == ".css" ? "text/css" : "text/html");
            reply.body() = found ? fileText(file) : "";
            reply.keep_alive(false);
            reply.prepare_payload();
            http::write(socket, reply);
            socket.shutdown(asio::ip::tcp::socket::shutdown_send);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--static") return serveStatic(argv[2]);
    if (argc != 2) {
        std::cerr << "usage: zolvane-webui-fixture [--static] DIR\n";
        return 2;
    }
    const fs::path directory = argv[1];
    installProcessHooks();
    saveCommandLine(std::vector<std::string>());
    setLogThreshold(LogOutput::console, -1);
    Messages::setLocale("en_US");
    WebCommandLoop loop{Options()};
    loop.setInterception([directory](WebCommandContext& context, const std::string& name) {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        context.request.get()->Accept(&printer);
        std::ofstream(directory / "requests.log", std::ios::app) << printer.Str() << "\n";
        const fs::path file = directory / (name + ".xml");
        if (name.find_first_of("/\\.") != std::string::npos || !fs::exists(file)) return false;
        answerFromFile(context, file);
        return true;
    });
    std::thread server([&directory] {
        TransportBackend backend;
        PageServerSettings settings;
        settings.serverArguments = pageServerArguments(0, "", "127.0.0.1");
        settings.presetSessionId = getEnv("ZO_WEB_UI_SESSION_ID");
        PageServer pages(settings, backend);
        registerBrowserPages(pages);
        // The page script library, when the program does not carry it yet.
        const std::string prototype = fileText("/usr/share/javascript/prototype/prototype.js");
        pages.registerPage("/js/prototype.js", [prototype](PageCall& call, RequestGate&) {
            sendStaticFile(call.request, "text/javascript", prototype);
        });
        writePort(directory, pages.port());
        for (;;) pages.poll(1000);
    });
    loop.run();
    server.detach();
    return 0;
}
