// The host: opens the main window, registers the platform plug-ins, loads the App library at run
// time (it does not link against it) and runs the event loop until the last window closes.

#include "main_window.h"

#include <engine/engine.h>

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>

namespace {

// The App library sits beside the executable.
QString appLibraryPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkestrova_app.so"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrova"));
  // Read back by what records the conditions of a run (the benchmark's saved results).
  QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
  QApplication::setOrganizationName(QStringLiteral("Kestrova"));
  QApplication::setQuitOnLastWindowClosed(true);

  QLibrary appLibrary(appLibraryPath());
  if (!appLibrary.load()) {
    std::fprintf(stderr, "kestrova: cannot load the app library: %s\n",
                 qPrintable(appLibrary.errorString()));
    return 2;
  }
  auto start = reinterpret_cast<KestrovaAppStartFn>(appLibrary.resolve(kKestrovaAppEntryPoint));
  if (!start) {
    std::fprintf(stderr, "kestrova: the app library has no entry point %s\n", kKestrovaAppEntryPoint);
    return 2;
  }

  MainWindow window;
  const KestrovaAppHost host{&window.engine(), &window};
  if (start(&host) != 0) {
    std::fprintf(stderr, "kestrova: the app library refused to start\n");
    return 2;
  }
  window.show();
  return QApplication::exec();
}
