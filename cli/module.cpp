#include "cli/module.h"

#include "core/base/file_names.h"
#include "core/base/memory.h"

#include <QCoreApplication>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

const ModuleParts* linked = nullptr;  // set before main, or never

std::mutex lock;  // over the rest
bool tried = false;
const ModuleParts* opened = nullptr;
QString failure;
double ceiling = 0;
bool drawingReady = false;

// The folder of the program's own file, with its last slash; empty when the
// system does not say (no /proc).
std::string ownFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (size_t(n) < buffer.size()) {
      const std::string path(buffer.data(), size_t(n));
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

QString shown(const std::string& text) { return base::PrintableFileName(base::FileNameFromBytes(text.c_str())); }

const ModuleParts* openModule(QString* why) {
  const std::string folder = ownFolder();
  if (folder.empty()) {
    *why = QStringLiteral("the program's own folder is unknown (/proc/self/exe cannot be read)");
    return nullptr;
  }
  // Beside the program (the build tree), then where the install puts it.
  const std::string places[] = {folder + KAMOJIRA_MODULE_NAME,
                                folder + KAMOJIRA_MODULE_FROM_PROGRAM "/" KAMOJIRA_MODULE_NAME};
  for (const std::string& place : places) {
    struct stat st {};
    if (::stat(place.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
    // Every symbol bound now, so that a module that does not fit fails here,
    // not in the middle of a picture; its own symbols stay its own.
    void* const handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* const error = ::dlerror();
      *why = shown(error ? error : place);
      return nullptr;
    }
    using Entry = const ModuleParts* (*)(int);
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kamojira_convert_module"));
    const ModuleParts* const parts = entry ? entry(kModuleInterface) : nullptr;
    if (!parts) {
      *why = shown(place) + QStringLiteral(" is not the module of this program");
      return nullptr;
    }
    return parts;
  }
  *why = QStringLiteral("%1 is neither beside the program nor in %2")
             .arg(QLatin1String(KAMOJIRA_MODULE_NAME), shown(folder + KAMOJIRA_MODULE_FROM_PROGRAM));
  return nullptr;
}

}  // namespace

const ModuleParts* Module() {
  if (linked) return linked;
  const std::lock_guard<std::mutex> guard(lock);
  if (!tried) {
    tried = true;
    opened = openModule(&failure);
    if (opened) opened->setMemoryCeiling(ceiling);
  }
  return opened;
}

QString ModuleFailure() {
  const std::lock_guard<std::mutex> guard(lock);
  return failure;
}

std::unique_ptr<QCoreApplication> MakeApplication(bool drawing) {
  if (!drawing) return nullptr;
  const ModuleParts* const parts = Module();
  if (!parts) return nullptr;
  formats::SetDrawnMakers(parts->drawn);
  drawingReady = true;
  return std::unique_ptr<QCoreApplication>(parts->makeApplication());
}

QString DrawingRefusal() {
  if (linked || drawingReady) return {};
  return QStringLiteral("cannot open the module that draws the PNG format: %1").arg(ModuleFailure());
}

void SetMemoryCeiling(double bytes) {
  base::SetMemoryCeiling(bytes);
  if (linked) return;  // one copy of base/ for both
  const std::lock_guard<std::mutex> guard(lock);
  ceiling = bytes;
  if (opened) opened->setMemoryCeiling(bytes);
}

void UseLinkedModule(const ModuleParts* parts) { linked = parts; }

}  // namespace cli
