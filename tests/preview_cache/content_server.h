#pragma once

// The real kestrova-server with a logged-in basic user, datasets of procedural images arranged in
// its database, and the number of calls per method read off the server's request log (one line per
// finished call).

#include "content_builder.h"
#include "server_harness.h"

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/remote_info_connector.h"
#include "core/user/auth_credentials.h"
#include "test_support.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>

// Every picture has finished (with a value or a failure).
inline bool allFinished(const QList<QFuture<QByteArray>>& futures) {
  return std::all_of(futures.cbegin(), futures.cend(),
                     [](const auto& f) { return f.isFinished(); });
}

class ContentServer {
 public:
  bool start() {
    if (!server.start()) return false;
    m_user = server.createUser(0);
    m_sid = QString::fromStdString(server.loginSid(m_user));
    m_userId = builder.userId(m_user.email);
    return !m_sid.isEmpty();
  }

  // A dataset with `images` procedural images named "image 000", "image 001", … (so name order is
  // insertion order), open to everyone unless `open` is false. Answers the image ids in name order.
  int addDataset(const std::string& name, int images, QList<int>* imageIds = nullptr,
                 bool open = true, int side = 3000) {
    const int id = builder.dataset(QString::fromStdString(name), open);
    const QList<int> ids = builder.images(
        id, kestrova::testing::ContentBuilder::numbered(
                images, "image %03d", {.seed = 100, .width = side, .height = side * 2 / 3}));
    if (imageIds) imageIds->append(ids);
    return id;
  }

  void addFavourite(int datasetId) { builder.favourite(m_userId, datasetId); }

  ServiceConnectionConfig info() const {
    return ConnectionConfig(QStringLiteral("localhost"), server.servicePorts()).infoService();
  }

  AuthCredentials credentials() const {
    AuthCredentials c;
    c.email = QString::fromStdString(m_user.email);
    c.sid = m_sid;
    return c;
  }

  // Short waits, so that a test about a dead server does not wait long.
  std::unique_ptr<RemoteInfoConnector> connector() const {
    RemoteInfoConnector::Limits limits;
    limits.unaryCall = std::chrono::milliseconds(3000);
    limits.streamGap = std::chrono::milliseconds(3000);
    return std::make_unique<RemoteInfoConnector>(
        info(), MetadataFromSid::buildCallOptions(credentials()), limits);
  }

  // Finished calls of `method`, e.g. "DatasetContentProvider/getPreviews".
  int calls(const QString& method) const {
    return server.serverLog().count(QLatin1Char('/') + method + QLatin1Char(' '));
  }

  // Waits until the counts reach `expected`, then a little longer, so that a call too many shows.
  // Answers whether each count is exactly as expected.
  bool callsSettleAt(const QList<QPair<QString, int>>& expected) const {
    const auto reached = [&] {
      for (const auto& [method, count] : expected) {
        if (calls(method) < count) return false;
      }
      return true;
    };
    testing_support::waitUntil(reached, std::chrono::milliseconds(5000));
    QTest::qWait(300);
    bool exact = true;
    for (const auto& [method, count] : expected) {
      if (calls(method) != count) {
        qWarning("%s: %d calls, expected %d", qPrintable(method), calls(method), count);
        exact = false;
      }
    }
    return exact;
  }

  kestrova::testing::ServerHarness server;
  kestrova::testing::ContentBuilder builder{server};

 private:
  kestrova::testing::TestUser m_user;
  QString m_sid;
  int m_userId = 0;
};

inline const QString kGetPreviews = QStringLiteral("DatasetContentProvider/getPreviews");
inline const QString kGetImagePreview = QStringLiteral("DatasetContentProvider/getImagePreview");
inline const QString kGetImages = QStringLiteral("DatasetContentProvider/getImages");
inline const QString kGetDsPreviews = QStringLiteral("StorageProvider/getDsPreviews");
inline const QString kGetDatasetPreview = QStringLiteral("StorageProvider/getDatasetPreview");

// A JPEG's first bytes.
inline bool isJpeg(const QByteArray& bytes) {
  return bytes.startsWith("\xFF\xD8");
}
