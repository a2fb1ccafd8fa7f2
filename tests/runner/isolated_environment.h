#pragma once

// A Qt Test main for tests that reach the real desktop: HOME and the XDG folders move into a fresh
// temporary folder first, so a test never reads or changes the user's own files or keyring.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace testing_support {

// Points HOME and the XDG base folders into `root` (created); answers `root`.
inline QString isolateHome(const QString& root) {
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const auto& [variable, folder] : folders) {
    const QString path = root + u'/' + QLatin1String(folder);
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
  }
  // Qt ignores a runtime folder that others may read.
  QFile::setPermissions(root + QLatin1String("/runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return root;
}

}  // namespace testing_support

// `prepare(root)` runs after the isolation and before the application object exists.
#define KESTROVA_ISOLATED_TEST_MAIN_WITH(TestObject, prepare) \
  int main(int argc, char** argv) {                           \
    QTemporaryDir root;                                       \
    testing_support::isolateHome(root.path());                \
    prepare(root.path());                                     \
    QApplication app(argc, argv);                             \
    TestObject test;                                          \
    QTEST_SET_MAIN_SOURCE_PATH                                \
    return QTest::qExec(&test, argc, argv);                   \
  }

#define KESTROVA_ISOLATED_TEST_MAIN(TestObject) \
  KESTROVA_ISOLATED_TEST_MAIN_WITH(TestObject, [](const QString&) {})
