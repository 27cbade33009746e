// What a refused login costs on each way it can be refused, against a wrong password for a
// password-protected administrator: an unknown name, an account without rights, an account
// without a password, an empty password, a password holding a NUL. Each ratio should be near 1:
// a refusal that comes back sooner tells a guesser which names are protected administrators.
//
// Runs verifyLogin with the Windows account checks on a fresh machine of this process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/own_machine.h"
#include "bench/ratio_reporter.h"
#include "installer/web/gate/login_page.h"
#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "system/process_state.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

void addUser(const std::wstring& name, const std::wstring& password, bool admin) {
    std::wstring userName = name, typed = password;
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_password = typed.empty() ? nullptr : typed.data();
    info.usri1_priv = admin ? USER_PRIV_ADMIN : USER_PRIV_USER;
    if (NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr) != NERR_Success)
        throw std::runtime_error("NetUserAdd failed");
}

// A fresh machine with a protected administrator, a plain user and a passwordless administrator.
class LoginMachine : public OwnMachine {
public:
    LoginMachine() : OwnMachine("zolvane-login-bench") {
        addUser(L"keeper", L"Keep-Pass1", true);
        addUser(L"clerk", L"Clerk-Pass1", false);
        addUser(L"open", L"", true);
    }
};

void refusedLogin(benchmark::State& state, const std::string& login, const std::string& password) {
    static LoginMachine machine;
    const AccountCheck check = AccountCheck::windows();
    for (auto _ : state)
        if (verifyLogin(login, password, check)) state.SkipWithError("the login was accepted");
}

BENCHMARK_CAPTURE(refusedLogin, wrong_password, "keeper"s, "Wrong-Pass1"s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refusedLogin, unknown_name, "nobody"s, "Wrong-Pass1"s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refusedLogin, no_rights, "clerk"s, "Wrong-Pass1"s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refusedLogin, no_password_account, "open"s, "Wrong-Pass1"s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refusedLogin, empty_password, "keeper"s, ""s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refusedLogin, nul_password, "open"s, "\0"s)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<bench::RatioReporter::Ratio> ratios;
    for (const char* path : {"unknown_name", "no_rights", "no_password_account", "empty_password", "nul_password"})
        ratios.push_back({std::string("refusedLogin/") + path, "refusedLogin/wrong_password"});
    bench::RatioReporter reporter(ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
