#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/ExternalWebRequest.h"
#include "tools/host/Journal.h"

namespace Tarn::StandIn {

struct WebAnswer {
    int32_t code = 0;
    uint32_t status = 200;
    TextMap headers;
    std::string body;  // the error text unless the code is 0
};

// Takes the plug-in's requests to outside servers. It never reaches one: unless `answer` is replaced, they all fail.
class WebGateway {
public:
    // Any thread may hand one in.
    void Accept(const ExternalWebRequestRecord& record, ExternalWebResponseRecord* response);
    // Calls the plug-in back for every request that is still open.
    void CompleteAll();

    Journal<ExternalWebRequestParams> requests;
    std::function<WebAnswer(const ExternalWebRequestParams&)> answer = [](const ExternalWebRequestParams&) {
        return WebAnswer{.code = 1, .body = "The stand-in host makes no web requests"};
    };

private:
    Journal<std::function<void()>> completions_;
};

}  // namespace Tarn::StandIn
