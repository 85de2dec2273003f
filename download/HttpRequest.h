#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "download/HttpResponse.h"
#include "download/Socket.h"

namespace Tarn {

struct HttpRequest {
    std::string method;  // "GET", "HEAD" or any other verb; case matters
    std::string url;
    HttpHeaders headers;  // Accept and User-Agent are added unless they are here

    // The request's body is the first of onRead, uploadFilePath and body that is set.
    std::string body;
    std::string uploadFilePath;
    // The answer's body goes to this file, else to onData, else into the response. A failure leaves no file.
    std::string downloadFilePath;

    // Basic authentication, when both are set.
    std::string userName;
    std::string password;

    // Every callback is optional and runs on the client's thread, one at a time; views last for the call only.
    // Returning false fails the transfer. A callback may send requests, but must neither cancel on its own client
    // nor destroy it.

    // Header lines without a colon, line end included: each status line, and the blank line after its fields.
    std::function<bool(std::string_view line)> onStatusLine;
    // The name is in lower case and the value trimmed. Redirects and interim answers have their fields reported too.
    std::function<bool(std::string_view name, std::string_view value)> onHeader;
    std::function<bool(int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal, int64_t uploaded)> onProgress;
    // Setting pause declines the bytes: they come again once the request is resumed.
    std::function<bool(std::string_view data, bool& pause)> onData;
    // Fills the buffer and sets length, which starts as its size. Setting more with a length of 0 pauses.
    std::function<bool(char* buffer, size_t& length, bool& more)> onRead;
    // Rewinds the source of onRead when the body must be sent again. The origin is that of fseek.
    std::function<bool(int64_t offset, int origin)> onSeek;
    // Each new socket, before it connects.
    std::function<bool(NativeSocket socket)> onSocketCreated;
    // Takes the response in place of the future. Always the last call.
    std::function<void(HttpResponse response)> onComplete;
    // libcurl's running commentary.
    std::function<void(std::string_view text)> onDebug;

    uint32_t connectTimeoutSeconds = 30;
    int32_t connectTimeoutMilliseconds = -1;  // replaces the seconds unless it is negative
    uint32_t timeoutSeconds = 30;             // for the whole transfer; 0 for no limit
    uint32_t maxSendBytesPerSecond = 0;       // 0 for no limit
    uint32_t maxReceiveBytesPerSecond = 0;    // 0 for no limit
    uint32_t uploadBufferSize = 0;            // 0 for libcurl's own
    bool forbidReuse = false;                 // closes the connection afterwards
    bool followRedirects = true;              // up to 30
    bool tcpKeepAlive = true;
    bool acceptEncoding = true;  // offers libcurl's content encodings, and decodes the body
    bool startPaused = false;
};

}  // namespace Tarn
