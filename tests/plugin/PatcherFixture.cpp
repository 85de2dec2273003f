#include "tests/plugin/PatcherFixture.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/NativePath.h"
#include "core/Strings.h"
#include "plugin/Product.h"
#include "plugin/QelPatchPlugin.h"
#include "plugin/RegisterApiTypes.h"
#include "tests/sdk/PluginFixture.h"

namespace Tarn::Client::QelPatch {

Deployment TestDeployment() {
    EVP_PKEY* key = TestSigningKey().Get();
    // The first call only measures the key. The second writes it and moves the pointer it is given
    // past the end, so output has to be a pointer of its own.
    std::string der(i2d_PublicKey(key, nullptr), '\0');
    auto* output = reinterpret_cast<unsigned char*>(der.data());
    i2d_PublicKey(key, &output);
    return {.manifestKey = der};
}

PatcherFixture::PatcherFixture() {
    WriteTestFile(install / kClientExecutable, "");
    // previousDirectory_ already holds the old directory, as members are initialised before this
    // body runs.
    std::filesystem::current_path(NativePath(install.Path()));
    cdn.options.baseUrl = server.Url();

    host.services.systemSettings.Set("patcher/channel", MakeStringValue(server.Url()));
    SetSystemSetting("region_data/NA/patcher",
                     R"({"patchline": "live", "client_patcher": "chunking", "game_patcher": "chunking"})");
    SetInstallSetting("patcher/client_migrated", "true");
}

PatcherFixture::~PatcherFixture() {
    // The plug-in stops while the install is still the working directory, and that directory is
    // left before its TempDirectory is destroyed with the other members.
    host.Shutdown();
    std::filesystem::current_path(previousDirectory_);
}

void PatcherFixture::SetCommandLine(const std::vector<std::string>& arguments) {
    // Starts from an array, so that having no arguments is served as an empty list.
    BindingValue list = Json("[]");
    for (const std::string& argument : arguments) list.AppendElement().SetString(argument);
    host.services.Serve("/tarnclient/command-line-args", list);
}

// The text is parsed as JSON, so a string value needs its own quotes inside it.
void PatcherFixture::SetSystemSetting(const std::string& key, std::string_view json) {
    host.services.systemSettings.Set(key, Json(json));
}

void PatcherFixture::SetInstallSetting(const std::string& key, std::string_view json) {
    host.services.installSettings.Set(key, Json(json));
}

std::string PatcherFixture::InstallSetting(const std::string& key) const {
    return Show(host.services.installSettings.Get(key).value_or(BindingValue()));
}

TestRelease PatcherFixture::PublishClient(const FileTree& files) {
    cdn.options.component = Publish::Component::Client;
    // Goes back to the game even if publishing throws, because a test's own cdn.Publish relies on
    // it.
    const ScopeExit restore([this] { cdn.options.component = Publish::Component::Game; });
    return cdn.Publish(files);
}

void PatcherFixture::Register() {
    host.Register([this](HostBlock* block) {
        // Reads deployment when the host calls this, so a test has to change it before Register,
        // Load or Start.
        RegisterPlugin(std::make_unique<QelPatchPlugin>(deployment), *block, kPluginName);
    });
}

void PatcherFixture::Load() {
    Register();
    EXPECT_TRUE(host.Initialize());
}

void PatcherFixture::Start() {
    Load();
    Post("start-checking-request");
    EXPECT_TRUE(host.Call({.method = HostMethod::Put, .url = "/qel-patch/v1/ux", .body = R"({"visible": true})"}).Ok());
    // Lets the work that the two requests queued begin, as Settle returns at once if the product
    // is idle.
    host.jobs.RunDueJobs();
    Settle();
}

PluginBase& PatcherFixture::LoadBarePlugin() {
    PluginBase& plugin = RegisterScripted(host, RegisterApiTypes);
    EXPECT_TRUE(host.Initialize());
    return plugin;
}

StandIn::CallOutcome PatcherFixture::Call(HostMethod method, const std::string& path) {
    return host.Call(method, "/qel-patch/v1/" + path);
}

void PatcherFixture::Post(const std::string& request) {
    EXPECT_EQ(Call(HostMethod::Post, "products/qelric/" + request).error, std::nullopt) << request;
}

void PatcherFixture::Settle() {
    // A state that has no text for its action counts as idle too.
    EXPECT_TRUE(host.jobs.RunUntil([this] { return ProductState().FindField("action").GetString("Idle") == "Idle"; }));
}

void PatcherFixture::Check() {
    Post("start-checking-request");
    Settle();
}

void PatcherFixture::Patch() {
    Post("start-patching-request");
    Settle();
}

BindingValue PatcherFixture::ProductState() { return Call(HostMethod::Get, "products/qelric/state").value; }

std::string PatcherFixture::State() {
    const BindingValue state = ProductState();
    // An action hides the flags: during a migration this gives "Migrating" even if an update is
    // available.
    if (std::string action = state.FindField("action").ToText(); action != "Idle") return action;
    if (state.FindField("isUpdateAvailable").GetBool()) return "update available";
    return state.FindField("isUpToDate").GetBool() ? "up to date" : "unknown";
}

std::vector<std::string> PatcherFixture::NotificationIds() {
    std::vector<std::string> ids;
    const BindingValue notifications = Call(HostMethod::Get, "notifications").value;
    for (const BindingValue& entry : notifications.Elements()) {
        ids.push_back(entry.FindField("notificationId").ToText());
    }
    return ids;
}

void PatcherFixture::PostAndStall(const std::string& request) {
    const auto isForBundle = [](const ServedRequest& served) { return served.target.starts_with("/bundles/"); };
    // Forgets earlier requests, or a bundle of a previous update would end the wait below. The
    // script is set before the request is posted, so that the first bundle is already held back.
    server.ClearRequests();
    server.SetScript([=](const ServedRequest& served) { return Reply{.stall = isForBundle(served)}; });
    Post(request);
    EXPECT_TRUE(Eventually([&] { return std::ranges::any_of(server.Requests(), isForBundle); }));
}

void PatcherFixture::EndStall() {
    // The script goes first, or a request made right after the release would stall again.
    server.SetScript(nullptr);
    server.ReleaseStalled();
}

std::vector<std::string> PatcherFixture::RequestsTo(const std::string& url) const {
    std::vector<std::string> requests;
    for (const StandIn::ServiceRequest& request : host.services.requests.All()) {
        if (request.url != url) continue;
        std::vector<std::string> arguments;
        for (const BindingValue& argument : request.arguments) arguments.push_back(Show(argument));
        requests.push_back(JoinStrings(arguments, ", "));
    }
    return requests;
}

std::vector<TextMap> PatcherFixture::TelemetryWith(const std::string& key, const std::string& value) const {
    std::vector<TextMap> events;
    for (const StandIn::TelemetryEvent& event : host.services.telemetry.All()) {
        const auto found = event.fields.find(key);
        // The value must match exactly, and the event's whole field map is returned.
        if (found != event.fields.end() && found->second == value) events.push_back(event.fields);
    }
    return events;
}

bool PatcherFixture::Logged(const std::string& part) const {
    return std::ranges::any_of(host.LogMessages(),
                               [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace Tarn::Client::QelPatch
