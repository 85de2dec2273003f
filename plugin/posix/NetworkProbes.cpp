#include <net/route.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/Strings.h"
#include "plugin/SystemProbes.h"
#include "plugin/posix/ProcFiles.h"

namespace Tarn::Client::QelPatch {
namespace {

// One of the kernel's routing tables, whose columns are hexadecimal.
struct RoutingTable {
    const char* path;
    size_t prefixColumn;  // the mask or its length: 0 for a default route
    size_t flagsColumn;
};
constexpr RoutingTable kIpv4Routes = {"/proc/net/route", 7, 3};
constexpr RoutingTable kIpv6Routes = {"/proc/net/ipv6_route", 1, 8};

Maybe<bool> HasDefaultRoute(const RoutingTable& table) {
    TARN_ASSIGN(const std::string text, ReadProcFile(table.path));
    return std::ranges::any_of(Tokenize(text, "\n"), [&](const std::string& line) {
        const std::vector<std::string> columns = Tokenize(line, kWhitespace);
        if (columns.size() <= std::max(table.prefixColumn, table.flagsColumn)) return false;
        const Maybe<uint64_t> prefix = ParseUnsignedInteger(columns[table.prefixColumn], 16);
        const uint64_t flags = ParseUnsignedInteger(columns[table.flagsColumn], 16).ValueOr(0);
        return prefix && *prefix == 0 && (flags & (RTF_UP | RTF_REJECT)) == RTF_UP;
    });
}

}  // namespace

Maybe<bool> CheckInternetConnectivity() {
    // A kernel may be without IPv6.
    if (HasDefaultRoute(kIpv6Routes).ValueOr(false)) return true;
    Maybe<bool> connected = HasDefaultRoute(kIpv4Routes);
    if (connected.Ok()) return connected;
    return MakeFailure("Error checking Internet connectivity: {error}", connected.GetFailure().Message());
}

Maybe<bool> GetProxyConfiguration() {
    constexpr std::array kVariables = {"http_proxy", "https_proxy", "all_proxy",
                                       "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
    return std::ranges::any_of(kVariables, [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value != '\0';
    });
}

}  // namespace Tarn::Client::QelPatch
