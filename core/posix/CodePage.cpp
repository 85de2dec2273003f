#include "core/CodePage.h"

#include <clocale>
#include <cwchar>
#include <type_traits>

#include "core/Ownership.h"
#include "core/Unicode.h"

namespace Tarn {

std::string LocalCodePageToUtf8(const std::string& text) {
    // The process's locale is the host's to set, so only this thread switches. It stays as it is when the environment
    // names a locale that is not installed.
    const Owned<std::remove_pointer_t<locale_t>, freelocale> user(newlocale(LC_CTYPE_MASK, "", nullptr));
    const ScopeExit restore([previous = uselocale(user.get())] { uselocale(previous); });

    std::wstring wide(text.size(), L'\0');
    const char* source = text.c_str();
    std::mbstate_t state{};
    const size_t length = std::mbsrtowcs(wide.data(), &source, wide.size(), &state);
    return length == static_cast<size_t>(-1) ? "" : WideToUtf8({wide.data(), length});
}

}  // namespace Tarn
