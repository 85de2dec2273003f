// Entry header.
// Route templates, and the lookup of a URL among them.
//
// A template is a path with variables in braces: {name} stands for one segment, {+name} for any text, and {#name} for
// "#" and any text. Its first variable starts a segment. A variable takes as much as it can.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/HostAbi.h"
#include "sdk/boundary/HostViews.h"

namespace Tarn {

// ("GET", "/a-b/items/{id}") gives "GetABItemsById". The method's name may be empty.
std::string RouteToFunctionName(std::string_view methodName, std::string_view path);
std::string MethodRouteToFunctionName(HostMethod method, std::string_view path);

struct RouteMatch {
    size_t route;        // counts the calls of AddRoute from 0
    TextMap parameters;  // decoded, by the name of their variable
};

class RouteTable {
public:
    // HostMethod::Any takes every method.
    void AddRoute(HostMethod method, std::string_view routeTemplate);

    // The route that leaves the least of the URL to its variables. The query takes no part.
    std::optional<RouteMatch> Match(HostMethod method, std::string_view url) const;

private:
    struct RouteVariable {
        enum class Kind { Simple, Reserved, Fragment } kind;
        std::string name;
        std::string following;  // the fixed text up to the next variable
    };

    struct RouteRecord {
        size_t index;
        HostMethod method;
        std::vector<RouteVariable> variables;
    };

    static bool MatchVariables(std::span<const RouteVariable> variables, std::string_view text, TextMap& parameters);

    // By the template's text before its first variable.
    std::unordered_map<std::string, std::vector<RouteRecord>> routes_;
    size_t count_ = 0;
};

}  // namespace Tarn
