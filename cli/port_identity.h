#pragma once
// --port usb:VID:PID and usb-serial:SERIAL in zorvctl's words: the one match, or what was found
// instead with every candidate listed.
#include <string>
#include <vector>

#include "cli/machine.h"
#include "link/port_identity.h"

namespace zorv::ctl {

using zorv::IdentityMatch;
using zorv::IsUsbIdentity;

// The one detected port of that identity in *device; otherwise *why says what was found.
IdentityMatch ResolveUsbIdentity(const std::string& identity, const std::vector<DetectedPort>& ports,
                                 std::string* device, std::string* why);

}  // namespace zorv::ctl
