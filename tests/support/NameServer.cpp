#include "tests/support/NameServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/Bytes.h"
#include "core/CheckedFormat.h"

namespace Tarn::Testing {

using namespace std::string_literals;

NameServer::NameServer(Script script, const std::string& address, uint16_t port)
    : script_(std::move(script)), socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{.sin_family = AF_INET, .sin_port = htons(port)};
    socklen_t size = sizeof local;
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(socket_, reinterpret_cast<sockaddr*>(&local), size) != 0) {
        const int error = errno;
        close(socket_);
        throw std::system_error(error, std::generic_category(), "No name server at " + address);
    }
    getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
    address_ = CheckedFormat("%1:%2", address, ntohs(local.sin_port));
    thread_ = std::thread([this] {
        while (AnswerOne()) continue;
    });
}

NameServer::~NameServer() {
    shutdown(socket_, SHUT_RDWR);
    thread_.join();
    close(socket_);
}

bool NameServer::AnswerOne() {
    char buffer[512];
    sockaddr_storage client;
    socklen_t clientSize = sizeof client;
    const ssize_t size = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &clientSize);
    if (size <= 0) return false;
    if (size < 17) return true;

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
    sendto(socket_, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&client), clientSize);
    return true;
}

std::set<std::string> Threads() {
    std::set<std::string> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        threads.insert(entry.path().filename());
    }
    return threads;
}

}  // namespace Tarn::Testing
