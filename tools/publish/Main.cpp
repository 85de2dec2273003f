// qel-publish: turns a folder into a signed release on a CDN, and prints the URL of its manifest.

#include <iostream>

#include "data/PatchDiskFileSystem.h"
#include "tools/console/CommandLine.h"
#include "tools/console/Console.h"
#include "tools/publish/Publisher.h"

namespace Tarn::Publish {
namespace {

struct Arguments {
    std::string tree;
    std::string keyPath;
    std::string component = "game";
    std::vector<std::string> tags;
    PublishOptions options;
};

void DeclareArguments(CLI::App& app, Arguments& arguments) {
    app.add_option("TREE", arguments.tree, "The folder to publish")->required();
    app.add_option("CDN", arguments.options.cdnDirectory, "The folder that the web server serves")->required();
    app.add_option("--key", arguments.keyPath, "The private RSA key that signs the manifest")
        ->type_name("PEM")
        ->required();
    app.add_option("--url", arguments.options.baseUrl, "The URL of the CDN folder")->type_name("BASE")->required();
    app.add_option("--component", arguments.component)->check(CLI::IsMember({"game", "client"}))->capture_default_str();
    app.add_option("--patchline", arguments.options.patchline)->capture_default_str();
    app.add_option("--tag", arguments.tags, "Tags the files whose path matches; \"*\" also matches \"/\"")
        ->type_name("NAME=GLOB")
        ->allow_extra_args(false);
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

Maybe<PublishedRelease> Run(const Arguments& arguments) {
    PatchDiskFileSystem fileSystem;
    TARN_ASSIGN(const std::vector<TagRule> tagRules, ParseTagRules(arguments.tags));
    TARN_ASSIGN(const std::string pem, fileSystem.ReadWholeFile(arguments.keyPath), "Error reading {path}",
                arguments.keyPath);
    TARN_ASSIGN(const SigningKey key, SigningKey::FromPem(pem), "No private key in {path}", arguments.keyPath);

    PublishOptions options = arguments.options;
    options.key = &key;
    options.component = arguments.component == "game" ? Component::Game : Component::Client;
    TARN_ASSIGN(const ReleaseSource source, ScanFolder(fileSystem, arguments.tree, tagRules));
    TARN_ASSIGN(const ManifestDescription description, BuildRelease(fileSystem, source, options));
    return PublishRelease(fileSystem, description, options);
}

}  // namespace
}  // namespace Tarn::Publish

int main(int argc, char** argv) {
    CLI::App app("Turns a folder into a signed release on a CDN.", "qel-publish");
    Tarn::Publish::Arguments arguments;
    Tarn::Publish::DeclareArguments(app, arguments);
    if (const auto status = Tarn::ParseCommandLine(app, Tarn::GetArguments(argc, argv))) return *status;

    const auto release = Tarn::Publish::Run(arguments);
    if (!release) {
        std::cerr << "qel-publish: " << release.GetFailure().Message() << "\n";
        return 1;
    }
    std::cout << release->manifestUrl << "\n";
    return 0;
}
