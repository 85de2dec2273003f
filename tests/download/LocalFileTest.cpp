/*
 * Gives the downloader paths and file URLs in place of web addresses and checks that files on disk
 * answer like a server, with the same results, events and kinds of failure. Most tests go through
 * the downloader that the fixture starts, so options and createClient must be set before Start()
 * is called. The multipart test calls LocalFileTransport directly, as it needs to see the headers
 * and body that the downloader would otherwise take apart.
 */
#include "core/Strings.h"
#include "download/downloader/LocalFileTransport.h"
#include "tests/download/DownloaderFixture.h"

namespace Tarn::Testing {
namespace {

using LocalFile = DownloaderFixture;

TEST_F(LocalFile, AnswersEveryKindOfRequest) {
    WriteTestFile(folder / "empty", "");
    Start();
    for (const std::string& url : {folder / "file", "file://" + (folder / "file")}) {
        EXPECT_EQ(downloader->QueueFileDownload(url, nullptr).Wait().ValueOr(), file);
        EXPECT_EQ(downloader->QueueRangeRequest(url, ranges, nullptr).Wait().ValueOr(), rangeBytes);
        EXPECT_EQ(downloader->QueueRangeRequest(url, {ranges[2]}, nullptr).Wait().ValueOr(),
                  std::vector{rangeBytes[2]});
    }

    log.Clear();
    EXPECT_EQ(downloader->QueueRequest(folder / "file", nullptr).Wait().ValueOr(), file.size());
    // The fallback of 1 differs from the expected size, so a failure cannot look like an empty
    // file; "failed" does the same in the next check.
    EXPECT_EQ(downloader->QueueRequest(folder / "empty", nullptr).Wait().ValueOr(1), 0u);
    EXPECT_EQ(downloader->QueueFileDownload(folder / "empty", nullptr).Wait().ValueOr("failed"), "");
    // Neither the plain requests nor the download of the empty file may log received data.
    EXPECT_THAT(log.Events("downloader.file_download_data_received"), testing::IsEmpty());
}

TEST_F(LocalFile, AnnouncesARequestBeforeItsData) {
    ASSERT_OK(Start().QueueRangeRequest(folder / "file", ranges, nullptr).Wait());
    // The very first record must be the start of the request. Reading a local file is quick, so
    // its data could otherwise be logged ahead of it.
    EXPECT_EQ(log.Records().at(0).Get<std::string>(kEventField), "downloader.range_request_started");
}

TEST_F(LocalFile, FailuresReachTheCaller) {
    // One byte below the size of the file is the nearest limit that must refuse it.
    options.maxFileDownloadBytes = file.size() - 1;
    Start();
    EXPECT_FAILS(downloader->QueueFileDownload(folder / "missing", nullptr).Wait(), FailureCode::DownloaderClientError,
                 "HTTP request failed with error code 4: Error opening file: ");
    EXPECT_FAILS(downloader->QueueRangeRequest(folder / "file", {{49'999, 2}}, nullptr).Wait(),
                 FailureCode::DownloaderClientError, "Error reading from file at offset 49999: ");
    // Exceeding the limit counts as a server error even for a local file, unlike the failures to
    // open or read one.
    EXPECT_FAILS(downloader->QueueFileDownload(folder / "file", nullptr).Wait(), FailureCode::DownloaderServerError,
                 "File download too large");

    // Binding null as the first argument of CreateClient gives a client without local file
    // support. Start() is called again so that the new factory is used.
    createClient = std::bind_front(PatchDownloader::CreateClient, nullptr);
    EXPECT_FAILS(Start().QueueFileDownload(folder / "file", nullptr).Wait(), FailureCode::DownloaderClientError,
                 "error code 1: Local file downloads are not supported");
}

// A file URL is read as a browser on either system writes it, for a file whose name needs encoding.
TEST_F(LocalFile, ReadsFileUrlsAsTheyAreWritten) {
    // The space and the percent sign have to be encoded in a URL, as %20 and %25. The plus stands
    // for itself and must not turn into a space.
    const std::string name = "cdn folder+1%";
    WriteTestFile(folder / name + "/file", file);
    std::string path = folder / "cdn%20folder+1%25/file";
    if (!path.starts_with('/')) path.insert(0, "/");  // a drive letter comes after the slash
    // The scheme and "localhost" may be in any case, the host may be empty or left out together
    // with its slashes, and letters that need no encoding are decoded as well: "%66%69le" is
    // "file".
    std::vector<std::string> urls = {"file://" + path, "file://localhost" + path, "FILE://LocalHost" + path,
                                     "file:" + path, "file://" + ReplaceAll(path, "file", "%66%69le")};
    // With its leading slash a Windows path looks like "/C:/folder", so the colon is at index 2,
    // the drive is the first two characters, and the rest after the colon starts at index 3.
    if (path[2] == ':') {  // Windows: both cases of the drive letter, its old "|" form, and no slash before it
        urls.push_back("file://" + ToLowerCopy(path.substr(0, 2)) + path.substr(2));
        urls.push_back("file://" + path.substr(0, 2) + "|" + path.substr(3));
        urls.push_back("file://" + path.substr(1));
    }
    Start();
    for (const std::string& url : urls) {
        EXPECT_EQ(downloader->QueueFileDownload(url, nullptr).Wait().ValueOr(), file) << url;
        EXPECT_EQ(downloader->QueueRangeRequest(url, ranges, nullptr).Wait().ValueOr(), rangeBytes) << url;
    }

    // An escape may not be cut off ("%2") or have digits that are not hexadecimal ("%zz"). "%00"
    // is well formed but refused too, because a zero byte would end the path early for system
    // calls.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"file://cdn.test" + path, "names a host other than localhost"},
        {"file://" + path + "%2", "Invalid percent-encoding in file URL"},
        {"file://" + ReplaceAll(path, "%20", "%zz"), "Invalid percent-encoding in file URL"},
        {"file://" + ReplaceAll(path, "/file", "/file%00.txt"), "Invalid percent-encoding in file URL"},
    };
    for (const auto& [url, message] : refused) {
        EXPECT_FAILS(downloader->QueueFileDownload(url, nullptr).Wait(), FailureCode::DownloaderClientError, message)
            << url;
    }
    // A plain path is a path: nothing in it is decoded.
    EXPECT_EQ(downloader->QueueFileDownload(folder / name + "/file", nullptr).Wait().ValueOr(), file);
}

TEST_F(LocalFile, WritesSeveralRangesAsAMultipartBody) {
    WriteTestFile(folder / "letters", "abcdefgh");
    std::string header, body;
    HttpRequest request{.url = folder / "letters", .headers = {{"range", "bytes=4-5, 0-1"}}};
    // The text is never empty after these appends, so the result is true and the transfer goes on.
    request.onHeader = [&](auto name, auto value) { return !header.append(name).append(": ").append(value).empty(); };
    request.onData = [&](std::string_view data, bool&) { return !body.append(data).empty(); };
    ASSERT_OK(LocalFileTransport(&fileSystem, request));

    // Takes the last 43 characters as the boundary. The next check then proves that exactly the
    // fixed text stands before them, so the boundary has this length and is the end of the only
    // header passed on.
    const std::string boundary = header.substr(header.size() - 43);
    EXPECT_EQ(header, "content-type: multipart/byteranges; boundary=" + boundary);
    // The boundary is replaced by "B" to compare with a fixed text. The parts come in the order
    // asked for, 4-5 ("ef") before 0-1 ("ab"), and "*" stands where the size of the file would be.
    EXPECT_EQ(
        ReplaceAll(body, boundary, "B"),
        "\r\n--B\r\nContent-Range: bytes 4-5/*\r\n\r\nef\r\n--B\r\nContent-Range: bytes 0-1/*\r\n\r\nab\r\n--B--");

    request.onData = [](std::string_view, bool&) { return false; };
    // Here a callback that returns false reads as a cancellation, not as an error of the client.
    EXPECT_FAILS(LocalFileTransport(&fileSystem, request), FailureCode::Cancelled);
    // Every range needs both ends in rising order, and no entry of the list may be empty. This
    // also rules out "bytes=0-", the open range that HTTP itself allows.
    for (const std::string range : {"bytes=5", "bytes=9-5", "bytes=", "by", "bytes=0-1,", "bytes=0-"}) {
        request.headers = {{"range", range}};
        EXPECT_FAILS(LocalFileTransport(&fileSystem, request), FailureCode::DownloaderClientError,
                     "Invalid range header: " + range);
    }
}

}  // namespace
}  // namespace Tarn::Testing
