#pragma once
// File names as players' downloads and Windows' Explorer leave them: extensions Explorer
// hides, and the names it and browsers give copies. Compared in any case, as the file
// system compares names.

#include <string>

namespace installcheck {

// The extension after `name` when `fileName` is `name`, a '.' and an extension of a file
// type Windows knows, which Explorer hides by default (txt, ini, dll, dat, log, tmp, htm,
// html, bin): "gaitwise.asi.txt" shows as "gaitwise.asi". Empty otherwise.
std::wstring hiddenExtension(const std::wstring& fileName, const std::wstring& name);

// The name a copy was made from, when `fileName` is named the way Explorer and browsers
// name a second file of the same name: "dinput8 (1).dll", "dinput8 - Copy.dll",
// "dinput8 - Copy (2).dll", "Copy of dinput8.dll", "Copy (2) of dinput8.dll", and a name
// whose extension was added twice, "dinput8.dll.dll". Empty for any other name.
std::wstring copiedName(const std::wstring& fileName);

// Whether `fileName` is `name` itself or a copy of it by copiedName.
bool isNameOrCopy(const std::wstring& fileName, const std::wstring& name);

}  // namespace installcheck
