-- The centre's reports: the facts they count (DIC_facts), the triggers that keep them beside DIC, their
-- mending, and the report routines. Apply after questions.sql (see db/order); safe to run again.

SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

-- What the centre's reports count, one row a question, kept beside DIC by the triggers below, so that a
-- report reads one narrow table and DIC itself, `select *`, the export and the history stay as they were.
-- DIC keeps one date stamp a row, which the answer editor overwrites with the day of the answer; the day
-- the question was asked is kept here before that happens:
--   asked        the day it was asked: the row's own date stamp when it was stored unanswered (the stamp
--                the asker's client wrote). For a question stored already answered (restored, imported),
--                or stored before this table, the history's version before its first answer tells; where
--                nothing tells, its date stamp stands in and asked_exact is false
--   answered     the day of its first answer: the row's date stamp when answergiver first left 0 (the
--                answer editor writes that day); NULL while it is open
--   answergiver, classquest, classrequester as DIC holds them now
-- Stamps that are no real day (0, text) give NULL days.
CREATE TABLE IF NOT EXISTS DIC_facts (
    questid         BIGINT     NOT NULL,
    asked           DATE       NULL,
    asked_exact     BOOLEAN    NOT NULL DEFAULT FALSE,
    answered        DATE       NULL,
    answergiver     BIGINT     NOT NULL DEFAULT 0,
    -- As DIC's: a class is grouped in memory, where a wider column would send the grouping to disk. The
    -- triggers cut a longer one (a server whose DIC holds longer classes) rather than fail the write.
    classquest      VARCHAR(255)  NULL,
    classrequester  VARCHAR(255)  NULL,
    PRIMARY KEY (questid),
    KEY dic_facts_asked (asked),
    KEY dic_facts_answered (answered)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

DELIMITER //

-- The report facts (DIC_facts) follow every write of DIC, each by the question's own key: a writer locks
-- the facts row of the question it already holds. Only facts already out of step (a row missing) make a
-- writer's look for its key lock the gap around it.
--
-- A question stored already answered (a restore, a REPLACE, an import) takes its days from its history
-- where that has them: the asking day from its earliest open version, the first answer's day from its
-- earliest answered one. Read by a cursor, which locks nothing: a read in the writer's own statement
-- would lock history that other writers append to.
CREATE OR REPLACE TRIGGER DIC_facts_insert AFTER INSERT ON DIC FOR EACH ROW
BEGIN
    DECLARE giver BIGINT DEFAULT rovanta_giver(NEW.answergiver);
    DECLARE stamped DATE DEFAULT rovanta_stamp_day(NEW.date);
    DECLARE opened, first_answer DATE DEFAULT NULL;
    IF giver <> 0 THEN
        FOR version IN (SELECT rovanta_giver(h.answergiver) <> 0 AS answered, rovanta_stamp_day(h.date) AS day
                        FROM DIC_history h WHERE h.questid = NEW.questid ORDER BY h.history_id) DO
            IF version.answered AND first_answer IS NULL THEN
                SET first_answer = version.day;
            ELSEIF NOT version.answered AND opened IS NULL THEN
                SET opened = version.day;
            END IF;
        END FOR;
    END IF;
    INSERT INTO DIC_facts (questid, asked, asked_exact, answered, answergiver, classquest, classrequester)
        VALUES (NEW.questid, IF(giver = 0, stamped, COALESCE(opened, stamped)),
                IF(giver = 0, stamped IS NOT NULL, opened IS NOT NULL),
                IF(giver <> 0, COALESCE(first_answer, stamped), NULL), giver,
                LEFT(NEW.classquest, 255), LEFT(NEW.classrequester, 255))
        ON DUPLICATE KEY UPDATE asked = VALUES(asked), asked_exact = VALUES(asked_exact),
                                answered = VALUES(answered), answergiver = VALUES(answergiver),
                                classquest = VALUES(classquest), classrequester = VALUES(classrequester);
END//

CREATE OR REPLACE TRIGGER DIC_facts_update AFTER UPDATE ON DIC FOR EACH ROW
BEGIN
    DECLARE giver BIGINT DEFAULT rovanta_giver(NEW.answergiver);
    DECLARE stamped DATE DEFAULT rovanta_stamp_day(NEW.date);
    -- A new key: the facts written under it and taken from the old one, each by its own key. Neither a
    -- look for the new key nor a change of the old row's key: both lock the gap around the new key, and
    -- two writers moving questions into one gap then wait for each other.
    IF NOT (NEW.questid <=> OLD.questid) THEN
        INSERT INTO DIC_facts (questid, asked, asked_exact, answered, answergiver, classquest, classrequester)
            SELECT NEW.questid, f.asked, f.asked_exact, f.answered, f.answergiver, f.classquest, f.classrequester
            FROM DIC_facts f WHERE f.questid = OLD.questid
            ON DUPLICATE KEY UPDATE asked = VALUES(asked), asked_exact = VALUES(asked_exact),
                                    answered = VALUES(answered), answergiver = VALUES(answergiver),
                                    classquest = VALUES(classquest), classrequester = VALUES(classrequester);
        DELETE FROM DIC_facts WHERE questid = OLD.questid;
    END IF;
    -- The first answer keeps its day; a question opened again (answergiver back to 0) is open from its
    -- old asking day, and a still open one that the team re-dated keeps the day it was asked.
    UPDATE DIC_facts
    SET answered = CASE WHEN giver = 0 THEN NULL WHEN answered IS NULL THEN stamped ELSE answered END,
        asked = COALESCE(asked, IF(giver = 0, stamped, NULL)),
        answergiver = giver, classquest = LEFT(NEW.classquest, 255),
        classrequester = LEFT(NEW.classrequester, 255)
    WHERE questid = NEW.questid;
END//

CREATE OR REPLACE TRIGGER DIC_facts_delete AFTER DELETE ON DIC FOR EACH ROW
    DELETE FROM DIC_facts WHERE questid = OLD.questid//

-- One question's facts made right from its row and its history, in the caller's transaction, which
-- rovanta_mend_facts runs without waiting for any lock (innodb_lock_wait_timeout 0): the row is read with
-- a share lock, taken only when no writer holds it, so that no writer changes it before its facts are
-- written, and a question a writer holds is left to the writer's own triggers (and the next mend).
-- Facts missing are made from the history: the asking day is the date of the question's earliest version
-- that was still open, the answering day that of its earliest answered one (the row itself when it has no
-- such version). Facts there keep their days (the triggers saw them), but take the asking day the history
-- tells when theirs was a stand-in, and the answering member, the classes and whether the question is
-- answered as the row has them now. Facts without a question go.
CREATE OR REPLACE PROCEDURE rovanta_mend_facts_of(IN p_questid BIGINT)
    MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE present, kept BIGINT DEFAULT 0;
    DECLARE giver BIGINT;
    DECLARE stamped, opened, first_answer DATE;
    DECLARE seen_open, seen_answer BOOLEAN DEFAULT FALSE;
    DECLARE class_q, class_r VARCHAR(255) CHARSET utf8mb4;
    -- Lock wait time-out: a writer holds the question, and its own triggers keep its facts. A deadlock
    -- (this mend chosen to give way) ends the mend the same way; the server then rolled back the whole
    -- batch, whose questions stay as they were until the next run.
    DECLARE EXIT HANDLER FOR 1205, 1213 BEGIN END;
    SELECT COUNT(*), MAX(rovanta_giver(answergiver)), MAX(rovanta_stamp_day(date)), MAX(LEFT(classquest, 255)),
           MAX(LEFT(classrequester, 255))
        INTO present, giver, stamped, class_q, class_r
        FROM DIC WHERE questid = p_questid LOCK IN SHARE MODE;
    SELECT COUNT(*) INTO kept FROM DIC_facts WHERE questid = p_questid FOR UPDATE;
    IF present = 0 THEN
        -- Read again now that the facts are held: a question stored in between (its key used again
        -- after a TRUNCATE or a restore) had its trigger write these facts, which are then its own. One
        -- stored from now on waits for this transaction, and its trigger writes them afresh.
        SELECT COUNT(*) INTO present FROM DIC WHERE questid = p_questid LOCK IN SHARE MODE;
        IF present = 0 AND kept > 0 THEN
            DELETE FROM DIC_facts WHERE questid = p_questid;
        END IF;
    ELSE
        -- Through a cursor, which locks nothing.
        FOR version IN (SELECT rovanta_giver(h.answergiver) <> 0 AS answered, rovanta_stamp_day(h.date) AS day
                        FROM DIC_history h WHERE h.questid = p_questid ORDER BY h.history_id) DO
            IF version.answered AND NOT seen_answer THEN
                SET first_answer = version.day, seen_answer = TRUE;
            ELSEIF NOT version.answered AND NOT seen_open THEN
                SET opened = version.day, seen_open = TRUE;
            END IF;
        END FOR;
        IF kept = 0 THEN
            INSERT INTO DIC_facts (questid, asked, asked_exact, answered, answergiver, classquest, classrequester)
                VALUES (p_questid, COALESCE(opened, IF(giver = 0, stamped, NULL), stamped),
                        COALESCE(opened, IF(giver = 0, stamped, NULL)) IS NOT NULL,
                        IF(giver = 0, NULL, COALESCE(first_answer, stamped)), giver, class_q, class_r);
        ELSE
            -- (The server sets the columns in this order, each from the ones set before it.)
            UPDATE DIC_facts
            SET asked = IF(NOT asked_exact AND opened IS NOT NULL, opened, asked),
                asked_exact = asked_exact OR opened IS NOT NULL,
                answered = IF(giver = 0, NULL, COALESCE(answered, stamped)),
                answergiver = giver, classquest = class_q, classrequester = class_r
            WHERE questid = p_questid;
        END IF;
    END IF;
END//

-- The report facts brought in step with DIC, for db/upgrade: facts missing (questions stored before the
-- facts were kept, or while their triggers were missing, or the facts lost), facts left without their
-- question, facts whose answering member, classes or answered state differ from the row, and stand-in
-- asking days the history tells since (a version written back by hand). They are found through a cursor,
-- which locks nothing, and mended one question at a time (rovanta_mend_facts_of), a hundred to a
-- transaction, never waiting for a lock: a writer waits at most for one such transaction, over the few
-- questions out of step.
CREATE OR REPLACE PROCEDURE rovanta_mend_facts()
    MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE waits BIGINT UNSIGNED DEFAULT @@SESSION.innodb_lock_wait_timeout;
    DECLARE mended BIGINT DEFAULT 0;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        DROP TEMPORARY TABLE IF EXISTS rovanta_facts_due;
        SET SESSION innodb_lock_wait_timeout = waits;
        RESIGNAL;
    END;
    -- Gathered by a cursor for each kind (the server took twice as long over them joined by UNION).
    CREATE OR REPLACE TEMPORARY TABLE rovanta_facts_due (questid BIGINT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
    FOR gone IN (SELECT f.questid FROM DIC_facts f LEFT JOIN DIC d ON d.questid = f.questid WHERE d.questid IS NULL) DO
        INSERT IGNORE INTO rovanta_facts_due (questid) VALUES (gone.questid);
    END FOR;
    FOR differing IN (SELECT d.questid FROM DIC d LEFT JOIN DIC_facts f ON f.questid = d.questid
                      WHERE f.questid IS NULL
                         OR NOT (f.answergiver <=> rovanta_giver(d.answergiver)
                                 AND BINARY f.classquest <=> BINARY LEFT(d.classquest, 255)
                                 AND BINARY f.classrequester <=> BINARY LEFT(d.classrequester, 255)
                                 AND (f.answered IS NULL) <=> (rovanta_giver(d.answergiver) = 0))) DO
        INSERT IGNORE INTO rovanta_facts_due (questid) VALUES (differing.questid);
    END FOR;
    FOR told IN (SELECT f.questid FROM DIC_facts f
                 WHERE NOT f.asked_exact
                   AND rovanta_stamp_day((SELECT h.date FROM DIC_history h
                                          WHERE h.questid = f.questid AND rovanta_giver(h.answergiver) = 0
                                          ORDER BY h.history_id LIMIT 1)) IS NOT NULL) DO
        INSERT IGNORE INTO rovanta_facts_due (questid) VALUES (told.questid);
    END FOR;
    SET SESSION innodb_lock_wait_timeout = 0;
    SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
    START TRANSACTION;
    FOR due IN (SELECT questid FROM rovanta_facts_due) DO
        CALL rovanta_mend_facts_of(due.questid);
        SET mended = mended + 1;
        IF mended MOD 100 = 0 THEN
            COMMIT;
            SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
            START TRANSACTION;
        END IF;
    END FOR;
    COMMIT;
    SET SESSION innodb_lock_wait_timeout = waits;
    DROP TEMPORARY TABLE rovanta_facts_due;
END//

-- The reports are the team's: a member's own account below level 5 is refused, whatever was granted.
CREATE OR REPLACE PROCEDURE rovanta_team_only()
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE me BIGINT DEFAULT rovanta_caller_syid();
    DECLARE my_level SMALLINT;
    CALL rovanta_reads_alone();
    IF me IS NOT NULL THEN
        SELECT auth INTO my_level FROM users WHERE syid = me;
        IF COALESCE(my_level < 5, TRUE) THEN
            SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'the reports are the team''s';
        END IF;
    END IF;
END//

-- The reports over the days p_from to p_to (both included), by week (starting on Sunday, the centre's
-- first working day) or by month; each period is named by its first day. Grouped here: a report reads
-- a row a period or a class, never a question's.
CREATE OR REPLACE PROCEDURE rovanta_report_asked(IN p_from DATE, IN p_to DATE, IN p_weeks BOOLEAN)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_team_only();
    SELECT period, COUNT(*) AS asked
    FROM (SELECT IF(p_weeks, asked - INTERVAL (DAYOFWEEK(asked) - 1) DAY,
                    asked - INTERVAL (DAYOFMONTH(asked) - 1) DAY) AS period
          FROM DIC_facts WHERE asked BETWEEN p_from AND p_to) a
    GROUP BY period ORDER BY period;
END//

-- Answers by the period of their first answer, with the median and the 90th percentile of the days from
-- asking to answering among those whose asking day is known (timed), as PERCENTILE_CONT gives them. An
-- answer dated before its asking (the two days come from the clients' own clocks, and two machines may
-- disagree) counts as answered the same day, 0 days. One row a period and one whose period is NULL for the
-- whole range, each: period, answered (every answer), timed, median_days, p90_days, before_asked (the timed
-- answers dated before their asking, counted as 0 days). The questions are counted once, by period and
-- days; the percentiles are read off those few counts (a value's place among a period's sorted days is
-- known from the running count), which spares sorting every question.
CREATE OR REPLACE PROCEDURE rovanta_report_answered(IN p_from DATE, IN p_to DATE, IN p_weeks BOOLEAN)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_team_only();
    -- Counted once into a table of the session's own: a WITH clause named twice would count twice.
    CREATE OR REPLACE TEMPORARY TABLE rovanta_answer_days (period DATE NULL, days INT NULL, early BOOLEAN NOT NULL,
                                                           n BIGINT NOT NULL) ENGINE=MEMORY;
    -- Through a cursor, which locks nothing: INSERT ... SELECT would lock the facts it reads, and writers
    -- saving answers would wait for the report.
    FOR counted IN (SELECT IF(p_weeks, answered - INTERVAL (DAYOFWEEK(answered) - 1) DAY,
                              answered - INTERVAL (DAYOFMONTH(answered) - 1) DAY) AS period,
                           IF(asked_exact, GREATEST(DATEDIFF(answered, asked), 0), NULL) AS days,
                           COALESCE(asked_exact AND answered < asked, FALSE) AS early, COUNT(*) AS n
                    FROM DIC_facts WHERE answered BETWEEN p_from AND p_to
                    GROUP BY period, days, early) DO
        INSERT INTO rovanta_answer_days (period, days, early, n)
            VALUES (counted.period, counted.days, counted.early, counted.n);
    END FOR;
    INSERT INTO rovanta_answer_days (period, days, early, n)
        SELECT NULL, days, early, SUM(n) FROM rovanta_answer_days GROUP BY days, early;
    WITH counts AS (SELECT period, days, SUM(n) AS n FROM rovanta_answer_days WHERE days IS NOT NULL
                    GROUP BY period, days),
    placed AS (SELECT period, days, n,
                      SUM(n) OVER (PARTITION BY period ORDER BY days) AS upto,
                      SUM(n) OVER (PARTITION BY period) AS timed
               FROM counts),
    ranked AS (SELECT period, days, n, upto, timed, 0.5 * (timed - 1) AS m, 0.9 * (timed - 1) AS q FROM placed),
    picked AS (SELECT period, MAX(timed) AS timed, MAX(m) AS m, MAX(q) AS q,
                      MAX(IF(FLOOR(m) >= upto - n AND FLOOR(m) < upto, days, NULL)) AS m_low,
                      MAX(IF(CEIL(m) >= upto - n AND CEIL(m) < upto, days, NULL)) AS m_high,
                      MAX(IF(FLOOR(q) >= upto - n AND FLOOR(q) < upto, days, NULL)) AS q_low,
                      MAX(IF(CEIL(q) >= upto - n AND CEIL(q) < upto, days, NULL)) AS q_high
               FROM ranked GROUP BY period),
    totals AS (SELECT period, SUM(n) AS answered, SUM(IF(early, n, 0)) AS early FROM rovanta_answer_days
               GROUP BY period)
    SELECT a.period, a.answered, COALESCE(p.timed, 0) AS timed,
           p.m_low + (p.m - FLOOR(p.m)) * (p.m_high - p.m_low) AS median_days,
           p.q_low + (p.q - FLOOR(p.q)) * (p.q_high - p.q_low) AS p90_days,
           a.early AS before_asked
    FROM totals a LEFT JOIN picked p ON p.period <=> a.period
    -- The whole range's row, when nothing was answered in it.
    UNION ALL
    SELECT NULL, 0, 0, NULL, NULL, 0 FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM rovanta_answer_days)
    ORDER BY period IS NULL, period;
    DROP TEMPORARY TABLE rovanta_answer_days;
END//

-- The questions asked in the range that are still open, by their age on p_today in whole days: bucket 0
-- under 1 day, 1 from 1 to under 3, 2 from 3 to under 7, 3 from 7 on.
CREATE OR REPLACE PROCEDURE rovanta_report_backlog(IN p_from DATE, IN p_to DATE, IN p_today DATE)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_team_only();
    SELECT bucket, COUNT(*) AS open_questions
    FROM (SELECT CASE WHEN DATEDIFF(p_today, asked) < 1 THEN 0 WHEN DATEDIFF(p_today, asked) < 3 THEN 1
                      WHEN DATEDIFF(p_today, asked) < 7 THEN 2 ELSE 3 END AS bucket
          FROM DIC_facts WHERE answergiver = 0 AND asked BETWEEN p_from AND p_to) b
    GROUP BY bucket ORDER BY bucket;
END//

-- The questions asked in the range by their class (split 'classquest') and by the asker's (split
-- 'classrequester'), the largest first.
CREATE OR REPLACE PROCEDURE rovanta_report_classes(IN p_from DATE, IN p_to DATE)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_team_only();
    SELECT 'classquest' AS split, f.classquest AS class, COUNT(*) AS questions
    FROM DIC_facts f WHERE f.asked BETWEEN p_from AND p_to GROUP BY f.classquest
    UNION ALL
    SELECT 'classrequester', f.classrequester, COUNT(*)
    FROM DIC_facts f WHERE f.asked BETWEEN p_from AND p_to GROUP BY f.classrequester
    ORDER BY split, questions DESC, class;
END//

-- The questions first answered in the range, by the team member who holds the answer now, with the
-- member's name (NULL for an account since deleted), the most first.
CREATE OR REPLACE PROCEDURE rovanta_report_givers(IN p_from DATE, IN p_to DATE)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_team_only();
    SELECT g.answergiver, u.name, g.answers
    FROM (SELECT answergiver, COUNT(*) AS answers FROM DIC_facts
          WHERE answered BETWEEN p_from AND p_to AND answergiver <> 0 GROUP BY answergiver) g
    LEFT JOIN users u ON u.syid = g.answergiver
    ORDER BY g.answers DESC, g.answergiver;
END//

DELIMITER ;

SET SESSION sql_mode = @rovanta_saved_sql_mode;
