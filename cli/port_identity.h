#pragma once
// An adapter named by its USB identity instead of its device: "usb:0403:6001" (vendor and
// product id, four hex digits each) or "usb-serial:A50285BI" (the adapter's serial number), as
// --port takes it and a [DEVICES] entry may hold it. Resolved through port discovery each time,
// so the name follows the adapter to whatever node it gets.
#include <string>
#include <vector>

#include "cli/system.h"

namespace zorv::ctl {

bool IsUsbIdentity(const std::string& text);  // begins with "usb:" or "usb-serial:"

enum class IdentityMatch { One, None, Several, Malformed };

// The one detected port of that identity in *device; otherwise *why says what was found, every
// candidate listed.
IdentityMatch ResolveUsbIdentity(const std::string& identity, const std::vector<DetectedPort>& ports,
                                 std::string* device, std::string* why);

}  // namespace zorv::ctl
