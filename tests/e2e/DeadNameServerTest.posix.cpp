// A stop while the system's name server never answers, as on a dead or captive network: in a mount namespace of the
// test's own, resolv.conf names a UDP socket of the test that reads and never replies, and gives each query 20 s. A
// run that waited for the lookup would end after those 20 s; one that ends before 10 s has not waited.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "core/Clock.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/Shell.h"
#include "tests/support/NameServer.h"
#include "tests/support/TestData.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"

namespace Tarn::Testing {
namespace {

using namespace StandIn;

constexpr auto kBound = std::chrono::seconds(10);
constexpr const char* kChannel = "http://cdn.test:8080";

// resolv.conf takes no port, so the server listens on port 53 of an address of the loopback range of its own.
class DeadNameServer {
public:
    DeadNameServer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        std::mt19937 pick(std::random_device{}());
        for (int attempt = 0; attempt < 100 && address_.empty(); ++attempt) {
            sockaddr_in local{.sin_family = AF_INET, .sin_port = htons(53)};
            local.sin_addr.s_addr = htonl(0x7f400000u | (pick() & 0x3ffffe) | 1);
            if (bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
                char text[INET_ADDRSTRLEN];
                address_ = inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
            }
        }
        if (address_.empty())
            throw std::runtime_error("No address for the name server: " + std::string(strerror(errno)));
    }
    DeadNameServer(const DeadNameServer&) = delete;
    DeadNameServer& operator=(const DeadNameServer&) = delete;
    ~DeadNameServer() { close(socket_); }

    std::string ResolvConf() const { return "nameserver " + address_ + "\noptions timeout:20 attempts:1\n"; }

    // Whether a query has come; it stays unread, and so unanswered.
    bool Asked() const {
        pollfd readable{socket_, POLLIN, 0};
        return poll(&readable, 1, 0) == 1;
    }

    // Refuses the queries that have come, which ends the lookups that wait for them.
    void RefuseAll() const {
        char message[512];
        sockaddr_storage client;
        socklen_t size = sizeof client;
        for (ssize_t length; (length = recvfrom(socket_, message, sizeof message, MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&client), &size)) > 12;
             size = sizeof client) {
            message[2] = '\x81';
            message[3] = 5;
            sendto(socket_, message, length, 0, reinterpret_cast<const sockaddr*>(&client), size);
        }
    }

private:
    const int socket_;
    std::string address_;
};

// Each run waits until the lookup is under way: a time-out ends it, or a SIGTERM that comes then.
TEST(DeadNameServer, ATimeOutOrAStopEndsTheRunWithoutWaitingForTheLookup) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "The build with the thread checker waits for the system's lookup";
#endif
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    const struct {
        const char* name;
        std::string arguments;
        bool terminate;
        const char* text;
    } cases[] = {
        {"check timed out", "--timeout 2 check", false, "Timed out after 2 s"},
        {"update timed out", "--timeout 2 update", false, "Timed out after 2 s"},
        {"check terminated", "check", true, "Interrupted"},
        {"update terminated", "update", true, "Interrupted"},
    };
    for (const auto& [name, arguments, terminate, text] : cases) {
        SCOPED_TRACE(name);
        const TempDirectory scratch;
        const DeadNameServer server;
        WriteTestFile(scratch / "resolv.conf", server.ResolvConf());
        // The shell writes its process number, which qel-host keeps as the shell hands over to it.
        const std::string inside = "mount --bind " + scratch / "resolv.conf" + " /etc/resolv.conf && echo $$ >" +
                                   scratch / "pid" + " && exec " + ProgramDirectory() + "/qel-host --install " +
                                   scratch / "install" + " --channel " + kChannel + " " + arguments + " >" +
                                   scratch / "out" + " 2>" + scratch / "errors";
        const SteadyTime start = SteadyNow();
        std::optional<int> status;
        std::thread run([&] { status = RunInShell("unshare --mount --propagation private sh -c '" + inside + "'"); });
        const bool asked = Eventually([&] { return server.Asked(); });
        if (asked && terminate) kill(std::stoi(ReadTestFile(scratch / "pid")), SIGTERM);
        run.join();
        const auto duration = SteadyNow() - start;

        ASSERT_TRUE(asked);
        EXPECT_TRUE(EndedWith({*status, ReadTestFile(scratch / "out"), ReadTestFile(scratch / "errors")}, 1, text));
        EXPECT_LT(duration, kBound) << "the run waited for the lookup";
    }
}

// What the child of the test below finds wrong, in its own namespace: empty when all is well.
std::string StopAndUnloadInOwnNamespace() {
    if (Threads().size() != 1) return "more threads than one";
    const TempDirectory scratch;
    const DeadNameServer server;
    WriteTestFile(scratch / "resolv.conf", server.ResolvConf());
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((scratch / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        return "no namespace: " + std::string(strerror(errno));
    }
    // A sanitizer starts a thread of its own along with the first other thread, and keeps it.
    std::thread([] {}).join();
    const std::set<std::string> before = Threads();
    const std::string startDirectory = std::filesystem::current_path();
    if (!EnterInstall(scratch / "install")) return "no install";

    const PatcherSetup setup{.channel = kChannel};
    HostLog log{""};
    std::optional<StandInHost> host(MakeHostOptions(setup));
    if (!ConfigurePatcher(*host, setup) ||
        !host->Load(ProgramDirectory() + "/" + PluginFileName(kPatcherName), kPatcherExport)) {
        return "no plug-in";
    }
    SteadyTime stopped = SteadyTime::max();
    PatchSession session(*host, log, [&]() -> Maybe<void> {
        if (!server.Asked()) return kSuccess;
        stopped = std::min(stopped, SteadyNow());
        return Failure("Stopped");
    });
    const Maybe<void> started = session.Start();
    host.reset();
    const auto duration = SteadyNow() - stopped;
    std::filesystem::current_path(startDirectory);

    if (started || started.GetFailure().Message().find("Stopped") == std::string::npos) return "not stopped";
    if (duration > kBound) return "the stop and the unload waited for the lookup";
    if (ReadTestFile("/proc/self/maps").find(PluginFileName(kPatcherName)) != std::string::npos) return "not unloaded";
    // What is left is the system's own lookup, which ends when its name server answers at last, and runs none of the
    // library's code, as the library has gone.
    const auto left = [&] {
        std::set<std::string> threads = Threads();
        for (const std::string& thread : before) threads.erase(thread);
        return threads.size();
    };
    if (!Eventually([&] {
            server.RefuseAll();
            return left() == 0;
        })) {
        return std::to_string(left()) + " threads left after the unload and the end of the lookup";
    }
    return "";
}

// The library, stopped during the lookup and unloaded, leaves no thread of its own. A child of the test makes the
// namespace, which takes a process of one thread.
TEST(DeadNameServer, ThePlugInStoppedDuringALookupUnloadsWithNoThreadOfItsOwnLeft) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "The build with the thread checker waits for the system's lookup";
#endif
    if (!CanMakeMountNamespace()) GTEST_SKIP() << kNoMountNamespace;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string fault = StopAndUnloadInOwnNamespace();
            std::cerr << fault;
            std::_Exit(fault.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace Tarn::Testing
