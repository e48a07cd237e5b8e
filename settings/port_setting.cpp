/*
 * Turns the stored number into a usable list index, sending negatives to the top entry, not to 0.
 */
#include "settings/port_setting.h"

#include "settings/profile_file.h"

namespace zorv {

int RememberedComEntry(const std::string& settingsFile) {
  constexpr int kLastEntry = kComEntries - 1;
  const int index = ReadProfileInt(settingsFile, kPortSection, kPortKey, 0);
  return index < 0 || index > kLastEntry ? kLastEntry : index;
}

}  // namespace zorv
