#include "sdk/api/RouteTable.h"

#include <gtest/gtest.h>

namespace Tarn {
namespace {

using enum HostMethod;

TEST(RouteTable, NamesFunctionsAfterMethodAndPath) {
    EXPECT_EQ(MethodRouteToFunctionName(Get, "/a-b/c2/items/{id}"), "GetABC2ItemsById");
    EXPECT_EQ(MethodRouteToFunctionName(Delete, "/x_y.z/{+fullPath}!"), "DeleteXYZByFullPath");
    EXPECT_EQ(MethodRouteToFunctionName(Other, "qel-patch"), "QelPatch");
}

TEST(RouteTable, FindsTheRouteThatLeavesLeastToItsVariables) {
    RouteTable table;
    table.AddRoute(Get, "/files/{+path}");
    table.AddRoute(Get, "/files/{dir}/index.{type}");
    table.AddRoute(Get, "/files/readme");
    table.AddRoute(Any, "/items/{id}");
    table.AddRoute(Get, "/pages/{page}{#part}");
    table.AddRoute(Get, "/items/{other}");

    const struct {
        HostMethod method;
        std::string url;
        std::string expected;
    } cases[] = {
        {Get, "/files/a/b%20c", "0 path=a/b c"},
        {Get, "/files/a/index.html", "1 dir=a type=html"},
        {Get, "/files/a/indexXhtml", "0 path=a/indexXhtml"},
        {Get, "/files/readme", "2"},
        {Get, "/files/readme?x=/1", "2"},
        {Get, "/files/readme/", "0 path=readme/"},
        {Get, "/files/README", "0 path=README"},
        {Post, "/files/readme", "none"},
        {Post, "/items/a+b%2Fc", "3 id=a b/c"},
        {Get, "/items/5?x=1", "3 id=5"},
        {Get, "/items/", "3 id="},
        {Get, "/items", "none"},
        {Get, "/items/5/x", "none"},
        {Get, "/pages/a#b/c", "4 page=a part=b/c"},
        {Get, "/pages/a", "none"},
        {Get, "", "none"},
        {Get, "items", "none"},
    };
    for (const auto& [method, url, expected] : cases) {
        std::string found = "none";
        if (const std::optional<RouteMatch> match = table.Match(method, url)) {
            found = std::to_string(match->route);
            for (const auto& [name, value] : match->parameters) found += " " + name + "=" + value;
        }
        EXPECT_EQ(found, expected) << url;
    }
}

TEST(RouteTable, TakesAVeryLongUrl) {
    RouteTable table;
    table.AddRoute(Get, "/items/{id}");
    const std::string id(1'000'000, 'x');
    EXPECT_TRUE(table.Match(Get, "/items/" + id).value().parameters.at("id") == id);
}

}  // namespace
}  // namespace Tarn
