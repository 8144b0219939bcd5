-- The four tables the client relies on, and the history the server keeps of their rows. Safe to run
-- again on an existing database: no table or row is dropped, the triggers are replaced by the same ones,
-- and the control row is only added when missing.
-- Text is utf8mb4 with a case-insensitive collation, so comparisons follow the server's usual rules.
-- Every `date` column holds a date stamp: the eight-digit number YYYYMMDD.

CREATE TABLE IF NOT EXISTS DIC (
    questid        BIGINT        NOT NULL,
    quest          TEXT          NULL,
    respond        MEDIUMTEXT    NULL,
    ref            TEXT          NULL,
    date           INT UNSIGNED  NULL,
    quester        VARCHAR(255)  NULL,
    classrequester VARCHAR(255)  NULL,
    classquest     VARCHAR(255)  NULL,
    answergiver    BIGINT        NOT NULL DEFAULT 0,
    tel            VARCHAR(100)  NULL,
    email          VARCHAR(255)  NULL,
    adress         VARCHAR(255)  NULL,
    PRIMARY KEY (questid),
    KEY dic_quest (quest(255)),
    KEY dic_date (date),
    KEY dic_quester (quester),
    KEY dic_answergiver (answergiver)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS users (
    name        VARCHAR(255)  NULL,
    syid        BIGINT        NOT NULL,
    adress      VARCHAR(255)  NULL,
    password    VARCHAR(255)  NULL,
    auth        SMALLINT      NOT NULL DEFAULT 0,
    tel         VARCHAR(100)  NULL,
    speciality  VARCHAR(255)  NULL,
    email       VARCHAR(255)  NULL,
    date        INT UNSIGNED  NULL,
    PRIMARY KEY (syid),
    KEY users_name (name),
    KEY users_adress (adress),
    KEY users_date (date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS control (
    id           VARCHAR(20)  NOT NULL,
    version      SMALLINT     NOT NULL DEFAULT 0,
    WriteStatus  SMALLINT     NOT NULL DEFAULT 0,
    ReadStatus   SMALLINT     NOT NULL DEFAULT 0,
    NewAccounts  SMALLINT     NOT NULL DEFAULT 0,
    PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS livenews (
    date    INT UNSIGNED  NULL,
    title   VARCHAR(500)  NULL,
    detail  TEXT          NULL,
    KEY livenews_title (title)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- History: the server keeps every old row of the four tables. On UPDATE and DELETE a trigger copies
-- the row as it was into <table>_history with the time (UTC, so that sessions in different time zones
-- agree), the client's account@host (USER(), not the trigger's definer) and the kind of change. Every
-- writer is covered, old clients included, and none of them needs anything new.
-- A history table's first four columns are its own; the rest are the table's columns, each made by the
-- server after the table's column as it stands on this server, with its type, character set and NULL
-- rule: an older server that holds numbers as text gets text columns in its history, so that the history
-- holds whatever the table holds. A failing trigger would fail the client's own change. The columns are
-- named one by one: those are what the triggers copy. No unique key: a row may have any number of
-- versions. history_id gives the order of the changes to one row (its lock orders them); changed_at is
-- the time the changing statement began.
-- The client accounts get no right on these tables: only the administrators' role may read them.
--
-- CREATE ... SELECT copies no row here (WHERE FALSE) but strict mode still refuses it for the NOT NULL
-- columns the SELECT does not fill, hence the mode without it around these four statements.
SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION';

CREATE TABLE IF NOT EXISTS DIC_history (
    history_id     BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    changed_at     DATETIME(6)   NOT NULL,
    changed_by     VARCHAR(384)  NOT NULL,
    change_kind    ENUM('update','delete') NOT NULL,
    KEY dic_history_questid (questid, changed_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
    SELECT questid, quest, respond, ref, date, quester, classrequester, classquest, answergiver, tel, email, adress
    FROM DIC WHERE FALSE;

CREATE TABLE IF NOT EXISTS users_history (
    history_id  BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    changed_at  DATETIME(6)   NOT NULL,
    changed_by  VARCHAR(384)  NOT NULL,
    change_kind ENUM('update','delete') NOT NULL,
    KEY users_history_syid (syid, changed_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
    SELECT name, syid, adress, password, auth, tel, speciality, email, date FROM users WHERE FALSE;

CREATE TABLE IF NOT EXISTS livenews_history (
    history_id  BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    changed_at  DATETIME(6)   NOT NULL,
    changed_by  VARCHAR(384)  NOT NULL,
    change_kind ENUM('update','delete') NOT NULL,
    KEY livenews_history_title (title, changed_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
    SELECT date, title, detail FROM livenews WHERE FALSE;

CREATE TABLE IF NOT EXISTS control_history (
    history_id   BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    changed_at   DATETIME(6)   NOT NULL,
    changed_by   VARCHAR(384)  NOT NULL,
    change_kind  ENUM('update','delete') NOT NULL,
    KEY control_history_id (id, changed_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
    SELECT id, version, WriteStatus, ReadStatus, NewAccounts FROM control WHERE FALSE;

-- The triggers. Each is one statement, so that the mariadb client and the test fixture read this file
-- alike; CREATE OR REPLACE makes applying the file again replace them, never add a second copy.
--
-- They run with the rights of their definer: the account that applies this file. That account must stay
-- and keep its rights (INSERT on the history tables, TRIGGER on the tables): once it is dropped, every
-- UPDATE and DELETE on these tables fails, from every client. Apply the file again from another
-- administrator's account before dropping one.
--
-- A trigger runs with the sql_mode in force when it was made, whatever the writer's session says. Strict
-- mode, as the clients' sessions have it: should a column of a table ever be changed without its history
-- column (db/upgrade names such columns), a value the history cannot hold fails the change instead of
-- being cut short in the history.
--
-- An UPDATE that leaves a row as it was (the answer editor saves every field, changed or not) records
-- nothing: a copy identical to the row adds no version to restore and would bury the real ones. The
-- texts are compared as bytes, so that a change of letter case or of trailing blanks, which the tables'
-- collation counts as equal, is still a change; <=> counts NULL and '' apart.
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

CREATE OR REPLACE TRIGGER DIC_history_update AFTER UPDATE ON DIC FOR EACH ROW
    INSERT INTO DIC_history (changed_at, changed_by, change_kind, questid, quest, respond, ref, date, quester,
                             classrequester, classquest, answergiver, tel, email, adress)
    SELECT UTC_TIMESTAMP(6), USER(), 'update', OLD.questid, OLD.quest, OLD.respond, OLD.ref, OLD.date, OLD.quester,
           OLD.classrequester, OLD.classquest, OLD.answergiver, OLD.tel, OLD.email, OLD.adress
    FROM DUAL
    WHERE NOT (OLD.questid <=> NEW.questid AND BINARY OLD.quest <=> BINARY NEW.quest
               AND BINARY OLD.respond <=> BINARY NEW.respond AND BINARY OLD.ref <=> BINARY NEW.ref
               AND OLD.date <=> NEW.date AND BINARY OLD.quester <=> BINARY NEW.quester
               AND BINARY OLD.classrequester <=> BINARY NEW.classrequester
               AND BINARY OLD.classquest <=> BINARY NEW.classquest AND OLD.answergiver <=> NEW.answergiver
               AND BINARY OLD.tel <=> BINARY NEW.tel AND BINARY OLD.email <=> BINARY NEW.email
               AND BINARY OLD.adress <=> BINARY NEW.adress);

CREATE OR REPLACE TRIGGER DIC_history_delete AFTER DELETE ON DIC FOR EACH ROW
    INSERT INTO DIC_history (changed_at, changed_by, change_kind, questid, quest, respond, ref, date, quester,
                             classrequester, classquest, answergiver, tel, email, adress)
    VALUES (UTC_TIMESTAMP(6), USER(), 'delete', OLD.questid, OLD.quest, OLD.respond, OLD.ref, OLD.date,
            OLD.quester, OLD.classrequester, OLD.classquest, OLD.answergiver, OLD.tel, OLD.email, OLD.adress);

CREATE OR REPLACE TRIGGER users_history_update AFTER UPDATE ON users FOR EACH ROW
    INSERT INTO users_history (changed_at, changed_by, change_kind, name, syid, adress, password, auth, tel,
                               speciality, email, date)
    SELECT UTC_TIMESTAMP(6), USER(), 'update', OLD.name, OLD.syid, OLD.adress, OLD.password, OLD.auth, OLD.tel,
           OLD.speciality, OLD.email, OLD.date
    FROM DUAL
    WHERE NOT (BINARY OLD.name <=> BINARY NEW.name AND OLD.syid <=> NEW.syid
               AND BINARY OLD.adress <=> BINARY NEW.adress AND BINARY OLD.password <=> BINARY NEW.password
               AND OLD.auth <=> NEW.auth AND BINARY OLD.tel <=> BINARY NEW.tel
               AND BINARY OLD.speciality <=> BINARY NEW.speciality AND BINARY OLD.email <=> BINARY NEW.email
               AND OLD.date <=> NEW.date);

CREATE OR REPLACE TRIGGER users_history_delete AFTER DELETE ON users FOR EACH ROW
    INSERT INTO users_history (changed_at, changed_by, change_kind, name, syid, adress, password, auth, tel,
                               speciality, email, date)
    VALUES (UTC_TIMESTAMP(6), USER(), 'delete', OLD.name, OLD.syid, OLD.adress, OLD.password, OLD.auth, OLD.tel,
            OLD.speciality, OLD.email, OLD.date);

CREATE OR REPLACE TRIGGER livenews_history_update AFTER UPDATE ON livenews FOR EACH ROW
    INSERT INTO livenews_history (changed_at, changed_by, change_kind, date, title, detail)
    SELECT UTC_TIMESTAMP(6), USER(), 'update', OLD.date, OLD.title, OLD.detail
    FROM DUAL
    WHERE NOT (OLD.date <=> NEW.date AND BINARY OLD.title <=> BINARY NEW.title
               AND BINARY OLD.detail <=> BINARY NEW.detail);

CREATE OR REPLACE TRIGGER livenews_history_delete AFTER DELETE ON livenews FOR EACH ROW
    INSERT INTO livenews_history (changed_at, changed_by, change_kind, date, title, detail)
    VALUES (UTC_TIMESTAMP(6), USER(), 'delete', OLD.date, OLD.title, OLD.detail);

CREATE OR REPLACE TRIGGER control_history_update AFTER UPDATE ON control FOR EACH ROW
    INSERT INTO control_history (changed_at, changed_by, change_kind, id, version, WriteStatus, ReadStatus,
                                 NewAccounts)
    SELECT UTC_TIMESTAMP(6), USER(), 'update', OLD.id, OLD.version, OLD.WriteStatus, OLD.ReadStatus,
           OLD.NewAccounts
    FROM DUAL
    WHERE NOT (BINARY OLD.id <=> BINARY NEW.id AND OLD.version <=> NEW.version
               AND OLD.WriteStatus <=> NEW.WriteStatus AND OLD.ReadStatus <=> NEW.ReadStatus
               AND OLD.NewAccounts <=> NEW.NewAccounts);

CREATE OR REPLACE TRIGGER control_history_delete AFTER DELETE ON control FOR EACH ROW
    INSERT INTO control_history (changed_at, changed_by, change_kind, id, version, WriteStatus, ReadStatus,
                                 NewAccounts)
    VALUES (UTC_TIMESTAMP(6), USER(), 'delete', OLD.id, OLD.version, OLD.WriteStatus, OLD.ReadStatus,
            OLD.NewAccounts);

SET SESSION sql_mode = @rovanta_saved_sql_mode;

-- The row every client reads at LOG IN: version 2 is the client version this server accepts.
INSERT IGNORE INTO control (id, version, WriteStatus, ReadStatus, NewAccounts) VALUES ('151515', 2, 0, 0, 0);

-- Which role each of the clients' database accounts plays (member, team or admin), as
-- db/create-client-account grants it. No client account may read or change it.
CREATE TABLE IF NOT EXISTS client_roles (
    account  VARCHAR(128)                    NOT NULL,
    role     ENUM('member', 'team', 'admin') NOT NULL,
    PRIMARY KEY (account)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The rules below hold for every writer, old clients included, since the server applies them. An account
-- that is not in client_roles (the server's own administrators) is not held to them.
DELIMITER //

-- The user part of the account the client signed in as: USER() is user@host, and a user name may hold an
-- '@' where a host may not, so it is everything before the last one. USER() names the client's account
-- also inside routines and triggers that run with their definer's rights. Here, not beside the accounts,
-- because these triggers come first and need it.
CREATE OR REPLACE FUNCTION rovanta_caller_login() RETURNS VARCHAR(400) CHARSET utf8mb4
    NOT DETERMINISTIC NO SQL SQL SECURITY DEFINER
RETURN LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)//

-- Only the administrators' account may add an account above level 2: the members' account, which every
-- installed client holds, cannot make itself an administrator.
CREATE OR REPLACE TRIGGER users_new_account_level BEFORE INSERT ON users FOR EACH ROW
BEGIN
    IF NEW.auth > 2 AND EXISTS (SELECT 1 FROM client_roles
                                WHERE account = rovanta_caller_login()
                                  AND role <> 'admin') THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'only the administrators'' account may add an account above level 2';
    END IF;
END//

-- The members' and team's accounts may change a password only as the sign-in's upgrade does: an old clear
-- text replaced by a hash, and only on an account at level 2 or below. A password that is already a hash
-- (in any letter case) is never overwritten by them, nor an administrator's, so holding the shared
-- account does not let anyone take over an administrator. Any change counts, letter case and trailing
-- blanks included: the column's own comparison would call those equal. One more case: a member moved
-- over to a server account of their own (accounts.sql) has their row's password removed.
CREATE OR REPLACE TRIGGER users_password_upgrade_only BEFORE UPDATE ON users FOR EACH ROW
BEGIN
    IF NOT (BINARY NEW.password <=> BINARY OLD.password) AND EXISTS (SELECT 1 FROM client_roles
                                WHERE account = rovanta_caller_login()
                                  AND role <> 'admin')
       AND NOT (NEW.password IS NULL AND OLD.syid = NEW.syid
                AND EXISTS (SELECT 1 FROM mysql.user WHERE User = CONCAT(rovanta_account_prefix(), OLD.syid) AND Host = '%'))
       AND (OLD.password IS NULL OR OLD.password LIKE '$argon2%' OR OLD.auth > 2
            OR NEW.password IS NULL OR NEW.password NOT LIKE BINARY '$argon2id$%') THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'a password may only be upgraded from clear text to a hash';
    END IF;
END//

DELIMITER ;
