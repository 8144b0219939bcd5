-- The searches: a folded copy of each question's searchable texts beside DIC (DIC_search), the fold
-- that makes it (rovanta_fold), the triggers and the event that keep it in step, and the search routines
-- that read it. Apply after accounts.sql (see db/order); safe to run again.

SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

-- The searches' own copy of each question's searchable texts, folded (see rovanta_fold): the server
-- keeps it beside DIC through the triggers below, whoever writes DIC (older clients, an administrator by
-- hand, a cluster's other node), so DIC itself, what `select *` gives and the history stay as they were.
-- Binary: a search compares bytes, which the server does several times faster than it compares text
-- under a collation. Nothing but the searches reads it.
CREATE TABLE IF NOT EXISTS DIC_search (
    questid         BIGINT      NOT NULL,
    quest           MEDIUMBLOB  NULL,
    respond         LONGBLOB    NULL,
    ref             MEDIUMBLOB  NULL,
    quester         MEDIUMBLOB  NULL,
    classquest      MEDIUMBLOB  NULL,
    classrequester  MEDIUMBLOB  NULL,
    -- What the copy was made from and by (see rovanta_fold_version), so that db/upgrade tells a stale
    -- copy without folding anything.
    checksum        BINARY(16)  NULL,
    PRIMARY KEY (questid)
) ENGINE=InnoDB;

-- One row, which a folder locks while it folds a batch (see rovanta_fold_pending). No account but the
-- definer may read the table, so nobody else can hold the folder up; a named lock (GET_LOCK) can be
-- taken by anyone who knows its name, the guest included.
CREATE TABLE IF NOT EXISTS DIC_search_folder (
    id TINYINT NOT NULL,
    PRIMARY KEY (id)
) ENGINE=InnoDB;
INSERT IGNORE INTO DIC_search_folder (id) VALUES (1);

-- A copy made by an earlier version has no checksum: the column is added (at once, without copying the
-- table, or not at all), and every copy is then folded again once.
SET @rovanta_checksums = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()
                             AND TABLE_NAME = 'DIC_search' AND COLUMN_NAME = 'checksum') = 0,
                            'ALTER TABLE DIC_search ADD COLUMN checksum BINARY(16) NULL, ALGORITHM=INSTANT', 'DO 0');
EXECUTE IMMEDIATE @rovanta_checksums;

-- A table of notes made by an earlier version had one note a question: made again (the copy is mended by
-- mend.sql whatever notes are lost).
SET @rovanta_notes = IF((SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()
                         AND TABLE_NAME = 'DIC_search_pending' AND COLUMN_NAME = 'note') = 0,
                        'DROP TABLE IF EXISTS DIC_search_pending', 'DO 0');
EXECUTE IMMEDIATE @rovanta_notes;

-- The questions whose folded copy is yet to be made again: the triggers note them and the event
-- rovanta_fold_pending folds them every second, so that a question's writer does not wait for the
-- folding. The searches fold these few themselves meanwhile.
CREATE TABLE IF NOT EXISTS DIC_search_pending (
    questid  BIGINT           NOT NULL,
    -- Each note is a row of its own (UUID_SHORT() takes no lock): a writer then never checks for a
    -- note already there, which would lock the gap before it and make writers wait for each other.
    note     BIGINT UNSIGNED  NOT NULL,
    PRIMARY KEY (questid, note)
) ENGINE=InnoDB;

DELIMITER //

-- The collation's weights of a text, as the characters they are (one for each of the text's). The server
-- makes no weights longer than max_allowed_packet, two bytes a character: a longer text is weighed a
-- piece at a time, which gives the same, as every character is weighed alone.
CREATE OR REPLACE FUNCTION rovanta_weights(p_text LONGTEXT CHARSET utf8mb4) RETURNS LONGTEXT CHARSET utf8mb4
    DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
    DECLARE piece INT DEFAULT GREATEST(@@max_allowed_packet DIV 4, 1);
    DECLARE done BIGINT DEFAULT 0;
    DECLARE weighed LONGTEXT CHARSET utf8mb4 DEFAULT '';
    IF p_text IS NULL OR CHAR_LENGTH(p_text) <= piece THEN
        RETURN CONVERT(CAST(WEIGHT_STRING(p_text COLLATE utf8mb4_general_ci) AS CHAR CHARSET ucs2) USING utf8mb4);
    END IF;
    WHILE done < CHAR_LENGTH(p_text) DO
        SET weighed = CONCAT(weighed, CONVERT(CAST(WEIGHT_STRING(SUBSTRING(p_text, done + 1, piece)
                                                                 COLLATE utf8mb4_general_ci)
                                                   AS CHAR CHARSET ucs2) USING utf8mb4));
        SET done = done + piece;
    END WHILE;
    RETURN weighed;
END//

-- The text a search compares, for a stored text and a typed one alike, so that a search forgives the
-- spellings Arabic writers mix: first what the server's own comparison (utf8mb4_general_ci) makes one,
-- letter by letter (case, Latin accents), taken from the collation's own weights so that nothing it finds
-- is lost; then lower case; the short-vowel marks, tatweel and the zero-width non-joiner (which a Persian
-- keyboard puts inside words) removed; the hamza forms of alef (and alef wasla) as alef, alef maqsura, yeh
-- with hamza and the Persian yeh as yeh, the Persian kaf (keheh) as kaf, teh marbuta and heh with yeh
-- above (the Persian ezafe) as heh, waw with hamza as waw; and Arabic-Indic and Persian digits as ASCII
-- digits. Characters beyond the Basic Multilingual Plane become U+FFFD, as the collation weighs them all
-- alike. Each step maps equal texts to equal texts, so whatever the collation makes equal stays equal.
-- The letters are replaced in the UTF-8 bytes: a character's bytes never occur inside another's.
-- Any change to what this gives needs a new rovanta_fold_version.
CREATE OR REPLACE FUNCTION rovanta_fold(p_text LONGTEXT CHARSET utf8mb4) RETURNS LONGBLOB
    DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
    -- One expression, without variables: a text stored in a routine's variable is copied and checked
    -- again at every step, which cost more than the folding itself. The digits are made ASCII before
    -- the weights are taken (the collation weighs them as themselves), and only where there are any.
    -- NULL stays NULL.
    RETURN REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(
        CAST(REGEXP_REPLACE(LOWER(rovanta_weights(
            IF(p_text REGEXP '[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]',
               REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(p_text
               , '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4')
               , '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')
               , '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4')
               , '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'),
               p_text))),
            '[\\x{0640}\\x{064B}-\\x{065F}\\x{0670}\\x{200C}]', '') AS BINARY)
        , 'أ', 'ا'), 'إ', 'ا'), 'آ', 'ا'), 'ٱ', 'ا')
        , 'ى', 'ي'), 'ئ', 'ي'), 'ی', 'ي'), 'ک', 'ك')
        , 'ة', 'ه'), 'ۀ', 'ه'), 'ؤ', 'و');
END//

-- Which fold made a copy. Each copy keeps in DIC_search.checksum the MD5 of this version, of each text it
-- was folded from and of each of its own folded texts (a missing text counted apart from an empty one):
-- a text changed behind the triggers, a copy changed or lost by hand, and a copy made by another fold all
-- show as a checksum that differs, found without folding anything (rovanta_mend_search). A new version
-- makes every copy stale once, and db/upgrade has each folded again.
-- (Replaced after rovanta_fold in this file, never before: a folder that runs between the two stamps the
-- old version on a copy of the new fold, which the next mend folds once more; the other way round it would
-- stamp the new version on a copy of the old fold, which would pass as in step for good.)
CREATE OR REPLACE FUNCTION rovanta_fold_version() RETURNS VARBINARY(40)
    DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN '2: Persian letters'//

-- The folded copy follows every change of a question. A writer only notes the question as pending (its
-- new key, and its old one when the key changed or the question went), in its own transaction, and
-- never touches the copy: rovanta_fold_pending folds the notes, and never waits for a writer.
CREATE OR REPLACE TRIGGER DIC_search_insert AFTER INSERT ON DIC FOR EACH ROW
    INSERT IGNORE INTO DIC_search_pending (questid, note) VALUES (NEW.questid, UUID_SHORT())//

CREATE OR REPLACE TRIGGER DIC_search_update AFTER UPDATE ON DIC FOR EACH ROW
BEGIN
    IF NOT (NEW.questid <=> OLD.questid) THEN
        INSERT IGNORE INTO DIC_search_pending (questid, note) VALUES (OLD.questid, UUID_SHORT());
        INSERT IGNORE INTO DIC_search_pending (questid, note) VALUES (NEW.questid, UUID_SHORT());
    ELSEIF NOT (BINARY NEW.quest <=> BINARY OLD.quest AND BINARY NEW.respond <=> BINARY OLD.respond
                AND BINARY NEW.ref <=> BINARY OLD.ref AND BINARY NEW.quester <=> BINARY OLD.quester
                AND BINARY NEW.classquest <=> BINARY OLD.classquest
                AND BINARY NEW.classrequester <=> BINARY OLD.classrequester) THEN
        INSERT IGNORE INTO DIC_search_pending (questid, note) VALUES (NEW.questid, UUID_SHORT());
    END IF;
END//

CREATE OR REPLACE TRIGGER DIC_search_delete AFTER DELETE ON DIC FOR EACH ROW
    INSERT IGNORE INTO DIC_search_pending (questid, note) VALUES (OLD.questid, UUID_SHORT())//

-- Folds the pending questions into the copy, a batch at a time, each batch in a transaction of its own.
-- It never waits for a writer, so that no writer can wait for it in turn while holding what it needs.
-- It reads the notes, then the texts, each without locking (read committed: what was last committed):
-- the texts' read begins after the notes' and sees every write whose note the first read saw. (Taking
-- the notes by a locking read instead lost writes: a committing writer's note could be taken a moment
-- before a read begun after it saw the writer's text, and the note was deleted with the copy folded
-- from the text before.) It then deletes only the notes it took, by their whole key, which nobody but a
-- folder touches, and writes only the copy, which no writer touches. A note made meanwhile is folded
-- in the next batch. Each copy's checksum is made of the very texts read and folded here.
CREATE OR REPLACE PROCEDURE rovanta_fold_pending()
    MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE batch INT DEFAULT 1;
    DECLARE fold_version VARBINARY(40) DEFAULT rovanta_fold_version();
    DECLARE held TINYINT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    WHILE batch > 0 DO
        SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
        START TRANSACTION;
        -- One batch at a time, whoever folds: two would take different notes of one question, read its
        -- text at different moments, and the one that read first could write last. The folder's row is
        -- locked before the notes are read, so a batch reads what the batch before it committed. Only a
        -- folder takes it, and only for a batch.
        SELECT id INTO held FROM DIC_search_folder WHERE id = 1 FOR UPDATE;
        CREATE OR REPLACE TEMPORARY TABLE rovanta_folding (questid BIGINT NOT NULL, note BIGINT UNSIGNED NOT NULL,
                                                           PRIMARY KEY (questid, note)) ENGINE=MEMORY;
        -- Through a cursor, whose read locks nothing at any isolation level (INSERT ... SELECT would
        -- lock what it reads, and wait for every writer's note, should this ever run in REPEATABLE READ).
        SET batch = 0;
        FOR pending IN (SELECT questid, note FROM DIC_search_pending ORDER BY questid, note LIMIT 500) DO
            INSERT INTO rovanta_folding (questid, note) VALUES (pending.questid, pending.note);
            SET batch = batch + 1;
        END FOR;
        FOR noted IN (SELECT f.questid, d.questid AS stored, d.quest, d.respond, d.ref, d.quester, d.classquest,
                             d.classrequester,
                             CONCAT_WS('/', IFNULL(MD5(d.quest), '-'), IFNULL(MD5(d.respond), '-'),
                                       IFNULL(MD5(d.ref), '-'), IFNULL(MD5(d.quester), '-'),
                                       IFNULL(MD5(d.classquest), '-'), IFNULL(MD5(d.classrequester), '-')) AS texts
                      FROM (SELECT DISTINCT questid FROM rovanta_folding) f LEFT JOIN DIC d ON d.questid = f.questid) DO
            IF noted.stored IS NULL THEN
                DELETE FROM DIC_search WHERE questid = noted.questid;
            ELSE
                REPLACE INTO DIC_search (questid, quest, respond, ref, quester, classquest, classrequester)
                    VALUES (noted.questid, rovanta_fold(noted.quest), rovanta_fold(noted.respond),
                            rovanta_fold(noted.ref), rovanta_fold(noted.quester), rovanta_fold(noted.classquest),
                            rovanta_fold(noted.classrequester));
                -- As rovanta_mend_search computes it, from the texts as read above and the copy as written.
                UPDATE DIC_search
                SET checksum = UNHEX(MD5(CONCAT_WS('/', fold_version, noted.texts,
                                                   IFNULL(MD5(quest), '-'), IFNULL(MD5(respond), '-'),
                                                   IFNULL(MD5(ref), '-'), IFNULL(MD5(quester), '-'),
                                                   IFNULL(MD5(classquest), '-'), IFNULL(MD5(classrequester), '-'))))
                WHERE questid = noted.questid;
            END IF;
        END FOR;
        -- The notes taken, by their whole key: another writer's note of the same question stays.
        FOR taken IN (SELECT questid, note FROM rovanta_folding) DO
            DELETE FROM DIC_search_pending WHERE questid = taken.questid AND note = taken.note;
        END FOR;
        COMMIT;
        DROP TEMPORARY TABLE rovanta_folding;
    END WHILE;
END//

-- The folded copy brought in step with DIC, for db/upgrade: after writes that no row trigger sees
-- (TRUNCATE, a table restored from a dump, triggers dropped for a while), a copy changed or lost by hand,
-- and a new fold. The questions whose copy is missing or whose checksum differs from that of their texts
-- and copy as they are now (see rovanta_fold_version), and the copies left without a question, are noted
-- for the folder; nothing is folded here, the texts and copies are only hashed. DIC and the copy are
-- read through a cursor, which locks nothing, so no writer waits for this; only notes are written, each
-- a key of its own that nobody else writes or waits for. A question written meanwhile is noted by its
-- writer as ever; one noted twice is only folded twice.
-- A question noted for the folder by rovanta_mend_search, the notes committed a thousand at a time: the
-- folder takes only committed notes.
CREATE OR REPLACE PROCEDURE rovanta_note_for_folding(IN p_questid BIGINT, INOUT p_noted BIGINT)
    MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
    INSERT INTO DIC_search_pending (questid, note) VALUES (p_questid, UUID_SHORT());
    SET p_noted = p_noted + 1;
    IF p_noted MOD 1000 = 0 THEN
        COMMIT;
        SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
        START TRANSACTION;
    END IF;
END//

CREATE OR REPLACE PROCEDURE rovanta_mend_search()
    MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE fold_version VARBINARY(40) DEFAULT rovanta_fold_version();
    DECLARE noted BIGINT DEFAULT 0;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
    START TRANSACTION;
    -- Two cursors: the server took twice as long over the two reads joined by UNION ALL in one.
    FOR stale IN (SELECT d.questid FROM DIC d LEFT JOIN DIC_search s ON s.questid = d.questid
                  WHERE NOT (s.checksum <=> UNHEX(MD5(CONCAT_WS('/', fold_version,
                      IFNULL(MD5(d.quest), '-'), IFNULL(MD5(d.respond), '-'), IFNULL(MD5(d.ref), '-'),
                      IFNULL(MD5(d.quester), '-'), IFNULL(MD5(d.classquest), '-'),
                      IFNULL(MD5(d.classrequester), '-'),
                      IFNULL(MD5(s.quest), '-'), IFNULL(MD5(s.respond), '-'), IFNULL(MD5(s.ref), '-'),
                      IFNULL(MD5(s.quester), '-'), IFNULL(MD5(s.classquest), '-'),
                      IFNULL(MD5(s.classrequester), '-')))))) DO
        CALL rovanta_note_for_folding(stale.questid, noted);
    END FOR;
    FOR left_alone IN (SELECT s.questid FROM DIC_search s LEFT JOIN DIC d ON d.questid = s.questid
                       WHERE d.questid IS NULL) DO
        CALL rovanta_note_for_folding(left_alone.questid, noted);
    END FOR;
    COMMIT;
END//

-- Folds every note, for db/upgrade. The event folds beside it, a batch at a time each: a batch that
-- waited too long for the event's (a lock wait time-out) is tried again, ten times at most, so that the
-- upgrade ends either way.
CREATE OR REPLACE PROCEDURE rovanta_fold_all_pending()
    MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE tries INT DEFAULT 0;
    DECLARE waited BOOLEAN DEFAULT TRUE;
    WHILE waited DO
        BEGIN
            DECLARE CONTINUE HANDLER FOR 1205, 1213
            BEGIN
                SET tries = tries + 1;
                IF tries >= 10 THEN
                    RESIGNAL;
                END IF;
                SET waited = TRUE;
            END;
            SET waited = FALSE;
            CALL rovanta_fold_pending();
        END;
    END WHILE;
END//

-- The searches: the keys of the matching questions, in the server's order; the list fetches the texts
-- it shows (rovanta_question_heads). A typed pattern is folded as the stored texts are and compared with
-- their folded copy, byte by byte: every question the same pattern finds among the stored texts under
-- their own collation is found, and besides them only its spelling variants.
-- Bytes count "_" as one byte and let "\" escape one byte, where the stored texts count characters; a
-- pattern holding either is compared character by character instead, both with the stored texts and with
-- their folded copy (slower, and as rare as such a search).
CREATE OR REPLACE PROCEDURE rovanta_search_folded(IN p_columns VARCHAR(100) CHARSET utf8mb4,
                                                  IN p_pattern TEXT CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE folded LONGBLOB DEFAULT rovanta_fold(p_pattern);
    -- bytes: the folded copy alone; characters: see above; stored: a pattern that folding emptied (marks
    -- or tatweel alone) would find every question, so only the stored texts are compared.
    DECLARE how VARCHAR(10) DEFAULT
        CASE WHEN REPLACE(folded, '%', '') = '' AND REPLACE(p_pattern, '%', '') <> '' THEN 'stored'
             WHEN LOCATE('_', p_pattern) > 0 OR LOCATE('\\', p_pattern) > 0 THEN 'characters'
             ELSE 'bytes' END;
    DECLARE found_in TEXT CHARSET utf8mb4 DEFAULT '';
    -- The same test on the pending questions, folded here.
    DECLARE found_fresh TEXT CHARSET utf8mb4 DEFAULT '';
    DECLARE marks INT DEFAULT 0;
    -- p_columns is only ever one of the callers' own constants; the names come from this list.
    FOR name IN (SELECT 'quest' AS n UNION ALL SELECT 'respond' UNION ALL SELECT 'ref'
                 UNION ALL SELECT 'quester' UNION ALL SELECT 'classquest' UNION ALL SELECT 'classrequester') DO
        IF FIND_IN_SET(name.n, p_columns) THEN
            SET found_in = CONCAT(found_in, IF(found_in = '', '', ' OR '),
                                  CASE how WHEN 'bytes' THEN CONCAT('s.', name.n, ' LIKE ?')
                                           WHEN 'stored' THEN CONCAT('d.', name.n, ' LIKE ?')
                                           ELSE CONCAT('d.', name.n, ' LIKE ? OR CONVERT(IF(p.questid IS NULL, s.',
                                                       name.n, ', rovanta_fold(d.', name.n,
                                                       ')) USING utf8mb4) COLLATE utf8mb4_bin LIKE ?') END);
            SET found_fresh = CONCAT(found_fresh, IF(found_fresh = '', '', ' OR '),
                                     'rovanta_fold(d.', name.n, ') LIKE ?');
            SET marks = marks + 1;
        END IF;
    END FOR;
    IF found_in = '' THEN
        SELECT questid FROM DIC WHERE FALSE;
    ELSEIF how = 'bytes' THEN
        -- The copy alone: looking up each question found in DIC as well cost a common word more than the
        -- rest of its search. (Writes that no trigger sees, such as TRUNCATE, leave rows in the copy
        -- until db/upgrade mends it.) The pending questions, whose copy is missing or old, are folded
        -- here and compared instead.
        SET found_in = CONCAT('SELECT s.questid FROM DIC_search s',
                              ' WHERE (', found_in, ') AND NOT EXISTS (SELECT 1 FROM DIC_search_pending p',
                              ' WHERE p.questid = s.questid)',
                              ' UNION ALL SELECT d.questid FROM DIC d WHERE d.questid IN',
                              ' (SELECT questid FROM DIC_search_pending) AND (', found_fresh, ')');
        -- EXECUTE binds one value for each mark.
        IF marks = 1 THEN
            EXECUTE IMMEDIATE found_in USING folded, folded;
        ELSE
            EXECUTE IMMEDIATE found_in USING folded, folded, folded, folded, folded, folded, folded, folded;
        END IF;
    ELSE
        -- The copy of a pending question may be missing or old: the question is folded here instead.
        SET found_in = CONCAT('SELECT d.questid FROM DIC d LEFT JOIN DIC_search s ON s.questid = d.questid',
                              ' LEFT JOIN (SELECT DISTINCT questid FROM DIC_search_pending) p ON p.questid = d.questid',
                              ' WHERE ', found_in);
        SET folded = CONVERT(folded USING utf8mb4) COLLATE utf8mb4_bin;
        IF how = 'stored' AND marks = 1 THEN
            EXECUTE IMMEDIATE found_in USING p_pattern;
        ELSEIF how = 'stored' THEN
            EXECUTE IMMEDIATE found_in USING p_pattern, p_pattern, p_pattern, p_pattern;
        ELSEIF marks = 1 THEN
            EXECUTE IMMEDIATE found_in USING p_pattern, folded;
        ELSE
            EXECUTE IMMEDIATE found_in USING p_pattern, folded, p_pattern, folded, p_pattern, folded, p_pattern, folded;
        END IF;
    END IF;
END//

-- A search in one of the searchable columns; any other name finds nothing.
CREATE OR REPLACE PROCEDURE rovanta_questions_like(IN p_column VARCHAR(20) CHARSET utf8mb4,
                                                   IN p_pattern TEXT CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    CALL rovanta_search_folded(CASE p_column WHEN 'quest' THEN 'quest' WHEN 'respond' THEN 'respond'
                                             WHEN 'ref' THEN 'ref' WHEN 'classquest' THEN 'classquest'
                                             WHEN 'classrequester' THEN 'classrequester' ELSE '' END,
                               p_pattern);
END//

CREATE OR REPLACE PROCEDURE rovanta_questions_any(IN p_pattern TEXT CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    CALL rovanta_search_folded('quest,respond,ref,quester', p_pattern);
END//

CREATE OR REPLACE PROCEDURE rovanta_questions_by_sender(IN p_name VARCHAR(255) CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT questid FROM DIC WHERE quester = p_name;
END//

CREATE OR REPLACE PROCEDURE rovanta_questions_by_giver(IN p_giver DOUBLE)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT questid FROM DIC WHERE answergiver = p_giver;
END//

CREATE OR REPLACE PROCEDURE rovanta_questions_between(IN p_from DOUBLE, IN p_to DOUBLE)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT questid FROM DIC WHERE date >= p_from AND (p_to IS NULL OR date <= p_to);
END//

-- The start of each listed question, for the lines a result list shows: at most p_characters (up to
-- 1000) of each question whose key is in p_ids, a JSON array. Keys no longer stored are left out.
CREATE OR REPLACE PROCEDURE rovanta_question_heads(IN p_ids LONGTEXT CHARSET utf8mb4, IN p_characters INT)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    -- The list shows a page of 100 lines: a longer list is no page of it, and would only cost the server.
    IF JSON_LENGTH(p_ids) > 1000 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'at most 1000 questions at once';
    END IF;
    SELECT d.questid, LEFT(d.quest, LEAST(GREATEST(COALESCE(p_characters, 0), 0), 1000)) AS quest
    FROM JSON_TABLE(p_ids, '$[*]' COLUMNS (questid BIGINT PATH '$')) AS listed
    JOIN DIC d ON d.questid = listed.questid;
END//

DELIMITER ;

-- The questions written since are folded every second (see DIC_search_pending; the server's
-- event_scheduler must be ON).
CREATE EVENT IF NOT EXISTS rovanta_fold_pending ON SCHEDULE EVERY 1 SECOND
    DO CALL rovanta_fold_pending();

SET SESSION sql_mode = @rovanta_saved_sql_mode;
