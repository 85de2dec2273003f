#include "download/HttpTransfer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/Bytes.h"
#include "core/NativePath.h"
#include "core/Strings.h"
#include "core/SystemError.h"

namespace Tarn {
namespace {

constexpr long kKeepAliveIdleSeconds = 60;
constexpr long kKeepAliveIntervalSeconds = 1;
// Without a limit libcurl follows a circle of redirects thousands of times.
constexpr long kMaxRedirects = 30;
// Eight times libcurl's own, for as many fewer system calls on a fast line.
constexpr long kReceiveBufferSize = 128 * kKiB;
// An announced length is only a claim. Beyond this the body grows as its bytes arrive.
constexpr curl_off_t kMaxBodyReserve = 4 * kMiB;
// Under a receive cap, reads are small enough to be paid off in a quarter of a second, so that a paced transfer is
// never silent for long; libcurl takes no less than 1 KiB.
constexpr double kPacedReadSeconds = 0.25;
constexpr long kMinPacedRead = 1 * kKiB;
constexpr long kMaxPacedRead = 16 * kKiB;
// Being ahead by less than this is not worth a pause.
constexpr auto kPacingSlack = std::chrono::milliseconds(5);

Maybe<FileStream> OpenFile(const std::string& path, const std::string& mode, std::string_view failureFormat) {
    if (FileStream file = OpenFileUtf8(path, mode)) return file;
    return Failure::FromText(CheckedFormat(failureFormat, SystemErrorText(LastErrorCode())));
}

curl_off_t SizeOf(FILE* file) {
    fseeko64(file, 0, SEEK_END);
    const curl_off_t size = ftello64(file);
    std::rewind(file);
    return size;
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(NativePath(path), ignored);
}

}  // namespace

HttpTransfer::HttpTransfer(uint64_t id, HttpRequest request)
    : id_(id), request_(std::move(request)), paused_(request_.startPaused) {}

HttpTransfer& HttpTransfer::FromHandle(CURL* easy) {
    void* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    return *static_cast<HttpTransfer*>(transfer);
}

bool HttpTransfer::Start(const ClientSetup& client, CURLM* multi) {
    if (const Maybe<void> opened = OpenFiles(); !opened) {
        response_.errorText = opened.GetFailure().Message();
    } else if (const Maybe<void> added = AddHandle(client, multi); !added) {
        response_.curlCode = CURLE_FAILED_INIT;
        response_.errorText = added.GetFailure().Message();
    } else {
        return true;
    }
    Complete();
    return false;
}

Maybe<void> HttpTransfer::OpenFiles() {
    if (!request_.downloadFilePath.empty()) {
        TARN_ASSIGN(downloadFile_, OpenFile(request_.downloadFilePath, "wb", "Error opening download file: %1"));
    }
    if (!request_.onRead && !request_.uploadFilePath.empty()) {
        TARN_ASSIGN(uploadFile_, OpenFile(request_.uploadFilePath, "rb", "Error opening upload file: %1"));
    }
    return kSuccess;
}

Maybe<void> HttpTransfer::AddHandle(const ClientSetup& client, CURLM* multi) {
    easy_.reset(curl_easy_init());
    if (!easy_) return Failure("Error creating transfer handle");

    client.Apply(easy_.get());
    Set(CURLOPT_PRIVATE, this);
    Set(CURLOPT_ERRORBUFFER, errorText_);
    Set(CURLOPT_URL, request_.url.c_str());
    headers_ = MakeCurlList(client.HeaderLines(request_));
    Set(CURLOPT_HTTPHEADER, headers_.get());
    ApplyRequestOptions();
    ApplyMethodAndBody();
    ApplyCallbacks();

    if (const CURLMcode code = curl_multi_add_handle(multi, easy_.get())) {
        return MakeFailure("Error adding transfer handle: {}", curl_multi_strerror(code));
    }
    multi_ = multi;
    return kSuccess;
}

void HttpTransfer::ApplyRequestOptions() {
    Set(CURLOPT_FOLLOWLOCATION, long{request_.followRedirects});
    Set(CURLOPT_MAXREDIRS, kMaxRedirects);
    Set(CURLOPT_FORBID_REUSE, long{request_.forbidReuse});
    Set(CURLOPT_TCP_KEEPALIVE, long{request_.tcpKeepAlive});
    Set(CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    Set(CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);

    Set(CURLOPT_TIMEOUT, static_cast<long>(request_.timeoutSeconds));
    Set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_.connectTimeoutSeconds));
    if (request_.connectTimeoutMilliseconds >= 0) {
        Set(CURLOPT_CONNECTTIMEOUT_MS, long{request_.connectTimeoutMilliseconds});
    }

    Set(CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t{request_.maxSendBytesPerSecond});
    // The receive cap is kept by pacing the reads (Pace), as libcurl's own limit takes a burst and then falls silent
    // for as long as the burst is worth, which may pass for a stall, and lets a short transfer through at any speed.
    if (const uint32_t cap = request_.maxReceiveBytesPerSecond) {
        Set(CURLOPT_BUFFERSIZE, std::clamp(static_cast<long>(cap * kPacedReadSeconds), kMinPacedRead, kMaxPacedRead));
    } else {
        Set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    }
    if (request_.uploadBufferSize != 0) Set(CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(request_.uploadBufferSize));

    if (request_.acceptEncoding) Set(CURLOPT_ACCEPT_ENCODING, "");
    if (!request_.userName.empty() && !request_.password.empty()) {
        Set(CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        Set(CURLOPT_USERNAME, request_.userName.c_str());
        Set(CURLOPT_PASSWORD, request_.password.c_str());
    }
}

void HttpTransfer::ApplyMethodAndBody() {
    const std::string& method = request_.method;
    if (request_.onRead || uploadFile_) {
        Set(CURLOPT_UPLOAD, 1L);
        if (uploadFile_) Set(CURLOPT_INFILESIZE_LARGE, SizeOf(uploadFile_.get()));
    } else if (!request_.body.empty() || method == "POST" || method == "PUT") {
        Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        Set(CURLOPT_POSTFIELDS, request_.body.data());
    }

    if (method == "GET") {
        Set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        Set(CURLOPT_NOBODY, 1L);
    } else {
        Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

void HttpTransfer::ApplyCallbacks() {
    using Self = HttpTransfer;
    SetCallback<curl_prereq_callback>(CURLOPT_PREREQFUNCTION, CURLOPT_PREREQDATA, WithSelfFirst<&Self::OnConnected>);
    SetCallback(CURLOPT_HEADERFUNCTION, CURLOPT_HEADERDATA, WithBytes<&Self::OnHeader>);
    SetCallback(CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA, WithBytes<&Self::OnData>);
    SetCallback(CURLOPT_READFUNCTION, CURLOPT_READDATA, WithBytes<&Self::OnRead>);
    SetCallback<curl_seek_callback>(CURLOPT_SEEKFUNCTION, CURLOPT_SEEKDATA, WithSelfFirst<&Self::OnSeek>);
    if (request_.onSocketCreated) {
        SetCallback<curl_sockopt_callback>(CURLOPT_SOCKOPTFUNCTION, CURLOPT_SOCKOPTDATA,
                                           WithSelfFirst<&Self::OnSocket>);
    }
    if (request_.onProgress) {
        SetCallback<curl_xferinfo_callback>(CURLOPT_XFERINFOFUNCTION, CURLOPT_XFERINFODATA,
                                            WithSelfFirst<&Self::OnProgress>);
        Set(CURLOPT_NOPROGRESS, 0L);
    }
    if (request_.onDebug) {
        SetCallback(CURLOPT_DEBUGFUNCTION, CURLOPT_DEBUGDATA, OnDebug);
        Set(CURLOPT_VERBOSE, 1L);
    }
}

CURLcode HttpTransfer::SetPaused(bool paused) {
    paused_ = paused;
    return ApplyPause();
}

CURLcode HttpTransfer::EndPacing() {
    pacing_ = false;
    return ApplyPause();
}

CURLcode HttpTransfer::ApplyPause() {
    if (!easy_) return CURLE_OK;
    const CURLcode code = curl_easy_pause(easy_.get(), paused_ ? CURLPAUSE_ALL : pacing_ ? CURLPAUSE_RECV : 0);
    // libcurl refuses while there is no connection yet; OnConnected catches up.
    return code == CURLE_BAD_FUNCTION_ARGUMENT ? CURLE_OK : code;
}

// The bytes so far may not outrun the cap: each read books its share of time after the end of the last one's, and
// time in which nothing arrived is not saved up for a burst.
void HttpTransfer::Pace(size_t bytes) {
    const uint32_t cap = request_.maxReceiveBytesPerSecond;
    if (cap == 0) return;
    const SteadyTime now = SteadyNow();
    pacedUntil_ = std::max(pacedUntil_, now) +
                  std::chrono::duration_cast<SteadyTime::duration>(FromSeconds(static_cast<double>(bytes) / cap));
    if (pacedUntil_ - now < kPacingSlack || pacing_) return;
    pacing_ = true;
    ApplyPause();
    if (onPaced) onPaced(pacedUntil_);
}

int HttpTransfer::OnConnected(char*, char*, int, int) {
    if (paused_) SetPaused(true);
    return CURL_PREREQFUNC_OK;
}

size_t HttpTransfer::OnHeader(std::span<char> bytes) {
    const std::string_view line(bytes.data(), bytes.size());
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return !request_.onStatusLine || request_.onStatusLine(line) ? line.size() : CURL_WRITEFUNC_ERROR;
    }
    std::string name = ToLowerCopy(line.substr(0, colon));
    const std::string_view value = TrimChars(line.substr(colon + 1));
    if (request_.onHeader) return request_.onHeader(name, value) ? line.size() : CURL_WRITEFUNC_ERROR;
    response_.headers.emplace_back(std::move(name), value);
    return line.size();
}

size_t HttpTransfer::OnData(std::span<char> bytes) {
    if (downloadFile_) {
        const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), downloadFile_.get());
        Pace(written);
        return written;
    }
    if (request_.onData) {
        bool pause = false;
        if (!request_.onData({bytes.data(), bytes.size()}, pause)) return CURL_WRITEFUNC_ERROR;
        if (!pause) {
            Pace(bytes.size());
            return bytes.size();
        }
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    Pace(bytes.size());
    if (response_.body.empty()) {
        const auto announced = Info<curl_off_t>(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T);
        response_.body.reserve(static_cast<size_t>(std::clamp<curl_off_t>(announced, 0, kMaxBodyReserve)));
    }
    response_.body.append(bytes.data(), bytes.size());
    return bytes.size();
}

size_t HttpTransfer::OnRead(std::span<char> buffer) {
    if (uploadFile_) {
        const size_t length = std::fread(buffer.data(), 1, buffer.size(), uploadFile_.get());
        return std::ferror(uploadFile_.get()) ? CURL_READFUNC_ABORT : length;
    }
    if (!request_.onRead || uploadEnded_) return 0;
    size_t length = buffer.size();
    bool more = false;
    if (!request_.onRead(buffer.data(), length, more)) return CURL_READFUNC_ABORT;
    uploadEnded_ = !more;
    if (uploadEnded_ || length != 0) return length;
    paused_ = true;
    return CURL_READFUNC_PAUSE;
}

int HttpTransfer::OnSeek(curl_off_t offset, int origin) {
    if (uploadFile_) return fseeko64(uploadFile_.get(), offset, origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    if (!request_.onSeek) return CURL_SEEKFUNC_CANTSEEK;
    uploadEnded_ = false;
    return request_.onSeek(offset, origin) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int HttpTransfer::OnProgress(curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                             curl_off_t uploaded) {
    return request_.onProgress(downloadTotal, downloaded, uploadTotal, uploaded) ? 0 : 1;
}

int HttpTransfer::OnSocket(curl_socket_t socket, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
    return request_.onSocketCreated(static_cast<NativeSocket>(socket)) ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

int HttpTransfer::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    if (type == CURLINFO_TEXT) static_cast<HttpTransfer*>(self)->request_.onDebug({data, size});
    return 0;
}

void HttpTransfer::Finish(CURLcode result) {
    response_.curlCode = result;
    response_.errorText = errorText_;
    // The file's last bytes are still in the stream's buffer, and the disk may have no room for them.
    if (result == CURLE_OK && downloadFile_ && std::fflush(downloadFile_.get()) != 0) {
        response_.curlCode = CURLE_WRITE_ERROR;
        response_.errorText = curl_easy_strerror(CURLE_WRITE_ERROR);
    }
    response_.responseCode = static_cast<int32_t>(Info<long>(CURLINFO_RESPONSE_CODE));
    response_.success =
        response_.curlCode == CURLE_OK && response_.responseCode >= 200 && response_.responseCode <= 399;
    ReadStatistics();
    ReadCertificates();
    Complete();
}

void HttpTransfer::Cancel() {
    response_.cancelled = true;
    response_.errorText = "Cancelled";
    Complete();
}

void HttpTransfer::ReadStatistics() {
    if (const char* address = Info<char*>(CURLINFO_PRIMARY_IP)) response_.primaryIp = address;
    response_.bytesUploaded = Info<curl_off_t>(CURLINFO_SIZE_UPLOAD_T);
    response_.bytesDownloaded = Info<curl_off_t>(CURLINFO_SIZE_DOWNLOAD_T);
    response_.nameLookupSeconds = Info<double>(CURLINFO_NAMELOOKUP_TIME);
    response_.connectSeconds = Info<double>(CURLINFO_CONNECT_TIME);
    response_.appConnectSeconds = Info<double>(CURLINFO_APPCONNECT_TIME);
    response_.preTransferSeconds = Info<double>(CURLINFO_PRETRANSFER_TIME);
    response_.startTransferSeconds = Info<double>(CURLINFO_STARTTRANSFER_TIME);
    response_.totalSeconds = Info<double>(CURLINFO_TOTAL_TIME);
    response_.redirectSeconds = Info<double>(CURLINFO_REDIRECT_TIME);
}

// libcurl lists none unless the client's options ask for them.
void HttpTransfer::ReadCertificates() {
    const curl_certinfo* chain = Info<curl_certinfo*>(CURLINFO_CERTINFO);
    for (int i = 0; chain && i < chain->num_of_certs; ++i) {
        for (const curl_slist* entry = chain->certinfo[i]; entry; entry = entry->next) {
            const std::string_view text = entry->data;
            if (!text.starts_with("Cert:")) continue;
            const CertificateList read = ReadPemCertificates(text);
            if (read.empty()) continue;
            response_.certificates.push_back(read.front());
            break;
        }
    }
}

void HttpTransfer::Complete() {
    if (multi_) curl_multi_remove_handle(std::exchange(multi_, nullptr), easy_.get());
    easy_.reset();
    uploadFile_.reset();
    if (downloadFile_) {
        downloadFile_.reset();
        if (!response_.success) RemoveFile(request_.downloadFilePath);
    }

    if (request_.onComplete) request_.onComplete(std::exchange(response_, {}));
    request_ = {};  // whoever waits for the future may rely on the callbacks' captures being gone
    promise_.set_value(std::move(response_));
}

}  // namespace Tarn
