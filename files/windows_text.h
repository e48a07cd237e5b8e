#pragma once
// Text for the core's Win32 calls (files, folders, the serial port): a path as the W functions
// take it, and the system's words for an error code. Header only, for every library of the core.
#ifdef _WIN32
#include <windows.h>

#include <string>

namespace zorv {

// Paths are UTF-8; a name that is not (zorvctl's command line and its own folder come in the ANSI
// code page) is taken in the ANSI code page, as the A functions would.
inline std::wstring WidePath(const std::string& text) {
  for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int n = MultiByteToWideChar(page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0 && !text.empty()) continue;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(page, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
  }
  return {};
}

// A wide text of the W functions (a path, an environment value, a device's name) in UTF-8.
inline std::string Utf8Text(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string result(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), n, nullptr, nullptr);
  result.pop_back();
  return result;
}

// The system's own words for an error code, without the line break FormatMessage appends.
inline std::string WindowsErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length ? std::string(text, length) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

}  // namespace zorv
#endif
