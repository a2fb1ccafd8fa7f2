#pragma once

#include "platform/connectivity.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// What the internet checker probes, and how often.
struct InternetCheckerSettings {
  // Probe targets: none by default. A deployment sets them with KESTROVA_INTERNET_PROBE_URLS
  // (http(s) addresses separated by spaces or commas), read by fromEnvironment().
  QList<QUrl> endpoints;
  std::chrono::milliseconds interval{2000};
  std::chrono::milliseconds probeLimit{3000};

  static QList<QUrl> defaultEndpoints();
  static InternetCheckerSettings fromEnvironment() { return {defaultEndpoints()}; }
};

// Whether this machine reaches the internet.
//
// With probe endpoints configured, it sends each a HEAD request and counts the internet as
// reachable when any answers with an HTTP status (100–599) within the probe limit. With none — the
// default, so that a client of an intranet server sends nothing to third parties unasked — the
// internet counts as reachable while a network interface is up. Either way it reports the internet
// lost at once when no interface is up.
//
// Once started it probes at once, then every interval, and again whenever the network interfaces
// change; it reports each result that differs from the one before. UI thread.
class InternetChecker : public QObject {
  Q_OBJECT

 public:
  using Settings = InternetCheckerSettings;

  // `connectivity` (taken over; may be null: interfaces count as up) reports the interfaces.
  explicit InternetChecker(std::unique_ptr<platform::Connectivity> connectivity,
                           Settings settings = {}, QObject* parent = nullptr);
  ~InternetChecker() override;

  void start();
  // The last result reported, none before the first.
  std::optional<bool> connected() const { return m_reported; }

 Q_SIGNALS:
  void statusChanged(bool connected);

 private:
  void probeSoon();
  QCoro::Task<void> probe();
  QCoro::Task<bool> interfacesUp();
  void report(bool connected);

  std::unique_ptr<platform::Connectivity> m_connectivity;
  Settings m_settings;
  std::shared_ptr<QNetworkAccessManager> m_network;
  QTimer m_timer;
  bool m_probing = false;
  bool m_again = false;
  std::optional<bool> m_reported;
};
