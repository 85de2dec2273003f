// The system lookup beside the system's own resolver, in a network and mount namespace of the test's own: a loopback
// interface of its own, on whose port 53 the name servers of the test listen, and a resolv.conf, hosts and gai.conf
// of its own, and an nsswitch.conf of its own where a case sets one. A child of the test makes the namespace, which
// takes a process of one thread, and asks both there.

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "core/Clock.h"
#include "download/Lookups.h"
#include "tests/support/Assertions.h"
#include "tests/support/NameServer.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;
using PatchResolver::Protocol;

constexpr const char* kNoNamespace =
    "This system makes no network and mount namespace for the test (unshare --net --mount needs root)";

bool CanMakeNamespace() { return std::system("unshare --net --mount --propagation private true 2>/dev/null") == 0; }

// What a name server of a case does: nothing listens at its address, or it listens and never answers, or it answers
// every query, or only those for IPv4 addresses.
enum class Server { Absent, Silent, Answers, DropsAaaa };

// The answers, in this order: 10.1.0.1, 10.2.0.1 and 2001:db8::1.
std::optional<DnsReply> Answer(Server server, DnsRecordType type) {
    if (server == Server::Silent || (server == Server::DropsAaaa && type == DnsRecordType::Aaaa)) return std::nullopt;
    if (type == DnsRecordType::A) return DnsReply{0, {"\x0A\x01\0\x01"s, "\x0A\x02\0\x01"s}};
    return DnsReply{0, {"\x20\x01\x0D\xB8"s + std::string(11, '\0') + "\1"}};
}

struct Machine {
    std::vector<Server> servers;  // at 127.0.0.2, 127.0.0.3 and on
    std::string options;          // of resolv.conf
    bool ipv4Address = false;     // whether it has an IPv4 address beside the loopback ones, and so IPv4 only
    std::string gaiConf;
    std::string nsswitchConf;  // the machine's own when empty
};

bool Failed(int status) { return status != 0; }

std::string SystemFault(const std::string& what) { return what + ": " + strerror(errno); }

// Brings the loopback interface up, and gives it 10.0.0.1/8 under another name when asked to.
std::string SetUpLoopback(bool ipv4Address) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (Failed(ioctl(socket, SIOCGIFFLAGS, &request))) return SystemFault("no loopback interface");
    request.ifr_flags |= IFF_UP;
    if (Failed(ioctl(socket, SIOCSIFFLAGS, &request))) return SystemFault("no loopback interface up");
    if (ipv4Address) {
        std::strcpy(request.ifr_name, "lo:qel");
        auto& address = reinterpret_cast<sockaddr_in&>(request.ifr_addr);
        address = {.sin_family = AF_INET, .sin_addr = {htonl(0x0A000001)}};
        if (Failed(ioctl(socket, SIOCSIFADDR, &request))) return SystemFault("no address 10.0.0.1");
        address.sin_addr.s_addr = htonl(0xFF000000);
        if (Failed(ioctl(socket, SIOCSIFNETMASK, &request))) return SystemFault("no network 10.0.0.0/8");
    }
    close(socket);
    return "";
}

// Makes the namespace in the scratch folder, starts the name servers there and runs the body: what each returns is
// what is wrong, empty when all is well.
std::string InOwnNamespace(const Machine& machine, const std::function<std::string()>& body) {
    const TempDirectory scratch;
    std::string resolvConf;
    for (size_t i = 0; i < machine.servers.size(); ++i)
        resolvConf += "nameserver 127.0.0." + std::to_string(i + 2) + "\n";
    if (!machine.options.empty()) resolvConf += "options " + machine.options + "\n";
    WriteTestFile(scratch / "resolv.conf", resolvConf);
    WriteTestFile(scratch / "hosts", "127.0.0.1 localhost\n::1 localhost\n10.3.0.1 files.test\n10.3.0.2 files.test\n");
    WriteTestFile(scratch / "gai.conf", machine.gaiConf);
    std::vector<std::string> names = {"resolv.conf", "hosts", "gai.conf"};
    if (!machine.nsswitchConf.empty()) {
        WriteTestFile(scratch / "nsswitch.conf", machine.nsswitchConf);
        names.push_back("nsswitch.conf");
    }
    if (Failed(unshare(CLONE_NEWNET | CLONE_NEWNS))) return SystemFault("no namespace");
    if (Failed(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))) return SystemFault("no private mounts");
    for (const std::string& name : names) {
        if (Failed(mount((scratch / name).c_str(), ("/etc/" + name).c_str(), nullptr, MS_BIND, nullptr))) {
            return SystemFault("no /etc/" + name + " of the test's own");
        }
    }
    if (std::string fault = SetUpLoopback(machine.ipv4Address); !fault.empty()) return fault;

    std::vector<std::unique_ptr<NameServer>> servers;
    for (size_t i = 0; i < machine.servers.size(); ++i) {
        const Server server = machine.servers[i];
        if (server == Server::Absent) continue;
        servers.push_back(std::make_unique<NameServer>([server](DnsRecordType type) { return Answer(server, type); },
                                                       "127.0.0." + std::to_string(i + 2), 53));
    }
    return body();
}

std::string Describe(const Maybe<AddressList>& addresses, std::chrono::nanoseconds duration) {
    std::string text = addresses ? "[" : std::string(addresses.GetFailure().Message());
    for (const std::string& address : addresses.ValueOr()) text += (text.size() > 1 ? ", " : "") + address;
    return text + (addresses ? "]" : "") + CheckedFormat(" in %1 s", ToSeconds(duration));
}

// Asks the system's resolver, as the plug-in did before it had a lookup of its own, and then the system lookup. The
// system's answer is checked too where a case says what it is.
std::string CompareWithTheSystem(const std::string& hostname, const AddressList& systemFinds) {
    SteadyTime start = SteadyNow();
    addrinfo* list = nullptr;
    const int status = getaddrinfo(hostname.c_str(), nullptr, nullptr, &list);
    const Maybe<AddressList> expected = status == 0 ? CollectAddresses(list) : Failure::FromText(gai_strerror(status));
    if (list) freeaddrinfo(list);
    const std::string system = "the system found " + Describe(expected, SteadyNow() - start);

    start = SteadyNow();
    const Maybe<AddressList> found = ResolveHostname(nullptr, hostname, {}, Protocol::Dns, nullptr);
    const std::string ours = "the lookup found " + Describe(found, SteadyNow() - start);
    if (!expected) return "every case is one that the system answers, but " + system;
    if (!systemFinds.empty() && *expected != systemFinds) return "the case isn't set up: " + system;
    if (!found || *found != *expected) return system + ", " + ours;
    return "";
}

void ExitReporting(const std::string& fault) {
    std::cerr << fault;
    std::_Exit(fault.empty() ? 0 : 1);
}

// The cases of name servers and machines where the plug-in found nothing for a while, although the system did, and
// the cases of the hosts file and of one server that answers, which worked all along.
TEST(SystemLookup, FindsWhatTheSystemsResolverFindsInItsTime) {
    if (!CanMakeNamespace()) GTEST_SKIP() << kNoNamespace;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        Machine machine;
        const char* hostname;
        AddressList systemFinds = {};
    } cases[] = {
        {"one server that answers", {{Server::Answers}}, "cdn.test"},
        {"a name of the hosts file", {{Server::Silent}}, "files.test"},
        {"nothing listens at the first server, the second answers", {{Server::Absent, Server::Answers}}, "cdn.test"},
        {"the first server is silent, and the options move on after a second",
         {{Server::Silent, Server::Answers}, "timeout:1 attempts:1"},
         "cdn.test"},
        {"IPv4 only, and the server drops queries for IPv6 addresses", {{Server::DropsAaaa}, "", true}, "cdn.test"},
        {"a numeric shorthand of 127.0.0.1", {{Server::Answers}}, "127.1"},
        {"a number for 127.0.0.1", {{Server::Answers}}, "2130706433"},
        {"gai.conf puts the second IPv4 address first",
         {{Server::Answers}, "", true, "precedence ::ffff:10.2.0.0/112 50\nprecedence ::ffff:0:0/96 10\n"},
         "cdn.test"},
        {"nsswitch.conf asks DNS alone, which answers otherwise than the hosts file",
         {{Server::Answers}, "", false, "", "hosts: dns\n"},
         "files.test",
         {"10.1.0.1", "10.2.0.1", "2001:db8::1"}},
        {"nothing listens at the server, which nsswitch.conf asks before the hosts file",
         {{Server::Absent}, "", false, "", "hosts: dns files\n"},
         "files.test",
         {"10.3.0.1", "10.3.0.2"}},
    };
    for (const auto& [name, machine, hostname, systemFinds] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(ExitReporting(InOwnNamespace(machine, [&] { return CompareWithTheSystem(hostname, systemFinds); })),
                    testing::ExitedWithCode(0), "^$");
    }
}

// A stop while the system is at work on the lookup, which it then can't cancel: the lookup ends at once, and the
// system's own lookup goes on without it and ends by itself after its second. The process then ends as usual, and
// so the leak checker of the address-checked build looks at what the lookup left to the system.
std::string StopDuringAHungLookup() {
    CancellationToken token;
    std::atomic<SteadyTime> stopped = SteadyTime::max();
    const NameServer server(
        [&](DnsRecordType) -> std::optional<DnsReply> {
            SteadyTime none = SteadyTime::max();
            if (stopped.compare_exchange_strong(none, SteadyNow())) token.Cancel();
            return std::nullopt;
        },
        "127.0.0.2", 53);
    const std::set<std::string> before = Threads();
    // The trailing dot keeps the system from trying the name in other domains after the first second.
    const Maybe<AddressList> found = ResolveHostname(nullptr, "cdn.test.", {}, Protocol::Dns, &token);
    const auto duration = SteadyNow() - stopped.load();
    if (found || found.GetFailure().GetCode() != FailureCode::Cancelled) return "not stopped: " + Describe(found, {});
    if (duration > std::chrono::seconds(1)) return CheckedFormat("stopped after %1 s", ToSeconds(duration));
    if (!Eventually([&] { return Threads() == before; })) return "the system's lookup didn't end by itself";
    return "";
}

TEST(SystemLookup, AStopEndsAHungLookupAtOnceAndLeavesItToTheSystem) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "The build with the thread checker waits for the system's lookup";
#endif
    if (!CanMakeNamespace()) GTEST_SKIP() << kNoNamespace;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The body starts the one server itself.
            const std::string fault = InOwnNamespace({{Server::Absent}, "timeout:1 attempts:1"}, StopDuringAHungLookup);
            std::cerr << fault;
            std::exit(fault.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace Tarn::Testing
