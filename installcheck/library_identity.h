#pragma once
// Which shipped plug-in a library file is, whatever its name: the one whose original file
// name its version resource gives (`<plug-in>.asi`), with the project's product name beside
// it. The file report and the watch both know the plug-ins by this rule.

#include "pe_image.h"

#include <string>

namespace installcheck {

// The shipped plug-in (its name on the build's list, e.g. L"gaitwise") that a version
// resource's `strings` name; null when they name none of them.
const wchar_t* shippedPluginNamed(const VersionStrings& strings);

// The same for the file at `path`; empty when it is none of them or cannot be read.
std::wstring shippedPluginOf(const std::wstring& path);

}  // namespace installcheck
