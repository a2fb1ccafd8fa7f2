#pragma once

// A small library of datasets written straight into a running kestrova-server's database, and a
// logged-in basic user to read it with: what the connector and record tests run against.
//
//   "Alpha" (free grant): images "Beta", "alpha", "Gamma", "delta" (procedural slides);
//     groups "G1" = [alpha, Beta], "G2" = [Beta, Gamma];
//     fields "Patient", "Age"; Beta: Patient "P1", Age "40"; alpha: Age "33";
//     families "Stain" {HE, IHC}, "Organ" {Kidney}; Beta: HE, Kidney; alpha: IHC; delta: HE.
//   "Bravo" (free grant): images "one", "two", no attributes.
//   "Empty" (free grant): no images, so no preview.
//   "Coded": reachable only after redeeming the access code kCode.

#include "server_harness.h"

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "features/auth/model/auth_credentials.h"

#include <QMap>
#include <QString>

#include <string>

namespace data_repo_testing {

using kestrova::testing::PortRole;
using kestrova::testing::ServerHarness;

inline const std::string kCode = "CODE4321";

struct ContentLibrary {
  int alpha = 0, bravo = 0, empty = 0, coded = 0;
  QMap<QString, int> image;  // Alpha's and Bravo's images by name
  int g1 = 0, g2 = 0;
  int patient = 0, age = 0;
  int stain = 0, organ = 0;
  int he = 0, ihc = 0, kidney = 0;
  std::string sid;  // a basic user's session

  static int insert(const ServerHarness& server, const std::string& statement) {
    return std::stoi(server.sql(statement + " RETURNING id"));
  }

  static int addDataset(const ServerHarness& server, const std::string& name, bool freeGrant) {
    const int id =
        insert(server, "INSERT INTO datasets(name, created_at) VALUES ('" + name + "', 0)");
    if (freeGrant) {
      server.sql("INSERT INTO access_grants(dataset_id, created_at) VALUES (" + std::to_string(id) +
                 ", 0)");
    }
    return id;
  }

  static int addImage(const ServerHarness& server, int dataset, const std::string& name, int seed,
                      int width = 3000, int height = 2000) {
    return insert(server,
                  "INSERT INTO images(dataset_id, name, source_kind, seed, width, height, "
                  "magnification, created_at) VALUES (" +
                      std::to_string(dataset) + ", '" + name + "', 'procedural', " +
                      std::to_string(seed) + ", " + std::to_string(width) + ", " +
                      std::to_string(height) + ", 20, 0)");
  }

  // Writes the library and logs a new basic user in. The server must be running.
  static ContentLibrary create(ServerHarness& server) {
    ContentLibrary l;
    const auto s = [](int id) { return std::to_string(id); };
    l.alpha = addDataset(server, "Alpha", true);
    int seed = 1;
    for (const char* name : {"Beta", "alpha", "Gamma", "delta"}) {
      l.image[QString::fromLatin1(name)] = addImage(server, l.alpha, name, seed++);
    }
    l.bravo = addDataset(server, "Bravo", true);
    for (const char* name : {"one", "two"}) {
      l.image[QString::fromLatin1(name)] = addImage(server, l.bravo, name, seed++);
    }
    l.empty = addDataset(server, "Empty", true);
    l.coded = addDataset(server, "Coded", false);
    addImage(server, l.coded, "secret", seed++);
    server.sql("INSERT INTO access_grants(dataset_id, code, created_at) VALUES (" + s(l.coded) +
               ", '" + kCode + "', 0)");

    const auto member = [&](int group, const QString& name) {
      server.sql("INSERT INTO image_group_members(group_id, image_id) VALUES (" + s(group) + ", " +
                 s(l.image[name]) + ")");
    };
    l.g1 = insert(server,
                  "INSERT INTO image_groups(dataset_id, name) VALUES (" + s(l.alpha) + ", 'G1')");
    member(l.g1, "alpha");
    member(l.g1, "Beta");
    l.g2 = insert(server,
                  "INSERT INTO image_groups(dataset_id, name) VALUES (" + s(l.alpha) + ", 'G2')");
    member(l.g2, "Beta");
    member(l.g2, "Gamma");

    l.patient = insert(
        server, "INSERT INTO fields(dataset_id, name) VALUES (" + s(l.alpha) + ", 'Patient')");
    l.age =
        insert(server, "INSERT INTO fields(dataset_id, name) VALUES (" + s(l.alpha) + ", 'Age')");
    const auto value = [&](const QString& image, int field, const std::string& text) {
      server.sql("INSERT INTO image_field_values(image_id, field_id, value) VALUES (" +
                 s(l.image[image]) + ", " + s(field) + ", '" + text + "')");
    };
    value("Beta", l.patient, "P1");
    value("Beta", l.age, "40");
    value("alpha", l.age, "33");

    l.stain = insert(
        server, "INSERT INTO tag_families(dataset_id, name) VALUES (" + s(l.alpha) + ", 'Stain')");
    l.organ = insert(
        server, "INSERT INTO tag_families(dataset_id, name) VALUES (" + s(l.alpha) + ", 'Organ')");
    l.he = insert(server, "INSERT INTO tags(family_id, name) VALUES (" + s(l.stain) + ", 'HE')");
    l.ihc = insert(server, "INSERT INTO tags(family_id, name) VALUES (" + s(l.stain) + ", 'IHC')");
    l.kidney =
        insert(server, "INSERT INTO tags(family_id, name) VALUES (" + s(l.organ) + ", 'Kidney')");
    const auto tag = [&](const QString& image, int tagId) {
      server.sql("INSERT INTO image_tags(image_id, tag_id) VALUES (" + s(l.image[image]) + ", " +
                 s(tagId) + ")");
    };
    tag("Beta", l.kidney);
    tag("Beta", l.he);
    tag("alpha", l.ihc);
    tag("delta", l.he);

    l.sid = server.loginSid(server.createUser(0));
    return l;
  }

  ServiceConnectionConfig infoService(const ServerHarness& server) const {
    return ConnectionConfig(QStringLiteral("localhost"),
                            {{QStringLiteral("info"), server.port(PortRole::Info)}})
        .infoService();
  }

  CallOptions callOptions() const {
    AuthCredentials credentials;
    credentials.sid = QString::fromStdString(sid);
    return MetadataFromSid::buildCallOptions(credentials);
  }
};

// How many requests of `method` (e.g. "/DatasetContentProvider/getImages") the server logged.
inline int logCount(const ServerHarness& server, const QString& method) {
  return server.serverLog().count(method + QLatin1Char(' '));
}

}  // namespace data_repo_testing
