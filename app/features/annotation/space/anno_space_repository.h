#pragma once

#include "core/user/auth_credentials.h"
#include "features/annotation/space/anno_space.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <optional>

// The session's annotation spaces, in memory only. Spaces are never removed. UI thread.
class AnnoSpaceRepository : public QObject {
  Q_OBJECT

 public:
  explicit AnnoSpaceRepository(AuthCredentials credentials, QObject* parent = nullptr);

  const QList<AnnoSpace>& spaces() const { return m_spaces; }
  const AuthCredentials& credentials() const { return m_credentials; }

  // A space numbered by the current number of spaces, owned by the session's user, holding only
  // its background class; appended and returned.
  AnnoSpace newSpace(const QString& name);
  // The first space with `id`; an unknown id fails with std::out_of_range.
  const AnnoSpace& getSpaceById(int64_t id) const;
  bool contains(int64_t id) const;
  // Seeds the two sample spaces and their classes.
  void addMocks();

  // The space last selected, so that a new session of the same user (the repository is kept across
  // them) opens where the user left off; none until something is selected.
  void rememberSelected(int64_t id) { m_lastSelected = id; }
  std::optional<int64_t> lastSelected() const { return m_lastSelected; }

 private:
  AnnoSpace& spaceById(int64_t id);

  AuthCredentials m_credentials;
  QList<AnnoSpace> m_spaces;
  std::optional<int64_t> m_lastSelected;
};
