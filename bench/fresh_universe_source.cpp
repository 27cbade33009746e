// Writes a generated universe (seed 20150804, a tenth of it asked for) as a fresh machine sees it,
// nothing installed, so that the whole program and the reference SAT solver can be timed on the
// same problem from outside: DIR/source is an update source whose one release has a component per
// requested package and every other package in its thirdparty section, DIR/problem.t the
// testcase of the same request for testsolv. The installer then runs as an administrator runs it:
//   ZOLVANE_MACHINE_ROOT=... vondrelis_installer --source DIR/source/ --select-product-id big
//       --select-release-id big-1 --install-everything --show-packages
// Usage: fresh_universe_source PACKAGES DIR. Exit code 2 for wrong arguments.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/resolver_problem.h"
#include "tests/support/resolver/solver_run.h"
#include "tests/support/resolver/universe_generator.h"

namespace fs = std::filesystem;
using namespace resolver_bench;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::string packageElement(const GenPackage& package) {
    std::string text = "<package name=\"" + package.name + "\" file=\"\" version=\"" + package.version +
                       "\" release=\"\" arch=\"" + package.arch + "\">";
    auto add = [&](const char* tag, const std::vector<std::string>& entries) {
        for (const std::string& entry : entries)
            text += std::string("<") + tag + ">" + xmlEscaped(entry) + "</" + tag + ">";
    };
    add("requires", package.requirements);
    add("provides", package.provides);
    add("conflicts", package.conflicts);
    add("obsoletes", package.obsoletes);
    return text + "</package>";
}

// The problem on a machine where nothing is installed: the packages the generator installed
// are offered by the update source like every other.
Problem onFreshMachine(Problem problem) {
    for (GenPackage& package : problem.packages) package.installed = false;
    return problem;
}

void writeSource(const fs::path& root, const Problem& problem) {
    writeFile(root / "products.inf3",
              "<vendors><vendor><products><product id=\"big\" name=\"Big\" reference=\"big/product.inf3\"/>"
              "</products></vendor></vendors>");
    writeFile(root / "big/product.inf3",
              "<product id=\"big\"><release id=\"big-1\" name=\"Big 1\" version=\"1.0\" upgrade_allowed_from=\"1.0\" "
              "tags=\"stable\"><build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"6.3\" "
              "os_arch=\"x86_64\" config=\"1/build.inf3\"/></release></product>");
    std::string build =
        "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"6.3\" os_arch=\"x86_64\" "
        "environment=\"\" build_dir=\"dist\"><product id=\"big\"><release id=\"big-1\" version=\"1.0\"/></product>";
    std::vector<bool> requested(problem.packages.size());
    for (std::size_t index : problem.start) {
        requested[index] = true;
        const GenPackage& package = problem.packages[index];
        build += "<component name=\"c-" + package.name + "\" description=\"" + package.name +
                 "\"><keypackages><keypackage name=\"" + package.name + "\"/></keypackages>" + packageElement(package) +
                 "</component>";
    }
    build += "<thirdparty thirdparty_dir=\"thirdparty\">";
    for (std::size_t index = 0; index < problem.packages.size(); ++index)
        if (!requested[index]) build += packageElement(problem.packages[index]);
    writeFile(root / "big/1/build.inf3", build + "</thirdparty></build>");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fresh_universe_source PACKAGES DIR\n";
        return 2;
    }
    const Problem problem = onFreshMachine(problemOf("universe", std::atol(argv[1]), 0));
    const fs::path directory = argv[2];
    writeSource(directory / "source", problem);
    writeFile(directory / "problem.t", solvTestcase(problem));
    std::cout << "packages " << problem.packages.size() << " requested " << problem.start.size() << "\n";
    return 0;
}
