// The input is a DNS-over-HTTPS answer. Answers in the wire format are read by the system or by c-ares.
#include "download/DohAnswer.h"
#include "download/downloader/Url.h"
#include "fuzz/Fuzzer.h"

namespace Tarn::Fuzzing {

std::vector<std::string> MakeSeeds() {
    return {R"({"Status": 0, "Answer": [{"type": 5, "data": "cdn.test."}, {"type": 1, "data": "192.0.2.1"}]})",
            R"({"Answer": [{"name": "a\u00e9", "TTL": 1.5e3, "type": 28, "data": "::ffff:10.0.0.1"}], "AD": true})"};
}

void TestOneInput(std::string_view input) {
    for (const DnsRecordType type : {DnsRecordType::A, DnsRecordType::Aaaa}) {
        for (const std::string& address : ParseDohAnswer(input, type).ValueOr()) {
            static_cast<void>(IsPrivateAddress(address));
        }
    }
}

}  // namespace Tarn::Fuzzing
