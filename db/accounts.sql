-- Every member signs in to the server as themselves: one server account per users row, named from its
-- syid (prefix + syid, e.g. rovanta_1005), authenticated by the ed25519 plug-in, and holding one role
-- that follows users.auth. Before anyone signs in, clients use one public guest account (prefix + guest),
-- whose password every client holds: it may read the control row and the news and register, nothing else.
-- The guest's and the ghost's keys are put back every minute (an event: event_scheduler must be ON).
--
-- Apply after schema.sql, from an account that may create users and roles and grant them (db/upgrade
-- does both). Safe to run again: nothing is dropped, the routines and views are replaced by the same.
-- The routines run with the rights of that account (their definer): it must stay, as for the triggers.
--
-- The accounts' prefix is fixed the first time this file is applied to a database: the value of
-- @rovanta_account_prefix then, else 'rovanta_'. The guest's password is 'guest' unless
-- @rovanta_guest_key holds the ed25519 key of another (the same as the clients' server/password).
-- Accounts and roles are the server's, not the database's: two databases on one server need two prefixes.
--
-- What each role may do:
--   everyone    the routines below that read questions, the control row and the news (plain reads inside
--               a CALL: whatever a caller wraps them in, they lock nothing, so no member can hold rows
--               that others wait for)
--   ghost (1)   the above, and deleting a question they sent
--   member (2)  the ghost's, and asking (rovanta_ask, held to the member's own name and contacts)
--   team (5)    the member's, and reading, answering, editing and deleting any question directly
--   admin (9)   the team's, and reading accounts and the history, writing the news and the control row,
--               and the administration routines
--   top (20)    the administrator's
-- Members never read users, tel, email or adress of DIC, nor any password.
-- The plug-in, where the server has not loaded it already (a cluster's nodes each load it at start: an
-- installation is not replicated).
SET @rovanta_plugin = IF((SELECT COUNT(*) FROM information_schema.PLUGINS
                          WHERE PLUGIN_NAME = 'ed25519' AND PLUGIN_STATUS = 'ACTIVE') > 0,
                         'DO 0', 'INSTALL SONAME ''auth_ed25519''');
EXECUTE IMMEDIATE @rovanta_plugin;

SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

CREATE TABLE IF NOT EXISTS account_naming (
    id      TINYINT      NOT NULL DEFAULT 1,
    prefix  VARCHAR(40)  NOT NULL,
    PRIMARY KEY (id),
    CONSTRAINT account_naming_one_row CHECK (id = 1),
    -- Not ending in a digit: with prefixes "rov" and "rov1" on one server, rov123 would be syid 123 of one
    -- and syid 23 of the other.
    CONSTRAINT account_naming_prefix CHECK (prefix REGEXP '^[A-Za-z]([A-Za-z0-9_]{0,38}[A-Za-z_])?$')
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

INSERT IGNORE INTO account_naming (id, prefix) VALUES (1, COALESCE(@rovanta_account_prefix, 'rovanta_'));

-- Which of the server's connections each member's account opened, so that a member can end their own
-- search on another link of theirs: inside the routines a connection runs as the routines' definer, and
-- KILL no longer sees it as the member's. MEMORY: a restart, which starts the numbers again, empties it;
-- each cluster node keeps its own.
CREATE TABLE IF NOT EXISTS member_links (
    id       BIGINT UNSIGNED  NOT NULL,
    account  VARCHAR(400)     NOT NULL,
    PRIMARY KEY (id)
) ENGINE=MEMORY DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Tables that outlive a stranger's registrations: when each was made (server time), for the limit below;
-- and the keys of the public accounts (the guest's and the ghost's), which the server puts back every
-- minute, whatever someone holding their public password did to them.
CREATE TABLE IF NOT EXISTS registrations (
    made  DATETIME(6)  NOT NULL,
    KEY registrations_made (made)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
-- Which syid each registration asked for: a registration ended on the server half-way (KILL, a statement
-- time limit) may leave its users row without an account, which the watch then takes away.
ALTER TABLE registrations ADD COLUMN IF NOT EXISTS syid BIGINT NULL;

-- When each member below the team asked, for the bounds on asking (centre_limits); a day's worth.
CREATE TABLE IF NOT EXISTS asks (
    id    BIGINT       NOT NULL AUTO_INCREMENT,
    syid  BIGINT       NOT NULL,
    made  DATETIME(6)  NOT NULL,
    PRIMARY KEY (id),
    KEY asks_by_member (syid, made)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Server accounts found without their users row, and since when: locked at once, and dropped only when
-- the row has stayed away (see rovanta_reconcile_accounts).
CREATE TABLE IF NOT EXISTS stray_accounts (
    account  VARCHAR(128)  NOT NULL,
    seen     DATETIME(6)   NOT NULL,
    PRIMARY KEY (account)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- Faults to make on purpose, so that a test can show what a failure at each step of a routine leaves:
-- a routine that passes a point named here fails there. Empty but in tests; only the definer reads it.
CREATE TABLE IF NOT EXISTS injected_faults (
    point  VARCHAR(60)  NOT NULL,
    PRIMARY KEY (point)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS public_accounts (
    account      VARCHAR(128)  NOT NULL,
    account_key  VARCHAR(64)   NOT NULL,
    PRIMARY KEY (account)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- What one account may take of the server, which the centre's administrator may change with an UPDATE
-- of `value` (db/upgrade keeps what is there):
--   guest_links, ghost_links  the connections the guest's and the ghost's accounts may hold at once (their
--                             passwords are public; 0 counts as 1, as the server takes 0 for no bound);
--                             applied within a minute, and to new links only
--   asks_per_hour, asks_per_day  the questions one member (below the team's level 5) may ask
--   ask_characters            the characters of one member's question
-- The default leaves 101 of the server's default max_connections (151) to members (8 links each), the
-- team and the administrators; db/upgrade warns when fewer than 50 are left.
CREATE TABLE IF NOT EXISTS centre_limits (
    name   VARCHAR(40)  NOT NULL,
    value  BIGINT       NOT NULL,
    PRIMARY KEY (name),
    CONSTRAINT centre_limits_value CHECK (value >= 0)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

INSERT IGNORE INTO centre_limits (name, value) VALUES
    ('guest_links', 20), ('ghost_links', 30), ('asks_per_hour', 30), ('asks_per_day', 100), ('ask_characters', 10000);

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

-- A table of notes made by an earlier version had one note a question: made again (the copy is mended at
-- the end of this file whatever notes are lost).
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

-- Views and functions of an earlier version: a read of them inside SET or DO locked the rows it read.
DROP VIEW IF EXISTS control_public, livenews_public;
DROP FUNCTION IF EXISTS rovanta_syid_taken;
DROP FUNCTION IF EXISTS rovanta_question_taken;

DELIMITER //

CREATE OR REPLACE FUNCTION rovanta_account_prefix() RETURNS VARCHAR(40) CHARSET utf8mb4
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    RETURN (SELECT prefix FROM account_naming WHERE id = 1);
END//

-- The syid of the member whose own account runs the statement; NULL for an account without the prefix
-- (the shared accounts of older clients, the server's administrators), and 0, nobody's, for a login
-- that carries the prefix but names no syid (the guest's among them): such a caller is held to every
-- member's rule and has none of a member's rows. USER() names the account the client signed in as,
-- One of centre_limits' values; `otherwise` where its row is missing.
CREATE OR REPLACE FUNCTION rovanta_limit(p_name VARCHAR(40) CHARSET utf8mb4, otherwise BIGINT) RETURNS BIGINT
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    RETURN COALESCE((SELECT l.value FROM centre_limits l WHERE l.name = p_name), otherwise);
END//

-- also inside routines and triggers that run with their definer's rights.
CREATE OR REPLACE FUNCTION rovanta_caller_syid() RETURNS BIGINT
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE login VARCHAR(400) CHARSET utf8mb4 DEFAULT
        LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1);
    DECLARE prefix VARCHAR(40) CHARSET utf8mb4 DEFAULT rovanta_account_prefix();
    IF prefix IS NULL OR BINARY LEFT(login, CHAR_LENGTH(prefix)) <> BINARY prefix THEN
        RETURN NULL;
    END IF;
    SET login = SUBSTRING(login, CHAR_LENGTH(prefix) + 1);
    IF login NOT REGEXP '^[1-9][0-9]{0,16}$' THEN
        RETURN 0;
    END IF;
    RETURN CAST(login AS SIGNED);
END//

-- Reads that hold nothing: a member's or the guest's read must not run inside a transaction they keep open.
-- Under SERIALIZABLE (which a session may choose, also for its next transaction alone, unseen by
-- @@tx_isolation) every plain read locks what it reads until the transaction ends, and the reader could
-- keep the questions, the control row or the news from everyone else's writes. The program never
-- reads inside a transaction; the server's own administrators and the older clients' shared accounts may.
-- Called first by every routine a member, the ghost or the guest may call, the writing ones too: in a
-- transaction left open, what a routine read or wrote would stay locked, and others would wait for it.
-- The refusal itself touches no table and calls no function: each would stay in use by the open
-- transaction until it ends, and db/upgrade, which replaces them, would wait for it. So the accounts'
-- prefix is written into the routine when this file is applied (it never changes afterwards).
-- Nor may they run without a statement time limit, or past their account's (the guest's 10 s, the
-- ghost's 120 s; the team's 900 s for the rest, whose level the refusal cannot read): a session may lift
-- its account's limit, and a link inside a definer's routine shows the definer's name, which the watch
-- (rovanta_end_overlong_statements) does not end. (A server run without its grant tables, which lets
-- anyone in as anybody, gives no account a limit and holds nobody to anything.)
SET @rovanta_statement = CONCAT(
    'CREATE OR REPLACE PROCEDURE rovanta_reads_alone() NO SQL SQL SECURITY DEFINER ',
    'BEGIN ',
    '    IF BINARY LEFT(USER(), ', CHAR_LENGTH(rovanta_account_prefix()), ') = BINARY ',
              QUOTE(rovanta_account_prefix()), ' THEN ',
    '        IF @@in_transaction = 1 OR @@autocommit = 0 THEN ',
    '            SIGNAL SQLSTATE ''25000'' SET MESSAGE_TEXT = ''these routines run outside transactions''; ',
    '        END IF; ',
    '        IF @@skip_grant_tables = 0 AND (@@max_statement_time = 0 OR @@max_statement_time > 900 ',
    '           OR @@max_statement_time > 10 AND BINARY LEFT(USER(), ', CHAR_LENGTH(rovanta_account_prefix()) + 6,
              ') = BINARY ', QUOTE(CONCAT(rovanta_account_prefix(), 'guest@')),
    '           OR @@max_statement_time > 120 AND BINARY LEFT(USER(), ', CHAR_LENGTH(rovanta_account_prefix()) + 2,
              ') = BINARY ', QUOTE(CONCAT(rovanta_account_prefix(), '1@')), ') THEN ',
    '            SIGNAL SQLSTATE ''25000'' SET MESSAGE_TEXT = ''these routines run within a time limit''; ',
    '        END IF; ',
    '    END IF; ',
    'END')//
EXECUTE IMMEDIATE @rovanta_statement//
SET @rovanta_statement = NULL//

-- The authority level of the member running the statement, from their users row; NULL as above.
CREATE OR REPLACE FUNCTION rovanta_caller_auth() RETURNS SMALLINT
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    RETURN (SELECT auth FROM users WHERE syid = rovanta_caller_syid());
END//

-- The role an authority level plays: NULL below 1 (such an account may sign in but do nothing).
CREATE OR REPLACE FUNCTION rovanta_role_for(level SMALLINT) RETURNS VARCHAR(60) CHARSET utf8mb4
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    RETURN CONCAT(rovanta_account_prefix(), CASE WHEN level >= 20 THEN 'top' WHEN level >= 9 THEN 'admin'
                                                 WHEN level >= 5 THEN 'team' WHEN level >= 2 THEN 'member'
                                                 WHEN level >= 1 THEN 'ghost' END);
END//

-- Fails when `point` is among injected_faults (see there).
CREATE OR REPLACE PROCEDURE rovanta_fault_point(IN point VARCHAR(60) CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE armed BIGINT DEFAULT 0;
    SELECT COUNT(*) INTO armed FROM injected_faults f WHERE f.point = point;
    IF armed > 0 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'an injected fault';
    END IF;
END//

-- One statement made here from the routines' own constants and from values passed through QUOTE().
CREATE OR REPLACE PROCEDURE rovanta_run(IN statement_text TEXT CHARSET utf8mb4)
    SQL SECURITY DEFINER
BEGIN
    SET @rovanta_statement = statement_text;
    PREPARE rovanta_statement FROM @rovanta_statement;
    EXECUTE rovanta_statement;
    DEALLOCATE PREPARE rovanta_statement;
    SET @rovanta_statement = NULL;
END//

-- Ends the account's open links but the caller's own: a role taken away, or an account dropped, holds
-- on in links already open until they end. A link inside a definer's routine shows the definer's name
-- and is missed; it ends with its statement's time limit.
CREATE OR REPLACE PROCEDURE rovanta_end_links_of(IN login VARCHAR(128) CHARSET utf8mb4)
    SQL SECURITY DEFINER
BEGIN
    FOR link IN (SELECT ID FROM information_schema.PROCESSLIST WHERE USER = login AND ID <> CONNECTION_ID()) DO
        BEGIN
            -- The link may have ended meanwhile.
            DECLARE CONTINUE HANDLER FOR 1094 BEGIN END;
            CALL rovanta_run(CONCAT('KILL CONNECTION ', link.ID));
        END;
    END FOR;
END//

-- Brings the server account of users row `member` in line with the row: made when missing (with
-- `account_key`, the ed25519 public key of the member's password), the role of its level and only that
-- one, its limits, and unblocked (after too many wrong passwords). A new key replaces the old one.
-- Without a users row the account is dropped.
CREATE OR REPLACE PROCEDURE rovanta_sync_account(IN member BIGINT, IN account_key VARCHAR(64) CHARSET utf8mb4)
    SQL SECURITY DEFINER
BEGIN
    DECLARE account TEXT CHARSET utf8mb4 DEFAULT CONCAT(QUOTE(CONCAT(rovanta_account_prefix(), member)), '@''%''');
    DECLARE level SMALLINT;
    DECLARE role VARCHAR(60) CHARSET utf8mb4;
    DECLARE held VARCHAR(128) CHARSET utf8mb4;
    DECLARE done BOOLEAN DEFAULT FALSE;
    DECLARE lowered BOOLEAN DEFAULT FALSE;
    DECLARE roles CURSOR FOR
        SELECT m.Role FROM mysql.roles_mapping m
        WHERE m.User = CONCAT(rovanta_account_prefix(), member) AND m.Host = '%';
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = TRUE;

    IF account_key IS NOT NULL AND (account_key NOT REGEXP BINARY '^[A-Za-z0-9+/]{43}$'
                                    OR CHAR_LENGTH(account_key) <> 43) THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not an ed25519 key';
    END IF;
    SELECT auth INTO level FROM users WHERE syid = member;
    IF level IS NULL THEN
        CALL rovanta_end_links_of(CONCAT(rovanta_account_prefix(), member));
        CALL rovanta_run(CONCAT('DROP USER IF EXISTS ', account));
    ELSE
        SET role = rovanta_role_for(level);
        IF account_key IS NOT NULL THEN
            CALL rovanta_run(CONCAT('CREATE USER IF NOT EXISTS ', account, ' IDENTIFIED VIA ed25519 USING ',
                                    QUOTE(account_key)));
            CALL rovanta_run(CONCAT('ALTER USER ', account, ' IDENTIFIED VIA ed25519 USING ', QUOTE(account_key)));
            CALL rovanta_fault_point('account: made');
        END IF;
        IF EXISTS (SELECT 1 FROM mysql.user WHERE User = CONCAT(rovanta_account_prefix(), member) AND Host = '%') THEN
            OPEN roles;
            revoking: LOOP
                FETCH roles INTO held;
                IF done THEN
                    LEAVE revoking;
                END IF;
                IF role IS NULL OR BINARY held <> BINARY role THEN
                    CALL rovanta_run(CONCAT('REVOKE ', QUOTE(held), ' FROM ', account));
                    SET lowered = TRUE;
                END IF;
            END LOOP;
            CLOSE roles;
            -- A role taken away is taken from the links already open too.
            IF lowered THEN
                CALL rovanta_end_links_of(CONCAT(rovanta_account_prefix(), member));
            END IF;
            IF role IS NULL THEN
                CALL rovanta_run(CONCAT('SET DEFAULT ROLE NONE FOR ', account));
            ELSE
                CALL rovanta_run(CONCAT('GRANT ', QUOTE(role), ' TO ', account));
                CALL rovanta_run(CONCAT('SET DEFAULT ROLE ', QUOTE(role), ' FOR ', account));
            END IF;
            CALL rovanta_fault_point('account: role');
            -- A member's statements are bounded; the team's export of the whole base needs longer. The ghost
            -- account is shared by everyone who signs in as the ghost, so it has the guest's connections.
            CALL rovanta_run(CONCAT('ALTER USER ', account, ' WITH MAX_USER_CONNECTIONS ',
                                    IF(member = 1, GREATEST(rovanta_limit('ghost_links', 30), 1), 8),
                                    ' MAX_STATEMENT_TIME ', IF(level >= 5, '900', '120'), ' ACCOUNT UNLOCK'));
            CALL rovanta_fault_point('account: limits');
        END IF;
    END IF;
    -- Dropped, or in line with a row again: no longer a stray of the watch's.
    DELETE FROM stray_accounts WHERE account = CONCAT(rovanta_account_prefix(), member);
END//

-- A new users row at `p_level` with its own server account. `account_key` is the ed25519 public key of
-- the chosen password, worked out by the client: the password itself never reaches the server. An
-- identifier already in use fails as a duplicate key (1062), as the plain insert did, and leaves the
-- row that holds it alone.
CREATE OR REPLACE PROCEDURE rovanta_add_member(IN p_name VARCHAR(255) CHARSET utf8mb4, IN p_syid BIGINT,
                                               IN p_adress VARCHAR(255) CHARSET utf8mb4,
                                               IN account_key VARCHAR(64) CHARSET utf8mb4,
                                               IN p_tel VARCHAR(100) CHARSET utf8mb4,
                                               IN p_speciality VARCHAR(255) CHARSET utf8mb4,
                                               IN p_email VARCHAR(255) CHARSET utf8mb4, IN p_date DOUBLE,
                                               IN p_level SMALLINT)
    SQL SECURITY DEFINER
BEGIN
    DECLARE inserted BOOLEAN DEFAULT FALSE;
    IF account_key IS NULL THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not an ed25519 key';
    END IF;
    -- Below 10^17: every such number is an account name that rovanta_caller_syid reads back.
    IF p_syid IS NULL OR p_syid < 1 OR p_syid >= 100000000000000000 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not a syndicate identifier';
    END IF;
    -- The row and the account go together: when the account cannot be made, the row made here goes again.
    BEGIN
        DECLARE EXIT HANDLER FOR SQLEXCEPTION
        BEGIN
            IF inserted THEN
                DELETE FROM users WHERE syid = p_syid;
                CALL rovanta_run(CONCAT('DROP USER IF EXISTS ', QUOTE(CONCAT(rovanta_account_prefix(), p_syid)), '@''%'''));
            END IF;
            RESIGNAL;
        END;
        INSERT INTO users (name, syid, adress, password, auth, tel, speciality, email, date)
            VALUES (p_name, p_syid, p_adress, NULL, p_level, p_tel, p_speciality, p_email, p_date);
        SET inserted = TRUE;
        CALL rovanta_fault_point('member: row');
        -- An account of this syid still there (its row deleted, the watch not yet by) may have links open
        -- as the member who had it: they end before the account is the new member's.
        CALL rovanta_end_links_of(CONCAT(rovanta_account_prefix(), p_syid));
        CALL rovanta_sync_account(p_syid, account_key);
    END;
END//

-- Registration: a new member at level 2, with the registration window's own rules on the identifier
-- (100 or more: the ghost's 1 and the low numbers are not anyone's to take) and on the name (16
-- characters or more), and a name nobody has already: a question is its sender's by name. At most 30
-- registrations in any 10 minutes, by the server's clock: the guest's password is public.
CREATE OR REPLACE PROCEDURE rovanta_register(IN p_name VARCHAR(255) CHARSET utf8mb4, IN p_syid BIGINT,
                                             IN p_adress VARCHAR(255) CHARSET utf8mb4,
                                             IN account_key VARCHAR(64) CHARSET utf8mb4,
                                             IN p_tel VARCHAR(100) CHARSET utf8mb4,
                                             IN p_speciality VARCHAR(255) CHARSET utf8mb4,
                                             IN p_email VARCHAR(255) CHARSET utf8mb4, IN p_date DOUBLE)
    SQL SECURITY DEFINER
BEGIN
    DECLARE clash BIGINT DEFAULT 0;
    DECLARE recent BIGINT DEFAULT 0;
    DECLARE added, counted BOOLEAN DEFAULT FALSE;
    DECLARE made_at DATETIME(6);
    -- Outside a transaction also because making the account commits by itself: a registration refused
    -- after it could not be undone.
    CALL rovanta_reads_alone();
    IF p_syid IS NULL OR p_syid < 100 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Short Syndicate ID';
    END IF;
    -- Counted without the blanks at its ends, as every comparison of names sees it: sixteen blanks would
    -- otherwise register a name that matches every question without a sender.
    IF CHAR_LENGTH(TRIM(COALESCE(p_name, ''))) < 16 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the name is shorter than 16 characters';
    END IF;
    -- Plain reads (SELECT ... INTO): a condition read in IF or SET would lock what it reads for as long
    -- as the caller's transaction stays open.
    SELECT COUNT(*) INTO clash FROM users
    WHERE name = TRIM(p_name) AND BINARY TRIM(COALESCE(name, '')) = BINARY TRIM(p_name);
    IF clash = 0 THEN
        SELECT COUNT(*) INTO clash FROM DIC
        WHERE quester = TRIM(p_name) AND BINARY TRIM(COALESCE(quester, '')) = BINARY TRIM(p_name);
    END IF;
    IF clash > 0 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the name is another member''s';
    END IF;
    SELECT COUNT(*) INTO recent FROM registrations WHERE made >= UTC_TIMESTAMP(6) - INTERVAL 10 MINUTE;
    IF recent >= 30 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'too many registrations: try again later';
    END IF;
    -- All or nothing: an answer of failure leaves no row, no account and no count behind. Making the
    -- account commits by itself, so what was made is taken away again.
    BEGIN
        DECLARE EXIT HANDLER FOR SQLEXCEPTION
        BEGIN
            IF counted THEN
                DELETE FROM registrations WHERE made = made_at AND syid <=> p_syid LIMIT 1;
            END IF;
            IF added THEN
                DELETE FROM users WHERE syid = p_syid;
                CALL rovanta_sync_account(p_syid, NULL);
            END IF;
            RESIGNAL;
        END;
        -- Counted first, with the syid asked for: a registration ended on the server half-way, which no
        -- handler sees, is still counted, and the watch takes away a row it left without an account.
        SET made_at = UTC_TIMESTAMP(6);
        INSERT INTO registrations (made, syid) VALUES (made_at, p_syid);
        SET counted = TRUE;
        CALL rovanta_fault_point('register: counted');
        CALL rovanta_add_member(p_name, p_syid, p_adress, account_key, p_tel, p_speciality, p_email, p_date, 2);
        SET added = TRUE;
        CALL rovanta_fault_point('register: member');
        -- Two registrations of one name at once both passed the look above: each looks again now that its
        -- row is stored, and one that finds the other's row gives way (at most one finds none).
        SELECT COUNT(*) INTO clash FROM users
        WHERE syid <> p_syid AND name = TRIM(p_name) AND BINARY TRIM(COALESCE(name, '')) = BINARY TRIM(p_name);
        IF clash > 0 THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the name is another member''s';
        END IF;
        DELETE FROM registrations WHERE made < UTC_TIMESTAMP(6) - INTERVAL 1 DAY;
        CALL rovanta_fault_point('register: done');
    END;
END//

-- Whether a syndicate identifier is taken (an account with a name), for the registration window.
CREATE OR REPLACE PROCEDURE rovanta_syid_taken(IN p_syid DOUBLE)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT EXISTS (SELECT 1 FROM users WHERE syid = p_syid AND TRIM(COALESCE(name, '')) <> '') AS taken;
END//

-- The signed-in member's own row, the only users row a member reads. No password column.
-- An account whose role is not its row's level's (an older client changed the level, and the accounts
-- have not been brought in line yet) is brought in line now, and this link, which still holds the old
-- role, is told to sign in again: the next link has the new role.
CREATE OR REPLACE PROCEDURE rovanta_my_account()
    SQL SECURITY DEFINER
BEGIN
    DECLARE me BIGINT;
    DECLARE level SMALLINT;
    DECLARE held BIGINT DEFAULT 0;
    DECLARE fitting BIGINT DEFAULT 0;
    DECLARE unreadable BOOLEAN DEFAULT FALSE;
    CALL rovanta_reads_alone();
    SET me = rovanta_caller_syid();
    -- A level held as text that is no whole number (some servers hold it so; the client reads its leading
    -- number) is left as it is: no account is brought in line by it.
    BEGIN
        DECLARE CONTINUE HANDLER FOR SQLEXCEPTION, SQLWARNING SET unreadable = TRUE;
        SELECT auth INTO level FROM users WHERE syid = me;
    END;
    -- Without the account among the server's (a server run without its grant tables lets anyone in as
    -- anybody), there is nothing to bring in line.
    IF me > 0 AND NOT unreadable
       AND EXISTS (SELECT 1 FROM mysql.user WHERE User = CONCAT(rovanta_account_prefix(), me) AND Host = '%') THEN
        SELECT COUNT(*), COALESCE(SUM(BINARY r.Role = BINARY rovanta_role_for(level)), 0) INTO held, fitting
        FROM mysql.roles_mapping r WHERE r.User = CONCAT(rovanta_account_prefix(), me) AND r.Host = '%';
        IF level IS NULL OR held <> IF(rovanta_role_for(level) IS NULL, 0, 1) OR held <> fitting THEN
            CALL rovanta_sync_account(me, NULL);
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the account was brought in line: sign in again';
        END IF;
    END IF;
    SELECT name, syid, adress, auth, tel, speciality, email, date FROM users WHERE syid = me;
END//

-- A member of an older client's shared account, who signed in with the password of their users row,
-- gets their own server account from it. Only the shared accounts may call this, and only for a member
-- who has no server account yet; the row's password is then removed: from now on the server checks it.
CREATE OR REPLACE PROCEDURE rovanta_adopt(IN p_syid BIGINT, IN account_key VARCHAR(64) CHARSET utf8mb4)
    SQL SECURITY DEFINER
BEGIN
    DECLARE moving BIGINT DEFAULT 0;
    DECLARE twins BIGINT DEFAULT 0;
    DECLARE login VARCHAR(400) CHARSET utf8mb4 DEFAULT
        LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1);
    IF NOT EXISTS (SELECT 1 FROM client_roles WHERE account = login) THEN
        SIGNAL SQLSTATE '42000' SET MESSAGE_TEXT = 'only the shared accounts move members over';
    END IF;
    IF p_syid IS NULL OR p_syid < 1 OR p_syid >= 100000000000000000 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not a syndicate identifier';
    END IF;
    IF EXISTS (SELECT 1 FROM mysql.user WHERE User = CONCAT(rovanta_account_prefix(), p_syid) AND Host = '%') THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the member has a server account already';
    END IF;
    SELECT COUNT(*) INTO moving FROM users WHERE syid = p_syid AND password IS NOT NULL AND password <> '';
    IF moving = 0 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no such member';
    END IF;
    -- Anyone holding the shared member account can insert a users row: one carrying another member's name
    -- would, once it had an account of its own, ask and delete questions in that member's name (a question
    -- is its sender's by name). Compared as the questions' senders are, trimmed and byte for byte. The
    -- contacts are not compared: members of one hospital share its telephone, and no question is anyone's
    -- by them.
    SELECT COUNT(*) INTO twins FROM users a JOIN users b ON b.syid <> a.syid
    WHERE a.syid = p_syid AND TRIM(COALESCE(a.name, '')) <> ''
      AND BINARY TRIM(COALESCE(b.name, '')) = BINARY TRIM(a.name);
    IF twins > 0 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the name is another member''s';
    END IF;
    CALL rovanta_sync_account(p_syid, account_key);
    UPDATE users SET password = NULL WHERE syid = p_syid;
END//

-- A link of the caller's own is noted, and may then be ended by another of their links.
CREATE OR REPLACE PROCEDURE rovanta_claim_link()
    SQL SECURITY DEFINER
BEGIN
    DECLARE login VARCHAR(400) CHARSET utf8mb4 DEFAULT
        LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1);
    CALL rovanta_reads_alone();
    DELETE FROM member_links WHERE account = login AND id NOT IN (SELECT ID FROM information_schema.PROCESSLIST);
    REPLACE INTO member_links (id, account) VALUES (CONNECTION_ID(), login);
END//

CREATE OR REPLACE PROCEDURE rovanta_end_link(IN p_id BIGINT UNSIGNED)
    SQL SECURITY DEFINER
BEGIN
    DECLARE login VARCHAR(400) CHARSET utf8mb4 DEFAULT
        LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1);
    CALL rovanta_reads_alone();
    IF EXISTS (SELECT 1 FROM member_links WHERE id = p_id AND account = login) THEN
        DELETE FROM member_links WHERE id = p_id;
        CALL rovanta_run(CONCAT('KILL CONNECTION ', p_id));
    ELSE
        SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1095, MESSAGE_TEXT = 'not a link of yours';
    END IF;
END//

-- The administration commands. Each keeps users and the server accounts in step, and answers with the
-- number of rows it matched.
CREATE OR REPLACE PROCEDURE rovanta_set_level(IN p_syid DOUBLE, IN p_level SMALLINT)
    SQL SECURITY DEFINER
BEGIN
    DECLARE matched BIGINT DEFAULT 0;
    UPDATE users SET auth = p_level WHERE syid = p_syid;
    SET matched = ROW_COUNT();
    -- Setting a level also unblocks an account that too many wrong passwords blocked.
    FOR changed IN (SELECT syid FROM users WHERE syid = p_syid) DO
        CALL rovanta_sync_account(changed.syid, NULL);
    END FOR;
    SELECT matched;
END//

CREATE OR REPLACE PROCEDURE rovanta_rename(IN p_syid DOUBLE, IN p_name VARCHAR(255) CHARSET utf8mb4)
    SQL SECURITY DEFINER
BEGIN
    -- The administration window's rule, counted as registration's is.
    IF CHAR_LENGTH(TRIM(COALESCE(p_name, ''))) < 20 THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the name is shorter than 20 characters';
    END IF;
    UPDATE users SET name = p_name WHERE syid = p_syid;
    SELECT ROW_COUNT() AS matched;
END//

CREATE OR REPLACE PROCEDURE rovanta_delete_account(IN p_syid DOUBLE)
    SQL SECURITY DEFINER
BEGIN
    DECLARE matched BIGINT DEFAULT 0;
    DECLARE gone BIGINT;
    SELECT syid INTO gone FROM users WHERE syid = p_syid LIMIT 1;
    DELETE FROM users WHERE syid = p_syid;
    SET matched = ROW_COUNT();
    IF gone IS NOT NULL THEN
        CALL rovanta_sync_account(gone, NULL);
    END IF;
    SELECT matched;
END//

-- The shared ghost account (syid 1, level 1), with the ghost password's key; the server keeps that key,
-- as the guest's.
CREATE OR REPLACE PROCEDURE rovanta_create_ghost(IN account_key VARCHAR(64) CHARSET utf8mb4,
                                                 IN p_tel VARCHAR(100) CHARSET utf8mb4,
                                                 IN p_email VARCHAR(255) CHARSET utf8mb4, IN p_date DOUBLE)
    SQL SECURITY DEFINER
BEGIN
    CALL rovanta_add_member('GHOST USER', 1, 'Egypt.Cairo', account_key, p_tel, 'GHOST USER', p_email, p_date, 1);
    REPLACE INTO public_accounts (account, account_key) VALUES (CONCAT(rovanta_account_prefix(), '1'), account_key);
    SELECT 1 AS matched;
END//

-- Puts the public accounts' keys back and unblocks them: their passwords are known to everyone, so
-- anyone may change them (SET PASSWORD needs no right) or block them with wrong ones. Run every minute,
-- which also applies the connections centre_limits gives them.
CREATE OR REPLACE PROCEDURE rovanta_restore_public_accounts()
    SQL SECURITY DEFINER
BEGIN
    CALL rovanta_put_back_public_accounts(TRUE);
END//

-- All of them (`every`), or those whose key, plug-in, lock or connections differ from what they should
-- be (a wrong-password block shows nowhere: the minute's run puts that back).
CREATE OR REPLACE PROCEDURE rovanta_put_back_public_accounts(IN every BOOLEAN)
    SQL SECURITY DEFINER
BEGIN
    FOR public IN (SELECT p.account, p.account_key, u.plugin, u.authentication_string,
                          COALESCE((SELECT JSON_VALUE(g.Priv, '$.account_locked') FROM mysql.global_priv g
                                    WHERE g.User = p.account AND g.Host = '%'), 'false') AS account_locked,
                          u.max_user_connections,
                          GREATEST(IF(BINARY p.account = BINARY CONCAT(rovanta_account_prefix(), 'guest'),
                                      rovanta_limit('guest_links', 20), rovanta_limit('ghost_links', 30)), 1) AS links
                   FROM public_accounts p JOIN mysql.user u ON u.User = p.account AND u.Host = '%') DO
        IF every OR public.plugin <> 'ed25519' OR NOT (BINARY public.authentication_string <=> BINARY public.account_key)
           OR public.account_locked IN ('1', 'true') OR public.max_user_connections <> public.links THEN
            CALL rovanta_run(CONCAT('ALTER USER ', QUOTE(public.account), '@''%'' IDENTIFIED VIA ed25519 USING ',
                                    QUOTE(public.account_key), ' WITH MAX_USER_CONNECTIONS ', public.links,
                                    ' ACCOUNT UNLOCK'));
        END IF;
    END FOR;
END//

-- A statement time limit is a session's default, which the session may lift (SET max_statement_time = 0
-- needs no right): a stranger on the guest's public password could then keep a processor busy for as
-- long as they liked with a statement that reads no table (SLEEP, BENCHMARK, a recursive WITH). Statements
-- of the members' and the public accounts that have run past their account's limit are ended here, every
-- few seconds. One run inside a definer's routine shows the definer's name and is missed: the routines
-- end by themselves.
CREATE OR REPLACE PROCEDURE rovanta_end_overlong_statements()
    SQL SECURITY DEFINER
BEGIN
    DECLARE prefix VARCHAR(40) CHARSET utf8mb4 DEFAULT rovanta_account_prefix();
    FOR overlong IN (SELECT p.ID FROM information_schema.PROCESSLIST p
                     JOIN mysql.user u ON BINARY u.User = BINARY p.USER AND u.Host = '%'
                     WHERE BINARY LEFT(p.USER, CHAR_LENGTH(prefix)) = BINARY prefix
                       AND p.COMMAND NOT IN ('Sleep', 'Daemon')
                       AND u.max_statement_time > 0 AND p.TIME_MS > u.max_statement_time * 1000 + 1000) DO
        BEGIN
            -- The statement may have ended meanwhile.
            DECLARE CONTINUE HANDLER FOR 1094 BEGIN END;
            CALL rovanta_run(CONCAT('KILL QUERY ', overlong.ID));
        END;
    END FOR;
END//

-- The server accounts follow users whoever writes it: an older client's administrator changes a level
-- or deletes a row with a plain UPDATE or DELETE, which no routine sees. Every few seconds the accounts
-- whose role is not their row's level's are brought in line (rovanta_sync_account). An account whose
-- row is gone is locked at once and its links ended; it is dropped (and its key with it) only when the
-- row has stayed away 30 seconds, so that a users table reloaded by hand keeps its members' accounts.
-- An empty users table is taken for one being reloaded, not for every member gone.
CREATE OR REPLACE PROCEDURE rovanta_reconcile_accounts()
    SQL SECURITY DEFINER
reconciling: BEGIN
    DECLARE prefix VARCHAR(40) CHARSET utf8mb4 DEFAULT rovanta_account_prefix();
    DECLARE members BIGINT DEFAULT 0;
    SELECT COUNT(*) INTO members FROM (SELECT 1 FROM users LIMIT 1) AS one;
    IF members = 0 THEN
        LEAVE reconciling;
    END IF;
    FOR stray IN (SELECT a.syid, a.login, m.syid IS NOT NULL AS has_row FROM
                      (SELECT CAST(SUBSTRING(u.User, CHAR_LENGTH(prefix) + 1) AS SIGNED) AS syid, u.User AS login
                       FROM mysql.user u
                       WHERE u.Host = '%' AND BINARY LEFT(u.User, CHAR_LENGTH(prefix)) = BINARY prefix
                         AND SUBSTRING(u.User, CHAR_LENGTH(prefix) + 1) REGEXP '^[1-9][0-9]{0,16}$') a
                  LEFT JOIN users m ON m.syid = a.syid
                  -- A level held as text that is no whole number is left alone (see rovanta_my_account).
                  WHERE m.syid IS NULL
                     OR EXISTS (SELECT 1 FROM stray_accounts s WHERE s.account = a.login)
                     OR (m.auth REGEXP '^ *-?[0-9]+ *$'
                         AND ((SELECT COUNT(*) FROM mysql.roles_mapping r WHERE r.User = a.login AND r.Host = '%')
                                  <> IF(rovanta_role_for(m.auth) IS NULL, 0, 1)
                              OR (rovanta_role_for(m.auth) IS NOT NULL
                                  AND NOT EXISTS (SELECT 1 FROM mysql.roles_mapping r
                                                  WHERE r.User = a.login AND r.Host = '%'
                                                    AND BINARY r.Role = BINARY rovanta_role_for(m.auth)))))) DO
        BEGIN
            -- One account that cannot be brought in line (the row changed meanwhile) waits for the next run.
            DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END;
            IF stray.has_row THEN
                CALL rovanta_sync_account(stray.syid, NULL);
            ELSEIF NOT EXISTS (SELECT 1 FROM stray_accounts s WHERE s.account = stray.login) THEN
                INSERT INTO stray_accounts (account, seen) VALUES (stray.login, UTC_TIMESTAMP(6));
                CALL rovanta_run(CONCAT('ALTER USER ', QUOTE(stray.login), '@''%'' ACCOUNT LOCK'));
                CALL rovanta_end_links_of(stray.login);
            ELSEIF EXISTS (SELECT 1 FROM stray_accounts s
                           WHERE s.account = stray.login AND s.seen < UTC_TIMESTAMP(6) - INTERVAL 30 SECOND) THEN
                CALL rovanta_sync_account(stray.syid, NULL);
            END IF;
        END;
    END FOR;
    -- A registration ended on the server half-way (which its own undo does not see) may have left its row
    -- without an account: the syid is free again once the registration is 30 seconds old.
    FOR leftover IN (SELECT DISTINCT r.syid FROM registrations r JOIN users m ON m.syid = r.syid
                     WHERE r.syid IS NOT NULL AND r.made < UTC_TIMESTAMP(6) - INTERVAL 30 SECOND
                       AND m.password IS NULL
                       AND NOT EXISTS (SELECT 1 FROM mysql.user u
                                       WHERE u.User = CONCAT(prefix, r.syid) AND u.Host = '%')) DO
        DELETE FROM users WHERE syid = leftover.syid AND password IS NULL;
    END FOR;
END//

CREATE OR REPLACE PROCEDURE rovanta_watch()
    SQL SECURITY DEFINER
BEGIN
    CALL rovanta_end_overlong_statements();
    CALL rovanta_reconcile_accounts();
    -- The public accounts' keys, if someone changed them, are put back within seconds, not a minute:
    -- one statement on the public password would otherwise keep everyone out for up to a minute.
    CALL rovanta_put_back_public_accounts(FALSE);
END//

-- The control row and the news, for everyone. Read inside a CALL, they are plain reads: nothing a caller
-- wraps them in makes them lock the rows.
CREATE OR REPLACE PROCEDURE rovanta_control(IN p_id VARCHAR(20) CHARSET utf8mb4)
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT id, version, WriteStatus, ReadStatus, NewAccounts FROM control WHERE id = p_id;
END//

CREATE OR REPLACE PROCEDURE rovanta_news()
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    CALL rovanta_reads_alone();
    SELECT date, title, detail FROM livenews;
END//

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
                   WHERE account = LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)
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

-- What each role and the guest may do (see the top of this file). Run again, it grants the same; it takes
-- nothing away that an earlier version granted.
CREATE OR REPLACE PROCEDURE rovanta_grant_roles()
    SQL SECURITY DEFINER
BEGIN
    DECLARE prefix VARCHAR(40) CHARSET utf8mb4 DEFAULT rovanta_account_prefix();
    DECLARE db TEXT CHARSET utf8mb4 DEFAULT CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`.');
    DECLARE guest TEXT CHARSET utf8mb4 DEFAULT CONCAT(QUOTE(CONCAT(prefix, 'guest')), '@''%''');
    DECLARE role VARCHAR(60) CHARSET utf8mb4;
    DECLARE level SMALLINT;

    FOR level_row IN (SELECT 1 AS level UNION ALL SELECT 2 UNION ALL SELECT 5 UNION ALL SELECT 9
                      UNION ALL SELECT 20) DO
        SET level = level_row.level;
        SET role = QUOTE(rovanta_role_for(level));
        CALL rovanta_run(CONCAT('CREATE ROLE IF NOT EXISTS ', role));
        FOR routine IN (SELECT 'rovanta_question' AS name UNION ALL SELECT 'rovanta_questions_like'
                        UNION ALL SELECT 'rovanta_questions_any' UNION ALL SELECT 'rovanta_questions_by_sender'
                        UNION ALL SELECT 'rovanta_questions_by_giver' UNION ALL SELECT 'rovanta_questions_between'
                        UNION ALL SELECT 'rovanta_my_account' UNION ALL SELECT 'rovanta_delete_question'
                        UNION ALL SELECT 'rovanta_claim_link' UNION ALL SELECT 'rovanta_end_link'
                        UNION ALL SELECT 'rovanta_question_taken' UNION ALL SELECT 'rovanta_control'
                        UNION ALL SELECT 'rovanta_news' UNION ALL SELECT 'rovanta_question_heads') DO
            CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', role));
        END FOR;
        IF level >= 2 THEN
            CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, 'rovanta_ask TO ', role));
            -- An earlier version let members insert into DIC themselves.
            -- (The columns are named through the table: a bare Db would be this routine's variable db.)
            IF EXISTS (SELECT 1 FROM mysql.tables_priv p WHERE p.User = rovanta_role_for(level) AND p.Host = ''
                                                            AND p.Db = DATABASE() AND p.Table_name = 'DIC'
                                                            AND FIND_IN_SET('Insert', p.Table_priv)) THEN
                CALL rovanta_run(CONCAT('REVOKE INSERT ON ', db, 'DIC FROM ', role));
            END IF;
        END IF;
        IF level >= 5 THEN
            CALL rovanta_run(CONCAT('GRANT SELECT, UPDATE, DELETE ON ', db, 'DIC TO ', role));
            FOR routine IN (SELECT 'rovanta_report_asked' AS name UNION ALL SELECT 'rovanta_report_answered'
                            UNION ALL SELECT 'rovanta_report_backlog' UNION ALL SELECT 'rovanta_report_classes'
                            UNION ALL SELECT 'rovanta_report_givers') DO
                CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', role));
            END FOR;
        END IF;
        -- The news and the client version the server accepts are the top administrators' (level 20): an
        -- earlier version granted them from level 9.
        IF level >= 20 THEN
            CALL rovanta_run(CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON ', db, 'livenews TO ', role));
            CALL rovanta_run(CONCAT('GRANT SELECT, UPDATE ON ', db, 'control TO ', role));
        ELSE
            FOR granted IN (SELECT p.Table_name AS name FROM mysql.tables_priv p
                            WHERE p.User = rovanta_role_for(level) AND p.Host = '' AND p.Db = DATABASE()
                              AND p.Table_name IN ('livenews', 'control')) DO
                CALL rovanta_run(CONCAT('REVOKE ALL PRIVILEGES ON ', db, granted.name, ' FROM ', role));
            END FOR;
        END IF;
        IF level >= 9 THEN
            CALL rovanta_run(CONCAT('GRANT SELECT ON ', db, 'users TO ', role));
            FOR history IN (SELECT 'DIC_history' AS name UNION ALL SELECT 'users_history'
                            UNION ALL SELECT 'livenews_history' UNION ALL SELECT 'control_history') DO
                CALL rovanta_run(CONCAT('GRANT SELECT ON ', db, history.name, ' TO ', role));
            END FOR;
            FOR routine IN (SELECT 'rovanta_set_level' AS name UNION ALL SELECT 'rovanta_rename'
                            UNION ALL SELECT 'rovanta_delete_account' UNION ALL SELECT 'rovanta_create_ghost') DO
                CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', role));
            END FOR;
        END IF;
    END FOR;

    -- The guest's password is public (every client holds it), so it gets only what anyone may do.
    -- The key of the password 'guest' (the client's default), unless @rovanta_guest_key names another.
    CALL rovanta_run(CONCAT('CREATE USER IF NOT EXISTS ', guest, ' IDENTIFIED VIA ed25519 USING ',
                            QUOTE(COALESCE(@rovanta_guest_key, 'KWYqGoEs7o/1bGV8EUzO3Z2iYoPMRcE9WVITLMQ6L14'))));
    CALL rovanta_run(CONCAT('ALTER USER ', guest, ' WITH MAX_USER_CONNECTIONS ', GREATEST(rovanta_limit('guest_links', 20), 1),
                            ' MAX_STATEMENT_TIME 10'));
    REPLACE INTO public_accounts (account, account_key)
        VALUES (CONCAT(prefix, 'guest'), COALESCE(@rovanta_guest_key, 'KWYqGoEs7o/1bGV8EUzO3Z2iYoPMRcE9WVITLMQ6L14'));
    FOR routine IN (SELECT 'rovanta_control' AS name UNION ALL SELECT 'rovanta_news'
                    UNION ALL SELECT 'rovanta_register' UNION ALL SELECT 'rovanta_syid_taken') DO
        CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', guest));
    END FOR;

    -- The older clients' shared accounts move their members over, and read what new clients read.
    FOR shared IN (SELECT CONCAT(QUOTE(u.User), '@', QUOTE(u.Host)) AS account
                   FROM mysql.user u JOIN client_roles r ON r.account = u.User) DO
        FOR routine IN (SELECT 'rovanta_adopt' AS name UNION ALL SELECT 'rovanta_question'
                        UNION ALL SELECT 'rovanta_questions_like' UNION ALL SELECT 'rovanta_questions_any'
                        UNION ALL SELECT 'rovanta_questions_by_sender' UNION ALL SELECT 'rovanta_questions_by_giver'
                        UNION ALL SELECT 'rovanta_questions_between' UNION ALL SELECT 'rovanta_delete_question'
                        UNION ALL SELECT 'rovanta_claim_link' UNION ALL SELECT 'rovanta_end_link'
                        UNION ALL SELECT 'rovanta_question_taken' UNION ALL SELECT 'rovanta_control'
                        UNION ALL SELECT 'rovanta_news' UNION ALL SELECT 'rovanta_ask'
                        UNION ALL SELECT 'rovanta_question_heads') DO
            CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', shared.account));
        END FOR;
    END FOR;
END//

DELIMITER ;

CALL rovanta_grant_roles();

-- The public accounts are put back every minute (the server's event_scheduler must be ON). On a cluster
-- the event runs on the node it was made on, and its ALTER USER reaches every node.
-- The questions written since are folded every second (see DIC_search_pending).
CREATE EVENT IF NOT EXISTS rovanta_fold_pending ON SCHEDULE EVERY 1 SECOND
    DO CALL rovanta_fold_pending();
CREATE EVENT IF NOT EXISTS rovanta_public_accounts ON SCHEDULE EVERY 1 MINUTE
    DO CALL rovanta_restore_public_accounts();
-- The accounts are brought in line with users, and overlong statements ended, every 5 seconds.
CREATE EVENT IF NOT EXISTS rovanta_watch ON SCHEDULE EVERY 5 SECOND
    DO CALL rovanta_watch();
CALL rovanta_restore_public_accounts();

-- The folded copy brought in step with DIC (rovanta_mend_search): made for the questions stored before it
-- existed, mended after writes that no row trigger sees, folded again after a new fold. Nothing locked
-- on the way; the notes are folded before db/upgrade ends.
CALL rovanta_mend_search();
CALL rovanta_fold_all_pending();

-- The report facts likewise.
CALL rovanta_mend_facts();

SET SESSION sql_mode = @rovanta_saved_sql_mode;
