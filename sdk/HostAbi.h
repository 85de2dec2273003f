// Entry header.
// The C boundary between the host application and a plug-in.
//
// Every record is packed and little-endian, and every function uses the C calling convention. Pointers and opaque words
// are pointer-sized; counts are 32 bits. The host is a 32-bit program, and the Linux build is 64-bit: the end of this
// file asserts the layouts of both. Texts are NUL-terminated UTF-8. Memory is freed by the side that allocated it, and
// no exception crosses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarn {

// A word that means something only to the side that made it.
using HostWord = uintptr_t;

enum class HostMethod : uint32_t {
    Any = 0,
    Delete = 1,
    Get = 2,
    Head = 3,
    Options = 4,
    Patch = 5,
    Post = 6,
    Put = 7,
    Other = 8,
};

// Where a caller may put an argument.
enum class ArgumentLocation : uint32_t { Unspecified = 0, Query = 1, Path = 2, Header = 4, Body = 5 };

enum class HostValueKind : uint32_t {
    Empty = 0,
    Bool = 1,
    Signed = 2,
    Unsigned = 3,
    Float = 4,
    BorrowedString = 5,
    OwnedString = 6,
    BorrowedBlob = 7,
    OwnedBlob = 8,
    Collection = 9,
    Structure = 10,
};

#pragma pack(push, 1)

// Values

template <class T>
struct HostArray {
    T* data;
    uint32_t count;
};

struct HostField;

// Owned texts and blobs, and the arrays of collections and structures, come from malloc.
struct HostValue {
    HostValueKind kind;
    union {
        HostArray<const char> bytes;  // a string or a blob; a string ends at its NUL whatever the count says
        HostArray<HostValue> elements;
        HostArray<HostField> fields;
        uint8_t boolean;
        int64_t signedNumber;
        uint64_t unsignedNumber;
        double floatNumber;
    };
};

struct HostField {
    const char* name;
    HostValue value;
    uint8_t ownsName;
};

struct HostResult {
    HostValue value;
    const char* error;  // null on success
    uint8_t ownsError;
};

// Calls, in either direction

struct HostArgument {
    const char* name;  // null for a positional argument
    HostValue value;
};

struct HostHeader {
    const char* name;
    const char* value;
};

// Belongs to the caller, with all it points to, and is valid for the duration of the call.
struct HostRequest {
    HostMethod method;
    const char* url;  // the path and an optional "?" query
    HostArray<const HostArgument> arguments;
    void* userData;  // of the called HostFunction
    HostArray<const HostHeader> headers;
    const char* contentType;
    HostArray<const char> body;  // null when there is none
    HostWord userWord;           // the host's own in a call; the connection in a request that a plug-in sends
    const char* methodText;      // with HostMethod::Other
};

// Zeroed by the caller and filled by the callee. The caller ends it with `deleter`, and the stream with
// `releaseStream`.
struct HostResponse {
    HostResult result;
    uint8_t flag;
    uint32_t kind;  // 0 to 3
    uint32_t status;
    const char* contentType;
    HostArray<HostHeader> headers;
    // `count` goes in as the buffer's size and comes out as the bytes read. False is a read error.
    bool (*readStream)(void* stream, char* buffer, uint32_t* count, uint8_t* more);
    void (*releaseStream)(void* stream);
    uint32_t streamSize;
    uint32_t reserved;
    void* stream;
    void (*deleter)(HostResponse* response);
};

struct HostEvent {
    const char* name;
    HostValue payload;
    HostWord senderWord;
    void* context;  // the subscriber's in an incoming event, null in an outgoing one
};

// Allocated zeroed by the plug-in and filled by the host.
struct ExternalWebResponseRecord {
    int32_t code;  // 0 when there is an HTTP response; otherwise the body holds the error text
    uint32_t status;
    HostArray<const HostHeader> headers;
    HostArray<const char> body;
    void (*release)(ExternalWebResponseRecord* response);  // frees what the record points to
    HostWord hostWord;
};

// Valid for the duration of the call; the host copies what it keeps.
struct ExternalWebRequestRecord {
    HostMethod method;
    const char* url;
    HostArray<const HostHeader> headers;
    HostArray<const char> body;
    uint32_t option;
    uint8_t flag;
    void (*complete)(void* context, ExternalWebResponseRecord* response);
    void* context;
};

// The API manifest. `next` links each record to its neighbour in the same array; texts are never null.

struct HostTypeRef {
    uint32_t id;         // a BindingTypeId
    uint32_t elementId;  // of a vector or a map
    const char* name;    // of the registered struct or enum
};

struct HostArgumentDescription {
    const HostArgumentDescription* next;
    const char* name;
    const char* description;
    HostTypeRef type;
    uint8_t optional;
};

struct HostArgumentLocation {
    const HostArgumentLocation* next;
    ArgumentLocation location;
};

struct HostStringList {
    const HostStringList* next;
    HostArray<const char* const> strings;
};

struct HostFunction {
    const HostFunction* next;
    HostWord reserved;
    void* userData;
    const char* name;
    const char* nameSpace;
    HostArray<const HostArgumentDescription> arguments;
    HostTypeRef result;
    const char* description;
    const char* help;
    uint8_t threadSafe;
    const char* async;  // the result type's name when the function is asynchronous
    HostArray<const char* const> tags;
    void (*call)(HostResponse* response, const HostRequest* request);
    const HostArgumentLocation* locations;  // one per argument
    const char* route;
    HostMethod method;
    uint8_t flag;
    HostArray<const HostStringList> stringLists;
    const char* methodText;
};

struct HostFieldDescription {
    const HostFieldDescription* next;
    const char* name;
    const char* description;
    uint32_t offset;
    HostTypeRef type;
    uint8_t optional;
};

struct HostEnumValueDescription {
    const HostEnumValueDescription* next;
    const char* name;
    const char* description;
    int32_t value;
};

struct HostTypeDescription {
    const HostTypeDescription* next;
    const char* name;
    const char* nameSpace;
    uint32_t key;
    const char* description;
    HostArray<const char* const> tags;
    const HostFieldDescription* fields;          // null when the type has none
    const HostEnumValueDescription* enumValues;  // null when the type has fields
    uint32_t memberCount;
};

struct HostEventDescription {
    const HostEventDescription* next;
    const char* name;
    const char* nameSpace;
    const char* payloadType;
    const char* description;
    HostArray<const char* const> tags;
};

struct ApiManifest {
    HostArray<const HostFunction> functions;
    HostArray<const HostTypeDescription> types;
    HostArray<const HostEventDescription> events;
};

// The host's services. `sendRequest`, `schedule` and `log` may be called from any thread, the rest from the host's.
// Of the numbered entries only the shapes are known (see boundary/CoreCalls.h).
struct CoreApi {
    using Self = const CoreApi*;
    using Text = const char*;

    // Has filled the response when it returns.
    void (*sendRequest)(Self, HostResponse* response, const HostRequest* request);
    // Returns at once; the host calls the request's `complete` later, on its own thread.
    void (*sendExternalWebRequest)(Self, ExternalWebResponseRecord* response, const ExternalWebRequestRecord* request);
    void (*call2)(Self, HostWord, HostWord);
    void (*sendEvent)(Self, const HostEvent* event);
    void (*subscribeEvent)(Self, Text name, HostWord connection, void (*callback)(const HostEvent*), void* context,
                           uint32_t flag);
    void (*unsubscribeEvent)(Self, Text name, HostWord connection);
    void (*call6)(Self, HostWord, HostWord, HostWord, HostWord, HostWord);
    void (*call7)(Self, HostWord, HostWord);
    // Calls back once, on the host's thread, unless the plug-in has been shut down by then.
    void (*schedule)(Self, Text label, void (*callback)(void* context), void* context, double delaySeconds, HostWord);
    // A waiting plug-in calls `beginYield`, `yield` and `endYield`, so that the host can run its pending work.
    void (*yield)(Self);
    void (*beginYield)(Self, Text label, HostWord);
    uint64_t (*endYield)(Self);
    void (*log)(Self, int32_t level, Text message);
    void (*call13)(Self, Text, Text, Text, Text, Text);
    void (*call14)(Self, Text, HostWord);
    void (*call15)(Self, Text);
    void (*call16)(Self);
    void (*startObservingResource)(Self, Text uri, HostWord connection);
    void (*stopObservingResource)(Self, Text uri, HostWord connection);
    void (*notifyResourceEvent)(Self, Text change, HostWord connection);
    void (*call20)(Self, HostWord, HostWord, HostWord, Text, Text, HostWord);
    void (*call21)(Self, HostWord, HostWord, Text, HostWord, HostWord, Text);
    void (*call22)(Self, HostWord, HostWord, HostWord, Text, Text);
    void (*call23)(Self, HostWord, HostWord, HostWord, Text, Text);
};

// Loading

struct HostApi {
    const CoreApi* core;
    HostWord connection;
};

struct PluginEntryTable {
    bool (*init)(void* plugin, const HostApi* host);
    void (*shutdown)(void* plugin);  // deletes the plug-in
    HostWord reserved;
};

// The argument of a plug-in's only export. The version goes in as the host's and comes out as the plug-in's; the rest
// comes out, and is valid until `shutdown`.
struct HostBlock {
    uint32_t versionMajor;
    uint32_t versionMinor;
    uint32_t versionPatch;
    const PluginEntryTable* entries;
    void* plugin;
    const char* shortName;
    const ApiManifest* manifest;
};

#pragma pack(pop)

using PluginExport = void (*)(HostBlock* block);

// Every size and offset of the records, for the 32-bit build and for the 64-bit one, which the compiler checks; a host
// of its own can check its records against the figures of its width.
#define TARN_LAYOUT(Type, size, offsets)              \
    static_assert([] {                                \
        using Record = Type;                          \
        return sizeof(Record) == (size) && (offsets); \
    }())
#define AT(member, offset) (offsetof(Record, member) == (offset))
// clang-format off
#if UINTPTR_MAX == UINT32_MAX
TARN_LAYOUT(HostValue, 12, AT(kind, 0) && AT(boolean, 4) && AT(signedNumber, 4) && AT(unsignedNumber, 4) &&
    AT(floatNumber, 4) && AT(bytes.data, 4) && AT(bytes.count, 8) && AT(elements.data, 4) && AT(elements.count, 8) &&
    AT(fields.data, 4) && AT(fields.count, 8));
TARN_LAYOUT(HostField, 17, AT(name, 0) && AT(value, 4) && AT(ownsName, 16));
TARN_LAYOUT(HostResult, 17, AT(value, 0) && AT(error, 12) && AT(ownsError, 16));
TARN_LAYOUT(HostArgument, 16, AT(name, 0) && AT(value, 4));
TARN_LAYOUT(HostHeader, 8, AT(name, 0) && AT(value, 4));
TARN_LAYOUT(HostRequest, 48, AT(method, 0) && AT(url, 4) && AT(arguments, 8) && AT(userData, 16) && AT(headers, 20) &&
    AT(contentType, 28) && AT(body, 32) && AT(userWord, 40) && AT(methodText, 44));
TARN_LAYOUT(HostResponse, 62, AT(result, 0) && AT(flag, 17) && AT(kind, 18) && AT(status, 22) && AT(contentType, 26) &&
    AT(headers, 30) && AT(readStream, 38) && AT(releaseStream, 42) && AT(streamSize, 46) && AT(reserved, 50) &&
    AT(stream, 54) && AT(deleter, 58));
TARN_LAYOUT(HostEvent, 24, AT(name, 0) && AT(payload, 4) && AT(senderWord, 16) && AT(context, 20));
TARN_LAYOUT(ExternalWebResponseRecord, 32, AT(code, 0) && AT(status, 4) && AT(headers, 8) && AT(body, 16) &&
    AT(release, 24) && AT(hostWord, 28));
TARN_LAYOUT(ExternalWebRequestRecord, 37, AT(method, 0) && AT(url, 4) && AT(headers, 8) && AT(body, 16) &&
    AT(option, 24) && AT(flag, 28) && AT(complete, 29) && AT(context, 33));
TARN_LAYOUT(HostTypeRef, 12, AT(id, 0) && AT(elementId, 4) && AT(name, 8));
TARN_LAYOUT(HostArgumentDescription, 25, AT(next, 0) && AT(name, 4) && AT(description, 8) && AT(type, 12) &&
    AT(optional, 24));
TARN_LAYOUT(HostArgumentLocation, 8, AT(next, 0) && AT(location, 4));
TARN_LAYOUT(HostStringList, 12, AT(next, 0) && AT(strings, 4));
TARN_LAYOUT(HostFunction, 90, AT(next, 0) && AT(reserved, 4) && AT(userData, 8) && AT(name, 12) && AT(nameSpace, 16) &&
    AT(arguments, 20) && AT(result, 28) && AT(description, 40) && AT(help, 44) && AT(threadSafe, 48) && AT(async, 49) &&
    AT(tags, 53) && AT(call, 61) && AT(locations, 65) && AT(route, 69) && AT(method, 73) && AT(flag, 77) &&
    AT(stringLists, 78) && AT(methodText, 86));
TARN_LAYOUT(HostFieldDescription, 29, AT(next, 0) && AT(name, 4) && AT(description, 8) && AT(offset, 12) &&
    AT(type, 16) && AT(optional, 28));
TARN_LAYOUT(HostEnumValueDescription, 16, AT(next, 0) && AT(name, 4) && AT(description, 8) && AT(value, 12));
TARN_LAYOUT(HostTypeDescription, 40, AT(next, 0) && AT(name, 4) && AT(nameSpace, 8) && AT(key, 12) &&
    AT(description, 16) && AT(tags, 20) && AT(fields, 28) && AT(enumValues, 32) && AT(memberCount, 36));
TARN_LAYOUT(HostEventDescription, 28, AT(next, 0) && AT(name, 4) && AT(nameSpace, 8) && AT(payloadType, 12) &&
    AT(description, 16) && AT(tags, 20));
TARN_LAYOUT(ApiManifest, 24, AT(functions, 0) && AT(types, 8) && AT(events, 16));
TARN_LAYOUT(CoreApi, 96, AT(sendRequest, 0) && AT(sendExternalWebRequest, 4) && AT(call2, 8) && AT(sendEvent, 12) &&
    AT(subscribeEvent, 16) && AT(unsubscribeEvent, 20) && AT(call6, 24) && AT(call7, 28) && AT(schedule, 32) &&
    AT(yield, 36) && AT(beginYield, 40) && AT(endYield, 44) && AT(log, 48) && AT(call13, 52) && AT(call14, 56) &&
    AT(call15, 60) && AT(call16, 64) && AT(startObservingResource, 68) && AT(stopObservingResource, 72) &&
    AT(notifyResourceEvent, 76) && AT(call20, 80) && AT(call21, 84) && AT(call22, 88) && AT(call23, 92));
TARN_LAYOUT(HostApi, 8, AT(core, 0) && AT(connection, 4));
TARN_LAYOUT(PluginEntryTable, 12, AT(init, 0) && AT(shutdown, 4) && AT(reserved, 8));
TARN_LAYOUT(HostBlock, 28, AT(versionMajor, 0) && AT(versionMinor, 4) && AT(versionPatch, 8) && AT(entries, 12) &&
    AT(plugin, 16) && AT(shortName, 20) && AT(manifest, 24));
#elif UINTPTR_MAX == UINT64_MAX
TARN_LAYOUT(HostValue, 16, AT(kind, 0) && AT(boolean, 4) && AT(signedNumber, 4) && AT(unsignedNumber, 4) &&
    AT(floatNumber, 4) && AT(bytes.data, 4) && AT(bytes.count, 12) && AT(elements.data, 4) && AT(elements.count, 12) &&
    AT(fields.data, 4) && AT(fields.count, 12));
TARN_LAYOUT(HostField, 25, AT(name, 0) && AT(value, 8) && AT(ownsName, 24));
TARN_LAYOUT(HostResult, 25, AT(value, 0) && AT(error, 16) && AT(ownsError, 24));
TARN_LAYOUT(HostArgument, 24, AT(name, 0) && AT(value, 8));
TARN_LAYOUT(HostHeader, 16, AT(name, 0) && AT(value, 8));
TARN_LAYOUT(HostRequest, 80, AT(method, 0) && AT(url, 4) && AT(arguments, 12) && AT(userData, 24) && AT(headers, 32) &&
    AT(contentType, 44) && AT(body, 52) && AT(userWord, 64) && AT(methodText, 72));
TARN_LAYOUT(HostResponse, 94, AT(result, 0) && AT(flag, 25) && AT(kind, 26) && AT(status, 30) && AT(contentType, 34) &&
    AT(headers, 42) && AT(readStream, 54) && AT(releaseStream, 62) && AT(streamSize, 70) && AT(reserved, 74) &&
    AT(stream, 78) && AT(deleter, 86));
TARN_LAYOUT(HostEvent, 40, AT(name, 0) && AT(payload, 8) && AT(senderWord, 24) && AT(context, 32));
TARN_LAYOUT(ExternalWebResponseRecord, 48, AT(code, 0) && AT(status, 4) && AT(headers, 8) && AT(body, 20) &&
    AT(release, 32) && AT(hostWord, 40));
TARN_LAYOUT(ExternalWebRequestRecord, 57, AT(method, 0) && AT(url, 4) && AT(headers, 12) && AT(body, 24) &&
    AT(option, 36) && AT(flag, 40) && AT(complete, 41) && AT(context, 49));
TARN_LAYOUT(HostTypeRef, 16, AT(id, 0) && AT(elementId, 4) && AT(name, 8));
TARN_LAYOUT(HostArgumentDescription, 41, AT(next, 0) && AT(name, 8) && AT(description, 16) && AT(type, 24) &&
    AT(optional, 40));
TARN_LAYOUT(HostArgumentLocation, 12, AT(next, 0) && AT(location, 8));
TARN_LAYOUT(HostStringList, 20, AT(next, 0) && AT(strings, 8));
TARN_LAYOUT(HostFunction, 154, AT(next, 0) && AT(reserved, 8) && AT(userData, 16) && AT(name, 24) &&
    AT(nameSpace, 32) && AT(arguments, 40) && AT(result, 52) && AT(description, 68) && AT(help, 76) &&
    AT(threadSafe, 84) && AT(async, 85) && AT(tags, 93) && AT(call, 105) && AT(locations, 113) && AT(route, 121) &&
    AT(method, 129) && AT(flag, 133) && AT(stringLists, 134) && AT(methodText, 146));
TARN_LAYOUT(HostFieldDescription, 45, AT(next, 0) && AT(name, 8) && AT(description, 16) && AT(offset, 24) &&
    AT(type, 28) && AT(optional, 44));
TARN_LAYOUT(HostEnumValueDescription, 28, AT(next, 0) && AT(name, 8) && AT(description, 16) && AT(value, 24));
TARN_LAYOUT(HostTypeDescription, 68, AT(next, 0) && AT(name, 8) && AT(nameSpace, 16) && AT(key, 24) &&
    AT(description, 28) && AT(tags, 36) && AT(fields, 48) && AT(enumValues, 56) && AT(memberCount, 64));
TARN_LAYOUT(HostEventDescription, 52, AT(next, 0) && AT(name, 8) && AT(nameSpace, 16) && AT(payloadType, 24) &&
    AT(description, 32) && AT(tags, 40));
TARN_LAYOUT(ApiManifest, 36, AT(functions, 0) && AT(types, 12) && AT(events, 24));
TARN_LAYOUT(CoreApi, 192, AT(sendRequest, 0) && AT(sendExternalWebRequest, 8) && AT(call2, 16) && AT(sendEvent, 24) &&
    AT(subscribeEvent, 32) && AT(unsubscribeEvent, 40) && AT(call6, 48) && AT(call7, 56) && AT(schedule, 64) &&
    AT(yield, 72) && AT(beginYield, 80) && AT(endYield, 88) && AT(log, 96) && AT(call13, 104) && AT(call14, 112) &&
    AT(call15, 120) && AT(call16, 128) && AT(startObservingResource, 136) && AT(stopObservingResource, 144) &&
    AT(notifyResourceEvent, 152) && AT(call20, 160) && AT(call21, 168) && AT(call22, 176) && AT(call23, 184));
TARN_LAYOUT(HostApi, 16, AT(core, 0) && AT(connection, 8));
TARN_LAYOUT(PluginEntryTable, 24, AT(init, 0) && AT(shutdown, 8) && AT(reserved, 16));
TARN_LAYOUT(HostBlock, 44, AT(versionMajor, 0) && AT(versionMinor, 4) && AT(versionPatch, 8) && AT(entries, 12) &&
    AT(plugin, 20) && AT(shortName, 28) && AT(manifest, 36));
#else
#error "Pointers of 32 or 64 bits only"
#endif
// clang-format on
#undef AT
#undef TARN_LAYOUT

}  // namespace Tarn
