// qel-example-host: a whole host of the plug-in in one file, written against sdk/HostAbi.h alone (docs/host.md walks
// through it).
//
//     qel-example-host PLUGIN INSTALL CHANNEL [PATCHLINE]
//
// loads the plug-in PLUGIN and brings the game in INSTALL/Game to the release of CHANNEL/PATCHLINE.json (default
// live), showing on the way what a host does: it checks, starts an update and stops it, dismisses the notification
// that the stop leaves, updates to the end and shuts the plug-in down, reading the product state after each step.
// Exit status 0 when the game is up to date; 1 when a step fails, or leaves a state that it shouldn't.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "sdk/HostAbi.h"

namespace {

using namespace Tarn;
using Clock = std::chrono::steady_clock;

// Values. Whatever this host hands over comes from malloc, and its deleter frees it.

char* CopyText(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::string_view TextOf(const HostValue* value) {
    if (!value || (value->kind != HostValueKind::BorrowedString && value->kind != HostValueKind::OwnedString))
        return {};
    const std::string_view text(value->bytes.data, value->bytes.count);
    return text.substr(0, text.find('\0'));  // a string ends at its NUL whatever the count says
}

bool BoolOf(const HostValue* value) { return value && value->kind == HostValueKind::Bool && value->boolean; }

HostValue TextValue(std::string_view text) {
    HostValue value{HostValueKind::OwnedString, {}};
    value.bytes = {CopyText(text), static_cast<uint32_t>(text.size())};
    return value;
}

HostValue BoolValue(bool boolean) {
    HostValue value{HostValueKind::Bool, {}};
    value.boolean = boolean;
    return value;
}

// Takes the values over.
HostValue Collection(const std::vector<HostValue>& elements) {
    HostValue value{HostValueKind::Collection, {}};
    value.elements = {static_cast<HostValue*>(std::calloc(elements.size() + 1, sizeof(HostValue))),
                      static_cast<uint32_t>(elements.size())};
    std::copy(elements.begin(), elements.end(), value.elements.data);
    return value;
}

HostValue Structure(const std::vector<std::pair<std::string, HostValue>>& fields) {
    HostValue value{HostValueKind::Structure, {}};
    value.fields = {static_cast<HostField*>(std::calloc(fields.size() + 1, sizeof(HostField))),
                    static_cast<uint32_t>(fields.size())};
    for (size_t i = 0; i < fields.size(); ++i) value.fields.data[i] = {CopyText(fields[i].first), fields[i].second, 1};
    return value;
}

HostValue CopyValue(const HostValue& value) {
    switch (value.kind) {
        case HostValueKind::BorrowedString:
        case HostValueKind::OwnedString:
            return TextValue(TextOf(&value));
        case HostValueKind::BorrowedBlob:
        case HostValueKind::OwnedBlob: {
            HostValue copy{HostValueKind::OwnedBlob, {}};
            copy.bytes = {CopyText({value.bytes.data, value.bytes.count}), value.bytes.count};
            return copy;
        }
        case HostValueKind::Collection: {
            std::vector<HostValue> elements;
            for (uint32_t i = 0; i < value.elements.count; ++i) elements.push_back(CopyValue(value.elements.data[i]));
            return Collection(elements);
        }
        case HostValueKind::Structure: {
            std::vector<std::pair<std::string, HostValue>> fields;
            for (uint32_t i = 0; i < value.fields.count; ++i) {
                fields.emplace_back(value.fields.data[i].name, CopyValue(value.fields.data[i].value));
            }
            return Structure(fields);
        }
        default:
            return value;  // a number, a bool or nothing
    }
}

void FreeValue(HostValue& value) {
    if (value.kind == HostValueKind::OwnedString || value.kind == HostValueKind::OwnedBlob) {
        std::free(const_cast<char*>(value.bytes.data));
    } else if (value.kind == HostValueKind::Collection) {
        for (uint32_t i = 0; i < value.elements.count; ++i) FreeValue(value.elements.data[i]);
        std::free(value.elements.data);
    } else if (value.kind == HostValueKind::Structure) {
        for (uint32_t i = 0; i < value.fields.count; ++i) {
            if (value.fields.data[i].ownsName) std::free(const_cast<char*>(value.fields.data[i].name));
            FreeValue(value.fields.data[i].value);
        }
        std::free(value.fields.data);
    }
    value = {};
}

const HostValue* FindField(const HostValue& structure, std::string_view name) {
    if (structure.kind != HostValueKind::Structure) return nullptr;
    for (uint32_t i = 0; i < structure.fields.count; ++i) {
        if (name == structure.fields.data[i].name) return &structure.fields.data[i].value;
    }
    return nullptr;
}

// Settings, by keys with "/" between their names as the data-store's URLs give them. A key that holds no value of its
// own stands for the object of all that lie below it: the plug-in asks for "patcher", not for "patcher/channel".
class Settings {
public:
    ~Settings() {
        for (auto& [key, value] : values_) FreeValue(value);
    }

    void Set(const std::string& key, HostValue value) {
        const std::lock_guard lock(mutex_);
        HostValue& slot = values_[key];
        FreeValue(slot);
        slot = value;
    }

    // False when nothing is set at the key or below it.
    bool Get(const std::string& key, HostValue& out) const {
        const std::lock_guard lock(mutex_);
        return Find(key, out);
    }

private:
    bool Find(const std::string& key, HostValue& out) const {
        if (const auto found = values_.find(key); found != values_.end()) {
            out = CopyValue(found->second);
            return true;
        }
        const std::string prefix = key + "/";
        std::vector<std::string> names;
        for (auto next = values_.lower_bound(prefix); next != values_.end() && next->first.starts_with(prefix);
             ++next) {
            const std::string_view rest = std::string_view(next->first).substr(prefix.size());
            const std::string name(rest.substr(0, rest.find('/')));
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        if (names.empty()) return false;
        std::vector<std::pair<std::string, HostValue>> fields;
        for (const std::string& name : names) {
            fields.emplace_back(name, HostValue{});
            Find(prefix + name, fields.back().second);
        }
        out = Structure(fields);
        return true;
    }

    mutable std::mutex mutex_;
    std::map<std::string, HostValue> values_;
};

// The host's thread runs the jobs that the plug-in schedules, from any thread, once they are due.
class Jobs {
public:
    void Post(void (*callback)(void*), void* context, double delaySeconds) {
        const std::lock_guard lock(mutex_);
        const auto due =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delaySeconds));
        jobs_.insert({{due, order_++}, {callback, context}});
        posted_.notify_all();
    }

    // Returns whether it ran any.
    bool RunDue() {
        bool ran = false;
        for (;;) {
            std::unique_lock lock(mutex_);
            if (jobs_.empty() || jobs_.begin()->first.first > Clock::now()) return ran;
            const Job job = jobs_.begin()->second;
            jobs_.erase(jobs_.begin());
            lock.unlock();
            job.callback(job.context);
            ran = true;
        }
    }

    // Until the next job is due or one is posted, but no longer than the limit.
    void Wait(Clock::duration limit) {
        std::unique_lock lock(mutex_);
        Clock::time_point until = Clock::now() + limit;
        if (!jobs_.empty()) until = std::min(until, jobs_.begin()->first.first);
        const uint64_t seen = order_;
        posted_.wait_until(lock, until, [&] { return order_ != seen; });
    }

private:
    struct Job {
        void (*callback)(void*);
        void* context;
    };
    std::mutex mutex_;
    std::condition_variable posted_;
    std::map<std::pair<Clock::time_point, uint64_t>, Job> jobs_;
    uint64_t order_ = 0;
};

// What the plug-in reports of a check or an operation once it has ended.
struct Outcome {
    std::string type;  // "check", "update", "repair"…
    bool success = false;
    std::string reason;
};

// The host's services: the table that the plug-in calls, and what those calls need.
struct Host : CoreApi {
    Host();

    std::string region = "NA";
    Settings system, install;
    Jobs jobs;
    std::mutex mutex;  // guards the outcomes and the log
    std::vector<Outcome> outcomes;
    const HostWord connection = 1;
};

Host& Of(const CoreApi* table) { return *static_cast<Host*>(const_cast<CoreApi*>(table)); }

void FreeResponse(HostResponse* response) {
    FreeValue(response->result.value);
    if (response->result.ownsError) std::free(const_cast<char*>(response->result.error));
    *response = {};
}

void Fail(HostResponse* response, uint32_t status, std::string_view error) {
    response->result.error = CopyText(error);
    response->result.ownsError = 1;
    response->status = status;
}

// Every request of the plug-in to its host, each with its answer.
void Answer(Host& host, HostResponse* response, const HostRequest& request) {
    const std::string_view url = std::string_view(request.url).substr(0, std::string_view(request.url).find('?'));
    const HostValue* argument = request.arguments.count > 0 ? &request.arguments.data[0].value : nullptr;
    const auto isGet = request.method == HostMethod::Get, isPost = request.method == HostMethod::Post;
    HostValue& value = response->result.value;

    if (isGet && url == "/tarnclient/command-line-args") {
        // Client updates need the host to restart into them, which this one doesn't do.
        value = Collection({TextValue("--disable-self-update")});
    } else if (isGet && url == "/tarnclient/region-locale") {
        value = Structure({{"region", TextValue(host.region)}, {"locale", TextValue("en_US")}});
    } else if (url.starts_with("/data-store/v1/")) {
        const std::string_view path = url.substr(std::strlen("/data-store/v1/"));
        Settings& store = path.starts_with("system-settings/") ? host.system : host.install;
        const std::string key(path.substr(path.find('/') + 1));
        if (isGet && !store.Get(key, value)) return Fail(response, 404, "The setting is not set");
        if (isPost && argument) store.Set(key, CopyValue(*argument));
    } else if (isPost && url.starts_with("/telemetry/")) {
        // Of what it reports, these events tell how a check or an operation ended.
        if (url.ends_with("/silo__patcher_operation") && argument) {
            const std::lock_guard lock(host.mutex);
            host.outcomes.push_back({std::string(TextOf(FindField(*argument, "operation_type"))),
                                     TextOf(FindField(*argument, "success")) == "success",
                                     std::string(TextOf(FindField(*argument, "failure_description")))});
        }
    } else {
        return Fail(response, 404, "This host offers no such service");
    }
}

Host::Host() : CoreApi{} {
    sendRequest = [](Self table, HostResponse* response, const HostRequest* request) {
        response->deleter = FreeResponse;
        if (request->userWord != Of(table).connection) return Fail(response, 401, "Unknown connection");
        Answer(Of(table), response, *request);
    };
    // This host makes no web requests for the plug-in. It answers them later, as it must, on its thread.
    sendExternalWebRequest = [](Self table, ExternalWebResponseRecord* response,
                                const ExternalWebRequestRecord* request) {
        struct Pending {
            ExternalWebResponseRecord* response;
            void (*complete)(void*, ExternalWebResponseRecord*);
            void* context;
        };
        static constexpr std::string_view kRefusal = "This host makes no web requests";
        Of(table).jobs.Post(
            [](void* pending) {
                const Pending job = *static_cast<Pending*>(pending);
                delete static_cast<Pending*>(pending);
                *job.response = {.code = 1, .body = {kRefusal.data(), static_cast<uint32_t>(kRefusal.size())}};
                job.response->release = [](ExternalWebResponseRecord*) {};
                job.complete(job.context, job.response);
            },
            new Pending{response, request->complete, request->context}, 0);
    };
    schedule = [](Self table, Text, void (*callback)(void*), void* context, double delaySeconds, HostWord) {
        Of(table).jobs.Post(callback, context, delaySeconds);
    };
    // The plug-in yields while it waits for its own threads, so that the host's jobs go on.
    yield = [](Self table) {
        if (!Of(table).jobs.RunDue()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    beginYield = [](Self, Text, HostWord) {};
    endYield = [](Self) { return uint64_t{0}; };
    log = [](Self table, int32_t level, Text message) {
        static constexpr const char* kLevels[] = {"info", "warning", "error", "always"};
        const std::lock_guard lock(Of(table).mutex);
        std::fprintf(stderr, "plug-in %s: %s\n", level >= 0 && level <= 3 ? kLevels[level] : "?", message);
    };
    // Events and resources: this host shows nothing, so it needs none of them.
    sendEvent = [](Self, const HostEvent*) {};
    subscribeEvent = [](Self, Text, HostWord, void (*)(const HostEvent*), void*, uint32_t) {};
    unsubscribeEvent = [](Self, Text, HostWord) {};
    startObservingResource = stopObservingResource = notifyResourceEvent = [](Self, Text, HostWord) {};
    // The numbered entries are called by no plug-in of this kind; each must still be a function.
    call2 = call7 = [](Self, HostWord, HostWord) {};
    call6 = [](Self, HostWord, HostWord, HostWord, HostWord, HostWord) {};
    call13 = [](Self, Text, Text, Text, Text, Text) {};
    call14 = [](Self, Text, HostWord) {};
    call15 = [](Self, Text) {};
    call16 = [](Self) {};
    call20 = [](Self, HostWord, HostWord, HostWord, Text, Text, HostWord) {};
    call21 = [](Self, HostWord, HostWord, Text, HostWord, HostWord, Text) {};
    call22 = call23 = [](Self, HostWord, HostWord, HostWord, Text, Text) {};
}

// Calling the plug-in.

// A route's "{name}" stands for one segment of the URL.
bool RouteMatches(std::string_view route, std::string_view path) {
    while (!route.empty() && !path.empty()) {
        const size_t routeEnd = std::min(route.find('/', 1), route.size());
        const size_t pathEnd = std::min(path.find('/', 1), path.size());
        if (route[1] != '{' && route.substr(0, routeEnd) != path.substr(0, pathEnd)) return false;
        route.remove_prefix(routeEnd);
        path.remove_prefix(pathEnd);
    }
    return route.empty() && path.empty();
}

struct Reply {
    HostResponse record{};
    Reply() = default;
    Reply(const Reply&) = delete;
    ~Reply() {
        if (record.readStream && record.releaseStream) record.releaseStream(record.stream);
        if (record.deleter) record.deleter(&record);
    }
    const char* Error() const { return record.result.error; }
    const HostValue& Value() const { return record.result.value; }
};

// Calls the plug-in's function for the method and URL, as its manifest lists them.
void Call(const HostBlock& block, Reply& reply, HostMethod method, const std::string& url, std::string_view body = {}) {
    const HostArray<const HostFunction> functions = block.manifest->functions;
    for (uint32_t i = 0; i < functions.count; ++i) {
        const HostFunction& function = functions.data[i];
        if (function.method != method || !RouteMatches(function.route, url.substr(0, url.find('?')))) continue;
        const HostRequest request{.method = method,
                                  .url = url.c_str(),
                                  .userData = function.userData,
                                  .contentType = body.empty() ? "" : "application/json",
                                  .body = {body.data(), static_cast<uint32_t>(body.size())}};
        return function.call(&reply.record, &request);
    }
    Fail(&reply.record, 404, "No such endpoint");  // the host's own text, freed as the host frees
    reply.record.deleter = FreeResponse;
}

constexpr const char* kProduct = "/qel-patch/v1/products/qelric/";

bool Post(const HostBlock& block, const std::string& request) {
    Reply reply;
    Call(block, reply, HostMethod::Post, kProduct + request);
    if (reply.Error()) std::fprintf(stderr, "%s: %s\n", request.c_str(), reply.Error());
    return !reply.Error();
}

// Runs the jobs until the plug-in reports how a check or operation of that type ended, and the product is idle.
bool AwaitOutcome(Host& host, const HostBlock& block, const std::string& type, Outcome& outcome) {
    const Clock::time_point limit = Clock::now() + std::chrono::minutes(5);
    for (bool reported = false; Clock::now() < limit; host.jobs.Wait(std::chrono::milliseconds(100))) {
        host.jobs.RunDue();
        {
            const std::lock_guard lock(host.mutex);
            for (const Outcome& next : host.outcomes) {
                if (next.type != type) continue;
                outcome = next;
                reported = true;
            }
            host.outcomes.clear();
        }
        Reply state;
        Call(block, state, HostMethod::Get, std::string(kProduct) + "state");
        // It answers 404 while its patcher is off, as it is when the settings don't switch it on.
        if (state.Error()) return std::fprintf(stderr, "The state: %s\n", state.Error()), false;
        if (reported && TextOf(FindField(state.Value(), "action")) == "Idle") return true;
    }
    std::fprintf(stderr, "No outcome of the %s came in time\n", type.c_str());
    return false;
}

// The request is ignored when it comes at the wrong time: then the product stays idle.
bool StartUpdate(const HostBlock& block) {
    if (!Post(block, "start-patching-request")) return false;
    Reply state;
    Call(block, state, HostMethod::Get, std::string(kProduct) + "state");
    if (TextOf(FindField(state.Value(), "action")) != "Idle") return true;
    std::fprintf(stderr, "The plug-in ignored the start-patching-request\n");
    return false;
}

// Reads the product state, and says whether it is up to date as the step should have left it.
bool UpToDateIs(const HostBlock& block, bool expected, const char* step) {
    Reply state;
    Call(block, state, HostMethod::Get, std::string(kProduct) + "state");
    const bool upToDate = BoolOf(FindField(state.Value(), "isUpToDate"));
    if (upToDate == expected) return true;
    std::fprintf(stderr, "After %s the state says %s\n", step, upToDate ? "up to date" : "not up to date");
    return false;
}

bool Run(Host& host, const HostBlock& block) {
    Outcome outcome;
    // Checking starts the periodic checks. Verifying the install waits ten seconds, unless the user sees the window.
    if (!Post(block, "start-checking-request")) return false;
    Reply visible;
    Call(block, visible, HostMethod::Put, "/qel-patch/v1/ux", R"({"visible": true})");
    if (!AwaitOutcome(host, block, "check", outcome)) return false;
    if (!outcome.success) {
        // Nothing is known of the release, so the install is not up to date, and Play is not offered.
        std::fprintf(stderr, "The check failed: %s\n", outcome.reason.c_str());
        std::printf("Up to date: %s\n", UpToDateIs(block, false, "a failed check") ? "no" : "yes");
        return false;
    }
    Reply state;
    Call(block, state, HostMethod::Get, std::string(kProduct) + "state");
    const bool updateAvailable = BoolOf(FindField(state.Value(), "isUpdateAvailable"));
    std::printf("Update available: %s\n", updateAvailable ? "yes" : "no");
    if (!UpToDateIs(block, !updateAvailable, "the check")) return false;

    // A stopped update leaves a notification, and the next one resumes.
    if (!StartUpdate(block) || !Post(block, "stop-patching-request?restart=false")) return false;
    if (!AwaitOutcome(host, block, "update", outcome)) return false;
    std::printf("Stopped update: %s\n", outcome.success ? "it had ended" : outcome.reason.c_str());
    if (!outcome.success && !UpToDateIs(block, false, "the stopped update")) return false;
    Reply notifications;
    Call(block, notifications, HostMethod::Get, "/qel-patch/v1/notifications");
    for (uint32_t i = 0; i < notifications.Value().elements.count; ++i) {
        const HostValue& notification = notifications.Value().elements.data[i];
        const std::string id(TextOf(FindField(notification, "id")));
        std::printf("Dismissing %s\n", std::string(TextOf(FindField(notification, "notificationId"))).c_str());
        Reply dismissed;
        Call(block, dismissed, HostMethod::Delete, "/qel-patch/v1/notifications/" + id);
    }

    if (!StartUpdate(block) || !AwaitOutcome(host, block, "update", outcome)) return false;
    if (!outcome.success) std::fprintf(stderr, "The update failed: %s\n", outcome.reason.c_str());
    Reply after;
    Call(block, after, HostMethod::Get, std::string(kProduct) + "state");
    const bool upToDate = BoolOf(FindField(after.Value(), "isUpToDate"));
    std::printf("Up to date: %s\n", upToDate ? "yes" : "no");
    return outcome.success && upToDate;
}

PluginExport LoadPlugin(const std::filesystem::path& path) {
#ifdef _WIN32
    // A name without an extension would have ".dll" added, unless it ends in ".".
    const std::wstring name =
        std::filesystem::path(path).make_preferred().wstring() + (path.has_extension() ? L"" : L".");
    HMODULE module = LoadLibraryW(name.c_str());
    if (!module) std::fprintf(stderr, "Windows error %lu\n", GetLastError());
    return module
               ? reinterpret_cast<PluginExport>(reinterpret_cast<void (*)()>(GetProcAddress(module, "load_qel_patch")))
               : nullptr;
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) std::fprintf(stderr, "%s\n", dlerror());
    return module ? reinterpret_cast<PluginExport>(dlsym(module, "load_qel_patch")) : nullptr;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "Usage: qel-example-host PLUGIN INSTALL CHANNEL [PATCHLINE]\n");
        return 2;
    }
    const std::filesystem::path plugin = std::filesystem::absolute(argv[1]);
    Host host;
    host.system.Set("patcher/channel", TextValue(argv[3]));
    const std::string region = "region_data/" + host.region + "/patcher/";
    host.system.Set(region + "patchline", TextValue(argc == 5 ? argv[4] : "live"));
    host.system.Set(region + "game_patcher", TextValue("chunking"));
    host.system.Set(region + "client_patcher", TextValue("chunking"));
    host.install.Set("patcher/client_migrated", BoolValue(true));

    // The plug-in takes the working directory for the client's folder when QelricClient.exe is there, and otherwise
    // the folder of the host's program.
    std::filesystem::create_directories(argv[2]);
    std::filesystem::current_path(argv[2]);
    if (!std::filesystem::exists("QelricClient.exe")) std::ofstream("QelricClient.exe");

    const PluginExport entry = LoadPlugin(plugin);
    if (!entry) return std::fprintf(stderr, "Couldn't load %s\n", argv[1]), 1;
    HostBlock block{18, 3, 0};  // the plug-in API version that this host speaks
    entry(&block);
    const HostApi api{&host, host.connection};
    const bool done = block.entries->init(block.plugin, &api) && Run(host, block);
    host.jobs.RunDue();                     // the answers to its web requests, which must come before the end
    block.entries->shutdown(block.plugin);  // stops what runs and deletes the plug-in; nothing may be called after it
    return done ? 0 : 1;
}
