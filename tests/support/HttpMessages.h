// The scripted server's reading of requests and writing of answers.
#pragma once

#include <optional>
#include <string>

#include "tests/support/ScriptedServer.h"

namespace Tarn::Testing {

// Removes the first request from the input; none while it is incomplete.
std::optional<ServedRequest> TakeRequest(std::string& input);

struct Answer {
    int status = 0;
    std::string head;  // with its blank line
    std::string body;
};

Answer MakeAnswer(const std::string& root, const ServedRequest& request, const Reply& reply);

}  // namespace Tarn::Testing
