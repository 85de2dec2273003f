// Names as a Windows disk takes them. Both builds judge names so, so that a release that one of them refuses, the other
// refuses too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/Maybe.h"

namespace Tarn {

// In UTF-16 units.
inline constexpr size_t kMaxWindowsNameLength = 255;

// The text with each UTF-16 unit in upper case, as Windows compares names: two names with the same folding are one
// file on a Windows disk. Text that is not UTF-8 is returned as it is.
std::string FoldNameCase(std::string_view text);

// Whether Windows can create a file or directory of this name and find it again by it: the name is UTF-8 and not
// empty, holds none of < > : " / \ | ? * or the control characters 0x00 to 0x1F, does not end in "." or " ", has at
// most 255 UTF-16 units, and is no device name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with ¹, ²
// or ³, CONIN$, CONOUT$), in any case, with or without an extension. Such a name also stands for an entry of its
// directory, never for another directory ("." and ".." end in "."). The failure says what is wrong, as a clause that
// follows the name ("it ends in a space"), with the bytes that are not text escaped.
Maybe<void> CheckWindowsName(std::string_view name);

}  // namespace Tarn
