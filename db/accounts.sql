-- Every member signs in to the server as themselves: one server account per users row, named from its
-- syid (prefix + syid, e.g. rovanta_1005), authenticated by the ed25519 plug-in, and holding one role
-- that follows users.auth. Before anyone signs in, clients use one public guest account (prefix + guest),
-- whose password every client holds: it may read the control row and the news and register, nothing else.
-- The guest's and the ghost's keys are put back every minute (an event of grants.sql: event_scheduler must be ON).
--
-- Apply after schema.sql, from an account that may create users and roles and grant them, with the
-- other files in the order db/order gives (db/upgrade does both). Safe to run again: nothing is
-- dropped, the routines and views are replaced by the same. The routines run with the rights of that
-- account (their definer): it must stay, as for the triggers. What each role may call is in grants.sql.
--
-- The accounts' prefix is fixed the first time this file is applied to a database: the value of
-- @rovanta_account_prefix then, else 'rovanta_'. The guest's password is 'guest' unless
-- @rovanta_guest_key holds the ed25519 key of another (the same as the clients' server/password).
-- Accounts and roles are the server's, not the database's: two databases on one server need two prefixes.
--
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
-- member's rule and has none of a member's rows (the login: rovanta_caller_login, in schema.sql).
CREATE OR REPLACE FUNCTION rovanta_caller_syid() RETURNS BIGINT
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    DECLARE login VARCHAR(400) CHARSET utf8mb4 DEFAULT rovanta_caller_login();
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

-- One of centre_limits' values; `otherwise` where its row is missing.
CREATE OR REPLACE FUNCTION rovanta_limit(p_name VARCHAR(40) CHARSET utf8mb4, otherwise BIGINT) RETURNS BIGINT
    READS SQL DATA SQL SECURITY DEFINER
BEGIN
    RETURN COALESCE((SELECT l.value FROM centre_limits l WHERE l.name = p_name), otherwise);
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
    DECLARE login VARCHAR(400) CHARSET utf8mb4 DEFAULT rovanta_caller_login();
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
    DECLARE login VARCHAR(400) CHARSET utf8mb4;
    CALL rovanta_reads_alone();
    SET login = rovanta_caller_login();
    DELETE FROM member_links WHERE account = login AND id NOT IN (SELECT ID FROM information_schema.PROCESSLIST);
    REPLACE INTO member_links (id, account) VALUES (CONNECTION_ID(), login);
END//

CREATE OR REPLACE PROCEDURE rovanta_end_link(IN p_id BIGINT UNSIGNED)
    SQL SECURITY DEFINER
BEGIN
    DECLARE login VARCHAR(400) CHARSET utf8mb4;
    CALL rovanta_reads_alone();
    SET login = rovanta_caller_login();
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

-- The control row and the news, for the guest (LOG IN reads them before signing in). Read inside a
-- CALL, they are plain reads: nothing a caller wraps them in makes them lock the rows.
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

DELIMITER ;

SET SESSION sql_mode = @rovanta_saved_sql_mode;
