-- Accounts, sessions, login tokens, e-mailed codes and invitations.
-- Times are whole seconds since 1970-01-01T00:00:00Z. Secrets that the server only has to
-- recognise (passwords, tokens, session ids, e-mailed codes) are stored as hashes only.

CREATE TABLE users (
  id            INTEGER PRIMARY KEY,
  email         TEXT    NOT NULL UNIQUE COLLATE NOCASE,
  fullname      TEXT    NOT NULL DEFAULT '',
  -- 0 basic, 1 advanced, 2 expert, 3 admin, 4 developer, 5 root
  role          INTEGER NOT NULL DEFAULT 0 CHECK (role BETWEEN 0 AND 5),
  password_hash TEXT    NOT NULL,            -- argon2id, libsodium's encoded form
  confirmed     INTEGER NOT NULL DEFAULT 0,  -- 1 once the sign-up code was confirmed
  created_at    INTEGER NOT NULL
);

-- Long-lived tokens for logging in without a password, one per login on a device.
CREATE TABLE login_tokens (
  id          INTEGER PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash  BLOB    NOT NULL UNIQUE,  -- SHA-256 of the token
  device      TEXT    NOT NULL,
  created_at  INTEGER NOT NULL
);
CREATE INDEX login_tokens_user_device ON login_tokens(user_id, device);

CREATE TABLE sessions (
  id          INTEGER PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sid_hash    BLOB    NOT NULL UNIQUE,  -- SHA-256 of the session identifier
  device      TEXT    NOT NULL,
  created_at  INTEGER NOT NULL,
  expires_at  INTEGER NOT NULL
);
CREATE INDEX sessions_user_device ON sessions(user_id, device);

-- Requests to join: made by a person (`content` is a JSON object text with "name",
-- "affiliation", "contacts" and "reason") or by the system (`system` 1, content unread).
CREATE TABLE invite_requests (
  id          INTEGER PRIMARY KEY,
  created_at  INTEGER NOT NULL,
  content     TEXT    NOT NULL DEFAULT '',
  system      INTEGER NOT NULL DEFAULT 0
);

-- At most one decision per request. An approved decision carries the invitation code that a
-- sign-up names; each confirmed sign-up takes one of its uses.
CREATE TABLE invite_decisions (
  request_id  INTEGER PRIMARY KEY REFERENCES invite_requests(id) ON DELETE CASCADE,
  decided_at  INTEGER NOT NULL,
  approved    INTEGER NOT NULL,
  manager     TEXT    NOT NULL DEFAULT '',  -- e-mail of who decided
  comment     TEXT    NOT NULL DEFAULT '',
  use_total   INTEGER NOT NULL DEFAULT 0 CHECK (use_total >= 0),
  use_left    INTEGER NOT NULL DEFAULT 0 CHECK (use_left >= 0 AND use_left <= use_total),
  code        TEXT UNIQUE                   -- NULL for a rejection
);

-- Six-digit codes sent by e-mail: kind 0 confirms a sign-up, kind 1 a password recovery.
-- One live code per account and kind; a resend replaces it.
CREATE TABLE confirmation_codes (
  id                INTEGER PRIMARY KEY,
  user_id           INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind              INTEGER NOT NULL CHECK (kind IN (0, 1)),
  code_hash         BLOB    NOT NULL,  -- SHA-256 of the code
  expires_at        INTEGER NOT NULL,
  tries_left        INTEGER NOT NULL,
  -- kind 1: the new password, applied only when the code is confirmed
  new_password_hash TEXT,
  -- kind 0: the invitation whose use the confirmation takes
  invite_request_id INTEGER REFERENCES invite_requests(id) ON DELETE SET NULL,
  created_at        INTEGER NOT NULL,
  UNIQUE (user_id, kind)
);
