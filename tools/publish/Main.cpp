// qel-publish: turns a folder into a signed release on a CDN, and prints the URL of its manifest.

#include <iostream>

#include "data/OpenSsl.h"
#include "data/PatchDiskFileSystem.h"
#include "generated/kManifestPublicKey.h"
#include "tools/console/CommandLine.h"
#include "tools/console/Console.h"
#include "tools/publish/Publisher.h"

namespace Tarn::Publish {
namespace {

// Far beyond the PEM text of any RSA key, and small enough to be read whole.
constexpr uint64_t kMaxKeyFileSize = 1024 * 1024;

// What the command line gives, with the defaults for what it leaves out. Run derives
// options.component and options.key from component and keyPath.
struct Arguments {
    std::string tree;
    std::string keyPath;
    std::string component = "game";
    std::vector<std::string> tags;
    bool forAnotherBuild = false;
    PublishOptions options;
};

// CLI11 keeps references to these fields and fills them while parsing, so the Arguments must
// outlive the parse.
void DeclareArguments(CLI::App& app, Arguments& arguments) {
    app.add_option("TREE", arguments.tree, "The folder to publish")->required();
    app.add_option("CDN", arguments.options.cdnDirectory,
                   "The folder that the web server serves, outside TREE; publishes into it take turns")
        ->required();
    app.add_option("--key", arguments.keyPath,
                   "The private RSA key that signs the manifest: that of the public key which the plug-in trusts")
        ->type_name("PEM")
        ->required();
    app.add_option("--url", arguments.options.baseUrl,
                   "The URL under which installs fetch the CDN folder, with its scheme (http://HOST/PATH, "
                   "https://HOST/PATH, file:///FOLDER), or the folder's absolute path")
        ->type_name("BASE")
        ->required();
    app.add_option("--component", arguments.component,
                   "The product that the release updates: the game, or the desktop client; the other one's current "
                   "release stays as it is")
        ->check(CLI::IsMember({"game", "client"}))
        ->capture_default_str();
    app.add_option("--patchline", arguments.options.patchline,
                   "The line of releases to announce it on, in CDN/PATCHLINE.json, which installs of that patchline "
                   "read; each has its own versions")
        ->capture_default_str();
    // An option that fills a vector would otherwise take the values after it too, and "--tag
    // a=*.txt TREE CDN" would lose its folders to --tag. This way each --tag takes one value and
    // is repeated for more.
    app.add_option("--tag", arguments.tags, "Tags the files whose path matches; \"*\" also matches \"/\"")
        ->type_name("NAME=GLOB")
        ->allow_extra_args(false);
    app.add_flag("--for-another-build", arguments.forAnotherBuild,
                 "Signs with a key that this build's plug-in doesn't trust, for a build that trusts it");
}

// Only releases that an install of this build verifies are announced, unless they are meant for another build.
Maybe<void> CheckTrust(const SigningKey& key, const Arguments& arguments) {
    if (arguments.forAnotherBuild) return kSuccess;
    const EvpPkeyPtr trusted = ReadDerPublicKey(kManifestPublicKey);
    // A built-in key that cannot be read counts as no match, so the release is refused.
    if (trusted && key.Matches(trusted.get())) return kSuccess;
    return MakeFailure(FailureCode::InvalidArgument,
                       "The key in {path} ({fingerprint}) is not the one that this build's plug-in trusts "
                       "({trustedFingerprint}), so no install of this build would take the release: sign with the "
                       "trusted key, or give --for-another-build for a build that trusts this one",
                       arguments.keyPath, KeyFingerprint(key.Get()), KeyFingerprint(trusted.get()));
}

Maybe<std::vector<TagRule>> ParseTagRules(const std::vector<std::string>& texts) {
    std::vector<TagRule> rules;
    for (const std::string& text : texts) {
        const size_t separator = text.find('=');
        if (separator == std::string::npos) return MakeFailure("--tag takes NAME=GLOB, not {text}", text);
        rules.push_back({text.substr(0, separator), text.substr(separator + 1)});
    }
    return rules;
}

// Everything that can be refused is refused before anything is written.
Maybe<PublishedRelease> Run(const Arguments& arguments) {
    PatchDiskFileSystem fileSystem;
    TARN_ASSIGN(const std::vector<TagRule> tagRules, ParseTagRules(arguments.tags));
    PublishOptions options = arguments.options;
    // The IsMember check has let through just "game" and "client", so what is not "game" is the
    // client.
    options.component = arguments.component == "game" ? Component::Game : Component::Client;
    TARN_TRY(CheckPublishOptions(options));
    TARN_ASSIGN(const std::string pem, fileSystem.ReadWholeFile(arguments.keyPath, kMaxKeyFileSize),
                "Error reading {path}", arguments.keyPath);
    TARN_ASSIGN(const SigningKey key, SigningKey::FromPem(pem), "No private key in {path}", arguments.keyPath);
    TARN_TRY(CheckTrust(key, arguments));
    // Borrowed, not copied: key lives until Run returns, past the last use of options.
    options.key = &key;
    TARN_TRY(CheckCdnOutsideTree(arguments.tree, options.cdnDirectory));
    TARN_ASSIGN(const ReleaseSource source, ScanFolder(fileSystem, arguments.tree, tagRules));
    TARN_TRY(CheckReleasePaths(source));
    // Done before the lock, so that an unreadable record fails without waiting for another publish
    // or cutting files. What it reads is dropped: BuildRelease and PublishRelease load the record
    // again under the lock, since another publish may have changed it by then.
    TARN_TRY(CheckReleaseRecord(fileSystem, options));

    // Held until Run returns. BuildRelease picks reusable bundles by the record, and
    // PublishRelease loads, advances and rewrites it, so a second publish in between could undo
    // one of the two announcements. LockCdnFolder also creates the CDN folder.
    TARN_ASSIGN(const InstallLock lock, LockCdnFolder(fileSystem, options.cdnDirectory, [&] {
                    std::cerr << "qel-publish: waiting for another publish into " << options.cdnDirectory << "\n";
                }));
    // The new bundles are written here, then PublishRelease writes the manifest and, last, the
    // record. A failure on the way leaves the record at the previous release.
    TARN_ASSIGN(const ManifestDescription description, BuildRelease(fileSystem, source, options));
    return PublishRelease(fileSystem, description, options);
}

}  // namespace
}  // namespace Tarn::Publish

int main(int argc, char** argv) {
    if (!Tarn::OpenMissingStandardStreams("qel-publish")) return 1;
    CLI::App app("Turns a folder into a signed release on a CDN.", "qel-publish");
    Tarn::Publish::Arguments arguments;
    Tarn::Publish::DeclareArguments(app, arguments);
    if (const auto status = Tarn::ParseCommandLine(app, Tarn::GetArguments(argc, argv))) return *status;

    const auto release = Tarn::Publish::Run(arguments);
    if (!release) {
        std::cerr << "qel-publish: " << release.GetFailure().Message() << "\n";
        return 1;
    }
    // On success the URL goes to standard output, while failures and the waiting notice go to
    // standard error, so a script can capture the URL alone.
    std::cout << release->manifestUrl << "\n";
    return 0;
}
