/*
 * Works out the settings path from the environment, with the user's account entry as the last
 * source for a home folder, and supplies the file tests used for carrying settings over. Callers
 * pass the environment in as a function, so the path rule can run on made-up values. The list of
 * earlier files is empty here, so nothing is carried over.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "settings/settings_location.h"
#include "settings/settings_location_files.h"

namespace zorv {

namespace settings_files {

// stat follows links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool CopyNew(const std::string& from, const std::string& to) {
  const std::size_t slash = to.rfind('/');
  if (slash != std::string::npos && slash > 0) mkdir(to.substr(0, slash).c_str(), 0777);
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in && out.good();
}

}  // namespace settings_files

using settings_files::ValueOf;

std::string SettingsFilePathIn(const SettingsEnvironment& env) {
  std::string dir = ValueOf(env, "XDG_CONFIG_HOME");
  // Relative values are ignored, as the XDG base directory rules demand.
  if (dir.empty() || dir.front() != '/') {
    const std::string home = HomeFolder(env);
    // An empty path tells the caller that no absolute folder was found.
    if (home.empty()) return {};
    dir = home + "/.config";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + kSettingsFileName;
}

std::vector<std::string> EarlierSettingsFiles(const SettingsEnvironment& env) {
  (void)env;
  return {};
}

std::optional<std::string> ProcessSettingsEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string HomeFolder(const SettingsEnvironment& env) {
  const std::string home = ValueOf(env, "HOME");
  if (!home.empty() && home.front() == '/') return home;
  // Asks for the effective user, whose rights decide file access. The entry may be missing or lack
  // a folder, so both are checked before the text is used.
  const passwd* account = getpwuid(geteuid());
  const std::string fromAccount = account && account->pw_dir ? account->pw_dir : "";
  return !fromAccount.empty() && fromAccount.front() == '/' ? fromAccount : std::string();
}

std::string SettingsFilePath() { return SettingsFilePathIn(ProcessSettingsEnvironment); }

}  // namespace zorv
