#pragma once

// The real kestrova-server with a logged-in basic user, datasets of procedural images made by SQL,
// and the number of calls per method read off the server's request log (one line per finished
// call).

#include "server_harness.h"

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/data_repo/remote_info_connector.h"
#include "features/auth/model/auth_credentials.h"
#include "test_support.h"

#include <QList>
#include <QString>
#include <QTest>

#include <memory>
#include <string>

class ContentServer {
 public:
  bool start() {
    if (!server.start()) return false;
    m_user = server.createUser(0);
    m_sid = QString::fromStdString(server.loginSid(m_user));
    m_userId = std::stoi(server.sql("SELECT id FROM users WHERE email = '" + m_user.email + "'"));
    return !m_sid.isEmpty();
  }

  // A dataset with `images` procedural images named "image 000", "image 001", … (so name order is
  // insertion order), open to everyone unless `open` is false. Answers the image ids in name order.
  int addDataset(const std::string& name, int images, QList<int>* imageIds = nullptr,
                 bool open = true, int side = 3000) {
    const int id = std::stoi(server.sql("INSERT INTO datasets(name, created_at) VALUES ('" + name +
                                        "', 0) RETURNING id"));
    if (images > 0) {
      // One statement for all images: big datasets cost no more to make than small ones.
      server.sql(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
          std::to_string(images) +
          ") INSERT INTO images(dataset_id, name, source_kind, seed, width, height, created_at) "
          "SELECT " +
          std::to_string(id) + ", printf('image %03d', i), 'procedural', 100 + i, " +
          std::to_string(side) + ", " + std::to_string(side * 2 / 3) + ", 0 FROM n");
      if (imageIds) {
        const QString ids = QString::fromStdString(
            server.sql("SELECT group_concat(id) FROM (SELECT id FROM images WHERE dataset_id = " +
                       std::to_string(id) + " ORDER BY name, id)"));
        for (const QString& imageId : ids.split(QLatin1Char(',')))
          imageIds->append(imageId.toInt());
      }
    }
    if (open) {
      server.sql("INSERT INTO access_grants(dataset_id, created_at) VALUES (" + std::to_string(id) +
                 ", 0)");
    }
    return id;
  }

  void addFavourite(int datasetId) {
    server.sql("INSERT INTO favourites(user_id, dataset_id) VALUES (" + std::to_string(m_userId) +
               ", " + std::to_string(datasetId) + ")");
  }

  ServiceConnectionConfig info() const {
    return ConnectionConfig(
               QStringLiteral("localhost"),
               {{QStringLiteral("info"), server.port(kestrova::testing::PortRole::Info)}})
        .infoService();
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
