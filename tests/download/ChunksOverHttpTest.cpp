// The whole transport, from the resolver to the chunk downloader, against a real web server.
#include <set>

#include "download/ResolverHolder.h"
#include "download/chunks/ChunkDownloader.h"
#include "download/downloader/Downloader.h"
#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestCdn.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

// The members refer to each other through bound pointers: chunks queues its requests at
// downloader, which asks resolver for addresses. Their order therefore matters, as destruction
// runs backwards and ends each user before what it uses. For the same reason a Transport must stay
// where it was built.
struct Transport {
    Transport(const DownloaderOptions& options, const PatchLogger& logger, const std::string& bundleUrl)
        : resolver({}, logger),
          downloader(options, logger, std::bind_front(PatchDownloader::CreateClient, nullptr),
                     std::bind_front(&ResolverHolder::ChooseAddress, &resolver)),
          chunks({}, logger, std::bind_front(&Downloader::QueueRangeRequest, &downloader), bundleUrl) {}

    ResolverHolder resolver;
    Downloader downloader;
    ChunkDownloader chunks;
};

class ChunksOverHttp : public testing::Test {
protected:
    // Two of every three chunks, so that requests have several ranges and ranges several chunks.
    ChunksOverHttp() {
        options.httpClientOptions.caCertificates = {TestAuthority().certificate};
        uint64_t offset = 0, count = 0;
        for (const ManifestChunk* chunk : manifest->GetFileChunks(*manifest->GetFiles()[0])) {
            // Keeps chunks 1, 2, 4, 5, 7 and so on. The offset below moves on for skipped chunks
            // too, or the contents would no longer match.
            if (++count % 3 != 0) {
                ids.push_back(chunk->id);
                contents.push_back(file.substr(offset, chunk->uncompressedSize));
            }
            offset += chunk->uncompressedSize;
        }
    }

    std::vector<Maybe<Buffer>> Download(const std::string& bundleUrl) {
        Transport transport(options, log.GetLogger(), bundleUrl);
        std::vector<Maybe<Buffer>> chunks;
        for (const ChunkResult& result : transport.chunks.DownloadChunks(manifest.get(), ids, 0)) {
            // Waiting here, while the transport lives, lets each chunk finish instead of being
            // cancelled by its destruction.
            chunks.push_back(result.Wait());
        }
        return chunks;
    }

    TestCdn cdn;
    const std::string file = RandomBytes(100'000, 1);
    const std::shared_ptr<const ReleaseManifest> manifest = cdn.Publish({{"game.bin", file}}).manifest;
    std::vector<uint64_t> ids;
    std::vector<std::string> contents;
    // Without retries in the downloader, a failed transfer shows in the results and isn't hidden
    // by a second attempt.
    DownloaderOptions options{.connectionCount = 3, .stallTimeoutSeconds = 0, .maxRetries = 0};
    LogRecorder log;
};

TEST_F(ChunksOverHttp, ArriveFromNginxWithOneRequestPerBundle) {
    const NginxServer nginx(cdn.Directory());
    for (const Scheme scheme : {Scheme::Http, Scheme::Https}) {
        const auto chunks = Download(nginx.Url("/bundles", scheme));
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_OK(chunks[i]);
            ASSERT_EQ(*chunks[i], contents[i]);
        }
    }
    std::set<uint64_t> bundles;
    for (const uint64_t id : ids) bundles.insert(manifest->FindChunk(id)->bundleId);
    // Two rounds, one for each scheme, with one request per bundle. The comma checked next shows
    // that a request carried several ranges.
    EXPECT_THAT(nginx.AccessLog(), testing::SizeIs(2 * bundles.size()));
    EXPECT_THAT(nginx.AccessLog().at(0).range, testing::HasSubstr(","));
    EXPECT_THAT(log.Events("downloader.range_request_ignored"), testing::IsEmpty());
}

TEST_F(ChunksOverHttp, AnUntrustedCertificateIsRefused) {
    const NginxServer nginx(cdn.Directory());
    options.httpClientOptions.caCertificates = {MakeAuthority("Another").certificate};
    ids.resize(1);
    const Maybe<Buffer> chunk = Download(nginx.Url("/bundles", Scheme::Https)).at(0);
    ASSERT_TRUE(FailedWith(chunk, FailureCode::DownloaderServerError, "HTTP request failed with error code 60"));
    // Checks that the field is there, since Get returns a pointer; its value isn't compared.
    EXPECT_TRUE(chunk.GetFailure().GetFields().Get<uint64_t>("certCount"));
    // The connection ends in the TLS handshake, before an HTTP request is sent.
    EXPECT_THAT(nginx.AccessLog(), testing::IsEmpty());
}

TEST_F(ChunksOverHttp, DestructionInMidTransferCompletesEveryResult) {
    ScriptedServer server(cdn.Directory());
    // Round by round, more requests are answered in full before the rest stall after 100 bytes, so
    // the destruction meets transfers in different states.
    for (size_t served = 0; served < 8; ++served) {
        server.ClearRequests();
        server.SetScript([&server, served](auto&) {
            return server.Requests().size() > served ? Reply{.stallAfter = 100} : Reply{};
        });
        std::vector<ChunkResult> results;
        {
            Transport transport(options, {}, server.Url("/bundles"));
            results = transport.chunks.DownloadChunks(manifest.get(), ids, 0);
            ASSERT_TRUE(server.WaitForRequests(served));
            // Odd rounds stop the downloader while the chunk downloader still runs; even ones go
            // straight to the destructors.
            if (served % 2 == 1) transport.downloader.Stop();
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_TRUE(results[i].IsReady());
            const Maybe<Buffer> chunk = results[i].Wait();
            // Which chunks made it depends on timing, so either the right bytes or a cancellation
            // will do.
            ASSERT_TRUE(chunk ? *chunk == contents[i] : IsCancelled(chunk.GetFailure()));
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
