#pragma once

#include "features/session/session_services.h"

#include <memory>

class AnnoSpaceRepository;
class AnnotationRepository;
class ConnectionConfig;
class GlobalSettings;
class RiverStreams;
class StateHolder;

// The annotation spaces and the annotation store of one user, kept across the sessions of that
// user (a login again after the server forgot the session) and dropped on sign-out, on quit or
// when another user logs in. Owned by whoever outlives the sessions (the session navigator).
struct AnnotationKeep {
  AnnotationKeep();
  ~AnnotationKeep();
  // Drops what is kept unless it belongs to `email`.
  void keepOnlyFor(const QString& email);

  QString email;
  std::unique_ptr<AnnotationRepository> annotations;
  std::unique_ptr<AnnoSpaceRepository> spaces;
};

// Makes the services of one session, in their fixed order, sets their links to each other, and
// owns them. Closing the scope closes every state holder — which ends its bus subscriptions —
// newest first, then the data repository, so that the session's records fail from then on;
// destroying it closes it and drops the repositories and connectors. UI thread.
class SessionScope {
 public:
  // With a keep, the spaces and the store come from it when it holds this user's, and are put
  // into it otherwise; without one, the scope owns them.
  SessionScope(GlobalSettings& settings, const AuthCredentials& credentials,
               const ConnectionConfig& connectionConfig, RiverStreams& river,
               AnnotationKeep* keep = nullptr);
  ~SessionScope();
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

  // Ends the session while its services still exist: what is still queued for them (completions,
  // bus deliveries) finds them closed. Once; destruction closes too.
  void close();
  bool isClosed() const { return m_closed; }

  // Every pointer set; `contentNavigation` is the caller's to add.
  const SessionServices& services() const { return m_services; }
  // The state holders in the order they were made.
  QList<StateHolder*> holders() const;

 private:
  struct Owned;
  std::unique_ptr<Owned> m_owned;
  SessionServices m_services;
  bool m_closed = false;
};
