// Makes _com_error give its messages as UTF-16.
#define UNICODE
#define _UNICODE

#include "core/SystemError.h"
#include "core/windows/Win32.h"
#include "plugin/SystemProbes.h"

// These need windows.h before them.
#include <comdef.h>
#include <netlistmgr.h>
#include <winhttp.h>

namespace Tarn::Client::QelPatch {
namespace {

Maybe<void> CheckCom(HRESULT result, StaticText format) {
    if (FAILED(result)) return MakeFailure(format, WideToUtf8(_com_error(result).ErrorMessage()));
    return kSuccess;
}

}  // namespace

Maybe<bool> CheckInternetConnectivity() {
    TARN_TRY(CheckCom(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "Error initializing COM: {error}"));
    const ScopeExit leaveCom([] { CoUninitialize(); });

    INetworkListManager* manager = nullptr;
    TARN_TRY(CheckCom(CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&manager)),
                      "Error creating network list manager: {error}"));
    const ScopeExit releaseManager([&] { manager->Release(); });

    VARIANT_BOOL connected = VARIANT_FALSE;
    TARN_TRY(CheckCom(manager->IsConnectedToInternet(&connected), "Error checking Internet connectivity: {error}"));
    return connected != VARIANT_FALSE;
}

Maybe<bool> GetProxyConfiguration() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) {
        return MakeLastErrorFailure("Error retrieving proxy configuration");
    }
    const bool proxied = settings.lpszAutoConfigUrl || settings.lpszProxy;
    for (wchar_t* text : {settings.lpszAutoConfigUrl, settings.lpszProxy, settings.lpszProxyBypass}) GlobalFree(text);
    return proxied;
}

}  // namespace Tarn::Client::QelPatch
