// Tells a window that the user's session ends, as Windows does at log-off: WM_QUERYENDSESSION,
// then WM_ENDSESSION with the answer. Prints "query=N" with the window's answer (1: may end,
// 0: wait). Exit codes: 0 sent, 2 no such window, 3 the window did not answer in time.
//   end_session CAPTION [query-only]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: end_session CAPTION [query-only]\n");
    return 1;
  }
  const bool queryOnly = argc > 2 && std::wcscmp(argv[2], L"query-only") == 0;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) {
    std::fprintf(stderr, "end_session: no top-level window named %ls\n", argv[1]);
    return 2;
  }
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer)) {
    std::fprintf(stderr, "end_session: WM_QUERYENDSESSION unanswered (error %lu)\n", GetLastError());
    return 3;
  }
  std::printf("query=%d\n", answer ? 1 : 0);
  std::fflush(stdout);
  if (queryOnly) return 0;
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, WM_ENDSESSION, answer ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                           10000, &ignored)) {
    // A window that asked to wait may finish its work and close before the second message
    // reaches it: that is the end the session waited for, not a window that hangs.
    if (!IsWindow(window)) {
      std::printf("ended=closed\n");
      return 0;
    }
    std::fprintf(stderr, "end_session: WM_ENDSESSION unanswered (error %lu)\n", GetLastError());
    return 3;
  }
  std::printf("ended=%d\n", answer ? 1 : 0);
  return 0;
}
