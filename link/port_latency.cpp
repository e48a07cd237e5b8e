// The words for a latency state, the same on every system.
#include "link/port_latency.h"

namespace zorv {

std::string LowLatencyWord(const LatencyState& state) {
  // The order matters: a port left closed or one that failed to open also has offered false, and
  // would otherwise read "not offered".
  if (!state.notAsked.empty()) return "not asked";
  if (!state.error.empty()) return "unknown";
  if (!state.offered) return "not offered";
  return state.lowLatency ? "on" : "off";
}

std::string LatencyText(const LatencyState& state) {
  std::string text = "low latency " + LowLatencyWord(state);
  // Same precedence as in LowLatencyWord, so the reason fits the word.
  const std::string& why = !state.notAsked.empty() ? state.notAsked : state.error;
  if (!why.empty()) text += " (" + why + ")";
  if (state.latencyTimerMs >= 0) text += ", latency timer " + std::to_string(state.latencyTimerMs) + " ms";
  return text;
}

}  // namespace zorv
