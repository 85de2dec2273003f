#pragma once

#include <optional>

#include "data/PatchDiskFileSystem.h"
#include "download/downloader/Downloader.h"
#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {

// A downloader that reaches every host on loopback and doesn't retry, and a folder with one file for it to fetch.
// Tests change the settings and then start it.
class DownloaderFixture : public testing::Test {
protected:
    DownloaderFixture() { WriteTestFile(folder / "file", file); }

    Downloader& Start() { return downloader.emplace(options, log.GetLogger(), createClient, chooseAddress); }

    // The names of the events so far without "downloader.", but for those about progress.
    std::vector<std::string> Milestones() const {
        std::vector<std::string> names;
        for (const auto& record : log.Records()) {
            const std::string* name = record.fields.Get<std::string>(kEventField);
            if (name && !name->ends_with("_received")) names.push_back(name->substr(name->find('.') + 1));
        }
        return names;
    }

    const std::string file = RandomBytes(50'000, 1);
    const std::vector<ByteRange> ranges = {{10, 20}, {30, 5}, {20'000, 25'000}};
    const RangeBuffers rangeBytes = {file.substr(10, 20), file.substr(30, 5), file.substr(20'000, 25'000)};

    TempDirectory folder;
    PatchDiskFileSystem fileSystem;
    LogRecorder log;
    CancellationToken token;
    DownloaderOptions options{.stallTimeoutSeconds = 0, .maxRetries = 0, .retryBaseDelaySeconds = 0};
    PatchDownloader::ClientFactory createClient = std::bind_front(PatchDownloader::CreateClient, &fileSystem);
    AddressChooser chooseAddress = [](auto&&...) { return Maybe<std::string>("127.0.0.1"); };
    std::optional<Downloader> downloader;
};

}  // namespace Tarn::Testing
