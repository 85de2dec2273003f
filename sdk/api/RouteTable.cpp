/*
 * Files routes under the fixed text before their first variable, then finds a URL's route by
 * looking up ever shorter prefixes of its path. Under a prefix that has routes, the rest of the
 * path is matched against their variables with backtracking, and the match with the least captured
 * text is kept. The same path syntax also yields function names.
 */
#include "sdk/api/RouteTable.h"

#include <algorithm>

#include "core/HttpText.h"
#include "core/Strings.h"
#include "sdk/boundary/HostMethod.h"

namespace Tarn {
namespace {

// The next shorter prefix that ends in "/", or the empty text.
std::string_view ParentKey(std::string_view key) { return key.substr(0, key.rfind('/', key.size() - 2) + 1); }

size_t Score(const TextMap& parameters) {
    size_t score = 0;
    for (const auto& [name, value] : parameters) score += value.size();
    return score;
}

}  // namespace

// Goes through "get/a-b/items/{id}" one character at a time. A separator is dropped and makes the
// next character a capital, and "{" also adds "By". Only the method is put in lower case first;
// capitals in the path stay. A digit uses up the pending capital, so "/2x" adds "2x".
std::string RouteToFunctionName(std::string_view methodName, std::string_view path) {
    std::string name;
    bool capitalize = true;
    for (const char c : ToLowerCopy(methodName) + '/' + std::string(path)) {
        if (std::string_view("!+-./_{").find(c) != std::string_view::npos) {
            if (c == '{') name += "By";
            capitalize = true;
        } else if (c != '}') {
            name += capitalize && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            capitalize = false;
        }
    }
    return name;
}

std::string MethodRouteToFunctionName(HostMethod method, std::string_view path) {
    return RouteToFunctionName(HttpMethodName(method), path);
}

void RouteTable::AddRoute(HostMethod method, std::string_view routeTemplate) {
    // TakeUntil cuts the text off the front of the view and leaves the delimiter there.
    // "/items/{id}/x" gives the key "/items/", then the name "id", then the following text "/x".
    const std::string key(TakeUntil(routeTemplate, "{"));
    RouteRecord record{count_++, method};
    while (!routeTemplate.empty()) {
        std::string_view name = TakeUntil(routeTemplate, "}").substr(1);
        if (!routeTemplate.empty()) routeTemplate.remove_prefix(1);

        using Kind = RouteVariable::Kind;
        const Kind kind = name.starts_with('+')   ? Kind::Reserved
                          : name.starts_with('#') ? Kind::Fragment
                                                  : Kind::Simple;
        if (kind != Kind::Simple) name.remove_prefix(1);
        record.variables.push_back({kind, std::string(name), std::string(TakeUntil(routeTemplate, "{"))});
    }
    routes_[key].push_back(std::move(record));
}

std::optional<RouteMatch> RouteTable::Match(HostMethod method, std::string_view url) const {
    const std::string_view path = TakeUntil(url, "?");
    std::optional<RouteMatch> best;
    for (std::string_view key = path;; key = ParentKey(key)) {
        if (const auto found = routes_.find(std::string(key)); found != routes_.end()) {
            for (const RouteRecord& record : found->second) {
                if (record.method != HostMethod::Any && record.method != method) continue;
                RouteMatch match{record.index};
                if (!MatchVariables(record.variables, path.substr(key.size()), match.parameters)) continue;
                // The comparison is strict, so a tie keeps the earlier find, which has the longer
                // key or was added first. For "/a/b", both "/a/{y}" and "/{x}/b" score 1, and
                // "/a/{y}" wins because "/a/" is looked up before "/".
                if (!best || Score(match.parameters) < Score(best->parameters)) best = std::move(match);
                // Without parameters the route is the path itself, and no other can score less.
                if (best->parameters.empty()) return best;
            }
        }
        // "/items/5" is looked up as "/items/5", "/items/" and "/". The loop must end here because
        // ParentKey's size() - 2 would wrap around for a shorter key.
        if (key.size() < 2) return best;
    }
}

// Recurses once per variable. std::regex recurses once per character, so that a long URL would overflow the stack.
bool RouteTable::MatchVariables(std::span<const RouteVariable> variables, std::string_view text, TextMap& parameters) {
    if (variables.empty()) return text.empty();
    const RouteVariable& variable = variables.front();
    if (variable.kind == RouteVariable::Kind::Fragment) {
        if (!text.starts_with('#')) return false;
        text.remove_prefix(1);
    }

    const std::string_view excluded = variable.kind == RouteVariable::Kind::Simple ? "/" : "\r\n";
    // Tries the longest capture first and goes down to an empty one. For "{a}-{b}" and the text
    // "x-y-z", "a" shrinks to "x-y" before "-" follows, which leaves "z" for "b".
    for (size_t length = std::min(text.find_first_of(excluded), text.size()) + 1; length-- > 0;) {
        const std::string_view rest = text.substr(length);
        if (rest.starts_with(variable.following) &&
            MatchVariables(variables.subspan(1), rest.substr(variable.following.size()), parameters)) {
            // Stored after the rest has matched, so failed attempts leave nothing behind. The last
            // variable is stored first, and emplace keeps it if a name repeats.
            parameters.emplace(variable.name, UrlDecode(text.substr(0, length)));
            return true;
        }
    }
    return false;
}

}  // namespace Tarn
