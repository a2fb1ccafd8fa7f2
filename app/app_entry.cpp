// The App library's one exported entry point. The host loads this library at run time and calls
// it once its plug-ins are registered and its event loop is about to run.

#include "startup/app_composition.h"
#include "startup/kestrova_app.h"

#include <engine/engine.h>

#include <QCoreApplication>
#include <QMainWindow>

#include <cstdio>

namespace {

QCoro::Task<void> run(AppComposition* composition, QMainWindow* window) {
  try {
    KestrovaApp* root = co_await composition->start();
    window->setCentralWidget(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrova: the app could not start: %s\n", e.what());
    QCoreApplication::exit(1);
  }
}

}  // namespace

extern "C" Q_DECL_EXPORT int kestrova_app_start(const KestrovaAppHost* host) {
  if (!host || !host->engine || !host->window) return 1;
  auto* composition = new AppComposition(*host->engine, host->window);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, composition, &AppComposition::shutdown);
  run(composition, host->window);
  return 0;
}
