#pragma once
// Private profile (ini) files as the Windows profile functions treat them: sections and keys
// found without regard to case, every other line of the file kept as it was on a write.
#include <QString>

namespace zorv {

// The value text of key in section, or nothing when the file, section or key is missing.
bool ReadProfileString(const QString& path, const QString& section, const QString& key, QString* value);

// The integer at the start of the value (blanks, sign, digits); def when the key is missing,
// 0 when the value starts with no number. Out-of-range values saturate to the 32-bit limits.
int ReadProfileInt(const QString& path, const QString& section, const QString& key, int def);

// Sets key=value in section, creating the folder, file, section or key as needed. The file is
// replaced atomically, so an interrupted write leaves the old file whole.
bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value);

}  // namespace zorv
