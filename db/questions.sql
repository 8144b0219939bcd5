-- The questions a member reads one at a time, asks and deletes, and the rules the server holds a
-- member's question to whoever writes it. Apply after search.sql (see db/order); safe to run again.

SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

DELIMITER //

-- The question reads. Plain reads: whatever the caller wraps them in, they lock nothing.
CREATE OR REPLACE PROCEDURE rovanta_question(IN p_id BIGINT)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    -- The sender's contacts are the team's to read. Only the roles may run this, and the server's own
    -- administrators (no member's account) read the tables anyway.
    -- Nothing is called before the refusal, not even in a DECLARE: see rovanta_reads_alone.
    DECLARE me BIGINT;
    DECLARE my_level SMALLINT;
    DECLARE team BOOLEAN;
    CALL rovanta_reads_alone();
    SET me = rovanta_caller_syid(), team = me IS NULL;
    -- A plain read: a condition read in the DECLARE itself would lock the member's row.
    SELECT auth INTO my_level FROM users WHERE syid = me;
    SET team = team OR COALESCE(my_level >= 5, FALSE);
    SELECT questid, quest, respond, ref, date, quester, classrequester, classquest, answergiver,
           IF(team, tel, NULL) AS tel, IF(team, email, NULL) AS email, IF(team, adress, NULL) AS adress
    FROM DIC WHERE questid = p_id;
END//

CREATE OR REPLACE PROCEDURE rovanta_question_taken(IN p_quest TEXT CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT EXISTS (SELECT 1 FROM DIC WHERE quest = p_quest) AS taken;
END//

-- Deleting a question: the sender deletes their own (the same name), the team any. Answers with the
-- number of rows deleted; another's question is left alone and counts 0.
CREATE OR REPLACE PROCEDURE rovanta_delete_question(IN p_id DOUBLE)
    SQL SECURITY DEFINER
BEGIN
    DECLARE me BIGINT;
    DECLARE my_level SMALLINT;
    DECLARE my_name VARCHAR(255) CHARSET utf8mb4;
    DECLARE matched BIGINT DEFAULT 0;
    CALL rovanta_reads_alone();
    SET me = rovanta_caller_syid();
    SELECT auth, name INTO my_level, my_name FROM users WHERE syid = me;
    IF me IS NULL THEN
        -- The server's own administrators: no member's rule holds them.
        DELETE FROM DIC WHERE questid = p_id;
        SET matched = ROW_COUNT();
    ELSEIF my_level IS NULL OR my_level < 1 THEN
        SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'only a signed-in member deletes questions';
    ELSEIF my_level >= 5 THEN
        DELETE FROM DIC WHERE questid = p_id;
        SET matched = ROW_COUNT();
    ELSEIF TRIM(COALESCE(my_name, '')) <> '' THEN
        -- A member's own question, by its sender's name; an empty name (an import's row, an older
        -- client's) is nobody's.
        DELETE FROM DIC WHERE questid = p_id AND BINARY TRIM(COALESCE(quester, '')) = BINARY TRIM(my_name);
        SET matched = ROW_COUNT();
    END IF;
    SELECT matched;
END//

-- Asking: the ask form's row. Members have no INSERT on DIC: an INSERT of theirs that met another row's
-- key would hold that row locked for as long as their transaction stays open. Here the key is looked at
-- first, by a plain read, and a taken one fails as a duplicate (1062) without touching the row. The
-- trigger below holds the row to the member's own name and contacts.
CREATE OR REPLACE PROCEDURE rovanta_ask(IN p_questid BIGINT, IN p_quest TEXT CHARSET utf8mb4,
                                        IN p_respond MEDIUMTEXT CHARSET utf8mb4, IN p_date DOUBLE,
                                        IN p_quester VARCHAR(255) CHARSET utf8mb4,
                                        IN p_classrequester VARCHAR(255) CHARSET utf8mb4,
                                        IN p_classquest VARCHAR(255) CHARSET utf8mb4,
                                        IN p_ref TEXT CHARSET utf8mb4, IN p_tel VARCHAR(100) CHARSET utf8mb4,
                                        IN p_email VARCHAR(255) CHARSET utf8mb4,
                                        IN p_adress VARCHAR(255) CHARSET utf8mb4)
    SQL SECURITY DEFINER
BEGIN
    DECLARE taken BIGINT DEFAULT 0;
    DECLARE me BIGINT;
    DECLARE my_level SMALLINT;
    DECLARE last_hour, last_day BIGINT DEFAULT 0;
    DECLARE asked DATE;
    DECLARE counted, stored BIGINT;
    CALL rovanta_reads_alone();
    -- The ask form draws its numbers up to 4 * (10^10 - 1) (0 as good as never) and stamps the day it
    -- sends on: another number or stamp is no question of the form's. A stamp that is no day would leave
    -- the question out of the reports, and one far ahead would put it in a period still to come.
    IF p_questid IS NULL OR p_questid < 1 OR p_questid > 39999999996 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not a question number of the ask form';
    END IF;
    SET asked = rovanta_stamp_day(p_date);
    IF asked IS NULL OR asked < '2000-01-01' OR asked > UTC_DATE() + INTERVAL 1 DAY THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not a day of the ask form';
    END IF;
    SET me = rovanta_caller_syid();
    SELECT auth INTO my_level FROM users WHERE syid = me;
    -- A member's questions are bounded in size and number, far beyond what anyone writes by hand: a
    -- member's own links could otherwise fill the base and slow every search. The team enters the
    -- questions the centre takes by telephone and is not bounded.
    IF me > 0 AND COALESCE(my_level < 5, TRUE) THEN
        IF CHAR_LENGTH(p_quest) > rovanta_limit('ask_characters', 10000) THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the question is too long';
        END IF;
        SELECT COUNT(*), COALESCE(SUM(made >= UTC_TIMESTAMP(6) - INTERVAL 1 HOUR), 0) INTO last_day, last_hour
        FROM asks WHERE syid = me AND made >= UTC_TIMESTAMP(6) - INTERVAL 1 DAY;
        IF last_hour >= rovanta_limit('asks_per_hour', 30) OR last_day >= rovanta_limit('asks_per_day', 100) THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'too many questions: try again later';
        END IF;
        -- Counted before it is stored: a call ended on the server half-way (its own statement time limit,
        -- KILL), which no handler sees, then costs the member a count rather than the centre an uncounted
        -- question.
        DELETE FROM asks WHERE syid = me AND made < UTC_TIMESTAMP(6) - INTERVAL 1 DAY;
        INSERT INTO asks (syid, made) VALUES (me, UTC_TIMESTAMP(6));
        SET counted = LAST_INSERT_ID();
    END IF;
    BEGIN
        -- A question refused here (a number taken, the trigger's rule) is not counted; one whose statement
        -- was ended (KILL, a time limit, a lock waited for too long) stays counted, whether or not the
        -- question was stored before it ended.
        DECLARE EXIT HANDLER FOR SQLSTATE '23000', SQLSTATE '42000', SQLSTATE '45000'
        BEGIN
            IF counted IS NOT NULL THEN
                DELETE FROM asks WHERE id = counted;
            END IF;
            RESIGNAL;
        END;
        SELECT COUNT(*) INTO taken FROM DIC WHERE questid = p_questid;
        IF taken > 0 THEN
            SIGNAL SQLSTATE '23000' SET MYSQL_ERRNO = 1062, MESSAGE_TEXT = 'Duplicate entry for key ''PRIMARY''';
        END IF;
        INSERT INTO DIC (questid, quest, respond, date, quester, classrequester, classquest, ref, tel, email, adress)
            VALUES (p_questid, p_quest, p_respond, p_date, p_quester, p_classrequester, p_classquest, p_ref, p_tel,
                    p_email, p_adress);
        SET stored = ROW_COUNT();
    END;
    SELECT stored AS matched;
END//

-- A member's question carries their own name and contacts and no answer; an answer, new or changed,
-- carries the name of the team member who writes it. Older clients' shared accounts and the server's
-- administrators are not held to these (they are not members' own accounts).
CREATE OR REPLACE TRIGGER DIC_member_insert BEFORE INSERT ON DIC FOR EACH ROW
BEGIN
    DECLARE me BIGINT DEFAULT rovanta_caller_syid();
    DECLARE my_level SMALLINT;
    DECLARE my_name, my_tel, my_email, my_adress VARCHAR(255) CHARSET utf8mb4;
    IF me IS NOT NULL THEN
        SELECT auth, name, tel, email, adress INTO my_level, my_name, my_tel, my_email, my_adress
        FROM users WHERE syid = me;
        IF my_level IS NULL OR my_level < 2 THEN
            SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'only members ask questions';
        END IF;
        IF NOT (NEW.answergiver <=> 0 OR (my_level >= 5 AND NEW.answergiver <=> me)) THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'an answer carries its own writer''s name';
        END IF;
        IF my_level < 5 AND NOT (
               BINARY TRIM(COALESCE(NEW.quester, '')) = BINARY TRIM(COALESCE(my_name, ''))
               AND BINARY TRIM(COALESCE(NEW.tel, '')) = BINARY TRIM(COALESCE(my_tel, ''))
               AND BINARY TRIM(COALESCE(NEW.email, '')) = BINARY TRIM(COALESCE(my_email, ''))
               AND BINARY TRIM(COALESCE(NEW.adress, '')) = BINARY TRIM(COALESCE(my_adress, ''))
               AND (NEW.respond IS NULL OR BINARY NEW.respond IN ('', 'this question wait for answer'))
               AND (NEW.ref IS NULL
                    OR BINARY NEW.ref IN ('', 'the references will be add when the answer added'))) THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'a member''s question carries their own name and contacts and no answer';
        END IF;
    -- The older clients' shared member account asks; it does not answer, in anyone's name.
    ELSEIF EXISTS (SELECT 1 FROM client_roles
                   WHERE account = rovanta_caller_login()
                     AND role = 'member')
           AND (rovanta_giver(NEW.answergiver) <> 0
                OR NOT (NEW.respond IS NULL OR BINARY NEW.respond IN ('', 'this question wait for answer'))
                OR NOT (NEW.ref IS NULL OR BINARY NEW.ref IN ('', 'the references will be add when the answer added'))) THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the members'' account asks questions and does not answer them';
    END IF;
END//

CREATE OR REPLACE TRIGGER DIC_member_update BEFORE UPDATE ON DIC FOR EACH ROW
BEGIN
    DECLARE me BIGINT DEFAULT rovanta_caller_syid();
    IF me IS NOT NULL THEN
        IF COALESCE(rovanta_caller_auth() < 5, TRUE) THEN
            SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'only the team answers questions';
        END IF;
        IF NOT (NEW.answergiver <=> me) THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'an answer carries its own writer''s name';
        END IF;
    END IF;
END//

-- The day a date stamp stands for; NULL for a stamp that is no real day. Text in, of any length, so that
-- a server that holds the stamps as text passes them as they are: a writer's statement never fails on a
-- stamp. Eight digits and nothing else (a pattern's "$" would let a line break through).
CREATE OR REPLACE FUNCTION rovanta_stamp_day(p_stamp TEXT CHARSET utf8mb4) RETURNS DATE
    DETERMINISTIC NO SQL SQL SECURITY DEFINER
BEGIN
    DECLARE y, m, d INT;
    IF p_stamp IS NULL OR CHAR_LENGTH(p_stamp) <> 8 OR p_stamp REGEXP '[^0-9]' THEN
        RETURN NULL;
    END IF;
    SET y = CAST(LEFT(p_stamp, 4) AS UNSIGNED), m = CAST(SUBSTRING(p_stamp, 5, 2) AS UNSIGNED),
        d = CAST(SUBSTRING(p_stamp, 7, 2) AS UNSIGNED);
    IF y < 1000 OR m NOT BETWEEN 1 AND 12 OR d < 1
       OR d > DAYOFMONTH(LAST_DAY(MAKEDATE(y, 1) + INTERVAL (m - 1) MONTH)) THEN
        RETURN NULL;
    END IF;
    RETURN MAKEDATE(y, 1) + INTERVAL (m - 1) MONTH + INTERVAL (d - 1) DAY;
END//

-- The answering member's syid as a number, 0 (open) for none; text in, as above.
CREATE OR REPLACE FUNCTION rovanta_giver(p_giver TEXT CHARSET utf8mb4) RETURNS BIGINT
    DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN IF(CHAR_LENGTH(TRIM(p_giver)) BETWEEN 1 AND 18 AND TRIM(p_giver) REGEXP '^-?[0-9]+'
          AND SUBSTRING(TRIM(p_giver), 2) NOT REGEXP '[^0-9]', CAST(TRIM(p_giver) AS SIGNED), 0)//

DELIMITER ;

SET SESSION sql_mode = @rovanta_saved_sql_mode;
