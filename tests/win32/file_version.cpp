// Prints a Windows program's version resource as Explorer reads it:
//   zorv_file_version FILE   ->   "<FileVersion> <ProductVersion> <fixed a.b.c.d>"
// A window program has no console on Windows, so its version is checked this way.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loads the version resource of the file named on the command line into one buffer and prints
// three fields of it on one line. The two text fields are looked up by name and fall back to "-",
// while the fixed numeric version must be present. VerQueryValueW returns pointers into that
// buffer, so it has to outlive every use of them. The exit code is 0 when printed, 1 without
// usable version data and 2 for wrong usage.
std::wstring Widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length -1 makes the count include the ending null: "ab" gives n = 3 and a string of 2.
  std::string narrow(n > 0 ? n - 1 : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::string Value(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  // Only the string table 040904B0 is searched; strings stored under another one also give "-".
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return "-";
  return Narrow(static_cast<const wchar_t*>(value));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorv_file_version FILE\n");
    return 2;
  }
  const std::wstring file = Widen(argv[1]);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data())) {
    std::fprintf(stderr, "zorv_file_version: %s has no version resource\n", argv[1]);
    return 1;
  }
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fprintf(stderr, "zorv_file_version: %s has no fixed version\n", argv[1]);
    return 1;
  }
  // Each DWORD holds two parts, high word first: 0x00010002 and 0x00030004 print as 1.2.3.4.
  const auto* v = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  std::printf("%s %s %u.%u.%u.%u\n", Value(info, L"FileVersion").c_str(),
              Value(info, L"ProductVersion").c_str(), HIWORD(v->dwFileVersionMS), LOWORD(v->dwFileVersionMS),
              HIWORD(v->dwFileVersionLS), LOWORD(v->dwFileVersionLS));
  return 0;
}
