#pragma once
// An adapter named by its USB identity instead of its device: "usb:0403:6001" (vendor and
// product id, four hex digits each) or "usb-serial:A50285BI" (the adapter's serial number), as a
// [DEVICES] entry and zorvctl's --port take it. Matched against the detected ports each time,
// so the name follows the adapter to whatever node it gets.
#include <string>
#include <vector>

#include "link/port_discovery.h"

namespace zorv {

bool IsUsbIdentity(const std::string& text);  // begins with "usb:" or "usb-serial:"

enum class IdentityMatch { One, None, Several, Malformed };

// The ports of that identity, in their order, in *matches.
IdentityMatch MatchUsbIdentity(const std::string& identity, const std::vector<PortInfo>& ports,
                               std::vector<const PortInfo*>* matches);

}  // namespace zorv
