#pragma once
// Settings files as the tests write them. Gaitwise.ini is the only one, and every key the
// plug-in reads lives in its one section, so the tests name the section through this
// helper alone. It sits here, beside the simulated host, because the settings reader's own
// driver is built without the gaitwise test host; gaitwise_host.h includes it.

#include <string>

namespace gaitwise_host {

// The "[MoveAnims]" header line, ended by `lineEnd`, then `lines` exactly as given.
inline std::string moveAnims(const std::string& lines, const std::string& lineEnd = "\n") {
    return "[MoveAnims]" + lineEnd + lines;
}

}  // namespace gaitwise_host
