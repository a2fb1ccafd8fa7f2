#pragma once

// A small library of datasets arranged in a running kestrova-server's database, and a logged-in
// basic user to read it with: what the connector and record tests run against.
//
//   "Alpha" (free grant): images "Beta", "alpha", "Gamma", "delta" (procedural slides);
//     groups "G1" = [alpha, Beta], "G2" = [Beta, Gamma];
//     fields "Patient", "Age"; Beta: Patient "P1", Age "40"; alpha: Age "33";
//     families "Stain" {HE, IHC}, "Organ" {Kidney}; Beta: HE, Kidney; alpha: IHC; delta: HE.
//   "Bravo" (free grant): images "one", "two", no attributes.
//   "Empty" (free grant): no images, so no preview.
//   "Coded": reachable only after redeeming the access code kCode.

#include "content_builder.h"
#include "server_harness.h"

#include "core/connection/call_options.h"
#include "core/connection/connection_config.h"
#include "core/user/auth_credentials.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <string>

namespace data_repo_testing {

using kestrova::testing::ContentBuilder;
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

  // Writes the library and logs a new basic user in. The server must be running.
  static ContentLibrary create(ServerHarness& server) {
    const ContentBuilder content(server);
    ContentLibrary l;
    const auto named = [&](int dataset, const QStringList& names, int firstSeed) {
      const QList<int> ids =
          content.images(dataset, names, {.seed = firstSeed, .magnification = 20});
      for (qsizetype i = 0; i < ids.size(); ++i) l.image[names.value(i)] = ids[i];
    };
    l.alpha = content.dataset("Alpha");
    named(l.alpha, {"Beta", "alpha", "Gamma", "delta"}, 1);
    l.bravo = content.dataset("Bravo");
    named(l.bravo, {"one", "two"}, 5);
    l.empty = content.dataset("Empty");
    l.coded = content.dataset(
        {.name = "Coded", .freeGrant = false, .code = QString::fromStdString(kCode)});
    content.image(l.coded, {.name = "secret", .seed = 7, .magnification = 20});

    l.g1 = content.group(l.alpha, "G1", {l.image["alpha"], l.image["Beta"]});
    l.g2 = content.group(l.alpha, "G2", {l.image["Beta"], l.image["Gamma"]});

    l.patient = content.field(l.alpha, "Patient");
    l.age = content.field(l.alpha, "Age");
    content.fieldValue(l.image["Beta"], l.patient, "P1");
    content.fieldValue(l.image["Beta"], l.age, "40");
    content.fieldValue(l.image["alpha"], l.age, "33");

    l.stain = content.tagFamily(l.alpha, "Stain");
    l.organ = content.tagFamily(l.alpha, "Organ");
    l.he = content.tag(l.stain, "HE");
    l.ihc = content.tag(l.stain, "IHC");
    l.kidney = content.tag(l.organ, "Kidney");
    content.tagImages(l.kidney, {l.image["Beta"]});
    content.tagImages(l.he, {l.image["Beta"], l.image["delta"]});
    content.tagImages(l.ihc, {l.image["alpha"]});

    l.sid = server.loginSid(server.createUser(0));
    return l;
  }

  ServiceConnectionConfig infoService(const ServerHarness& server) const {
    return ConnectionConfig(QStringLiteral("localhost"), server.servicePorts()).infoService();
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
