-- The SQLite store's statements. ?1, ?2, ... are bound parameters.

-- name: connection
PRAGMA auto_vacuum = INCREMENTAL;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA busy_timeout = 5000;

-- name: has_schema
SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'kblink_schema';

-- name: schema_version
SELECT max(version) FROM kblink_schema;

-- name: schema_step_1
CREATE TABLE kblink_schema (version INTEGER NOT NULL);
INSERT INTO kblink_schema (version) VALUES (1);
CREATE TABLE visits (
  id INTEGER PRIMARY KEY,
  hour INTEGER NOT NULL,
  outcome TEXT NOT NULL,
  article TEXT NOT NULL,
  codes TEXT NOT NULL,
  head_code INTEGER,
  product_version TEXT NOT NULL,
  product_build TEXT NOT NULL,
  product_text TEXT NOT NULL,
  extra_text TEXT NOT NULL,
  product_number TEXT NOT NULL,
  os_name TEXT NOT NULL,
  os_version TEXT NOT NULL,
  os_bitness TEXT NOT NULL,
  ui_language TEXT NOT NULL,
  run TEXT
);
CREATE INDEX visits_by_hour ON visits (hour);
CREATE TABLE run_keys (day INTEGER PRIMARY KEY, key TEXT NOT NULL);
CREATE TABLE closed_days (day INTEGER PRIMARY KEY);
CREATE TABLE daily_totals (
  day INTEGER NOT NULL,
  kind TEXT NOT NULL,
  code INTEGER NOT NULL,
  version TEXT NOT NULL,
  visits INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY (day, kind, code, version)
);

-- name: insert_visit
INSERT INTO visits (hour, outcome, article, codes, head_code, product_version, product_build, product_text,
                    extra_text, product_number, os_name, os_version, os_bitness, ui_language, run, link_digest)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, NULLIF(?15, ''), NULLIF(?16, ''));

-- name: insert_run_key
INSERT INTO run_keys (day, key) VALUES (?1, ?2) ON CONFLICT (day) DO NOTHING;

-- name: select_run_key
SELECT key FROM run_keys WHERE day = ?1;

-- name: delete_run_keys
DELETE FROM run_keys WHERE day < ?1;

-- name: first_open_day
SELECT coalesce((SELECT max(day) + 1 FROM closed_days), (SELECT min(hour) FROM visits) / 86400);

-- name: days_with_visits
SELECT DISTINCT hour / 86400 FROM visits WHERE hour >= ?1 * 86400 AND hour < ?2 * 86400 ORDER BY 1;

-- name: close_day
INSERT INTO closed_days (day) VALUES (?1) ON CONFLICT (day) DO NOTHING;

-- name: total_by_code
INSERT INTO daily_totals (day, kind, code, version, visits, runs)
SELECT ?1, 'code', coalesce(head_code, -1), '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1);

-- name: total_by_version
INSERT INTO daily_totals (day, kind, code, version, visits, runs)
SELECT ?1, 'version', -1, product_version, count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY product_version;

-- name: total_by_code_version
INSERT INTO daily_totals (day, kind, code, version, visits, runs)
SELECT ?1, 'code-version', coalesce(head_code, -1), product_version, count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1), product_version;

-- name: delete_visits_batch
DELETE FROM visits WHERE id IN (SELECT id FROM visits WHERE hour < ?1 LIMIT 1000);

-- name: return_free_pages
PRAGMA incremental_vacuum;

-- name: select_visits
SELECT hour, outcome, article, codes, head_code, product_version, product_build, product_text, extra_text,
       product_number, os_name, os_version, os_bitness, ui_language, coalesce(run, ''), coalesce(link_digest, '')
FROM visits WHERE hour >= ?1 AND hour < ?2 ORDER BY hour, id;

-- name: select_totals
SELECT day, kind, code, version, visits, runs FROM daily_totals
WHERE day >= ?1 AND day < ?2 ORDER BY day, kind, code, version;

-- name: count_visits
SELECT count(*) FROM visits;

-- The insights pages' counts: the visits of a window of hours (and of one head
-- code), most visited first. A section per count, so that no query is made from a value.

-- name: schema_step_2
CREATE INDEX visits_by_code_hour ON visits (head_code, hour);
CREATE INDEX visits_by_hour_code_run ON visits (hour, head_code, run);
INSERT INTO kblink_schema (version) VALUES (2);

-- name: count_by_all
SELECT -1, '', '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2;

-- name: count_by_all_of_code
SELECT -1, '', '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2;

-- name: count_by_code
SELECT coalesce(head_code, -1), '', '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY coalesce(head_code, -1)
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_code_of_code
SELECT coalesce(head_code, -1), '', '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY coalesce(head_code, -1)
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_day
SELECT hour / 86400, '', '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY hour / 86400
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_day_of_code
SELECT hour / 86400, '', '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY hour / 86400
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_version
SELECT -1, product_version, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY product_version
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_version_of_code
SELECT -1, product_version, '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY product_version
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_code_version
SELECT coalesce(head_code, -1), product_version, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY coalesce(head_code, -1), product_version
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_code_version_of_code
SELECT coalesce(head_code, -1), product_version, '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY coalesce(head_code, -1), product_version
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_os
SELECT -1, os_name, os_bitness, count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY os_name, os_bitness
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_os_of_code
SELECT -1, os_name, os_bitness, count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY os_name, os_bitness
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_language
SELECT -1, ui_language, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY ui_language
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_language_of_code
SELECT -1, ui_language, '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY ui_language
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_edition
SELECT -1, product_number, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY product_number
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_edition_of_code
SELECT -1, product_number, '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY product_number
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_chain
SELECT -1, codes, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 AND hour < ?2
GROUP BY codes
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_chain_of_code
SELECT -1, codes, '', count(*), count(DISTINCT run)
FROM visits WHERE head_code = ?3 AND hour >= ?1 AND hour < ?2
GROUP BY codes
ORDER BY 4 DESC, 1, 2, 3;

-- The day counts of the insights pages: per closed day, the visits and the
-- distinct runs of every grouping a page shows, so that a window of whole
-- closed days is read from a few hundred rows instead of its visits. A kind
-- per grouping; `code` is -1 and `text`, `detail` empty where the kind has none.

-- name: schema_step_3
CREATE TABLE day_counts (
  day INTEGER NOT NULL,
  kind TEXT NOT NULL,
  code INTEGER NOT NULL,
  text TEXT NOT NULL,
  detail TEXT NOT NULL,
  visits INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY (kind, day, code, text, detail)
);
CREATE INDEX day_counts_by_code ON day_counts (kind, code, day);
CREATE TABLE counted_days (day INTEGER PRIMARY KEY);
-- The support report's look-up of one link's visits (docs/visit-store.md).
ALTER TABLE visits ADD COLUMN link_digest TEXT;
CREATE INDEX visits_by_link_hour ON visits (link_digest, hour);
INSERT INTO kblink_schema (version) VALUES (3);

-- name: uncounted_closed_days
SELECT day FROM closed_days WHERE day NOT IN (SELECT day FROM counted_days) ORDER BY day;

-- name: mark_counted
INSERT INTO counted_days (day) VALUES (?1) ON CONFLICT (day) DO NOTHING;

-- name: counted_days
SELECT day FROM counted_days WHERE day >= ?1 AND day < ?2 ORDER BY day;

-- name: count_day_all
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'all', -1, '', '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY hour / 86400;

-- name: count_day_code
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'code', coalesce(head_code, -1), '', '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1);

-- name: count_day_version
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'version', -1, product_version, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY product_version;

-- name: count_day_code_version
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'code-version', coalesce(head_code, -1), product_version, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1), product_version;

-- name: count_day_os
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'os', -1, os_name, os_bitness, count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY os_name, os_bitness;

-- name: count_day_code_os
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'code-os', coalesce(head_code, -1), os_name, os_bitness, count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1), os_name, os_bitness;

-- name: count_day_language
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'language', -1, ui_language, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY ui_language;

-- name: count_day_code_language
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'code-language', coalesce(head_code, -1), ui_language, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1), ui_language;

-- name: count_day_edition
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'edition', -1, product_number, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY product_number;

-- name: count_day_code_edition
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'code-edition', coalesce(head_code, -1), product_number, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1), product_number;

-- name: count_day_chain
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'chain', -1, codes, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY codes;

-- name: count_day_code_chain
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT ?1, 'code-chain', coalesce(head_code, -1), codes, '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= ?1 * 86400 AND hour < (?1 + 1) * 86400
GROUP BY coalesce(head_code, -1), codes;

-- name: sum_day_counts
SELECT code, text, detail, sum(visits), sum(runs)
FROM day_counts WHERE kind = ?1 AND day >= ?2 AND day < ?3
GROUP BY code, text, detail;

-- name: sum_day_counts_of_code
SELECT code, text, detail, sum(visits), sum(runs)
FROM day_counts WHERE kind = ?1 AND code = ?4 AND day >= ?2 AND day < ?3
GROUP BY code, text, detail;

-- name: sum_day_counts_by_day
SELECT day, '', '', sum(visits), sum(runs)
FROM day_counts WHERE kind = ?1 AND day >= ?2 AND day < ?3
GROUP BY day;

-- name: sum_day_counts_by_day_of_code
SELECT day, '', '', sum(visits), sum(runs)
FROM day_counts WHERE kind = ?1 AND code = ?4 AND day >= ?2 AND day < ?3
GROUP BY day;

-- The support report: one link's visits within a day, by the link digest of that day.

-- name: visits_of_link
SELECT count(*), min(hour), max(hour)
FROM visits WHERE link_digest = ?1 AND hour >= ?2 AND hour < ?3;
