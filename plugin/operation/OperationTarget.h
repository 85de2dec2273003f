#pragma once

#include <cstdint>
#include <string>

#include "download/HttpResponse.h"
#include "plugin/Product.h"
#include "plugin/install/InstallDirectories.h"
#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

// What one update or repair works on. It is a copy, so settings that change meanwhile don't reach the operation.
struct OperationTarget {
    Component component = Component::Client;
    InstallDirectories directories;
    std::string manifestUrl;
    std::string locale;  // the one whose files are brought up to date
    TagNames locales;    // all whose files the install keeps
    HttpHeaders headers;
    uint32_t maxDownloadRate = 0;  // bytes per second on each connection; 0 for no limit
    bool repair = false;
    bool initialInstall = false;  // for the report: the component is installed from nothing
};

}  // namespace Tarn::Client::QelPatch
