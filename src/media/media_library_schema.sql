-- The maker's media library database, as the media usage collector reads it (schema version 1).
--
-- The media library application owns this file and writes it; the installer only reads it,
-- read-only and without locking, and only through the aggregate statements in
-- media_library_source.cc: counts of items and plays per kind, how many items were played in
-- the last 30 days, and the date of the newest play. Titles, paths and any other column are
-- never read. Tests build their databases from this file; change it together with
-- media_library_source.cc and the README section "Media usage statistics".
PRAGMA user_version = 1;

CREATE TABLE media_items (
  id INTEGER PRIMARY KEY,
  -- One of the three media kinds; rows of other kinds are not counted.
  kind TEXT NOT NULL CHECK (kind IN ('audio', 'video', 'picture')),
  title TEXT,
  path TEXT,
  -- When the item entered the library, in seconds since 1970-01-01 UTC.
  added_at INTEGER,
  -- How often the item was played (a picture: shown); never negative.
  play_count INTEGER NOT NULL DEFAULT 0,
  -- When the item was last played, in seconds since 1970-01-01 UTC; NULL when never.
  last_played_at INTEGER
);

CREATE INDEX media_items_by_kind ON media_items (kind);
CREATE INDEX media_items_by_last_played ON media_items (last_played_at);
