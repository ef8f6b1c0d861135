#pragma once
// Which shipped plug-in a library file is, whatever its name: the one whose original file
// name its version resource gives, with the project's product name beside it.

#include <string>

namespace installcheck {

// The plug-in's name on the build's list (e.g. L"gaitwise"), or empty when the file at
// `path` is none of them or cannot be read.
std::wstring shippedPluginOf(const std::wstring& path);

}  // namespace installcheck
