-- The PostgreSQL store's statements. $1, $2, ... are bound parameters.

-- name: lock_schema
SELECT pg_advisory_xact_lock(4242170001);

-- name: has_schema
SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = 'kblink_schema';

-- name: schema_version
SELECT max(version) FROM kblink_schema;

-- name: schema_step_1
CREATE TABLE kblink_schema (version integer NOT NULL);
INSERT INTO kblink_schema (version) VALUES (1);
-- Partitioned by month of the hour, so that retention drops whole partitions.
CREATE TABLE visits (
  id bigserial,
  hour bigint NOT NULL,
  outcome text NOT NULL,
  article text NOT NULL,
  codes text NOT NULL,
  head_code bigint,
  product_version text NOT NULL,
  product_build text NOT NULL,
  product_text text NOT NULL,
  extra_text text NOT NULL,
  product_number text NOT NULL,
  os_name text NOT NULL,
  os_version text NOT NULL,
  os_bitness text NOT NULL,
  ui_language text NOT NULL,
  run text
) PARTITION BY RANGE (hour);
CREATE INDEX visits_by_hour ON visits (hour);
CREATE TABLE visit_partitions (name text PRIMARY KEY, low bigint NOT NULL, high bigint NOT NULL);
CREATE TABLE run_keys (day bigint PRIMARY KEY, key text NOT NULL);
CREATE TABLE closed_days (day bigint PRIMARY KEY);
CREATE TABLE daily_totals (
  day bigint NOT NULL,
  kind text NOT NULL,
  code bigint NOT NULL,
  version text NOT NULL,
  visits bigint NOT NULL,
  runs bigint NOT NULL,
  PRIMARY KEY (day, kind, code, version)
);
-- The month's partition of an hour, made by the first instance that needs it.
-- The name and bounds come from the hour, a number, never from a text.
CREATE FUNCTION kblink_visit_partition(at_hour bigint) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  month_start timestamp := date_trunc('month', to_timestamp(at_hour) AT TIME ZONE 'UTC');
  part_name text := 'visits_' || to_char(month_start, 'YYYY_MM');
  low bigint := extract(epoch FROM month_start AT TIME ZONE 'UTC')::bigint;
  high bigint := extract(epoch FROM (month_start + interval '1 month') AT TIME ZONE 'UTC')::bigint;
BEGIN
  PERFORM pg_advisory_xact_lock(4242170002);
  IF NOT EXISTS (SELECT 1 FROM visit_partitions WHERE name = part_name) THEN
    EXECUTE format('CREATE TABLE %I PARTITION OF visits FOR VALUES FROM (%s) TO (%s)', part_name, low, high);
    INSERT INTO visit_partitions (name, low, high) VALUES (part_name, low, high);
  END IF;
END $$;
-- Drops the partitions that end at or before an hour.
CREATE FUNCTION kblink_drop_visit_partitions(before_hour bigint) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  part record;
  dropped integer := 0;
BEGIN
  PERFORM pg_advisory_xact_lock(4242170002);
  FOR part IN SELECT name FROM visit_partitions WHERE high <= before_hour LOOP
    EXECUTE format('DROP TABLE IF EXISTS %I', part.name);
    DELETE FROM visit_partitions WHERE name = part.name;
    dropped := dropped + 1;
  END LOOP;
  RETURN dropped;
END $$;

-- name: visit_partition
SELECT kblink_visit_partition($1);

-- name: insert_visits
INSERT INTO visits (hour, outcome, article, codes, head_code, product_version, product_build, product_text,
                    extra_text, product_number, os_name, os_version, os_bitness, ui_language, run, link_digest)
SELECT hour, outcome, article, codes, head_code, product_version, product_build, product_text,
       extra_text, product_number, os_name, os_version, os_bitness, ui_language, NULLIF(run, ''),
       NULLIF(link_digest, '')
FROM unnest($1::bigint[], $2::text[], $3::text[], $4::text[], $5::bigint[], $6::text[], $7::text[], $8::text[],
            $9::text[], $10::text[], $11::text[], $12::text[], $13::text[], $14::text[], $15::text[], $16::text[])
     AS v (hour, outcome, article, codes, head_code, product_version, product_build, product_text,
           extra_text, product_number, os_name, os_version, os_bitness, ui_language, run, link_digest);

-- name: insert_run_key
INSERT INTO run_keys (day, key) VALUES ($1, $2) ON CONFLICT (day) DO NOTHING;

-- name: select_run_key
SELECT key FROM run_keys WHERE day = $1;

-- name: delete_run_keys
DELETE FROM run_keys WHERE day < $1;

-- name: first_open_day
SELECT coalesce((SELECT max(day) + 1 FROM closed_days), (SELECT min(hour) FROM visits) / 86400);

-- name: days_with_visits
SELECT DISTINCT hour / 86400 FROM visits WHERE hour >= $1::bigint * 86400 AND hour < $2::bigint * 86400 ORDER BY 1;

-- name: close_day
INSERT INTO closed_days (day) VALUES ($1) ON CONFLICT (day) DO NOTHING;

-- name: total_by_code
INSERT INTO daily_totals (day, kind, code, version, visits, runs)
SELECT $1::bigint, 'code', coalesce(head_code, -1), '', count(*), count(DISTINCT run)
FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
GROUP BY coalesce(head_code, -1);

-- name: total_by_version
INSERT INTO daily_totals (day, kind, code, version, visits, runs)
SELECT $1::bigint, 'version', -1, product_version, count(*), count(DISTINCT run)
FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
GROUP BY product_version;

-- name: total_by_code_version
INSERT INTO daily_totals (day, kind, code, version, visits, runs)
SELECT $1::bigint, 'code-version', coalesce(head_code, -1), product_version, count(*), count(DISTINCT run)
FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
GROUP BY coalesce(head_code, -1), product_version;

-- name: drop_visit_partitions
SELECT kblink_drop_visit_partitions($1);

-- name: select_visits
SELECT hour, outcome, article, codes, head_code, product_version, product_build, product_text, extra_text,
       product_number, os_name, os_version, os_bitness, ui_language, coalesce(run, ''), coalesce(link_digest, '')
FROM visits WHERE hour >= $1 AND hour < $2 ORDER BY hour, id;

-- name: select_totals
SELECT day, kind, code, version, visits, runs FROM daily_totals
WHERE day >= $1 AND day < $2 ORDER BY day, kind, code, version;

-- name: count_visits
SELECT count(*) FROM visits;

-- The insights pages' counts: the visits of a window of hours (and of one head
-- code), most visited first. A section per count, so that no query is made from a value.
-- The distinct runs are counted in two steps, by key and run and then by key,
-- which PostgreSQL does with two hash aggregates; count(DISTINCT run) would
-- sort every group's visits instead, several times slower on a day's visits.

-- name: schema_step_2
CREATE INDEX visits_by_code_hour ON visits (head_code, hour);
CREATE INDEX visits_by_hour_code_run ON visits (hour, head_code, run);
INSERT INTO kblink_schema (version) VALUES (2);

-- name: count_by_all
SELECT -1, '', '', coalesce(sum(visits), 0), count(run)
FROM (SELECT run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY run) AS per_run;

-- name: count_by_all_of_code
SELECT -1, '', '', coalesce(sum(visits), 0), count(run)
FROM (SELECT run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY run) AS per_run;

-- name: count_by_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT coalesce(head_code, -1) AS k1, '' AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY coalesce(head_code, -1), run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_code_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT coalesce(head_code, -1) AS k1, '' AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY coalesce(head_code, -1), run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_day
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT hour / 86400 AS k1, '' AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY hour / 86400, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_day_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT hour / 86400 AS k1, '' AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY hour / 86400, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_version
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, product_version AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY product_version, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_version_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, product_version AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY product_version, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_code_version
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT coalesce(head_code, -1) AS k1, product_version AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY coalesce(head_code, -1), product_version, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_code_version_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT coalesce(head_code, -1) AS k1, product_version AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY coalesce(head_code, -1), product_version, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_os
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, os_name AS k2, os_bitness AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY os_name, os_bitness, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_os_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, os_name AS k2, os_bitness AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY os_name, os_bitness, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_language
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, ui_language AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY ui_language, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_language_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, ui_language AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY ui_language, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_edition
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, product_number AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY product_number, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_edition_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, product_number AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY product_number, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_chain
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, codes AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint AND hour < $2::bigint
      GROUP BY codes, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- name: count_by_chain_of_code
SELECT k1, k2, k3, coalesce(sum(visits), 0), count(run)
FROM (SELECT -1 AS k1, codes AS k2, '' AS k3, run, count(*) AS visits
      FROM visits WHERE head_code = $3::bigint AND hour >= $1::bigint AND hour < $2::bigint
      GROUP BY codes, run) AS per_run
GROUP BY k1, k2, k3
ORDER BY 4 DESC, 1, 2, 3;

-- The day counts of the insights pages: per closed day, the visits and the
-- distinct runs of every grouping a page shows, so that a window of whole
-- closed days is read from a few hundred rows instead of its visits. A kind
-- per grouping; `code` is -1 and `text`, `detail` empty where the kind has none.

-- name: schema_step_3
CREATE TABLE day_counts (
  day bigint NOT NULL,
  kind text NOT NULL,
  code bigint NOT NULL,
  text text NOT NULL,
  detail text NOT NULL,
  visits bigint NOT NULL,
  runs bigint NOT NULL,
  PRIMARY KEY (kind, day, code, text, detail)
);
CREATE INDEX day_counts_by_code ON day_counts (kind, code, day);
CREATE TABLE counted_days (day bigint PRIMARY KEY);
-- The support report's look-up of one link's visits (docs/visit-store.md).
ALTER TABLE visits ADD COLUMN link_digest text;
CREATE INDEX visits_by_link_hour ON visits (link_digest, hour);
INSERT INTO kblink_schema (version) VALUES (3);

-- name: uncounted_closed_days
SELECT day FROM closed_days WHERE day NOT IN (SELECT day FROM counted_days) ORDER BY day;

-- name: mark_counted
INSERT INTO counted_days (day) VALUES ($1::bigint) ON CONFLICT (day) DO NOTHING;

-- name: counted_days
SELECT day FROM counted_days WHERE day >= $1::bigint AND day < $2::bigint ORDER BY day;

-- name: count_day_all
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'all' AS k2, -1 AS k3, '' AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY hour / 86400, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_code
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'code' AS k2, coalesce(head_code, -1) AS k3, '' AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY coalesce(head_code, -1), run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_version
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'version' AS k2, -1 AS k3, product_version AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY product_version, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_code_version
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'code-version' AS k2, coalesce(head_code, -1) AS k3, product_version AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY coalesce(head_code, -1), product_version, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_os
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'os' AS k2, -1 AS k3, os_name AS k4, os_bitness AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY os_name, os_bitness, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_code_os
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'code-os' AS k2, coalesce(head_code, -1) AS k3, os_name AS k4, os_bitness AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY coalesce(head_code, -1), os_name, os_bitness, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_language
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'language' AS k2, -1 AS k3, ui_language AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY ui_language, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_code_language
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'code-language' AS k2, coalesce(head_code, -1) AS k3, ui_language AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY coalesce(head_code, -1), ui_language, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_edition
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'edition' AS k2, -1 AS k3, product_number AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY product_number, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_code_edition
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'code-edition' AS k2, coalesce(head_code, -1) AS k3, product_number AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY coalesce(head_code, -1), product_number, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_chain
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'chain' AS k2, -1 AS k3, codes AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY codes, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: count_day_code_chain
INSERT INTO day_counts (day, kind, code, text, detail, visits, runs)
SELECT k1, k2, k3, k4, k5, coalesce(sum(visits), 0), count(run)
FROM (SELECT $1::bigint AS k1, 'code-chain' AS k2, coalesce(head_code, -1) AS k3, codes AS k4, '' AS k5, run, count(*) AS visits
      FROM visits WHERE hour >= $1::bigint * 86400 AND hour < ($1::bigint + 1) * 86400
      GROUP BY coalesce(head_code, -1), codes, run) AS per_run
GROUP BY k1, k2, k3, k4, k5;

-- name: sum_day_counts
SELECT code, text, detail, sum(visits), sum(runs)
FROM day_counts WHERE kind = $1 AND day >= $2::bigint AND day < $3::bigint
GROUP BY code, text, detail;

-- name: sum_day_counts_of_code
SELECT code, text, detail, sum(visits), sum(runs)
FROM day_counts WHERE kind = $1 AND code = $4::bigint AND day >= $2::bigint AND day < $3::bigint
GROUP BY code, text, detail;

-- name: sum_day_counts_by_day
SELECT day, '', '', sum(visits), sum(runs)
FROM day_counts WHERE kind = $1 AND day >= $2::bigint AND day < $3::bigint
GROUP BY day;

-- name: sum_day_counts_by_day_of_code
SELECT day, '', '', sum(visits), sum(runs)
FROM day_counts WHERE kind = $1 AND code = $4::bigint AND day >= $2::bigint AND day < $3::bigint
GROUP BY day;

-- The support report: one link's visits within a day, by the link digest of that day.

-- name: visits_of_link
SELECT count(*), min(hour), max(hour)
FROM visits WHERE link_digest = $1 AND hour >= $2::bigint AND hour < $3::bigint;
