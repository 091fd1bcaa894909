// moxtel-open: hands a URL to an application named by its bundle identifier, starting it when
// needed, as the tool expects of /usr/bin/open. An application is the desktop entry
// "<identifier>.desktop" in the XDG data directories. It starts in the background, detached as
// a desktop launcher starts it: /dev/null for its standard streams and a session of its own.
// moxtel-open's own messages go to its standard error.
//
//   moxtel-open -b <bundle identifier> -g       start it without a URL
//   moxtel-open -b <bundle identifier> <url>    start it with the URL

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/DetachedLaunch.h"
#include "Platform/Foundation/ProcessStart.h"

namespace {

constexpr int usageStatus = 64;
constexpr int failureStatus = 1;

template <class Object>
struct ObjectRelease {
  void operator()(Object* object) const { g_object_unref(object); }
};
using DesktopApplication = std::unique_ptr<GDesktopAppInfo, ObjectRelease<GDesktopAppInfo>>;

// The identifier forms a file name, so it must be one plain name: no "/" and no leading "."
// (which would also let "..", or a hidden file, through).
bool isPlainName(std::string_view identifier) {
  return !identifier.empty() && identifier.front() != '.' &&
         identifier.find('/') == std::string_view::npos;
}

// The first loadable "<identifier>.desktop", searched in XDG order: the user's data directory,
// then the system's.
DesktopApplication findApplication(const std::string& identifier) {
  std::vector<std::string> directories{g_get_user_data_dir()};
  for (const gchar* const* system = g_get_system_data_dirs(); *system != nullptr; ++system) {
    directories.emplace_back(*system);
  }
  for (const std::string& directory : directories) {
    std::unique_ptr<gchar, decltype(&g_free)> path(
        g_build_filename(directory.c_str(), "applications", (identifier + ".desktop").c_str(),
                         nullptr),
        &g_free);
    if (!g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) continue;
    if (GDesktopAppInfo* application = g_desktop_app_info_new_from_filename(path.get())) {
      return DesktopApplication(application);
    }
  }
  return DesktopApplication(nullptr);
}

// GLib's child set-up, between fork and exec of the application.
void startSession(gpointer) { moxtel::platform::DetachedLaunch::startSession(); }

void printError(const std::string& message) {
  std::string line = "moxtel-open: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  moxtel::platform::ProcessStart::begin();
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() != 3 || arguments[0] != "-b") {
    printError("usage: moxtel-open -b <bundle identifier> (-g | <url>)");
    return usageStatus;
  }
  const std::string identifier(arguments[1]);
  std::optional<std::string> url;
  if (arguments[2] != "-g") url = std::string(arguments[2]);
  if (!isPlainName(identifier)) {
    printError("invalid bundle identifier: " + identifier);
    return usageStatus;
  }

  DesktopApplication application = findApplication(identifier);
  if (!application) {
    printError("no application with bundle identifier " + identifier);
    return failureStatus;
  }

  // The application runs on after we exit; it must not hold the caller's streams, or a
  // `$(moxtel status)` that had to start it would wait for it to quit.
  const moxtel::platform::UniqueFd nowhere = moxtel::platform::DetachedLaunch::nullDevice();
  if (!nowhere) {
    printError("cannot start " + identifier + ": /dev/null cannot be opened");
    return failureStatus;
  }
  GList* uris = nullptr;
  if (url) uris = g_list_append(uris, url->data());
  GError* error = nullptr;
  // GLib starts it through an intermediate child that exits at once, so it is not waited for,
  // and runs the session set-up in the process that becomes the application.
  gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
      application.get(), uris, nullptr, G_SPAWN_SEARCH_PATH, startSession, nullptr, nullptr,
      nullptr, nowhere.get(), nowhere.get(), nowhere.get(), &error);
  g_list_free(uris);
  if (!launched) {
    printError("cannot start " + identifier + ": " +
               (error != nullptr ? error->message : "unknown error"));
    g_clear_error(&error);
    return failureStatus;
  }
  return 0;
}
