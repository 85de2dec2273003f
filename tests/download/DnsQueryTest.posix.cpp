#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/Bytes.h"
#include "download/Lookups.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

struct DnsReply {
    char responseCode = 0;
    std::vector<std::string> addresses;  // 4 or 16 bytes each
};

// A name server on a free UDP port of the loopback interface. It stays silent when its script gives no reply.
class NameServer {
public:
    using Script = std::function<std::optional<DnsReply>(DnsRecordType)>;

    explicit NameServer(Script script) : script_(std::move(script)) {
        sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        address_ = CheckedFormat("127.0.0.1:%1", ntohs(address.sin_port));
        thread_ = std::thread([this] {
            while (AnswerOne()) continue;
        });
    }

    ~NameServer() {
        shutdown(socket_, SHUT_RDWR);
        thread_.join();
        close(socket_);
    }

    const std::string& Address() const { return address_; }

private:
    bool AnswerOne() {
        char buffer[512];
        sockaddr client;
        socklen_t clientSize = sizeof client;
        const ssize_t size = recvfrom(socket_, buffer, sizeof buffer, 0, &client, &clientSize);
        if (size <= 0) return false;

        // The answer repeats the question, which ends with its type and class.
        std::string message(buffer, size);
        const std::string typeAndClass = message.substr(size - 4);
        const std::optional<DnsReply> reply = script_(DnsRecordType{LoadBigEndian<uint16_t>(typeAndClass.data())});
        if (!reply) return true;
        message[2] = '\x81';
        message[3] = reply->responseCode;
        message[7] = static_cast<char>(reply->addresses.size());
        for (const std::string& address : reply->addresses) {
            message += "\xC0\x0C" + typeAndClass + "\0\0\0\x3C\0"s + static_cast<char>(address.size()) + address;
        }
        sendto(socket_, message.data(), message.size(), 0, &client, clientSize);
        return true;
    }

    const Script script_;
    const int socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string address_;
    std::thread thread_;
};

constexpr char kNoSuchName = 3;
constexpr char kRefused = 5;

TEST(DnsQueryTest, AsksTheServersInTurnForBothFamilies) {
    const NameServer refusing([](DnsRecordType) { return DnsReply{kRefused}; });
    const NameServer working([](DnsRecordType type) {
        if (type == DnsRecordType::A) return DnsReply{0, {"\xC0\0\2\7"s, "\xC0\0\2\1"s}};
        return DnsReply{0, {"\x20\x01\x0D\xB8"s + std::string(11, '\0') + "\1"}};
    });
    EXPECT_THAT(CustomServerLookup("cdn.test", {refusing.Address(), working.Address()}, nullptr).ValueOr(),
                ElementsAre("192.0.2.7", "192.0.2.1", "2001:db8::1"));
    EXPECT_FAILS(CustomServerLookup("cdn.test", {refusing.Address()}, nullptr), FailureCode::Unspecified,
                 "Error resolving addresses: ");
}

TEST(DnsQueryTest, ANameWithoutAddressesIsNoFailure) {
    const NameServer server([](DnsRecordType type) { return DnsReply{type == DnsRecordType::A ? kNoSuchName : '\0'}; });
    for (const AddressFamily family : {AddressFamily::Ipv4, AddressFamily::Ipv6}) {
        ASSERT_OK_AND_ASSIGN(const AddressList addresses,
                             DnsQueryWithServers("cdn.test", {server.Address()}, family, nullptr));
        EXPECT_TRUE(addresses.empty());
    }
}

TEST(DnsQueryTest, CancellingEndsTheWaitForASilentServer) {
    CancellationToken token;
    const NameServer server([&](DnsRecordType) {
        token.Cancel();
        return std::nullopt;
    });
    EXPECT_FAILS(CustomServerLookup("cdn.test", {server.Address()}, &token), FailureCode::Cancelled);
}

}  // namespace
}  // namespace Tarn::Testing
