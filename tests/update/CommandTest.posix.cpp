/*
 * Runs the built qel-publish program through the shell in a temporary folder and judges it by its
 * exit status, its combined output and the files it leaves. The fixture first lays out a small
 * tree and an unencrypted signing key; the published manifest is then loaded with the matching
 * public key.
 */
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "core/Files.h"
#include "data/PatchDiskFileSystem.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestCdn.h"

namespace Tarn::Testing {
namespace {

using testing::HasSubstr;

class PublishCommandTest : public testing::Test {
protected:
    PublishCommandTest() {
        WriteTree(work_ / "tree", {{"run", "#!/bin/sh"}, {"de_DE/text", "Hallo"}});
        // The temporary file handle closes at the end of the statement, so the key is on disk
        // before a command reads it.
        PEM_write_PrivateKey(OpenFileUtf8(work_ / "key.pem", "w").get(), TestSigningKey().Get(), nullptr, nullptr, 0,
                             nullptr, nullptr);
    }

    // Returns the exit status.
    int Run(const std::string& arguments) {
        // The arguments stay unquoted for the shell to split, so a caller must quote a glob
        // itself. Each run overwrites the output of the one before.
        const std::string command =
            CheckedFormat("cd '%1' && '%2/qel-publish' --url http://cdn.test --for-another-build %3 >output 2>&1",
                          work_.Path(), ProgramDirectory(), arguments);
        return WEXITSTATUS(std::system(command.c_str()));
    }

    std::string Output() const { return ReadTestFile(work_ / "output"); }

    TempDirectory work_;
    PatchDiskFileSystem fs_;
};

TEST_F(PublishCommandTest, PublishesAFolderWithItsLinksAndModes) {
    ASSERT_EQ(chmod((work_ / "tree/run").c_str(), 0755), 0);
    ASSERT_OK(fs_.CreateSymlink(work_ / "tree/start", "run"));
    ASSERT_EQ(Run("--tag 'de_DE=de_DE/*' tree cdn --key key.pem --component client --patchline beta"), 0) << Output();

    // On success the output is nothing but the manifest's URL.
    const std::string url(TrimChars(Output()));
    EXPECT_THAT(ReadTestFile(work_ / "cdn/beta.json"), HasSubstr(R"("client_patch_url": ")" + url + '"'));
    // Swapping the test address for the local folder turns the URL into the manifest's path on
    // disk.
    ASSERT_OK_AND_ASSIGN(const auto manifest,
                         LoadReleaseManifestFile(fs_, {.publicKey = TestSigningKey().Get()},
                                                 ReplaceAll(url, "http://cdn.test", work_ / "cdn")));
    const auto files = manifest->GetFiles();
    ASSERT_EQ(files.size(), 3U);
    // The files come in the order de_DE/text, run, start. The first matches the tag's glob, the
    // second is the one made executable.
    EXPECT_THAT(std::tuple(files[0]->tags(), files[0]->permissions()), testing::FieldsAre(1, 0));
    EXPECT_THAT(std::tuple(files[1]->tags(), files[1]->permissions()), testing::FieldsAre(0, 1));
    EXPECT_EQ(ToView(files[2]->symlink()), "run");
    EXPECT_EQ(manifest->GetChunkingVersion(), 3);
}

TEST_F(PublishCommandTest, SaysWhyItFailsAndPublishesNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"missing cdn --key key.pem", "Error listing missing"},
        {"tree cdn --key tree/run", "No private key in tree/run"},
        {"tree cdn --key key.pem --tag de_DE", "--tag takes NAME=GLOB"},
        {"tree cdn --key key.pem --patchline ../live", "Invalid patchline"}};
    for (const auto& [arguments, message] : cases) {
        EXPECT_EQ(Run(arguments), 1);
        EXPECT_THAT(Output(), HasSubstr(message));
    }
    EXPECT_TRUE(ReadTree(work_ / "cdn").empty());
}

}  // namespace
}  // namespace Tarn::Testing
