-- Datasets, their images and attributes, access grants and per-user marks.
-- Identifiers travel as int32 on the wire; SQLite's rowids stay far below that in practice.
-- Times are Unix seconds (UTC).

CREATE TABLE datasets (
  id                INTEGER PRIMARY KEY,
  name              TEXT    NOT NULL,
  description_short TEXT    NOT NULL DEFAULT '',
  description       TEXT    NOT NULL DEFAULT '',
  created_at        INTEGER NOT NULL,
  -- Content stamp sent as DatasetTimeStamp.value; every change of the dataset's content bumps it
  -- inside the same transaction.
  stamp             INTEGER NOT NULL DEFAULT 1
);

-- A slide is never copied: an OpenSlide image keeps the file's path, a procedural one its seed.
CREATE TABLE images (
  id            INTEGER PRIMARY KEY,
  dataset_id    INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
  name          TEXT    NOT NULL,
  source_kind   TEXT    NOT NULL CHECK (source_kind IN ('openslide', 'procedural')),
  path          TEXT,
  seed          INTEGER,
  width         INTEGER NOT NULL CHECK (width > 0),
  height        INTEGER NOT NULL CHECK (height > 0),
  magnification REAL    NOT NULL DEFAULT 40,
  created_at    INTEGER NOT NULL,
  CHECK ((source_kind = 'openslide' AND path IS NOT NULL)
      OR (source_kind = 'procedural' AND seed IS NOT NULL))
);
CREATE INDEX images_by_dataset ON images(dataset_id, name);

CREATE TABLE image_groups (
  id         INTEGER PRIMARY KEY,
  dataset_id INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
  name       TEXT    NOT NULL
);
CREATE INDEX image_groups_by_dataset ON image_groups(dataset_id);

-- Members keep the order in which they were added (rowid order).
CREATE TABLE image_group_members (
  id       INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES image_groups(id) ON DELETE CASCADE,
  image_id INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  UNIQUE (group_id, image_id)
);
CREATE INDEX image_group_members_by_image ON image_group_members(image_id);

-- Fields are shown in creation (id) order.
CREATE TABLE fields (
  id         INTEGER PRIMARY KEY,
  dataset_id INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
  name       TEXT    NOT NULL
);
CREATE INDEX fields_by_dataset ON fields(dataset_id);

CREATE TABLE tag_families (
  id         INTEGER PRIMARY KEY,
  dataset_id INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
  name       TEXT    NOT NULL
);
CREATE INDEX tag_families_by_dataset ON tag_families(dataset_id);

CREATE TABLE tags (
  id        INTEGER PRIMARY KEY,
  family_id INTEGER NOT NULL REFERENCES tag_families(id) ON DELETE CASCADE,
  name      TEXT    NOT NULL
);
CREATE INDEX tags_by_family ON tags(family_id);

-- The image and the field belong to one dataset; the services check that before writing.
CREATE TABLE image_field_values (
  image_id INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  field_id INTEGER NOT NULL REFERENCES fields(id) ON DELETE CASCADE,
  value    TEXT    NOT NULL,
  PRIMARY KEY (image_id, field_id)
);
CREATE INDEX image_field_values_by_field ON image_field_values(field_id);

CREATE TABLE image_tags (
  image_id INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  tag_id   INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (image_id, tag_id)
);
CREATE INDEX image_tags_by_tag ON image_tags(tag_id);

-- A grant without a code opens its dataset to everyone; one with a code opens it to whoever
-- redeemed the code. The code is kept readable because the grants table shows it to managers.
CREATE TABLE access_grants (
  id            INTEGER PRIMARY KEY,
  dataset_id    INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
  granter_id    INTEGER REFERENCES users(id) ON DELETE SET NULL,
  granter_email TEXT    NOT NULL DEFAULT '',
  code          TEXT    UNIQUE,
  comment       TEXT    NOT NULL DEFAULT '',
  watermark     INTEGER NOT NULL DEFAULT 0 CHECK (watermark IN (0, 1)),
  created_at    INTEGER NOT NULL,
  expires_at    INTEGER
);
CREATE INDEX access_grants_by_dataset ON access_grants(dataset_id);

CREATE TABLE redeemed_codes (
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  grant_id    INTEGER NOT NULL REFERENCES access_grants(id) ON DELETE CASCADE,
  redeemed_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, grant_id)
);
CREATE INDEX redeemed_codes_by_grant ON redeemed_codes(grant_id);

CREATE TABLE favourites (
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  dataset_id INTEGER NOT NULL REFERENCES datasets(id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, dataset_id)
);
