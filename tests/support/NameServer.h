// A name server of the test's own on UDP, only on POSIX. It answers each query as its script says, or stays silent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/Lookups.h"

namespace Tarn::Testing {

struct DnsReply {
    char responseCode = 0;
    std::vector<std::string> addresses;  // 4 or 16 bytes each, of the type asked for
};

inline constexpr char kNoSuchName = 3;
inline constexpr char kRefused = 5;

class NameServer {
public:
    using Script = std::function<std::optional<DnsReply>(DnsRecordType)>;

    // On the port of the IPv4 address, or on a free one for port 0. Throws when it can't listen there.
    explicit NameServer(Script script, const std::string& address = "127.0.0.1", uint16_t port = 0);
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;
    ~NameServer();

    // ADDRESS:PORT.
    const std::string& Address() const { return address_; }

private:
    bool AnswerOne();

    const Script script_;
    const int socket_;
    std::string address_;
    std::thread thread_;
};

// The numbers of the process's threads, by which a test sees whether a lookup has left one behind.
std::set<std::string> Threads();

}  // namespace Tarn::Testing
