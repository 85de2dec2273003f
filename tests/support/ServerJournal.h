#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/ScriptedServer.h"

namespace Tarn::Testing {

// What a test and its scripted server's thread share, under the mutex.
struct ServerJournal {
    std::mutex mutex;
    std::deque<Reply> replies;
    std::shared_ptr<const ScriptedServer::Script> script;
    std::vector<std::shared_ptr<ServedRequest>> requests;
    uint64_t releases = 0;  // calls of ReleaseStalled
    bool stopping = false;
};

}  // namespace Tarn::Testing
